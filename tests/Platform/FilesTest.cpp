#include "Platform/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {
void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

TEST(Files, MakeFoldersCreatesParentsAndReportsInGerman)
{
    QTemporaryDir dir;
    const QString deep = dir.path() + u"/a/b c/d"_s;
    ASSERT_TRUE(Files::makeFolders(deep).ok());
    EXPECT_TRUE(QDir(deep).exists());
    EXPECT_TRUE(Files::makeFolders(deep).ok()); // existing is fine

    write(dir.path() + u"/file"_s, "x");
    const auto blocked = Files::makeFolders(dir.path() + u"/file/sub"_s);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().domain, Error::Domain::File);
    EXPECT_EQ(blocked.error().message, u"Ein Teil des Pfads ist kein Ordner."_s);
}

TEST(Files, ReplaceTakesTheTargetsPlace)
{
    QTemporaryDir dir;
    const QString part = dir.path() + u"/.Film.mp4.laden.part"_s;
    const QString target = dir.path() + u"/Film.mp4"_s;
    write(target, "old");
    write(part, "new");
    ASSERT_TRUE(Files::replace(part, target).ok());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new");
    EXPECT_FALSE(QFile::exists(part));

    const auto missing = Files::replace(part, target);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, u"Die Datei oder der Ordner existiert nicht."_s);
}
