/*
 * Checks how a stream address becomes ffmpeg's command line, without running ffmpeg. The fixture
 * tests put playlists on a local fake server, let StreamLoad::inputs read them, and compare the
 * argument list with one put together from the small builders below. Order matters throughout,
 * because ffmpeg applies options to the input that follows them and numbers its inputs by
 * position. The last test needs no server and checks what StreamLoad::arguments puts around those
 * inputs.
 */
#include "Pelvanor/engine/StreamLoad.h"

#include "engine/StreamPrinters.h"
#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

// One input as ffmpeg gets it: the agent and the protocol list apply to the input after them.
QStringList in(const QString &url)
{
    return {u"-user_agent"_s, u"Pelvanor/1.0"_s, u"-protocol_whitelist"_s, u"http,https,tls,tcp,crypto,httpproxy"_s,
            u"-i"_s, url};
}

// `input` is the position of the subtitles among the -i options: 1 after a lone picture, 2 after
// picture and sound. The ? keeps ffmpeg from failing when that input has no subtitle stream.
QStringList subtitleMap(int input)
{
    return {u"-map"_s, u"%1:s:0?"_s.arg(input), u"-c:s"_s, u"mov_text"_s, u"-metadata:s:s:0"_s, u"language=deu"_s};
}

// For sound that sits in the picture's own input. The ? on 0:a:0 lets a film without sound
// through.
const QStringList pictureMaps{u"-map"_s, u"0:v:0"_s, u"-map"_s, u"0:a:0?"_s};
// A separate sound input is mapped without a ?, so ffmpeg fails instead of writing a silent film.
// The master's "de" is expected here as "deu".
const QStringList soundMaps{u"-map"_s, u"0:v:0"_s, u"-map"_s, u"1:a:0"_s, u"-metadata:s:a:0"_s, u"language=deu"_s};

// An empty `sound` or `subtitles` leaves its line out, so one builder serves all the combinations.
// Relative addresses go in as they are and get their base from where the master is served.
QByteArray master(const QByteArray &sound, const QByteArray &subtitles, const QByteArray &picture)
{
    QByteArray out = "#EXTM3U\n";
    if (!sound.isEmpty())
        out += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",LANGUAGE=\"de\",DEFAULT=YES,URI=\"" + sound + "\"\n";
    if (!subtitles.isEmpty())
        out += "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",LANGUAGE=\"de\",DEFAULT=YES,URI=\"" + subtitles + "\"\n";
    return out + "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=512x288,CODECS=\"avc1.42c015,mp4a.40.2\"\n" + picture + '\n';
}

class StreamInputs : public ::testing::Test {
protected:
    void SetUp() override { server.serveFolder(u"/hls/"_s, TestMedia::streams()); }

    QString url(const QString &path) const { return server.url(path).toString(); }

    // The result is empty only for a link that is no web link. An unreadable playlist still gives
    // inputs, just without a length.
    std::optional<StreamLoad::Inputs> inputsFor(const QString &path, int maxHeight = 1080)
    {
        return runTask(StreamLoad::inputs(url(path), maxHeight));
    }

    FakeHttpServer server;
};

} // namespace

