/*
 * Runs Sorter against real files in temporary folders: it lists films, indexes a folder's entries,
 * names work files, carries a film to its target, runs programs and builds retag command lines.
 * The carry tests lay down a source, at times with a stale part file or an existing target, call
 * carry and then look at both ends, so that a lost film shows as well as a wrong result. Where two
 * file systems are at hand they also cover the copying path. Tests that deal with file icons
 * redirect XDG_CACHE_HOME before writing the first one.
 */
#include "Pelvanor/media/Sorter.h"

#include "Platform/Thumbnails.h"

#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Keeps order and duplicates, so a test can compare the listing without the random folder in front
// of each name.
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        out.append(QFileInfo(path).fileName());
    return out;
}

// Gives 0 when stat fails, so two missing files would compare equal; the caller therefore also
// checks the content. Inode numbers identify a file within one file system, which is why this
// serves the one-volume test alone.
ino_t inode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QStringList entriesOf(const QString &folder)
{
    // Hidden entries are included so that a forgotten dot file breaks an exact comparison, and
    // sorting by name makes the result independent of the order on disk.
    QStringList out = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return out;
}

// Gives `film` a file icon, as a tagged download has.
void giveIcon(const QString &film)
{
    QImage cover(64, 96, QImage::Format_RGB32);
    cover.fill(Qt::darkRed);
    // A fatal assertion leaves just this helper and the calling test runs on; a missing icon then
    // turns up again in hasIcon.
    ASSERT_TRUE(Thumbnails::write(film, cover));
}

// Whether the icon is there for `film` under its own name (both sizes) or not at all.
bool hasIcon(const QString &film)
{
    // The URI text is compared besides the images being readable, because an icon moved to the new
    // place unchanged would still name the old film.
    const QImage normal(Thumbnails::location(film, u"normal"_s)), large(Thumbnails::location(film, u"large"_s));
    return !normal.isNull() && !large.isNull()
        && normal.text(u"Thumb::URI"_s) == QString::fromLatin1(Thumbnails::uri(film));
}

} // namespace

TEST(Sorter, FilmsAreTheRegularFilmFilesInNameOrder)
{
    QTemporaryDir dir;
    const QString in = dir.path() + u"/Eingang"_s;
    // The names carry the cases: an ending in capitals, 10 against 2 for the order, a hidden film,
    // another ending, a film one folder down, a folder that ends like a film and a name without an
    // ending.
    for (const QString &name : {u"Film 10.MP4"_s, u"Film 2.mkv"_s, u".versteckt.mp4"_s, u"notizen.txt"_s,
                               u"Sub/drin.mp4"_s, u"Ordner.mp4/innen.mp4"_s, u"ohne"_s})
        ASSERT_TRUE(writeFile(in + u'/' + name));
    const QString hidden = dir.path() + u"/.direkt.m4v"_s;
    ASSERT_TRUE(writeFile(hidden));

    // Plain text order would put "Film 10" before "Film 2", as '1' sorts before '2'; the numbers
    // count as numbers here.
    EXPECT_EQ(names(Sorter::films({in})), (QStringList{u"Film 2.mkv"_s, u"Film 10.MP4"_s}));
    EXPECT_TRUE(Sorter::films({dir.path() + u"/gibt es nicht.mp4"_s, dir.path() + u"/fehlt"_s}).isEmpty());
    // Given directly, a hidden file counts, and a file given twice is listed twice; a folder named
    // like a film is none.
    EXPECT_EQ(names(Sorter::films({hidden, in + u"/Film 2.mkv"_s, hidden, in + u"/notizen.txt"_s})),
              (QStringList{u".direkt.m4v"_s, u".direkt.m4v"_s, u"Film 2.mkv"_s}));
    // The same folder was passed over when its parent was listed, yet given by itself it is
    // searched like any other.
    EXPECT_EQ(Sorter::films({in + u"/Ordner.mp4"_s}), QStringList{in + u"/Ordner.mp4/innen.mp4"_s});
}

