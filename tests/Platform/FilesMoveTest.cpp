/*
 * Checks how files are moved and copied when something is in the way: an occupied target, a
 * missing source, a source that cannot be removed, or a second file system. Every test works in
 * temporary folders of its own and looks at the error code as well as at what is left on disk. The
 * rule behind them is that a refused or failed operation leaves existing files as they were.
 */
#include "Platform/Files.h"

#include "support/TestFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray noise(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

} // namespace

TEST(FilesMove, RefusesToReplaceWhatLiesAtTheTarget)
{
    using Mover = Result<void> (*)(const QString &, const QString &);
    // Both ways of moving have to behave alike, so they share one body, with a fresh folder for
    // each round.
    for (const Mover move : {Mover(&Files::move), Mover(&Files::linkMove)}) {
        QTemporaryDir dir;
        const QString from = dir.path() + u"/a.mp4"_s, to = dir.path() + u"/b.mp4"_s;
        ASSERT_TRUE(writeFile(from, "source"));
        ASSERT_TRUE(writeFile(to, "kept"));

        const auto refused = move(from, to);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, EEXIST);
        EXPECT_EQ(refused.error().message, u"Am Ziel liegt schon eine Datei mit diesem Namen."_s);
        EXPECT_EQ(readFile(to), "kept");
        EXPECT_EQ(readFile(from), "source");

        // With the target gone the same move succeeds, which shows that the occupied name was the
        // reason for the refusal.
        ASSERT_TRUE(QFile::remove(to));
        ASSERT_TRUE(move(from, to).ok());
        EXPECT_EQ(readFile(to), "source");
        EXPECT_FALSE(QFile::exists(from));

        // The source was moved away just above, so this call has nothing to move.
        const auto missing = move(from, dir.path() + u"/c.mp4"_s);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code, ENOENT);
    }
}

TEST(FilesMove, LinkMoveGivesTheLinkBackWhenTheSourceCannotBeRemoved)
{
    QTemporaryDir dir;
    const QString locked = dir.path() + u"/locked"_s;
    ASSERT_TRUE(writeFile(locked + u"/a.mp4"_s, "source"));
    Result<void> failed;
    {
        // Lives in its own block so that its hold on the folder ends before the checks and before
        // the temporary folder is cleaned up.
        Undeletable keep(locked);
        if (!keep.works())
            GTEST_SKIP() << "no way here to keep a name from being removed";
        failed = Files::linkMove(locked + u"/a.mp4"_s, dir.path() + u"/b.mp4"_s);
    }
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().code == EPERM || failed.error().code == EACCES) << failed.error().code;
    // The link made at the target has to be taken back, or the file would stay under two names
    // after a move reported as failed.
    EXPECT_FALSE(Files::exists(dir.path() + u"/b.mp4"_s));
    EXPECT_EQ(readFile(locked + u"/a.mp4"_s), "source");
}

TEST(FilesMove, CopyDurablyCopiesTheDataExactlyAndOnlyIntoANewFile)
{
    TwoVolumes volumes;
    // The 17 extra bytes make the length no multiple of a block, so a copy that handles just whole
    // blocks would come out short.
    const QByteArray data = noise(3 * 1024 * 1024 + 17);
    const QString from = volumes.here.path() + u"/film.mp4"_s;
    ASSERT_TRUE(writeFile(from, data));
    // Across file systems the kernel's own copy refuses, and the fallbacks take over.
    for (const QString &folder : {volumes.here.path(), volumes.there.path()}) {
        if (folder == volumes.there.path() && !volumes.there.isValid())
            continue;
        const QString to = folder + u"/film.mp4.ablegen"_s;
        ASSERT_TRUE(Files::copyDurably(from, to).ok()) << to.toStdString();
        EXPECT_EQ(readFile(to), data);

        // The target now exists, so a second copy has to refuse and leave the first one whole.
        const auto again = Files::copyDurably(from, to);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().code, EEXIST);
        EXPECT_EQ(readFile(to), data);
    }

    const auto missing = Files::copyDurably(volumes.here.path() + u"/none.mp4"_s, volumes.here.path() + u"/x"_s);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    // A missing source must not leave an empty target behind.
    EXPECT_FALSE(Files::exists(volumes.here.path() + u"/x"_s));
    const auto folder = Files::copyDurably(volumes.here.path(), volumes.here.path() + u"/y"_s);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, EISDIR);

    // An empty source is a success with zero bytes, not a read that failed.
    const QString empty = volumes.here.path() + u"/empty.mp4"_s;
    ASSERT_TRUE(writeFile(empty, QByteArray()));
    ASSERT_TRUE(Files::copyDurably(empty, empty + u".ablegen"_s).ok());
    EXPECT_EQ(QFileInfo(empty + u".ablegen"_s).size(), 0);
}

TEST(FilesMove, VolumeTellsFileSystemsApart)
{
    TwoVolumes volumes;
    ASSERT_TRUE(writeFile(volumes.here.path() + u"/a"_s));
    EXPECT_EQ(Files::volume(volumes.here.path() + u"/a"_s), Files::volume(volumes.here.path()));
    // A path that does not exist has no volume, which differs from an error value that might equal
    // another one.
    EXPECT_FALSE(Files::volume(volumes.here.path() + u"/none"_s).has_value());
    if (!volumes.apart())
        GTEST_SKIP() << "/dev/shm lies on the same file system as the temporary folder here";
    EXPECT_NE(Files::volume(volumes.here.path()), Files::volume(volumes.there.path()));
}
