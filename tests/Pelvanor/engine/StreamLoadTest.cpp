/*
 * Runs whole stream downloads: a StreamLoad reads playlists from a local fake server, launches
 * ffmpeg or a shell script in its place, and reports through a callback that collects events. The
 * fixture holds the target, the work file beside it and those events; run() makes a load, starts
 * it and waits for its one closing event. Tests then compare that event and what is left in the
 * folder. Real ffmpeg serves where the film itself matters, scripts where exit status, output or
 * timing must be exact. The last two tests check message() and workFile() directly.
 */
#include "Pelvanor/engine/StreamLoad.h"

#include "Platform/Files.h"
#include "Platform/StreamTool.h"

#include "engine/StreamPrinters.h"
#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ServiceTest.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"
#include "support/Wait.h"

#include <csignal>
#include <memory>

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/types.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

const QString gone = u"Den Stream gibt es nicht mehr. Der Link ist vermutlich abgelaufen."_s;
const QString refused = u"Der Sender gibt diesen Stream hier nicht frei. Vermutlich ist er nur im Land des Senders abrufbar."_s;
// Used alone when ffmpeg left no words to pass on; otherwise `failedWith` is followed by a line of
// its error output.
const QString failedPlain = u"Der Stream ließ sich nicht laden."_s;
const QString failedWith = u"Der Stream ließ sich nicht laden: "_s;

// A cancelled load closes too: it reports `failed` with the cancelled flag set.
bool isClosing(const DownloadEvent &e)
{
    return e.kind != DownloadEvent::Kind::progress;
}

// "video/h264/288 | audio/aac/deu | subtitle/mov_text/deu"
std::string described(const QList<TestMedia::Track> &tracks)
{
    QStringList out;
    for (const auto &t : tracks) {
        QString line = t.type + u'/' + t.codec;
        // The height tells which variant was loaded, the language whether the master's tag reached
        // the file.
        if (t.type == u"video")
            line += u'/' + QString::number(t.height);
        else
            line += u'/' + t.language;
        out.append(line);
    }
    return joined(out);
}

// Calls `f` for each child object added to the watched one, while that child is being made.
class ChildWatch : public QObject {
public:
    explicit ChildWatch(std::function<void()> f) : m_f(std::move(f)) {}
    // Qt sends ChildAdded from inside the child's QObject constructor, so the callback must not
    // yet treat the child as its final type. Returning false lets the event go on to the watched
    // object.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            m_f();
        return false;
    }

private:
    std::function<void()> m_f;
};