TEST(Sorter, FolderNamesAreComposedLowerCaseAndLeadToTheRealEntry)
{
    QTemporaryDir dir;
    EXPECT_TRUE(Sorter::folders(dir.path() + u"/fehlt"_s).isEmpty());

    // An A followed by a combining diaeresis, two code points on disk. The key is the single
    // composed ä, so looking up by key must lead back to this spelling or the folder would not be
    // found.
    const QString decomposed = u"A\u0308rger (2001)"_s;
    ASSERT_TRUE(QDir(dir.path()).mkdir(decomposed));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"goldeneye (1995)"_s));
    // Differs from the folder above in case alone, so both fall on one key. This needs a file
    // system that tells the two names apart.
    ASSERT_TRUE(writeFile(dir.path() + u"/GoldenEye (1995)"_s));
    ASSERT_TRUE(writeFile(dir.path() + u"/.versteckt"_s));

    // Four entries give three keys, and plain files count as well as folders.
    EXPECT_EQ(Sorter::folders(dir.path()),
              (QSet<QString>{u"\u00e4rger (2001)"_s, u"goldeneye (1995)"_s, u".versteckt"_s}));
    const QHash<QString, QString> real = Sorter::entries(dir.path());
    EXPECT_EQ(real.value(u"\u00e4rger (2001)"_s), decomposed);
    // Of two entries with one key, the folder is the one to file into.
    EXPECT_EQ(real.value(u"goldeneye (1995)"_s), u"goldeneye (1995)"_s);
}

TEST(Sorter, SizeIsMinusOneWhenUnknown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path() + u"/f.mp4"_s, QByteArray(1234, 'x')));
    // A missing file gives -1, a value no real length can take, so callers can tell it from a
    // measured size.
    EXPECT_EQ(Sorter::size(dir.path() + u"/f.mp4"_s), 1234);
    EXPECT_EQ(Sorter::size(dir.path() + u"/fehlt.mp4"_s), -1);
}

TEST(Sorter, WorkFilesLieBesideTheTarget)
{
    // Both work names stay in the target's folder and so on its volume. The part file ends in
    // .ablegen, while the retag file is hidden by its dot and repeats the film's own ending.
    EXPECT_EQ(Sorter::partFile(u"/b/Film (1995)/Film (1995).mp4"_s), u"/b/Film (1995)/Film (1995).mp4.ablegen"_s);
    EXPECT_EQ(Sorter::retagFile(u"/b/Film (1995)/Film (1995).mp4"_s),
              u"/b/Film (1995)/.Film (1995).mp4.schreiben.mp4"_s);
}

