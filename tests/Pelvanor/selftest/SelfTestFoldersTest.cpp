#include "Pelvanor/selftest/Offline.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

// The script empties its fixed library folder in /tmp, where anyone may plant a link: the link's
// target keeps everything, whether the link stands at the folder's name or inside it.
TEST(SelfTestFolders, AFixedFolderGoesWithoutFollowingALink)
{
    QTemporaryDir tmp(u"/tmp/pelvanor-folders-XXXXXX"_s);
    QTemporaryDir precious(u"/tmp/pelvanor-precious-XXXXXX"_s);
    ASSERT_TRUE(writeFile(precious.filePath(u"film.mp4"_s)));

    const QString planted = tmp.filePath(u"Pelvanor-library"_s);
    ASSERT_TRUE(QFile::link(precious.path(), planted));
    SelfTest::Offline::removeTree(planted);
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(precious.filePath(u"film.mp4"_s)));

    ASSERT_TRUE(QFile::remove(planted));
    ASSERT_TRUE(writeFile(planted + u"/Filme/a.mp4"_s));
    ASSERT_TRUE(QFile::link(precious.path(), planted + u"/Filme/inside"_s));
    SelfTest::Offline::removeTree(planted);
    EXPECT_FALSE(QFileInfo::exists(planted));
    EXPECT_TRUE(QFileInfo::exists(precious.filePath(u"film.mp4"_s)));
}
