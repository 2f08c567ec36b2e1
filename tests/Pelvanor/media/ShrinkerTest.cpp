/*
 * Checks how a film is replaced by a smaller HEVC copy: first the plain rules for names, rates,
 * lengths and sizes, then real encodings of short fixture films in a temporary folder. The file
 * tests shape a film with options(), put it in place, let run() or shrink() work on it, and
 * compare the outcome, the film's bytes or tracks, and often the names left in the folder. Those
 * names show whether a work file stayed behind. Outcomes are compared with their German texts, so
 * a reworded message has to be changed here as well.
 */
#include "Pelvanor/media/Shrinker.h"

#include "Platform/Media.h"

#include "support/FileTrace.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"
#include "support/Wait.h"

#include <cmath>
#include <csignal>

#include <unistd.h>

#include <QCoreApplication>
#include <QtEndian>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace pelvanor {
// GoogleTest finds this through the namespace of the printed type, so it has to stand in pelvanor
// and not in the unnamed namespace below.
void PrintTo(const Shrinker::Outcome &o, std::ostream *os)
{
    *os << "{kind " << int(o.kind) << ", " << o.from << " → " << o.to << ", \"" << o.text.toStdString() << "\"}";
}
} // namespace pelvanor

namespace {

using Outcome = Shrinker::Outcome;

TestMedia::FilmOptions options(const std::function<void(TestMedia::FilmOptions &)> &change = {})
{
    // Sharp enough that half its rate is a real saving.
    TestMedia::FilmOptions o;
    // Two tests compare the finished film's length with 3 s, so another value here has to be
    // carried over to them.
    o.seconds = 3;
    o.width = 640;
    o.height = 360;
    o.videoBitrate = u"2M"_s;
    // The default argument is an empty function, and calling one would throw. The change comes
    // last so that it can override each value set above.
    if (change)
        change(o);
    return o;
}

// The file's top-level boxes in order ("ftyp", "moov", "mdat", …).
QStringList boxes(const QString &path)
{
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    qint64 at = 0;
    // A box starts with a 32-bit big-endian size, which counts the header too, and four letters
    // for its type. Fewer than 8 bytes left cannot hold another header.
    while (at + 8 <= f.size()) {
        f.seek(at);
        // Reads 16 bytes so that a long header is there in full. Near the end of the file fewer
        // may come, hence the check of the length below.
        const QByteArray head = f.read(16);
        qint64 size = qFromBigEndian<quint32>(head.constData());
        // A size of 1 says that the real one follows the type as a 64-bit number, as needed for
        // boxes of 4 GB and more.
        if (size == 1 && head.size() == 16)
            size = qint64(qFromBigEndian<quint64>(head.constData() + 8));
        // A size below 8 would not lead past the header, and 0 would keep the loop on the same
        // spot for ever.
        if (size < 8)
            break;
        out.append(QString::fromLatin1(head.mid(4, 4)));
        // Jumps over the content: a box of 32 bytes at 0 puts the next header at 32.
        at += size;
    }
    return out;
}

class ShrinkerTest : public ::testing::Test {
protected:
    // Each test gets a folder of its own, removed with its content afterwards, so a list of names
    // holds nothing from another test.
    QTemporaryDir dir;