TEST(SorterCarry, OnOneVolumeRenamesWithoutACopy)
{
    QTemporaryDir dir;
    const QString source = dir.path() + u"/in/Film.mp4"_s, target = dir.path() + u"/out/Film (1995).mp4"_s;
    ASSERT_TRUE(writeFile(source, "film"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/out"_s));
    // Taken before the carry, since the source's name is gone afterwards.
    const ino_t before = inode(source);
    // Must stand before giveIcon, so that the icon is written and later looked up below the
    // temporary folder and not in the user's own cache.
    ScopedEnv cache("XDG_CACHE_HOME", (dir.path() + u"/cache"_s).toUtf8());
    giveIcon(source);

    const auto carried = Sorter::carry(source, target);
    ASSERT_TRUE(carried.ok()) << carried.error().message.toStdString();
    // A default Kept says that nothing stayed behind; the test with a source that cannot be
    // removed shows the other case.
    EXPECT_EQ(*carried, Sorter::Kept{});
    EXPECT_EQ(entriesOf(dir.path() + u"/out"_s), QStringList{u"Film (1995).mp4"_s});
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readFile(target), "film");
    // The same file, not a copy of it, and its icon with it.
    EXPECT_EQ(inode(target), before);
    EXPECT_TRUE(hasIcon(target));
    EXPECT_FALSE(QFile::exists(Thumbnails::location(source, u"normal"_s)));
}

TEST(SorterCarry, ToAnotherVolumeCopiesAfreshAndEndsWithOnlyTheTarget)
{
    TwoVolumes volumes;
    if (!volumes.apart())
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
    // 2,097,155 bytes: more than one buffer of common size, and three bytes over a round number,
    // so a copy that loses its last short piece is noticed.
    const QByteArray data(2 * 1024 * 1024 + 3, 'f');
    const QString source = volumes.here.path() + u"/Film.mp4"_s;
    const QString target = volumes.there.path() + u"/Film (1995).mp4"_s;
    ASSERT_TRUE(writeFile(source, data));
    // The copy has to replace this file; appending to it or keeping it would spoil the target's
    // content.
    ASSERT_TRUE(writeFile(Sorter::partFile(target), "stale part of another length"));
    QTemporaryDir cacheHome;
    ScopedEnv cache("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    giveIcon(source);

    const auto carried = Sorter::carry(source, target);
    ASSERT_TRUE(carried.ok()) << carried.error().message.toStdString();
    EXPECT_EQ(*carried, Sorter::Kept{});
    EXPECT_EQ(entriesOf(volumes.there.path()), QStringList{u"Film (1995).mp4"_s});
    EXPECT_EQ(readFile(target), data);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_TRUE(hasIcon(target));
    EXPECT_FALSE(QFile::exists(Thumbnails::location(source, u"large"_s)));
}

TEST(SorterCarry, OntoAnExistingTargetFailsWithoutLoss)
{
    TwoVolumes volumes;
    // The round across volumes is passed over with continue, not a skip, so that the one-volume
    // result still counts.
    for (const bool across : {false, true}) {
        if (across && !volumes.apart())
            continue;
        const QString folder = (across ? volumes.there.path() : volumes.here.path()) + u"/Ziel"_s;
        const QString source = volumes.here.path() + u"/Film.mp4"_s, target = folder + u"/Film.mp4"_s;
        // Written anew in each round, because the successful carry at the end of the first round
        // took the source away.
        ASSERT_TRUE(writeFile(source, "new film"));
        ASSERT_TRUE(writeFile(target, "film in the library"));

        const auto refused = Sorter::carry(source, target);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, u"Am Ziel liegt schon eine Datei mit diesem Namen."_s);
        EXPECT_EQ(readFile(target), "film in the library");
        EXPECT_EQ(readFile(source), "new film");
        // The checked copy waits beside the target; the next carry there starts afresh.
        EXPECT_EQ(QFile::exists(Sorter::partFile(target)), across);

        // With the obstacle gone the same carry must succeed, across volumes in spite of the part
        // file left by the refusal, and leave no second entry in the folder.
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(Sorter::carry(source, target).ok());
        EXPECT_EQ(entriesOf(folder), QStringList{u"Film.mp4"_s});
        EXPECT_EQ(readFile(target), "new film");
    }
}

TEST(SorterCarry, ACopyThatFallsShortOfTheSourcesSizeIsRemovedAndTheSourceKept)
{
    // The kernel's attribute files claim a page and hold a line.
    const QString source = u"/sys/kernel/mm/transparent_hugepage/enabled"_s;
    // Also skips where the file does not exist: its size is then -1, which is below any length
    // read.
    if (Sorter::size(source) <= readFile(source).size())
        GTEST_SKIP() << "no file here whose size says more than it holds";
    QTemporaryDir dir;
    const QString target = dir.path() + u"/enabled.mp4"_s;

    // The source lies on the kernel's own file system, so a rename is impossible and the carry has
    // to copy.
    const auto failed = Sorter::carry(source, target);
    ASSERT_FALSE(failed.ok());
    // Neither a part file nor a target may remain, or a cut-off film could pass for a whole one.
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
    EXPECT_TRUE(QFile::exists(source));
}

TEST(SorterCarry, AFailedCopyIsAFailureEvenBesideAPartFileOfTheRightSize)
{
    TwoVolumes volumes;
    for (const bool across : {false, true}) {
        if (across && !volumes.apart())
            continue;
        const QString in = volumes.here.path() + (across ? u"/quer"_s : u"/eben"_s);
        const QString folder = (across ? volumes.there.path() : volumes.here.path()) + u"/Ziel"_s;
        const QString source = in + u"/Film.mp4"_s, target = folder + u"/Film.mp4"_s;
        ASSERT_TRUE(writeFile(source, "the real film"));
        // Both texts are 13 bytes long, so a check that compares sizes alone would take the stale
        // part for the finished copy.
        ASSERT_TRUE(writeFile(Sorter::partFile(target), "a stale copy."));
        // On one volume the source's name cannot be removed, so the rename fails, and the stale part
        // of the source's size must not take its place; across volumes the stale part cannot be
        // removed, so the copy cannot begin.
        Undeletable keep(across ? folder : in);
        // The guard lasts to the end of the round, so the carry and the checks below run while the
        // name is still held.
        if (!keep.works())
            GTEST_SKIP() << "no way here to keep a name from being removed";

        const auto failed = Sorter::carry(source, target);
        ASSERT_FALSE(failed.ok());
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(readFile(source), "the real film");
    }
}

TEST(SorterCarry, ASourceThatCannotBeRemovedIsReportedAfterTheFilmArrived)
{
    TwoVolumes volumes;
    if (!volumes.apart())
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
    const QString in = volumes.here.path() + u"/in"_s;
    const QString source = in + u"/Film.mp4"_s, target = volumes.there.path() + u"/Film.mp4"_s;
    ASSERT_TRUE(writeFile(source, "film"));
    // A Result needs some content before the block can fill it; starting as an error means that a
    // forgotten assignment would fail the check below.
    Result<Sorter::Kept> carried = Error{};
    {
        // The inner block lifts the guard before the checks and before the temporary folders are
        // cleared away.
        Undeletable keep(in);
        if (!keep.works())
            GTEST_SKIP() << "no way here to keep a name from being removed";
        carried = Sorter::carry(source, target);
    }
    // A source left behind is no error, since the film has arrived; it is told through `source`
    // instead, and the film then exists at both ends.
    ASSERT_TRUE(carried.ok());
    ASSERT_TRUE(carried->source.has_value());
    EXPECT_EQ(readFile(target), "film");
    EXPECT_EQ(readFile(source), "film");
    EXPECT_FALSE(QFile::exists(Sorter::partFile(target)));
}

TEST(Sorter, RunGivesTheExitStatusWithoutAShell)
{
    EXPECT_EQ(runTask(Sorter::run(u"/bin/sh"_s, {u"-c"_s, u"exit 3"_s})), 3);
    // Standard input is the null device: a reader ends at once.
    EXPECT_EQ(runTask(Sorter::run(u"/bin/cat"_s, {})), 0);
    // Death by a signal gives a flat 128, not the shell's 128 + 9 = 137, and a program that cannot
    // be started gives -1.
    EXPECT_EQ(runTask(Sorter::run(u"/bin/sh"_s, {u"-c"_s, u"kill -9 $$"_s})), 128);
    EXPECT_EQ(runTask(Sorter::run(u"/nicht/da/ffmpeg"_s, {})), -1);
    // Arguments go as they are: no shell reads "$(…)" or ";".
    QTemporaryDir dir;
    // A shell would split this at the semicolon and create several files. One entry bearing the
    // whole text shows that it arrived as a single argument.
    const QString odd = dir.path() + u"/a; touch b $(echo c)"_s;
    EXPECT_EQ(runTask(Sorter::run(u"/usr/bin/touch"_s, {odd})), 0);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{u"a; touch b $(echo c)"_s});
}

