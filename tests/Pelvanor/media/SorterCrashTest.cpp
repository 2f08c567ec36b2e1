// Kills a process that carries or places a film at random moments, and checks after each kill that
// nothing was lost: the source is whole, or the target is whole and the source whole or gone; no
// partial file stands under the target's name; the work files are the only debris, and the next run
// clears them.
#include "Pelvanor/media/Sorter.h"

#include "Platform/Files.h"

#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int rounds = 20;

QByteArray digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

struct Outcome {
    bool done = false;    // the child reported its end before the kill
    QString message;      // its outcome when done
    qint64 workNs = 0;    // from "go" to "done", when done
};

// Runs the child; after "go" waits `delayNs` (none: to the end) and kills it with SIGKILL.
Outcome runChild(const QStringList &arguments, std::optional<qint64> delayNs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(SORTER_CHILD), arguments);
    Outcome outcome;
    if (!child.waitForStarted(30'000)) {
        ADD_FAILURE() << "the child did not start";
        return outcome;
    }
    while (!child.canReadLine() && child.waitForReadyRead(30'000)) {
    }
    if (child.readLine() != "go\n") {
        ADD_FAILURE() << "the child did not begin";
        return outcome;
    }
    QElapsedTimer clock;
    clock.start();
    if (delayNs) {
        QThread::usleep(quint64(*delayNs / 1000));
        child.kill();
    }
    child.waitForFinished(120'000);
    const qint64 elapsed = clock.nsecsElapsed();
    const QByteArray rest = child.readAll();
    if (rest.startsWith("done ")) {
        outcome.done = true;
        outcome.message = QString::fromUtf8(rest.mid(5).trimmed());
        outcome.workNs = elapsed;
    }
    return outcome;
}

// What a folder holds besides `allowed`, hidden entries included.
QStringList othersIn(const QString &folder, const QStringList &allowed)
{
    QStringList others;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!allowed.contains(name))
            others.append(name);
    }
    return others;
}

} // namespace

TEST(SorterCrash, CarryAcrossVolumesKilledAnywhereLosesNothing)
{
    TwoVolumes volumes;
    if (!volumes.apart())
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
    // Large enough that a kill lands inside the copy as well as around it.
    QByteArray data(48 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    const QString original = volumes.here.path() + u"/original.mp4"_s;
    ASSERT_TRUE(writeFile(original, data));
    const QByteArray whole = digest(original);
    const QString source = volumes.here.path() + u"/in/Film.mp4"_s;
    const QString folder = volumes.there.path() + u"/Film (1999)"_s;
    const QString target = folder + u"/Film (1999).mp4"_s;
    const QString part = Sorter::partFile(target);
    const QStringList allowed = {QFileInfo(target).fileName(), QFileInfo(part).fileName()};

    auto reset = [&] {
        QDir(folder).removeRecursively();
        QFile::remove(source);
        return QDir().mkpath(folder) && QDir().mkpath(QFileInfo(source).path()) && QFile::copy(original, source);
    };
    ASSERT_TRUE(reset());
    const Outcome calibration = runChild({u"carry"_s, source, target}, std::nullopt);
    ASSERT_TRUE(calibration.done);
    ASSERT_EQ(calibration.message, u"ok"_s);
    ASSERT_EQ(digest(target), whole);

    QRandomGenerator random = QRandomGenerator::securelySeeded();
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(reset());
        const qint64 delay = qint64(random.bounded(double(calibration.workNs) * 1.2));
        const Outcome outcome = runChild({u"carry"_s, source, target}, delay);
        SCOPED_TRACE(testing::Message() << "round " << round << ", killed after " << delay / 1000 << " µs"
                                        << (outcome.done ? " (had ended)" : ""));

        const bool sourceWhole = digest(source) == whole;
        const bool sourceGone = !Files::exists(source);
        const bool targetThere = Files::exists(target);
        if (targetThere)
            EXPECT_EQ(digest(target), whole) << "a partial file stands under the target's name";
        EXPECT_TRUE(sourceWhole || (targetThere && sourceGone)) << "the film was lost";
        EXPECT_EQ(othersIn(folder, allowed), QStringList());

        // The next run clears the debris: it ends with the film at the target and nothing else.
        if (!targetThere) {
            ASSERT_TRUE(sourceWhole);
            const Outcome again = runChild({u"carry"_s, source, target}, std::nullopt);
            EXPECT_EQ(again.message, u"ok"_s);
            EXPECT_EQ(digest(target), whole);
            EXPECT_FALSE(Files::exists(source));
        } else if (!sourceGone) {
            // Killed between the rename and the removal: the film stands twice, whole both times.
            EXPECT_TRUE(sourceWhole);
        }
        EXPECT_EQ(othersIn(folder, {QFileInfo(target).fileName()}), QStringList());
    }
}

