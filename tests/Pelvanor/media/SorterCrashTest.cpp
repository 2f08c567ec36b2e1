// Kills a process that carries or places a film at random moments, and checks after each kill that
// nothing was lost: the source is whole, or the target is whole and the source whole or gone; no
// partial file stands under the target's name; the work files are the only debris, and the next run
// clears them.
#include "Pelvanor/media/Sorter.h"

#include "Platform/Files.h"
#include "Platform/Media.h"

#include "support/ChildProcess.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include <functional>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int rounds = 20;

// The file's bytes; a missing file reads as none, an empty one as empty.
std::optional<QByteArray> contents(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

ChildRun runChild(const QStringList &arguments, std::optional<qint64> delayNs)
{
    return test::runChild(QStringLiteral(SORTER_CHILD), arguments, delayNs);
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

// One way of bringing a film to its target, run by the child with `arguments`.
struct Scenario {
    QStringList arguments;
    QString success; // the child's outcome when it ran to its end
    QString source;
    QString target;
    QByteArray whole; // the source's bytes
    // Puts the source back in place and clears the target's folder.
    std::function<bool()> reset;
    // Whether what stands at the target is the whole film (or its whole rewrite).
    std::function<bool()> wholeAtTarget;
};

void killAtRandomMoments(const Scenario &s)
{
    const QString folder = QFileInfo(s.target).path();
    const QString name = QFileInfo(s.target).fileName();
    const QStringList debris = {name, QFileInfo(Sorter::partFile(s.target)).fileName(),
                                QFileInfo(Sorter::retagFile(s.target)).fileName()};

    ASSERT_TRUE(s.reset());
    const ChildRun calibration = runChild(s.arguments, std::nullopt);
    ASSERT_TRUE(calibration.done);
    ASSERT_EQ(calibration.message, s.success);
    ASSERT_TRUE(s.wholeAtTarget());

    QRandomGenerator random = QRandomGenerator::securelySeeded();
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(s.reset());
        const qint64 delay = qint64(random.bounded(double(calibration.workNs) * 1.2));
        const ChildRun outcome = runChild(s.arguments, delay);
        SCOPED_TRACE(testing::Message() << "round " << round << ", killed after " << delay / 1000 << " µs"
                                        << (outcome.done ? " (had ended)" : ""));

        const bool sourceWhole = contents(s.source) == s.whole;
        const bool sourceGone = !Files::exists(s.source);
        const bool targetThere = Files::exists(s.target);
        if (targetThere) {
            EXPECT_TRUE(s.wholeAtTarget()) << "a partial file stands under the target's name";
        }
        // Killed between the rename and the removal, the film stands twice, whole both times.
        EXPECT_TRUE(sourceWhole || (targetThere && sourceGone)) << "the film was lost";
        EXPECT_EQ(othersIn(folder, debris), QStringList());

        // The next run clears the debris: it ends with the film at the target and nothing else.
        if (!targetThere) {
            ASSERT_TRUE(sourceWhole);
            const ChildRun again = runChild(s.arguments, std::nullopt);
            EXPECT_EQ(again.message, s.success);
            EXPECT_TRUE(s.wholeAtTarget());
            EXPECT_FALSE(Files::exists(s.source));
        }
        EXPECT_EQ(othersIn(folder, {name}), QStringList());
    }
}

} // namespace

TEST(SorterCrash, CarryAcrossVolumesKilledAnywhereLosesNothing)
{
    TwoVolumes volumes;
    if (!volumes.apart())
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
    // Large enough that a kill lands inside the copy as well as around it.
    QByteArray data(16 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    const QString original = volumes.here.path() + u"/original.mp4"_s;
    ASSERT_TRUE(writeFile(original, data));
    const QString source = volumes.here.path() + u"/in/Film.mp4"_s;
    const QString target = volumes.there.path() + u"/Film (1999)/Film (1999).mp4"_s;

    Scenario carry{{u"carry"_s, source, target}, u"ok"_s, source, target, data, {}, {}};
    carry.reset = [&] {
        const QString folder = QFileInfo(target).path();
        QDir(folder).removeRecursively();
        QFile::remove(source);
        return QDir().mkpath(folder) && QDir().mkpath(QFileInfo(source).path()) && QFile::copy(original, source);
    };
    carry.wholeAtTarget = [&] { return contents(target) == data; };
    killAtRandomMoments(carry);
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
    const QByteArray whole = readFile(original);
    const std::optional<Media::Asset> before = Media::open(original);
    ASSERT_TRUE(before && before->seconds && before->count(Media::Kind::audio) == 1);

    const QString source = volumes.here.path() + u"/in/Film.mp4"_s;
    const QString library = volumes.apart() ? volumes.there.path() : volumes.here.path() + u"/library"_s;
    const QString target = library + u"/Film (1999)/Film (1999).mp4"_s;

    Scenario place{{u"place"_s, source, target, u"Film"_s, ffmpeg}, u"retagged"_s, source, target, whole, {}, {}};
    place.reset = [&] {
        QDir(QFileInfo(target).path()).removeRecursively();
        QFile::remove(source);
        return QDir().mkpath(QFileInfo(source).path()) && QFile::copy(original, source);
    };
    // The film unchanged, or its complete rewrite.
    place.wholeAtTarget = [&] {
        if (contents(target) == whole)
            return true;
        const std::optional<Media::Asset> written = Media::open(target);
        return written && written->seconds && std::abs(*written->seconds - *before->seconds) < 0.5
            && written->tracks.size() == before->tracks.size()
            && written->first(Media::Kind::audio)->language == u"eng"_s;
    };
    killAtRandomMoments(place);
}