    // A private copy of a fixture film named `name` in the test's folder.
    QString place(const QString &name, const TestMedia::FilmOptions &o)
    {
        const QString path = dir.path() + u'/' + name;
        EXPECT_TRUE(TestMedia::copyFilm(path, o));
        return path;
    }
    // Without the Hidden filter the work file, whose name begins with a dot, would never show up.
    // QDir sorts by name and ignores case, which gives the order of the expected lists.
    QStringList names() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST(ShrinkerRules, TempFileIsAHiddenSiblingWithTheExtensionRepeated)
{
    EXPECT_EQ(Shrinker::temp(u"/x/Film.mp4"_s), u"/x/.Film.mp4.kleiner.mp4"_s);
    // Only the last dot separates the extension, and its capitals are kept in both places.
    EXPECT_EQ(Shrinker::temp(u"/x/Der Film (2020).MOV"_s), u"/x/.Der Film (2020).MOV.kleiner.MOV"_s);
}

TEST(ShrinkerRules, TargetRateStaysBetweenHalfTheSourceAndTheSource)
{
    // 1920 × 1080 × 0.6 is 1,244,160, less than half the source's 5,000,000, so the half wins.
    EXPECT_EQ(Shrinker::targetRate(5'000'000, 1920, 1080), 2'500'000); // 0.6 per pixel lies below half
    // 1280 × 720 × 0.6 is 552,960, more than the half of 500,000 and less than the source, so it
    // is taken as it is.
    EXPECT_EQ(Shrinker::targetRate(1'000'000, 1280, 720), 552'960);    // 0.6 per pixel lies between
    // The half would be 150,000 and the picture asks for 552,960; the source's own rate caps it.
    EXPECT_EQ(Shrinker::targetRate(300'000, 1280, 720), 300'000);      // never above the source
    // 0 stands for "no rate to be had". NaN has to end there as well, though it compares false
    // with every number.
    EXPECT_EQ(Shrinker::targetRate(0, 1280, 720), 0);
    EXPECT_EQ(Shrinker::targetRate(std::nan(""), 1280, 720), 0);
}

TEST(ShrinkerRules, PictureRateFallsBackToTheFilesAverageWhenTheStreamTellsNone)
{
    // 10 MB in 20 s: 4 Mbit/s for the whole file.
    EXPECT_EQ(Shrinker::pictureRate(0, 10'000'000, 20, 1920, 1080), 2'000'000);
    // 10,000,000 bytes × 8 / 20 s gives 4,000,000 bit/s, and half of that is above the 1,244,160
    // for the picture's size.
    EXPECT_EQ(Shrinker::pictureRate(std::nan(""), 10'000'000, 20, 1920, 1080), 2'000'000);
    // The stream's own rate goes before the file's average: half of 5,000,000, not of 4,000,000.
    EXPECT_EQ(Shrinker::pictureRate(5'000'000, 10'000'000, 20, 1920, 1080), 2'500'000);
    // Nothing known at all: 0.6 per pixel, never 0.
    EXPECT_EQ(Shrinker::pictureRate(0, 10'000'000, std::nan(""), 1280, 720), 552'960);
    // A length of 0 must not become a divisor; it counts as unknown, like NaN.
    EXPECT_EQ(Shrinker::pictureRate(0, 10'000'000, 0, 1280, 720), 552'960);
}

TEST(ShrinkerRules, NewFileMustBeAsLongAndClearlySmaller)
{
    // The lengths may differ by less than one second in either direction: 0.9 s passes, a full
    // second does not. An unknown length never matches.
    EXPECT_TRUE(Shrinker::lengthsMatch(100, 100.9));
    EXPECT_TRUE(Shrinker::lengthsMatch(100.9, 100));
    EXPECT_FALSE(Shrinker::lengthsMatch(100, 101));
    EXPECT_FALSE(Shrinker::lengthsMatch(101, 100));
    EXPECT_FALSE(Shrinker::lengthsMatch(100, std::nan("")));

    EXPECT_FALSE(Shrinker::smallEnough(1000, 900)); // exactly 90 %
    EXPECT_TRUE(Shrinker::smallEnough(1000, 899));
    EXPECT_TRUE(Shrinker::smallEnough(1000, 890));
    EXPECT_FALSE(Shrinker::smallEnough(1000, 1000));
    // Sizes beyond 32 bits: 90 % of 6,000,000,000 is 5,400,000,000, and one byte less must already
    // pass.
    EXPECT_TRUE(Shrinker::smallEnough(6'000'000'000, 5'399'999'999));
}

TEST_F(ShrinkerTest, LeavesFilesItCannotOrNeedNotShrinkAsTheyAre)
{
    struct Case {
        const char *what;
        QString name;
        TestMedia::FilmOptions film;
        Outcome outcome;
        bool leftoverRemoved; // a leftover work file goes once the work begins
    };
    // This answer covers more than a missing file: the mkv that does exist and a folder with a
    // film's name get it too.
    const Outcome gone = Outcome::failed(u"Die Datei liegt nicht mehr an ihrem Ort."_s);
    const Outcome noPicture = Outcome::kept(u"In der Datei steckt kein Bild, das sich umrechnen lässt."_s);
    const Outcome hevc = Outcome::kept(u"Der Film ist schon in HEVC."_s);
    const Case cases[] = {
        {"mkv is not re-encoded", u"Film.mkv"_s, options([](auto &o) { o.extension = u"mkv"_s; }), gone, false},
        {"sound only", u"Hörspiel.mp4"_s, options([](auto &o) { o.videoCodec.clear(); }), noPicture, true},
        {"HEVC tagged hvc1", u"A.mp4"_s,
         options([](auto &o) {
             o.videoCodec = u"hevc"_s;
             o.videoTag = u"hvc1"_s;
         }),
         hevc, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString film = place(c.name, c.film);
        const QByteArray before = readFile(film);
        ASSERT_FALSE(before.isEmpty());
        // The planted leftover tells how far the run came: it survives when the file is turned
        // away at once and is gone when the work began.
        ASSERT_TRUE(writeFile(Shrinker::temp(film), "leftover"));
        EXPECT_EQ(Shrinker::run(film), c.outcome);
        EXPECT_EQ(readFile(film), before);
        EXPECT_EQ(QFile::exists(Shrinker::temp(film)), !c.leftoverRemoved);
        // Clears the leftover that the mkv case keeps; for the other cases there is nothing to
        // remove.
        QFile::remove(Shrinker::temp(film));
    }
    EXPECT_EQ(Shrinker::run(dir.path() + u"/fehlt.mp4"_s), gone);
    QDir().mkdir(dir.path() + u"/Ordner.mp4"_s);
    EXPECT_EQ(Shrinker::run(dir.path() + u"/Ordner.mp4"_s), gone);
}

TEST_F(ShrinkerTest, KeepsTheFileWhenTheDriveHasNoRoomForASecondCopy)
{
    const QString film = place(u"Film.mp4"_s, options());
    const qint64 size = QFileInfo(film).size();
    QString askedFor;
    const Outcome outcome = Shrinker::run(film, {}, {}, [&](const QString &folder) -> std::optional<qint64> {
        askedFor = folder;
        // Exactly the film's size counts as too little. The run with size + 1 below marks the
        // other side of the limit.
        return size;
    });
    EXPECT_EQ(outcome, Outcome::kept(u"Auf dem Laufwerk ist zu wenig Platz für die neue Datei."_s));
    // The question is about the folder that will hold the work file, not about the film's path.
    EXPECT_EQ(askedFor, dir.path());
    EXPECT_EQ(names(), QStringList{u"Film.mp4"_s});

    // One byte more is enough, and so is a drive that does not tell.
    EXPECT_EQ(Shrinker::run(film, {}, {}, [&](const QString &) { return std::optional<qint64>(size + 1); }).kind,
              Outcome::Kind::Shrunk);
    // The first film is HEVC by now and would be kept for that reason, so the unknown free space
    // needs a fresh one.
    const QString other = place(u"Andere.mp4"_s, options());
    EXPECT_EQ(Shrinker::run(other, {}, {}, [](const QString &) { return std::optional<qint64>(); }).kind,
              Outcome::Kind::Shrunk);
}

TEST_F(ShrinkerTest, ReplacesTheFilmWithItsHevcCopyOffTheCallersThread)
{
    const QString film = place(u"Film.mp4"_s, options([](auto &o) { o.subtitle = true; }));
    const qint64 before = QFileInfo(film).size();
    // The tracks read before the run serve as the expectation, with just the first one's codec
    // altered: sound and subtitle must come through unchanged.
    QList<TestMedia::Track> expected = TestMedia::tracks(film);
    ASSERT_EQ(expected.size(), 3);
    expected[0].codec = u"hevc"_s;
    // The result is a new file under the old name, so its permissions have to be carried over on
    // purpose. This mode lets the group read but not others, to tell it from a common default.
    ASSERT_TRUE(QFile::setPermissions(film, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions mode = QFile::permissions(film);

    QList<double> reports;
    bool offThread = true;
    QThread *caller = QThread::currentThread();
    // Has to exist before the run starts, or it would miss the steps that durablyNamed() looks
    // for.
    const FileTrace trace;
    const Outcome outcome = runTask(Shrinker::shrink(film, [&](double fraction) {
        // Holds only if every single report came from another thread; one from the caller's turns
        // it false for good. The list is read only after runTask() has returned.
        offThread = offThread && QThread::currentThread() != caller;
        reports.append(fraction);
    }));
    // On the disk before it takes the film's name, and the name lasts: a power cut leaves either film.
    EXPECT_TRUE(durablyNamed(trace, film));

    const qint64 after = QFileInfo(film).size();
    EXPECT_EQ(outcome, Outcome::shrunk(before, after));
    // Below 90 % in whole numbers, the same limit as in smallEnough().
    EXPECT_LT(after * 10, before * 9);
    EXPECT_EQ(names(), QStringList{u"Film.mp4"_s});
    EXPECT_EQ(QFile::permissions(film), mode);
    EXPECT_EQ(TestMedia::tracks(film), expected);
    EXPECT_NEAR(TestMedia::duration(film), 3, 0.1);

    EXPECT_TRUE(offThread);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(), 0);
    EXPECT_GE(reports.last(), 0.95);
    // Reports come in whole percent and only when the value rises, so 0 to 100 allows 101 at most.
    EXPECT_LE(reports.size(), 101);
    for (qsizetype i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i], reports[i - 1]);
        EXPECT_DOUBLE_EQ(reports[i] * 100, std::round(reports[i] * 100));
    }
}

TEST_F(ShrinkerTest, MeasuresTheProgressOfAShortFilmAgainstOneSecond)
{
    const QString film = place(u"Kurz.mp4"_s, options([](auto &o) { o.seconds = 0.5; }));
    QList<double> reports;
    EXPECT_EQ(Shrinker::run(film, [&](double fraction) { reports.append(fraction); }).kind, Outcome::Kind::Shrunk);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(), 0);
    // Against the film's own 0.5 s the last report would be 0.96; against one second it is 0.48.
    EXPECT_NEAR(reports.last(), 0.48, 0.005); // the last picture starts at 0.48 s
}

TEST_F(ShrinkerTest, WritesAMovAsAQuickTimeMovie)
{
    const QString film = place(u"Film.mov"_s, options([](auto &o) { o.extension = u"mov"_s; }));
    EXPECT_EQ(Shrinker::run(film).kind, Outcome::Kind::Shrunk);
    const QJsonObject probe = TestMedia::probe(film);
    // The brand is always four characters long, so the two blanks belong to it.
    EXPECT_EQ(probe.value("format"_L1).toObject().value("tags"_L1).toObject().value("major_brand"_L1).toString(),
              u"qt  "_s);
    EXPECT_EQ(TestMedia::tracks(film).first().codec, u"hevc"_s);
}

TEST_F(ShrinkerTest, CarriesTheFilmsItemsOverExactlyWithTheIndexInFront)
{
    // One item of each sort: text, 32-bit and 8-bit numbers, and a picture. Episode 1200 does not
    // fit into a byte and would come back as 176 if only the lowest one were kept.
    const QList<Media::Item> items = {
        Media::Item::ofText(u"©nam"_s, u"Tatort: Die Nacht"_s), Media::Item::ofText(u"desc"_s, u"Kurz"_s),
        Media::Item::ofText(u"ldes"_s, u"Lang und breit"_s), Media::Item::ofText(u"©day"_s, u"2020-01-02"_s),
        Media::Item::ofText(u"tvsh"_s, u"Tatort"_s), Media::Item::ofInt32(u"tvsn"_s, 3),
        // The FFmpeg libraries keep only the lowest byte of an episode number.
        Media::Item::ofInt32(u"tves"_s, 1200), Media::Item::ofInt8(u"stik"_s, 10),
        Media::Item::ofJpeg(u"covr"_s, readFile(TestMedia::picture(400, 600)))};
    // The FFmpeg libraries write no items into a QuickTime movie at all.
    for (const QString &extension : {u"mp4"_s, u"mov"_s}) {
        SCOPED_TRACE(extension.toStdString());
        const QString plain = place(u"plain."_s + extension, options([&](auto &o) { o.extension = extension; }));
        const QString film = dir.path() + u"/Film."_s + extension;
        ASSERT_TRUE(Media::writeWithItems(plain, film, items).ok());
        // Compares what the film held before with what it holds after, both read by the same
        // function, so the order and form it returns do not matter.
        const auto before = Media::items(film);
        ASSERT_TRUE(before);
        ASSERT_EQ(before->size(), items.size());

        EXPECT_EQ(Shrinker::run(film).kind, Outcome::Kind::Shrunk);
        EXPECT_EQ(Media::items(film), before);
        // With "moov" before "mdat" a player can start before it has the whole file. Carrying the
        // items over must not push the index to the end.
        const QStringList order = boxes(film);
        EXPECT_LT(order.indexOf(u"moov"_s), order.indexOf(u"mdat"_s)) << order.join(u' ').toStdString();
        EXPECT_EQ(TestMedia::tracks(film).first().codec, u"hevc"_s);
        EXPECT_NEAR(TestMedia::duration(film), 3, 0.1);
    }
    EXPECT_EQ(names(), (QStringList{u"Film.mov"_s, u"Film.mp4"_s, u"plain.mov"_s, u"plain.mp4"_s}));
}

TEST_F(ShrinkerTest, AddsNoItemOfItsOwnAndKeepsTheEncoderTheFilmNamed)
{
    // Items the muxer writes as they are, so no second pass would mend what it adds.
    const QList<Media::Item> plain = {Media::Item::ofText(u"©nam"_s, u"Die Nacht"_s),
                                      Media::Item::ofText(u"desc"_s, u"Kurz"_s), Media::Item::ofInt8(u"stik"_s, 9)};
    struct Case {
        const char *what;
        QList<Media::Item> items;
        // Read through ffprobe as well, since an encoder added by the muxer would show up there.
        QString encoder; // as ffprobe reads it; "" for none
    };
    const Case cases[] = {
        {"no encoder named", plain, QString()},
        {"an earlier remux named", plain + QList{Media::Item::ofText(u"©too"_s, u"Lavf58.76.100"_s)},
         u"Lavf58.76.100"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = place(u"plain.mp4"_s, options());
        const QString film = dir.path() + u"/Film.mp4"_s;
        // The earlier case left its re-encoded film under this name.
        QFile::remove(film);
        ASSERT_TRUE(Media::writeWithItems(source, film, c.items).ok());
        const auto before = Media::items(film);
        ASSERT_TRUE(before);

        EXPECT_EQ(Shrinker::run(film).kind, Outcome::Kind::Shrunk);
        EXPECT_EQ(Media::items(film), before);
        const QJsonObject tags = TestMedia::probe(film).value("format"_L1).toObject().value("tags"_L1).toObject();
        // A missing tag reads as an empty string, which is what the first case expects.
        EXPECT_EQ(tags.value("encoder"_L1).toString(), c.encoder);
        EXPECT_EQ(TestMedia::tracks(film).first().codec, u"hevc"_s);
    }
}

TEST_F(ShrinkerTest, EncodesAFilmTaggedHev1Anew)
{
    // HEVC all the same, but only "hvc1" plays on Apple's devices.
    const QString film = place(u"Film.m4v"_s, options([](auto &o) {
                                   o.videoCodec = u"hevc"_s;
                                   o.videoTag = u"hev1"_s;
                                   o.extension = u"m4v"_s;
                               }));
    EXPECT_EQ(Shrinker::run(film).kind, Outcome::Kind::Shrunk);
    // The codec's name is "hevc" before and after, so only the stream's tag shows that the film
    // was encoded anew.
    const QJsonArray streams = TestMedia::probe(film).value("streams"_L1).toArray();
    ASSERT_FALSE(streams.isEmpty());
    EXPECT_EQ(streams.first().toObject().value("codec_tag_string"_L1).toString(), u"hvc1"_s);
}

TEST_F(ShrinkerTest, KeepsAFilmThatWouldHardlyShrink)
{
    // Mostly sound: half the picture's few bits saves too little.
    const QString film = place(u"Film.mp4"_s, options([](auto &o) {
                                   o.width = 160;
                                   o.height = 90;
                                   o.videoBitrate = u"8k"_s;
                               }));
    const QByteArray before = readFile(film);
    EXPECT_EQ(Shrinker::run(film), Outcome::kept(u"Die Datei wäre kaum kleiner geworden und bleibt, wie sie ist."_s));
    EXPECT_EQ(readFile(film), before);
    EXPECT_EQ(names(), QStringList{u"Film.mp4"_s});
}

TEST_F(ShrinkerTest, CancellingLeavesTheFilmAsItWasAndNoWorkFile)
{
    const QString film = place(u"Film.mp4"_s, options());
    const QByteArray before = readFile(film);
    const Outcome cancelled = Outcome::kept(u"Abgebrochen. Die Datei ist unverändert."_s);

    // Cancelled from inside the progress callback at the first report of 30 % or more, so while
    // the encoding is under way.
    CancelToken cancel;
    bool workFileSeen = false;
    const Outcome outcome = runTask(Shrinker::shrink(
        film,
        [&, work = Shrinker::temp(film)](double fraction) {
            // Without having seen the work file at least once, its absence at the end would prove
            // nothing about the cleaning up.
            workFileSeen = workFileSeen || QFile::exists(work);
            if (fraction >= 0.3)
                cancel.cancel();
        },
        cancel));
    EXPECT_EQ(outcome, cancelled);
    EXPECT_TRUE(workFileSeen);
    EXPECT_EQ(readFile(film), before);
    EXPECT_EQ(names(), QStringList{u"Film.mp4"_s});

    // Cancelled before it begins: the same answer.
    EXPECT_EQ(Shrinker::run(film, {}, cancel), cancelled);
    // The token stays cancelled, so the second run ends with the same answer and leaves no work
    // file either.
    EXPECT_EQ(names(), QStringList{u"Film.mp4"_s});
}

TEST_F(ShrinkerTest, AKilledRunLeavesTheFilmWhole)
{
    // Long enough for the kill to hit a run in progress: the wait below ends at 5 %, about one
    // second into the film.
    const QString film = place(u"Film.mp4"_s, options([](auto &o) { o.seconds = 20; }));
    const QByteArray before = readFile(film);
    QProcess probe;
    probe.start(QStringLiteral(SHRINKER_PROBE), {film});
    ASSERT_TRUE(probe.waitForStarted());
    QByteArray printed;
    ASSERT_TRUE(waitUntil([&] {
        // Output arrives in pieces that may split a line, so it is collected and searched as a
        // whole.
        printed += probe.readAllStandardOutput();
        return printed.contains("0.05");
    }, 60'000)) << printed.toStdString();
    ::kill(pid_t(probe.processId()), SIGKILL);
    ASSERT_TRUE(probe.waitForFinished());
    // Proves that the signal ended the probe; a run that had finished first would exit normally
    // and make the checks below meaningless.
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(readFile(film), before);
    // What is left is the hidden work file, which the engine's start-up clean-up removes.
    EXPECT_EQ(names(), (QStringList{u".Film.mp4.kleiner.mp4"_s, u"Film.mp4"_s}));
}

TEST_F(ShrinkerTest, FailsOnDamagedFilmsAndLeavesThemAsTheyWere)
{
    // Index in front, pictures cut off: the new film comes out too short.
    const QString whole = place(u"whole.mp4"_s, options([](auto &o) { o.extra = {u"-movflags"_s, u"+faststart"_s}; }));
    const QString cut = dir.path() + u"/Abgeschnitten.mp4"_s;
    // Keeps the first 60 %. As the index lies in front, the cut film still opens and encodes, and
    // only the comparison of lengths finds the loss.
    ASSERT_TRUE(writeFile(cut, readFile(whole).left(QFileInfo(whole).size() * 6 / 10)));
    const QString noFilm = dir.path() + u"/Kein Film.mp4"_s;
    ASSERT_TRUE(writeFile(noFilm, QByteArray(4096, 'x')));
    // Leaves just the two damaged films, so the list of names at the end shows any work file left
    // behind.
    QFile::remove(whole);

    const struct {
        QString film;
        Outcome outcome;
    } cases[] = {
        {cut, Outcome::failed(u"Die neue Datei ist nicht so lang wie der Film. Die Datei ist unverändert."_s)},
        {noFilm,
         Outcome::failed(u"Das Umrechnen ist gescheitert: Die Datei lässt sich nicht lesen. Die Datei ist unverändert."_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.film.toStdString());
        const QByteArray before = readFile(c.film);
        EXPECT_EQ(Shrinker::run(c.film), c.outcome);
        EXPECT_EQ(readFile(c.film), before);
    }
    EXPECT_EQ(names(), (QStringList{u"Abgeschnitten.mp4"_s, u"Kein Film.mp4"_s}));
}

TEST_F(ShrinkerTest, TellsWhyTheNewFileCannotBeMade)
{
    const QString film = place(u"Film.mp4"_s, options());
    const QByteArray before = readFile(film);
    // A folder in the work file's place, which the run does not remove.
    ASSERT_TRUE(QDir().mkdir(Shrinker::temp(film)));
    EXPECT_EQ(Shrinker::run(film), Outcome::failed(u"Am Ziel liegt ein Ordner."_s));
    EXPECT_EQ(readFile(film), before);
}