TEST(SorterCrash, PlaceKilledAnywhereLosesNothing)
{
    TwoVolumes volumes;
    const QString ffmpeg = u"/usr/bin/ffmpeg"_s;
    if (!QFileInfo(ffmpeg).isExecutable())
        GTEST_SKIP() << "no ffmpeg at " << ffmpeg.toStdString();
    TestMedia::FilmOptions options;
    options.seconds = 4;
    options.width = 640;
    options.height = 360;
    const QString original = TestMedia::film(options);
    const QByteArray whole = digest(original);
    const double seconds = TestMedia::duration(original);
    const QList<TestMedia::Track> tracks = TestMedia::tracks(original);
    ASSERT_FALSE(tracks.isEmpty());

    const QString source = volumes.here.path() + u"/in/Film.mp4"_s;
    const QString library = volumes.apart() ? volumes.there.path() : volumes.here.path() + u"/library"_s;
    const QString folder = library + u"/Film (1999)"_s;
    const QString target = folder + u"/Film (1999).mp4"_s;
    const QStringList allowed = {QFileInfo(target).fileName(), QFileInfo(Sorter::partFile(target)).fileName(),
                                 QFileInfo(Sorter::retagFile(target)).fileName()};
    // What may stand at the target: the film unchanged, or its complete rewrite.
    auto wholeAtTarget = [&] {
        if (digest(target) == whole)
            return true;
        const QList<TestMedia::Track> written = TestMedia::tracks(target);
        return written.size() == tracks.size() && written.at(1).language == u"eng"_s
            && std::abs(TestMedia::duration(target) - seconds) < 0.5;
    };
    auto reset = [&] {
        QDir(folder).removeRecursively();
        QFile::remove(source);
        return QDir().mkpath(QFileInfo(source).path()) && QFile::copy(original, source);
    };
    const QStringList arguments = {u"place"_s, source, target, u"Film"_s, ffmpeg};

    ASSERT_TRUE(reset());
    const Outcome calibration = runChild(arguments, std::nullopt);
    ASSERT_TRUE(calibration.done);
    ASSERT_EQ(calibration.message, u"retagged"_s);
    ASSERT_TRUE(wholeAtTarget());

    QRandomGenerator random = QRandomGenerator::securelySeeded();
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(reset());
        const qint64 delay = qint64(random.bounded(double(calibration.workNs) * 1.2));
        const Outcome outcome = runChild(arguments, delay);
        SCOPED_TRACE(testing::Message() << "round " << round << ", killed after " << delay / 1000 << " µs"
                                        << (outcome.done ? " (had ended)" : ""));

        const bool sourceWhole = digest(source) == whole;
        const bool sourceGone = !Files::exists(source);
        const bool targetThere = Files::exists(target);
        if (targetThere)
            EXPECT_TRUE(wholeAtTarget()) << "a partial file stands under the target's name";
        EXPECT_TRUE(sourceWhole || (targetThere && sourceGone)) << "the film was lost";
        EXPECT_EQ(othersIn(folder, allowed), QStringList());

        if (!targetThere) {
            ASSERT_TRUE(sourceWhole);
            const Outcome again = runChild(arguments, std::nullopt);
            EXPECT_EQ(again.message, u"retagged"_s);
            EXPECT_TRUE(wholeAtTarget());
            EXPECT_FALSE(Files::exists(source));
            EXPECT_EQ(othersIn(folder, {QFileInfo(target).fileName()}), QStringList());
        } else if (!sourceGone) {
            EXPECT_TRUE(sourceWhole);
        }
    }
}