class StreamLoadTest : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can rely on ffmpeg
    // and both folders being there.
    void SetUp() override
    {
        ASSERT_TRUE(StreamTool::path()) << "the tests need ffmpeg";
        ASSERT_TRUE(folder.isValid() && tools.isValid());
        server.serveFolder(u"/hls/"_s, TestMedia::streams());
        target = folder.filePath(u"Film.mp4"_s);
        temp = StreamLoad::workFile(target);
    }

    QString link(const QString &path) const { return server.url(path).toString(); }

    // An executable shell script in ffmpeg's place; `$last` is the work file it is told to write.
    QString fake(const QByteArray &body)
    {
        // The counter gives each script its own file, so tests that loop over several scripts
        // never rewrite one that has already run.
        const QString path = tools.filePath(u"ffmpeg-%1"_s.arg(++m_fakes));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The empty loop runs through the arguments and leaves the final one in `last`. That works
        // because the command line ends with the work file.
        f.write("#!/bin/sh\nfor last; do :; done\n" + body + '\n');
        // Closing writes out the buffer, and Linux refuses to execute a file that is still open
        // for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Clears the events, so closings() counts the new load alone. `seconds` serves the size
    // estimate and does not decide whether a film is whole: a load given 10 that stops after 1
    // second still finishes when its playlist could not be read.
    std::unique_ptr<StreamLoad> make(const QString &url, const QString &program, int seconds = 6, int maxHeight = 1080)
    {
        events.clear();
        const QUuid id = QUuid::createUuid();
        return std::make_unique<StreamLoad>(id, target, temp, seconds, url, maxHeight, program,
                                            [this, id](const QUuid &from, const DownloadEvent &e) {
                                                EXPECT_EQ(from, id);
                                                events.append(e);
                                            });
    }

    int closings() const { return int(std::count_if(events.begin(), events.end(), isClosing)); }

    // Waits for the closing event, then delivers whatever the process still had queued: nothing of
    // it may become a second event.
    DownloadEvent closing()
    {
        EXPECT_TRUE(waitUntil([this] { return closings() > 0; }, 60'000));
        QCoreApplication::processEvents();
        EXPECT_EQ(closings(), 1);
        // The EXPECT above does not leave the function, so after a timeout there may be no event
        // to return.
        if (events.isEmpty())
            return DownloadEvent::failed(u"no event"_s, false, false);
        EXPECT_TRUE(isClosing(events.last())) << "progress after the closing event";
        return events.last();
    }

    // The load lives until its closing event has been seen and is destroyed on return, so cases
    // run one after the other without overlapping.
    DownloadEvent run(const QString &url, const QString &program, int seconds = 6, int maxHeight = 1080)
    {
        const auto load = make(url, program, seconds, maxHeight);
        load->start();
        return closing();
    }

    // Everything left in the download folder.
    std::string leftovers() const
    {
        // Hidden entries must be listed, since the work file's name begins with a dot.
        return joined(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    FakeHttpServer server;
    QTemporaryDir folder;
    QTemporaryDir tools;
    QString target;
    QString temp;
    QList<DownloadEvent> events;

private:
    int m_fakes = 0;
};

} // namespace

TEST_F(StreamLoadTest, LoadsTheChosenRenditionsIntoOneFile)
{
    // A master shaped like a broadcaster's (HEVC on top, renditions after the variants, forced
    // and accessible subtitles, CR LF), its renditions single files.
    const QString single = TestMedia::streams() + u"/single/"_s;
    // The broadcaster's master uses its own playlist names. Each is answered below with a playlist
    // from the single folder, and serving that folder under /a/ as well lets the relative
    // addresses inside them resolve.
    server.serveFolder(u"/a/"_s, single);
    server.on(u"/a/master.m3u8"_s, Reply::text(fixture("hls", "master-arte.m3u8")));
    server.on(u"/a/v720.m3u8"_s, Reply::text(readFile(single + u"pic.m3u8"_s)));
    server.on(u"/a/audio_de.m3u8"_s, Reply::text(readFile(single + u"snd.m3u8"_s)));
    server.on(u"/a/subs_de.m3u8"_s, Reply::text(readFile(single + u"subs.m3u8"_s)));
    server.on(u"/hls/single/full.m3u8"_s,
              Reply::text("#EXTM3U\n"
                          "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",LANGUAGE=\"de\",DEFAULT=YES,URI=\"snd.m3u8\"\n"
                          "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",LANGUAGE=\"de\",DEFAULT=YES,URI=\"subs.m3u8\"\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=512x288,CODECS=\"avc1.42c015,mp4a.40.2\",AUDIO=\"a\",SUBTITLES=\"s\"\n"
                          "pic.m3u8\n"));
    struct Case {
        const char *name;
        QString path;
        int maxHeight;
        QStringList tracks;
    } cases[] = {
        {"segmented variants, limited to 432 lines", u"/hls/ladder/master.m3u8"_s, 432,
         {u"video/h264/288"_s, u"audio/aac/und"_s}},
        {"segmented variants, the tallest", u"/hls/ladder/master.m3u8"_s, 1080, {u"video/h264/576"_s, u"audio/aac/und"_s}},
        // The sound's language comes from the master.
        {"segmented variant with a separate sound rendition", u"/hls/split/master.m3u8"_s, 720,
         {u"video/h264/288"_s, u"audio/aac/deu"_s}},
        {"single files of picture, sound and subtitles", u"/hls/single/full.m3u8"_s, 720,
         {u"video/h264/288"_s, u"audio/aac/deu"_s, u"subtitle/mov_text/deu"_s}},
        {"a broadcaster's master", u"/a/master.m3u8"_s, 1080,
         {u"video/h264/288"_s, u"audio/aac/deu"_s, u"subtitle/mov_text/deu"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the agent check below to the requests of this case.
        server.clearRequests();
        const DownloadEvent end = run(link(c.path), *StreamTool::path(), 6, c.maxHeight);
        ASSERT_EQ(end.kind, DownloadEvent::Kind::finished) << end.message.toStdString();
        EXPECT_EQ(end.bytes, QFileInfo(target).size());
        // The work file has become the target, so nothing else may be left beside it.
        EXPECT_EQ(leftovers(), "Film.mp4");
        EXPECT_EQ(described(TestMedia::tracks(target)), joined(c.tracks));
        EXPECT_NEAR(TestMedia::duration(target), TestMedia::streamSeconds, 0.5);

        // closing() has already checked that the last event is the closing one, so everything
        // before it is progress.
        const auto progress = events.first(events.size() - 1);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_GT(progress.last().received, 0);
        // An expected size of 0 stands for no estimate. Any other must not be smaller than what
        // has already arrived.
        for (const auto &p : progress)
            EXPECT_TRUE(p.expected == 0 || p.expected >= p.received);
        // ffmpeg's own requests too: the agent goes before every input.
        for (const auto &request : server.requests())
            EXPECT_EQ(request.header("user-agent"), "Pelvanor/1.0") << request.path.toStdString();
        QFile::remove(target);
    }
}

TEST_F(StreamLoadTest, ReplacesAFileAtTheTarget)
{
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100'000, 'x'));
    old.close();
    const DownloadEvent end = run(link(u"/hls/single/muxed.m3u8"_s), *StreamTool::path());
    ASSERT_EQ(end.kind, DownloadEvent::Kind::finished) << end.message.toStdString();
    EXPECT_EQ(end.bytes, QFileInfo(target).size());
    // Had the old file stayed, its 100,000 bytes would match the size check above as well.
    EXPECT_NE(end.bytes, 100'000);
    EXPECT_EQ(described(TestMedia::tracks(target)), "video/h264/288 | audio/aac/und");
    EXPECT_EQ(leftovers(), "Film.mp4");
}

// ffmpeg exits 0 in each of these and leaves a playable file with a hole or without its end.
TEST_F(StreamLoadTest, AFilmWithAHoleOrWithoutItsEndFails)
{
    const QString segments = TestMedia::streams() + u"/ladder/v0/"_s;
    Reply cut = Reply::fromFile(segments + u"seg1.ts"_s, "video/mp2t");
    cut.mode = Reply::Mode::Cut;
    // The reply ends after half of the segment's bytes.
    cut.cutAfter = QFileInfo(segments + u"seg1.ts"_s).size() / 2;

    // Listening makes the system pick a free port. Once closed, nothing answers there, so
    // connections to it are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString away = u"http://127.0.0.1:%1/"_s.arg(closed.serverPort());
    closed.close();
    QString vanishing = QString::fromUtf8(readFile(segments + u"index.m3u8"_s));
    // Only these two segments move to the dead port; the rest of the playlist still points at the
    // running server.
    vanishing.replace(u"seg1.ts"_s, away + u"seg1.ts"_s).replace(u"seg2.ts"_s, away + u"seg2.ts"_s);
    server.on(u"/hls/ladder/v0/vanishing.m3u8"_s, Reply::text(vanishing.toUtf8()));

    struct Case {
        const char *name;
        // Runs right before its case. A reply set with on() takes the place of the file from the
        // served folder and stays for later cases: the second case replaces the first one's 404,
        // and the third does not ask this server for seg1.ts at all.
        std::function<void()> arrange;
        QString path;
        QString message; // empty: ffmpeg's words, which carry byte counts and port numbers
    } cases[] = {
        {"a segment answers 404", [&] { server.on(u"/hls/ladder/v0/seg1.ts"_s, Reply::text("gone", 404)); },
         u"/hls/ladder/master.m3u8"_s, gone},
        {"a segment breaks off", [&] { server.on(u"/hls/ladder/v0/seg1.ts"_s, cut); }, u"/hls/ladder/master.m3u8"_s, {}},
        {"the server goes away", [] {}, u"/hls/ladder/v0/vanishing.m3u8"_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // A limit of 144 makes v0 the chosen variant of the ladder, and it is v0 whose segment the
        // first two cases replace.
        const DownloadEvent end = run(link(c.path), *StreamTool::path(), 6, 144);
        ASSERT_EQ(end.kind, DownloadEvent::Kind::failed);
        if (c.message.isEmpty())
            EXPECT_FALSE(end.message.isEmpty());
        else
            EXPECT_EQ(end.message, c.message);
        EXPECT_FALSE(end.cancelled);
        EXPECT_FALSE(end.retry);
        EXPECT_EQ(leftovers(), "");
    }
}

TEST_F(StreamLoadTest, APlaylistCannotMakeFfmpegReadLocalFiles)
{
    // ffmpeg's HLS reader would take a local ".ts" file as a segment and copy it into the film.
    const QString segments = TestMedia::streams() + u"/ladder/v0/"_s;
    QString hostile = QString::fromUtf8(readFile(segments + u"index.m3u8"_s));
    // The address points at a real, playable segment. The load therefore fails because `file` is
    // not in the protocol list given before the input, and not because a file is missing.
    hostile.replace(u"seg1.ts"_s, QUrl::fromLocalFile(segments + u"seg1.ts"_s).toString());
    server.on(u"/hls/ladder/v0/hostile.m3u8"_s, Reply::text(hostile.toUtf8()));
    const DownloadEvent end = run(link(u"/hls/ladder/v0/hostile.m3u8"_s), *StreamTool::path());
    EXPECT_EQ(end.kind, DownloadEvent::Kind::failed);
    EXPECT_EQ(leftovers(), "");
}

TEST_F(StreamLoadTest, GivesFfmpegItsArguments)
{
    // The script writes one argument per line to a file beside itself, in `tools` and not in the
    // download folder. The reported 6,000,000 microseconds cover the playlist's 6 seconds; without
    // them exit status 0 would not count as success.
    const QString program = fake("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"; printf x > \"$last\";"
                                 " echo out_time_us=6000000");
    const DownloadEvent end = run(link(u"/hls/split/master.m3u8"_s), program, 0, 720);
    EXPECT_EQ(end, DownloadEvent::finished(1));
    // Asked a second time and apart from the load, so the comparison shows that the load hands
    // over exactly what inputs() gives for this link and height, with `temp` as the output.
    const auto inputs = runTask(StreamLoad::inputs(link(u"/hls/split/master.m3u8"_s), 720));
    ASSERT_TRUE(inputs);
    const QString written = QString::fromUtf8(readFile(tools.filePath(u"arguments"_s)));
    EXPECT_EQ(joined(written.split(u'\n', Qt::SkipEmptyParts)), joined(StreamLoad::arguments(inputs->arguments, temp)));
}

TEST_F(StreamLoadTest, FfmpegsOwnWordsBecomeTheMessage)
{
    // The sixty lines come to more than 3000 characters, which pushes the 403 line out of the last
    // 2000. Were it still seen, the message would be `refused`.
    const QByteArray longLog = "echo 'Server returned 403 Forbidden' >&2; i=0; while [ $i -lt 60 ]; do "
                               "echo \"[tls @ 0x1] [error] Error in the pull function number $i\" >&2; "
                               "i=$((i+1)); done; exit 1";
    struct Case {
        const char *name;
        QByteArray script;
        // Addresses and level marks are taken out of ffmpeg's lines: "[tls @ 0x1] [error] Error
        // in" becomes "[tls] Error in". A mark goes with just one space after it, so of the three
        // spaces before "Connection refused" two remain.
        QString message;
    } cases[] = {
        {"refused", "echo '[error] http://x/master.m3u8: Server returned 403 Forbidden (access denied)' >&2; exit 1", refused},
        {"403 wins over 404",
         "echo '[http @ 0x1] [warning] HTTP error 404 Not Found' >&2; echo 'http://x/a.m3u8: Server returned 403 Forbidden' >&2; exit 1",
         refused},
        {"expired", "echo '[http @ 0x55d1] [warning] HTTP error 404 Not Found' >&2; exit 8", gone},
        {"the last line of several, as it is",
         "printf '[tcp @ 0x5540403] [error] Connection to tcp://x:1 failed\\n\\n[error]   Connection refused  \\n\\n' >&2; exit 1",
         failedWith + u"  Connection refused  "_s},
        {"no words", "exit 1", failedPlain},
        {"only the last 2000 characters count", longLog, failedWith + u"[tls] Error in the pull function number 59"_s},
        {"a skipped segment despite exit status 0",
         "printf x > \"$last\"; echo '[hls @ 0x1] [warning] Failed to open segment 1 of playlist 0' >&2; exit 0",
         failedWith + u"[hls] Failed to open segment 1 of playlist 0"_s},
        {"killed by a signal", "printf x > \"$last\"; kill -KILL $$", failedPlain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // This playlist cannot be read, so no length is known and the outcome rests on the
        // script's words and exit status alone.
        const DownloadEvent end = run(link(u"/nothing.m3u8"_s), fake(c.script));
        EXPECT_EQ(end, DownloadEvent::failed(c.message, false, false));
        // Some of the scripts leave an x in the work file, which has to be removed on failure.
        EXPECT_EQ(leftovers(), "");
    }
}

TEST_F(StreamLoadTest, ExitZeroCountsOnlyForTheWholeLength)
{
    // 4 and 6 seconds make a known length of 10. The next playlist has the same segments but no
    // ENDLIST, so it counts as live and has no length.
    server.on(u"/ten.m3u8"_s, Reply::text("#EXTM3U\n#EXTINF:4.0,\na.ts\n#EXTINF:6.0,\nb.ts\n#EXT-X-ENDLIST\n"));
    server.on(u"/live.m3u8"_s, Reply::text("#EXTM3U\n#EXTINF:4.0,\na.ts\n#EXTINF:6.0,\nb.ts\n"));
    // The script writes 7 bytes but reports a total_size of 1234567, so an expected finished(7)
    // shows that the size is taken from the file. The zeros turn seconds into microseconds: 4
    // becomes 4000000.
    const auto writing = [](int seconds) {
        return "printf 1234567 > \"$last\"; printf 'total_size=1234567\\nout_time_us=" + QByteArray::number(seconds)
            + "000000\\nprogress=end\\n'; exit 0";
    };
    struct Case {
        const char *name;
        QString path;
        int reached;
        // A film may end up to 2 seconds short of its playlist's length: reaching 8 of 10 passes,
        // 4 of 10 does not. Without a known length, exit status 0 is enough.
        bool whole;
    } cases[] = {
        {"four of ten seconds", u"/ten.m3u8"_s, 4, false},
        {"within two seconds of the end", u"/ten.m3u8"_s, 8, true},
        {"a stream without a known length", u"/live.m3u8"_s, 1, true},
        {"a master ffmpeg reads itself", u"/nothing.m3u8"_s, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DownloadEvent end = run(link(c.path), fake(writing(c.reached)), 10);
        if (c.whole) {
            EXPECT_EQ(end, DownloadEvent::finished(7));
            EXPECT_EQ(leftovers(), "Film.mp4");
        } else {
            EXPECT_EQ(end, DownloadEvent::failed(failedPlain, false, false));
            EXPECT_EQ(leftovers(), "");
        }
        QFile::remove(target);
    }
}

TEST_F(StreamLoadTest, ProgressLinesArriveWhole)
{
    // The name out_time_us is split over two writes with a pause between them, so half a line has
    // to be kept until the rest arrives. The N/A value must bring no event, and the last line must
    // count although no line feed ends it.
    const QString program = fake("printf 'total_size=1000\\nout_ti'; sleep 0.3; printf 'me_us=2500000\\nout_time_us=N/A\\n';"
                                 " sleep 0.3; printf x > \"$last\"; printf 'total_size=1200\\nout_time_us=5000000'");
    const DownloadEvent end = run(link(u"/nothing.m3u8"_s), program, 10);
    // The expected size is the bytes so far scaled to the full 10 seconds: 1000 bytes after 2.5
    // seconds give 4000, 1200 after 5 give 2400. The closing event carries the work file's real
    // size, the single x.
    EXPECT_EQ(events, (QList<DownloadEvent>{DownloadEvent::progress(1000, 4000), DownloadEvent::progress(1200, 2400),
                                            DownloadEvent::finished(1)}));
    EXPECT_EQ(end.kind, DownloadEvent::Kind::finished);
}

TEST_F(StreamLoadTest, CancelWhileThePlaylistsAreRead)
{
    Reply slow = Reply::text("#EXTM3U\n");
    // Twice the 5 seconds allowed below, so the test passes only if the cancel ends the request
    // and does not wait for its answer.
    slow.delayMs = 10'000;
    server.on(u"/slow.m3u8"_s, slow);
    // Leaves a mark if it is ever launched. Neither half of this test may get that far.
    const QString program = fake("touch \"$(dirname \"$0\")/ran\"");

    QElapsedTimer clock;
    clock.start();
    const auto load = make(link(u"/slow.m3u8"_s), program);
    load->start();
    // Once the server has the request, the cancel is sure to come while the playlist is being
    // read.
    EXPECT_TRUE(waitUntil([this] { return server.count(u"/slow.m3u8"_s) > 0; }, 5000));
    load->cancel();
    // Before ffmpeg is launched a cancel carries no message. After the launch it comes with
    // `failedPlain`, as the next test shows.
    EXPECT_EQ(closing(), DownloadEvent::failed(QString(), true, false));
    EXPECT_LT(clock.elapsed(), 5000) << "the playlist read was not stopped";
    EXPECT_FALSE(QFile::exists(tools.filePath(u"ran"_s)));
    EXPECT_EQ(leftovers(), "");

    // Cancelled before it began.
    const auto early = make(link(u"/hls/single/muxed.m3u8"_s), program);
    // The cancel has to hold although start() comes after it: one closing event and no launch.
    early->cancel();
    early->start();
    EXPECT_EQ(closing(), DownloadEvent::failed(QString(), true, false));
    EXPECT_FALSE(QFile::exists(tools.filePath(u"ran"_s)));
}

TEST_F(StreamLoadTest, CancelWhileFfmpegIsLaunched)
{
    // With exec, sleep takes over the shell's process, so a signal to the launched process reaches
    // it. A sleep started as the shell's child would live on after the shell was stopped.
    const QString program = fake("printf x > \"$last\"; exec sleep 30");
    const auto load = make(link(u"/nothing.m3u8"_s), program);
    // Stays empty if no process is ever made, which the check for Starting below would then
    // report.
    std::optional<QProcess::ProcessState> stateAtCancel;
    ChildWatch watch([&] {
        // The process is still being made: cancel as soon as control is back in the event loop.
        QMetaObject::invokeMethod(load.get(), [&] {
            // findChild() can tell that the child is a QProcess only after its constructor has
            // finished, hence the queued call.
            stateAtCancel = load->findChild<QProcess *>()->state();
            load->cancel();
        }, Qt::QueuedConnection);
    });
    load->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    load->start();
    const DownloadEvent end = closing();
    EXPECT_EQ(stateAtCancel, QProcess::Starting);
    EXPECT_EQ(end, DownloadEvent::failed(failedPlain, true, false));
    // Far less than the script's 30 seconds, so the process cannot have ended by itself.
    EXPECT_LT(clock.elapsed(), 4000) << "ffmpeg was not stopped";
    EXPECT_EQ(leftovers(), "");
}

TEST_F(StreamLoadTest, CancelWhileFfmpegRuns)
{
    server.onPrefix(u"/slow/"_s, [](const FakeHttpServer::Request &r) {
        const bool segment = r.path.endsWith(u".ts"_s);
        // mid(5) drops "/slow": /slow/ladder/v0/index.m3u8 is read from /ladder/v0/index.m3u8 in
        // the streams folder.
        Reply reply = Reply::fromFile(TestMedia::streams() + r.path.mid(5),
                                      segment ? "video/mp2t" : "application/vnd.apple.mpegurl");
        // Playlists come at once and each segment a second late, which keeps ffmpeg busy long
        // enough to be cancelled midway.
        reply.delayMs = segment ? 1000 : 0;
        return reply;
    });
    const auto load = make(link(u"/slow/ladder/v0/index.m3u8"_s), *StreamTool::path());
    load->start();
    // The work file exists once ffmpeg has opened its output, so the cancel meets a running ffmpeg
    // and not one still being launched.
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(temp); }, 20'000));
    load->cancel();
    const DownloadEvent end = closing();
    // The message is not compared, since a real ffmpeg's last words can depend on the moment it is
    // stopped.
    EXPECT_EQ(end.kind, DownloadEvent::Kind::failed);
    EXPECT_TRUE(end.cancelled);
    EXPECT_FALSE(end.retry);
    EXPECT_EQ(leftovers(), "");
}

TEST_F(StreamLoadTest, AnFfmpegThatIgnoresTheStopIsKilled)
{
    // An ignored signal stays ignored across exec, so sleep does not react to TERM either and only
    // KILL ends it early.
    const auto load = make(link(u"/nothing.m3u8"_s), fake("printf x > \"$last\"; trap '' TERM; exec sleep 30"));
    load->start();
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(temp); }, 10'000));
    load->cancel();
    EXPECT_EQ(closing(), DownloadEvent::failed(failedPlain, true, false));
    EXPECT_EQ(leftovers(), "");
}

TEST_F(StreamLoadTest, AWorkFileAnotherProcessWritesIsLeftUntilItIsFree)
{
    // An ffmpeg of an earlier run still writes the work file.
    ASSERT_TRUE(writeFile(temp, "old run"));
    QProcess holder;
    // The argument after the -c text becomes $0, so the shell opens the work file for appending,
    // which leaves its content alone. sleep inherits descriptor 3 and keeps the file open until it
    // is killed. "ready" is printed after the opening, so waiting for it makes sure that the file
    // is held before the load starts.
    holder.start(u"/bin/sh"_s, {u"-c"_s, u"exec 3>>\"$0\"; echo ready; exec sleep 60"_s, temp});
    ASSERT_TRUE(holder.waitForReadyRead(10'000));
    const QString started = tools.filePath(u"started"_s);
    // The script first copies what it finds in the work file to `started`. The redirection creates
    // `started` even if there is nothing to copy, so its existence shows the launch and its
    // emptiness shows that the old content was gone.
    const auto load = make(link(u"/nothing.m3u8"_s),
                           fake("cat \"$last\" > " + QFile::encodeName(started) + " 2>/dev/null; echo new > \"$last\""));
    load->start();
    ASSERT_TRUE(waitUntil([&] { return load->isWaitingForWorkFile(); }, 20'000));
    EXPECT_FALSE(QFile::exists(started)); // not launched while the file is held
    EXPECT_EQ(readFile(temp), "old run");

    // The end of the process closes its descriptor. The load has to notice that by itself, as the
    // test makes no further call on it.
    holder.kill();
    holder.waitForFinished();
    const DownloadEvent end = closing();
    EXPECT_TRUE(QFile::exists(started));
    EXPECT_EQ(readFile(started), ""); // the old file was gone before ffmpeg began
    EXPECT_EQ(end.kind, DownloadEvent::Kind::finished) << end.message.toStdString();
    EXPECT_EQ(readFile(target), "new\n");
}

TEST_F(StreamLoadTest, CancelWhileWaitingForTheWorkFile)
{
    ASSERT_TRUE(writeFile(temp, "old run"));
    QProcess holder;
    holder.start(u"/bin/sh"_s, {u"-c"_s, u"exec 3>>\"$0\"; echo ready; exec sleep 60"_s, temp});
    ASSERT_TRUE(holder.waitForReadyRead(10'000));
    const auto load = make(link(u"/nothing.m3u8"_s), fake("echo new > \"$last\""));
    load->start();
    ASSERT_TRUE(waitUntil([&] { return load->isWaitingForWorkFile(); }, 20'000));
    // The holder still has the file open, so the closing event can only come from the cancel and
    // not from the file becoming free.
    load->cancel();
    EXPECT_EQ(closing(), DownloadEvent::failed(QString(), true, false));
    EXPECT_EQ(readFile(temp), "old run"); // someone else's file is never touched
    holder.kill();
    holder.waitForFinished();
}

TEST_F(StreamLoadTest, DestroyingARunningLoadKillsFfmpegWithoutWaiting)
{
    const QString pidFile = tools.filePath(u"pid"_s);
    // The x is written before the number, so a readable number means that the work file exists
    // too. $$ stays right after exec, which keeps the process id.
    auto load = make(link(u"/nothing.m3u8"_s),
                     fake("printf x > \"$last\"; echo $$ > " + QFile::encodeName(pidFile) + "; exec sleep 60"));
    load->start();
    // Waits for content and not just for the file, because the redirection creates it empty before
    // echo fills it.
    ASSERT_TRUE(waitUntil([&] { return !readFile(pidFile).trimmed().isEmpty(); }, 20'000));
    const pid_t pid = pid_t(readFile(pidFile).trimmed().toLongLong());
    load.reset();
    // Had the destructor waited for ffmpeg, it would be gone (reaped) by now.
    EXPECT_EQ(::kill(pid, 0), 0) << "the destructor waited for ffmpeg";
    // Signal 0 only asks whether the process exists, and an ended one exists until its parent has
    // collected it. So ffmpeg must be both stopped and reaped although its load is gone.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }, 20'000)) << "ffmpeg was not stopped";
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(temp); }, 20'000)); // its work file goes with it
    EXPECT_TRUE(events.isEmpty() || !isClosing(events.last())); // a destroyed load reports nothing
}

TEST_F(StreamLoadTest, FfmpegDiesWithTheProgram)
{
    // A program that runs a stream download is killed at once (as by kill -9): its ffmpeg must end too.
    const QString pidFile = tools.filePath(u"pid"_s);
    const QString program = fake("echo $$ > " + QFile::encodeName(pidFile) + "; exec sleep 60");
    QProcess probe;
    // A program of its own runs the download, because the kill below would otherwise end the tests
    // themselves.
    probe.start(QStringLiteral(STREAM_PROBE), {program, target, link(u"/nothing.m3u8"_s)});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !readFile(pidFile).trimmed().isEmpty(); }, 20'000))
        << probe.readAllStandardError().toStdString();
    const pid_t child = pid_t(readFile(pidFile).trimmed().toLongLong());
    ::kill(pid_t(probe.processId()), SIGKILL);
    probe.waitForFinished();
    const bool ended = waitUntil([&] { return ::kill(child, 0) != 0; }, 10'000);
    // Keeps the script's 60-second sleep from running on after a failed test.
    if (!ended)
        ::kill(child, SIGKILL);
    EXPECT_TRUE(ended) << "ffmpeg outlived its program";
}

TEST_F(StreamLoadTest, FailuresBeforeAndAfterFfmpeg)
{
    const QString plain = tools.filePath(u"not-a-program"_s);
    // Created without execute permission, so the launch fails for another reason than it does with
    // the missing file.
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Reports no progress and exits 0, which is enough here because /nothing.m3u8 gives no length
    // to compare with.
    const QString silent = fake("printf 'bytes' > \"$last\"");
    struct Case {
        const char *name;
        QString link;
        QString program;
        // The folder made for the last case stays, and the checks after the loop need it and that
        // case's work file. A case added after it would meet the folder too.
        std::function<void()> arrange;
        QString message;
    } cases[] = {
        {"no web link", u"file:///etc/passwd"_s, silent, [] {}, u"Der Link ist ungültig."_s},
        {"no program", link(u"/nothing.m3u8"_s), tools.filePath(u"missing"_s), [] {},
         u"ffmpeg lässt sich nicht starten: Die Datei oder der Ordner existiert nicht."_s},
        {"not executable", link(u"/nothing.m3u8"_s), plain, [] {},
         u"ffmpeg lässt sich nicht starten: Keine Berechtigung für diesen Ort."_s},
        {"a folder in the target's place", link(u"/nothing.m3u8"_s), silent,
         [&] { QDir(folder.path()).mkpath(u"Film.mp4/inside"_s); },
         u"Die Datei lässt sich nicht speichern: Am Ziel liegt ein Ordner."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(run(c.link, c.program), DownloadEvent::failed(c.message, false, false));
    }
    // The work file stays when it cannot take the target's place; nothing else is touched.
    EXPECT_EQ(readFile(temp), "bytes");
    EXPECT_TRUE(QFileInfo(target).isDir());
}

TEST_F(StreamLoadTest, AFullOrReadOnlyDiskIsSaidInGerman)
{
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    // A name with a status in it, which is no status.
    target = disk.filePath(u"Folge 404.mp4"_s);
    // Has to follow the new target, so that the work file lies on the small disk as well; make()
    // hands both paths to the loads below.
    temp = StreamLoad::workFile(target);
    const DownloadEvent full = run(link(u"/hls/ladder/master.m3u8"_s), *StreamTool::path());
    EXPECT_EQ(full, DownloadEvent::failed(u"Die Datei lässt sich nicht speichern: Auf dem Datenträger ist nicht genug Platz."_s,
                                          false, false));
    // The unfinished work file must not go on filling the disk.
    EXPECT_FALSE(Files::exists(temp));

    ASSERT_TRUE(disk.setReadOnly(true));
    const DownloadEvent readOnly = run(link(u"/hls/ladder/master.m3u8"_s), *StreamTool::path());
    EXPECT_EQ(readOnly,
              DownloadEvent::failed(u"Die Datei lässt sich nicht speichern: Der Datenträger ist schreibgeschützt."_s, false, false));
    ASSERT_TRUE(disk.setReadOnly(false));
}

// message() ranks what it finds: a full or read-only disk comes before a 403 even if the 403 was
// logged first, a 403 comes before a 404 in the same way, and failing those the last non-empty
// line is passed on as it is. A status counts only in ffmpeg's own wording, such as "HTTP error
// 403" or "Server returned 404", so the number in "Folge 404.mp4" decides nothing.
TEST(StreamLoad, Messages)
{
    struct Case {
        const char *name;
        // Already without addresses and level marks: "[http] HTTP error" here, where the scripts
        // above print "[http @ 0x1] [warning] HTTP error".
        QString errors;
        QString message;
    } cases[] = {
        {"a segment refused", u"[https] HTTP error 403 Forbidden\n"_s, refused},
        {"a playlist refused", u"http://x/master.m3u8: Server returned 403 Forbidden (access denied)\n"_s, refused},
        {"404 and 403: the refusal wins",
         u"[http] HTTP error 404 Not Found\nhttp://x/a.m3u8: Server returned 403 Forbidden (access denied)\n"_s, refused},
        {"gone", u"http://x/a.m3u8: Server returned 404 Not Found\n"_s, gone},
        {"a status line without its address", u"Server returned 404 Not Found\n"_s, gone},
        {"digits in a film's name are no status", u"Error opening /x/Folge 404.mp4: Invalid argument\n"_s,
         failedWith + u"Error opening /x/Folge 404.mp4: Invalid argument"_s},
        {"words without a status line", u"access Forbidden\nNot Found\n"_s, failedWith + u"Not Found"_s},
        {"another status", u"http://x/a.m3u8: Server returned 5XX Server Error reply\n"_s,
         failedWith + u"http://x/a.m3u8: Server returned 5XX Server Error reply"_s},
        {"a full disk",
         u"av_interleaved_write_frame(): No space left on device\n"
         u"Error closing file /x/.Folge 404.mp4.laden.mp4: No space left on device\n"_s,
         u"Die Datei lässt sich nicht speichern: Auf dem Datenträger ist nicht genug Platz."_s},
        {"a full disk after a refused segment", u"[http] HTTP error 403 Forbidden\n/x/.F.mp4.laden.mp4: Disk quota exceeded\n"_s,
         u"Die Datei lässt sich nicht speichern: Auf dem Datenträger ist nicht genug Platz."_s},
        {"a read-only disk", u"/x/.F.mp4.laden.mp4: Read-only file system\n"_s,
         u"Die Datei lässt sich nicht speichern: Der Datenträger ist schreibgeschützt."_s},
        {"a disk's words inside a name", u"Error opening /x/No space left on device.mp4: Invalid argument\n"_s,
         failedWith + u"Error opening /x/No space left on device.mp4: Invalid argument"_s},
        {"the last non-empty line, untrimmed", u"first\n second \n\n"_s, failedWith + u" second "_s},
        {"no newline at the end", u"a\nb"_s, failedWith + u"b"_s},
        {"nothing", QString(), failedPlain},
        {"only line feeds", u"\n\n"_s, failedPlain},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StreamLoad::message(c.errors), c.message) << c.name;
}

TEST(StreamLoad, WorkFileBesideTheTarget)
{
    // The dot hides the file while it grows. The whole target name stays inside, so different
    // targets in one folder get different work files.
    EXPECT_EQ(StreamLoad::workFile(u"/home/a/Filme/Tatort 2.mp4"_s), u"/home/a/Filme/.Tatort 2.mp4.laden.mp4"_s);
}