TEST(Sorter, RetagArgumentsFollowTheTargetsContainer)
{
    struct Case {
        const char *name;
        QString target;
        std::optional<int> year;
        bool english;
        QStringList middle; // between the title and "-movflags"
        QString format;
    };
    // Shell characters again, which must stay within one argument and unchanged.
    const QString title = u"title=Titel; $(rm -rf ~)"_s;
    // The last field is the output format: .mp4 and .m4v both give mp4, and .mov gives mov in
    // either letter case.
    const Case cases[] = {
        {"mp4 with year and English", u"/l/T (1999)/T (1999).mp4"_s, 1999, true,
         {u"-metadata"_s, u"date=1999"_s, u"-metadata:s:a:0"_s, u"language=eng"_s}, u"mp4"_s},
        {"m4v without year", u"/l/T/T.m4v"_s, std::nullopt, false, {}, u"mp4"_s},
        {"MOV in capitals", u"/l/T/T.MOV"_s, std::nullopt, true, {u"-metadata:s:a:0"_s, u"language=eng"_s}, u"mov"_s},
        {"mov with year", u"/l/T/T.mov"_s, 2001, false, {u"-metadata"_s, u"date=2001"_s}, u"mov"_s},
    };
    for (const Case &c : cases) {
        const QString work = Sorter::retagFile(c.target);
        // The order matters to ffmpeg, where options apply to the file named after them: the first
        // -f belongs to the input, the second to the work file, which has to come last.
        const QStringList expected = QStringList{u"-nostdin"_s, u"-y"_s, u"-loglevel"_s, u"error"_s,
                                                 u"-protocol_whitelist"_s, u"file"_s, u"-f"_s, u"mov"_s,
                                                 u"-i"_s, u"/q/Film.mov"_s, u"-map"_s, u"0"_s, u"-c"_s, u"copy"_s,
                                                 u"-metadata"_s, title}
            + c.middle + QStringList{u"-movflags"_s, u"+faststart"_s, u"-f"_s, c.format, work};
        EXPECT_EQ(Sorter::retagArguments(u"/q/Film.mov"_s, work, c.target, u"Titel; $(rm -rf ~)"_s, c.year, c.english),
                  expected)
            << c.name;
    }
}
