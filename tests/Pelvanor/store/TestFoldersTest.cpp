/*
 * Checks how the fixed test folders are prepared: missing ones are made private to the user, and
 * paths someone else could have put there are refused. prepare() takes a list of paths and returns
 * nothing when all are fine, or a text naming the problem, so EXPECT_FALSE means success.
 */
#include "Pelvanor/store/TestFolders.h"

#include "support/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

TEST(TestFoldersTest, MissingFoldersAreMadeForTheUserAlone)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Pelvanor-downloads"_s);
    EXPECT_FALSE(TestFolders::prepare({folder}));
    // lstat() looks at the entry itself, so a link to a folder would not pass as a folder.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask leaves only the permission bits: 0700 gives the owner everything and others
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_FALSE(TestFolders::prepare({folder})); // an own folder that is there is fine
}

TEST(TestFoldersTest, PlantedLinksFilesAndForeignFoldersAreRefused)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(target));

    const QString link = dir.filePath(u"link"_s);
    ASSERT_TRUE(QFile::link(target, link));
    // The good folder comes first, so the check has to go on to later entries.
    const auto linked = TestFolders::prepare({dir.filePath(u"fine"_s), link});
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->contains(link));
    EXPECT_TRUE(linked->contains(u"symbolic link"_s));

    const QString dangling = dir.filePath(u"dangling"_s);
    ASSERT_TRUE(QFile::link(dir.filePath(u"nothing-here"_s), dangling));
    // A link to nothing looks missing to a check that follows links, and creating the folder might
    // then go through it.
    EXPECT_TRUE(TestFolders::prepare({dangling}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"nothing-here"_s))); // nothing made through the link

    const QString file = dir.filePath(u"file"_s);
    ASSERT_TRUE(writeFile(file));
    EXPECT_TRUE(TestFolders::prepare({file}));

    // Only root can give a folder away. Other users test with the root directory, which isn't
    // theirs.
    if (::geteuid() == 0) {
        const QString foreign = dir.filePath(u"foreign"_s);
        ASSERT_TRUE(QDir().mkpath(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        const auto refused = TestFolders::prepare({foreign});
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->contains(u"another user"_s));
    } else {
        EXPECT_TRUE(TestFolders::prepare({u"/"_s})); // root's
    }
}