TEST_F(StreamInputs, EachRenditionAsItsFileOrItsPlaylist)
{
    const QString single = u"/hls/single/"_s;
    server.on(single + u"plain.m3u8"_s, Reply::text(master({}, {}, "muxed.m3u8")));
    server.on(single + u"subs-only.m3u8"_s, Reply::text(master({}, "subs.m3u8", "pic.m3u8")));
    server.on(single + u"split.m3u8"_s, Reply::text(master("snd.m3u8", {}, "pic.m3u8")));
    server.on(single + u"full.m3u8"_s, Reply::text(master("snd.m3u8", "subs.m3u8", "pic.m3u8")));
    server.on(single + u"no-sound.m3u8"_s, Reply::text(master("gone.m3u8", {}, "pic.m3u8")));
    server.on(single + u"no-picture.m3u8"_s, Reply::text(master({}, {}, "gone.m3u8")));
    // The master names its renditions relatively. Resolved against /moved/ they would become
    // /moved/pic.m3u8 and so on, so the expected /hls/single/ addresses show that the base is the
    // address after the redirect.
    server.on(u"/moved/master.m3u8"_s, Reply::redirect(url(single + u"full.m3u8"_s)));
    const QString pic = url(single + u"pic.ts"_s);
    const QString snd = url(single + u"snd.ts"_s);
    const QString subs = url(single + u"subs.m3u8"_s);
    const std::optional<double> length = 6.0;

    struct Case {
        const char *name;
        QString path;
        // In the ladder, 432 rules out the 576-line variant and leaves v1 with its 288 lines.
        int maxHeight;
        QStringList arguments;
        // Empty when the picture's playlist could not be read. The case with an unreadable sound
        // playlist still has its 6 seconds, so the length comes from the picture.
        std::optional<double> seconds;
    } cases[] = {
        {"picture file only", single + u"plain.m3u8"_s, 1080, in(url(single + u"muxed.ts"_s)) + pictureMaps, length},
        {"picture file and subtitles", single + u"subs-only.m3u8"_s, 1080, in(pic) + in(subs) + pictureMaps + subtitleMap(1),
         length},
        {"picture and sound files", single + u"split.m3u8"_s, 1080, in(pic) + in(snd) + soundMaps, length},
        {"picture and sound files and subtitles", single + u"full.m3u8"_s, 1080,
         in(pic) + in(snd) + in(subs) + soundMaps + subtitleMap(2), length},
        {"a redirected master: its addresses start where it was found", u"/moved/master.m3u8"_s, 1080,
         in(pic) + in(snd) + in(subs) + soundMaps + subtitleMap(2), length},
        // Whatever cannot be given as a file goes as its own playlist, never as the master, so
        // that ffmpeg cannot take a taller variant.
        {"segmented variants, the tallest that fits", u"/hls/ladder/master.m3u8"_s, 432,
         in(url(u"/hls/ladder/v1/index.m3u8"_s)) + pictureMaps, length},
        {"segmented variant and separate sound", u"/hls/split/master.m3u8"_s, 1080,
         in(url(u"/hls/split/v1/index.m3u8"_s)) + in(url(u"/hls/split/v2/index.m3u8"_s)) + soundMaps, length},
        {"an unreadable sound playlist", single + u"no-sound.m3u8"_s, 1080, in(pic) + in(url(single + u"gone.m3u8"_s)) + soundMaps,
         length},
        {"an unreadable picture playlist", single + u"no-picture.m3u8"_s, 1080, in(url(single + u"gone.m3u8"_s)) + pictureMaps,
         std::nullopt},
        {"a media playlist is its own input", u"/hls/ladder/v0/index.m3u8"_s, 1080, in(url(u"/hls/ladder/v0/index.m3u8"_s)),
         length},
        {"an unreadable master", u"/nothing.m3u8"_s, 1080, in(url(u"/nothing.m3u8"_s)), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto found = inputsFor(c.path, c.maxHeight);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(joined(found->arguments), joined(c.arguments)) << c.name;
        EXPECT_EQ(found->seconds.has_value(), c.seconds.has_value()) << c.name;
        // The check above does not end the loop when only one side has a length, so both are
        // tested before they are dereferenced.
        if (found->seconds && c.seconds) {
            EXPECT_NEAR(*found->seconds, *c.seconds, 0.01) << c.name;
        }
    }
    for (const auto &request : server.requests())
        EXPECT_EQ(request.header("user-agent"), "Pelvanor/1.0") << request.path.toStdString();
}

TEST_F(StreamInputs, PlaylistsAnsweredOddlyAreNotRead)
{
    // An absolute path, because the masters of this test lie at the server's root and not beside
    // muxed.m3u8.
    const QByteArray text = master({}, {}, "/hls/single/muxed.m3u8");
    // Fills up to exactly `size` bytes with one long line of #, which HLS reads as a comment, so
    // the playlist keeps its meaning. The 1 taken off makes room for the closing line feed.
    const auto padded = [&](qsizetype size) { return text + QByteArray(size - text.size() - 1, '#') + '\n'; };
    server.on(u"/206.m3u8"_s, Reply::text(text, 206));
    server.on(u"/404.m3u8"_s, Reply::text(text, 404));
    // The limit itself is already too much: 5,000,000 bytes are not read, 4,999,999 are.
    server.on(u"/big.m3u8"_s, Reply::text(padded(5'000'000)));
    server.on(u"/just-small.m3u8"_s, Reply::text(padded(4'999'999)));
    for (const char *path : {"/206.m3u8", "/404.m3u8", "/big.m3u8"}) {
        const auto found = inputsFor(QString::fromLatin1(path));
        ASSERT_TRUE(found) << path;
        // No maps are expected: with the master unread, ffmpeg gets the link itself and chooses
        // the streams.
        EXPECT_EQ(joined(found->arguments), joined(in(url(QString::fromLatin1(path))))) << path;
    }
    const auto small = inputsFor(u"/just-small.m3u8"_s);
    ASSERT_TRUE(small);
    EXPECT_EQ(joined(small->arguments), joined(in(url(u"/hls/single/muxed.ts"_s)) + pictureMaps));
}

TEST_F(StreamInputs, OnlyWebLinksReachFfmpeg)
{
    // The variant on a local path is no choice; the file a picture playlist names locally is no file.
    server.on(u"/local.m3u8"_s, Reply::text(master({}, {}, "file:///etc/passwd")));
    server.on(u"/local-file.m3u8"_s, Reply::text(master({}, {}, "pic.m3u8")));
    // One segment in a single file would let that file stand in for the playlist, as in the cases
    // above. Its file: address rules that out, so the playlist remains the input.
    server.on(u"/pic.m3u8"_s, Reply::text("#EXTM3U\n#EXTINF:6,\n#EXT-X-BYTERANGE:10@0\nfile:///etc/passwd\n#EXT-X-ENDLIST\n"));
    EXPECT_EQ(joined(inputsFor(u"/local.m3u8"_s)->arguments), joined(in(url(u"/local.m3u8"_s))));
    EXPECT_EQ(joined(inputsFor(u"/local-file.m3u8"_s)->arguments), joined(in(url(u"/pic.m3u8"_s)) + pictureMaps));

    for (const QString &link : {u"kein Link"_s, u"file:///tmp/film.m3u8"_s, u"ftp://example.org/film.m3u8"_s,
                                u"data:application/vnd.apple.mpegurl,x"_s, u"http:///film.m3u8"_s, QString()})
        EXPECT_FALSE(runTask(StreamLoad::inputs(link, 1080))) << link.toStdString();
}

TEST(StreamArguments, WholeCommandLine)
{
    const QStringList inputs = in(u"https://cdn.example/pic.mp4"_s) + in(u"https://cdn.example/snd.mp4"_s) + soundMaps;
    // -nostdin and -y keep ffmpeg from waiting for an answer nobody gives. -progress pipe:1 puts
    // the progress lines on standard output, apart from the messages on standard error. The work
    // file comes last, where ffmpeg expects its output.
    const QStringList expected = QStringList{u"-nostdin"_s, u"-y"_s, u"-loglevel"_s, u"repeat+level+warning"_s, u"-progress"_s,
                                             u"pipe:1"_s}
        + inputs
        + QStringList{u"-c:v"_s, u"copy"_s, u"-c:a"_s, u"copy"_s, u"-movflags"_s, u"+faststart"_s, u"-f"_s, u"mp4"_s,
                      u"/tmp/Filme/.Film.mp4.laden.mp4"_s};
    EXPECT_EQ(joined(StreamLoad::arguments(inputs, u"/tmp/Filme/.Film.mp4.laden.mp4"_s)), joined(expected));
    // A relative work file could read as an option ("-x") or a protocol ("http:…").
    EXPECT_TRUE(StreamLoad::arguments(inputs, u"-x.mp4"_s).last().startsWith(u'/'));
}
