#include "Platform/Files.h"

#include "support/SmallDisk.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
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
    // One component of the path is a plain file, so no folder can be made below it.
    const auto blocked = Files::makeFolders(dir.path() + u"/file/sub"_s);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().domain, Error::Domain::File);
    EXPECT_EQ(blocked.error().message, u"Ein Teil des Pfads ist kein Ordner."_s);
}

TEST(Files, MakeFoldersBelowNeverMakesTheRoot)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u"/Laufwerk/Filme"_s;
    const auto gone = Files::makeFoldersBelow(root, root + u"/Der Fall (1995)"_s);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/Laufwerk"_s));

    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(Files::makeFoldersBelow(root, root + u"/Tatort/Season 01"_s).ok());
    EXPECT_TRUE(QFileInfo(root + u"/Tatort/Season 01"_s).isDir());
    EXPECT_TRUE(Files::makeFoldersBelow(root + u'/', root).ok()); // the root itself: nothing to make
    EXPECT_FALSE(Files::makeFoldersBelow(root, dir.path() + u"/daneben"_s).ok());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/daneben"_s));
}

TEST(Files, WriteDurablyReplacesTheContentInOneStep)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"liste.json"_s);
    const QString work = dir.filePath(u"liste.json.neu"_s);
    ASSERT_TRUE(Files::writeDurably(path, "[1]", work).ok());
    EXPECT_EQ(read(path), "[1]");

    // What a killed write left at the work file's name goes; a link there is replaced, not followed.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const QString elsewhere = dir.filePath(u"fremd"_s);
    write(elsewhere, "fremd");
    ASSERT_TRUE(QFile::link(elsewhere, work));
    ASSERT_TRUE(Files::writeDurably(path, "[1,2]", work).ok());
    EXPECT_EQ(read(path), "[1,2]");
    EXPECT_EQ(read(elsewhere), "fremd");
    EXPECT_FALSE(Files::exists(work));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the file keeps its permissions

    // A folder in the way: the old content stays, and no work file.
    const QString blocked = dir.filePath(u"ordner"_s);
    ASSERT_TRUE(QDir().mkpath(blocked + u"/drin"_s));
    const auto refused = Files::writeDurably(blocked, "x", blocked + u".neu"_s);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(Files::exists(blocked + u".neu"_s));
}

TEST(Files, WriteDurablyOnAFullOrReadOnlyDiskLeavesTheOldContent)
{
    test::SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.filePath(u"liste.json"_s);
    const QString work = path + u".neu"_s;
    ASSERT_TRUE(Files::writeDurably(path, "[1]", work).ok());
    ASSERT_TRUE(disk.fill());
    const auto full = Files::writeDurably(path, QByteArray(64 * 1024, '1'), work);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().message, u"Auf dem Datenträger ist nicht genug Platz."_s);
    EXPECT_EQ(read(path), "[1]");
    EXPECT_FALSE(Files::exists(work));

    disk.makeRoom();
    ASSERT_TRUE(disk.setReadOnly(true));
    const auto readOnly = Files::writeDurably(path, "[2]", work);
    ASSERT_FALSE(readOnly.ok());
    EXPECT_EQ(readOnly.error().message, u"Der Datenträger ist schreibgeschützt."_s);
    EXPECT_EQ(read(path), "[1]");
    ASSERT_TRUE(disk.setReadOnly(false));
}

TEST(Files, NamesListWhatExistsFinds)
{
    QTemporaryDir dir;
    write(dir.path() + u"/Tödliche Straße.mp4"_s, "x");
    write(dir.path() + u"/.hidden"_s, "x");
    ASSERT_TRUE(QDir().mkdir(dir.path() + u"/Ordner"_s));
    ASSERT_TRUE(QFile::link(dir.path() + u"/nirgends"_s, dir.path() + u"/Verweis"_s)); // dangling
    const auto names = Files::names(dir.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (QSet<QString>{u"Tödliche Straße.mp4"_s, u".hidden"_s, u"Ordner"_s, u"Verweis"_s}));
    // Includes the dangling link: exists() has to look at the entry itself, since following the
    // link would find nothing.
    for (const QString &name : *names)
        EXPECT_TRUE(Files::exists(dir.path() + u'/' + name)) << name.toStdString();

    // A missing folder gives no set at all, which a caller can tell from the empty set of an empty
    // folder.
    EXPECT_FALSE(Files::names(dir.path() + u"/fehlt"_s));
    // A folder that can be listed but not entered lists nothing.
    ASSERT_TRUE(QFile::setPermissions(dir.path() + u"/Ordner"_s, QFile::ReadOwner));
    // A privileged user can enter the folder despite its mode, so the check runs just where access
    // is really denied.
    if (::access(QFile::encodeName(dir.path() + u"/Ordner"_s).constData(), X_OK) != 0) {
        EXPECT_FALSE(Files::names(dir.path() + u"/Ordner"_s));
    }
    // Gives the rights back so that the temporary folder can be removed.
    QFile::setPermissions(dir.path() + u"/Ordner"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(Files, FoldersListsFoldersButNoLinks)
{
    QTemporaryDir dir;
    write(dir.path() + u"/Film.mp4"_s, "x");
    ASSERT_TRUE(QDir().mkdir(dir.path() + u"/Serie"_s));
    ASSERT_TRUE(QDir().mkdir(dir.path() + u"/.versteckt"_s));
    ASSERT_TRUE(QFile::link(dir.path() + u"/Serie"_s, dir.path() + u"/Verweis"_s));
    ASSERT_TRUE(QFile::link(dir.path() + u"/Film.mp4"_s, dir.path() + u"/Dateiverweis"_s));
    ASSERT_TRUE(QFile::link(dir.path() + u"/nirgends"_s, dir.path() + u"/Tot"_s));
    auto folders = Files::folders(dir.path());
    ASSERT_TRUE(folders);
    std::sort(folders->begin(), folders->end());
    EXPECT_EQ(*folders, (QStringList{u".versteckt"_s, u"Serie"_s}));
    EXPECT_FALSE(Files::folders(dir.path() + u"/fehlt"_s));
}

// Listed or asked for on its own, a path reads as Files::exists reads it.
TEST(Files, LookupAnswersAsExistsDoes)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths.append(dir.path() + u"/Film %1.mp4"_s.arg(i));
        if (i % 3 != 0)
            write(paths.last(), "x");
    }
    ASSERT_TRUE(QFile::link(dir.path() + u"/nirgends"_s, dir.path() + u"/Tot"_s));
    paths << dir.path() + u"/Tot"_s << dir.path() + u"/fehlt/Film.mp4"_s << u"relativ.mp4"_s;
    Files::Lookup files;
    for (int round = 0; round < 2; ++round) {
        for (const QString &path : paths)
            EXPECT_EQ(files.exists(path), Files::exists(path)) << path.toStdString();
    }
    // A file that comes after its folder was listed is found too.
    write(dir.path() + u"/Film 0.mp4"_s, "x");
    EXPECT_TRUE(files.exists(dir.path() + u"/Film 0.mp4"_s));
    EXPECT_TRUE(files.names(dir.path())->contains(u"Film 1.mp4"_s));
}

TEST(Files, FreePathCountsOnFromTwo)
{
    QTemporaryDir d;
    EXPECT_EQ(Files::freePath(d.path(), u"Film.mp4"_s, {}), d.filePath(u"Film.mp4"_s));
    EXPECT_EQ(Files::freePath(d.path(), u"Film.mp4"_s, {d.filePath(u"Film.mp4"_s)}), d.filePath(u"Film 2.mp4"_s));
    write(d.filePath(u"Film 2.mp4"_s), "x");
    EXPECT_EQ(Files::freePath(d.path(), u"Film.mp4"_s, {d.filePath(u"Film.mp4"_s)}), d.filePath(u"Film 3.mp4"_s));
    EXPECT_EQ(Files::freePath(d.path(), u"Film.v2.mp4"_s, {d.filePath(u"Film.v2.mp4"_s)}),
              d.filePath(u"Film.v2 2.mp4"_s));
    EXPECT_EQ(Files::freePath(d.path(), u"Film"_s, {d.filePath(u"Film"_s)}), d.filePath(u"Film 2"_s));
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

    // The first call used up the part file, so the second has no source.
    const auto missing = Files::replace(part, target);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, u"Die Datei oder der Ordner existiert nicht."_s);
}

TEST(Files, CopyRangeCopiesInTheKernelOrThroughABuffer)
{
    QTemporaryDir dir;
    QByteArray data(3'000'000, '\0');
    // The pattern repeats every 251 bytes, a prime, so data shifted by a block shows up: 4096 %
    // 251 is 80, not 0.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    write(dir.path() + u"/from"_s, data);
    const int from = ::open((dir.path() + u"/from"_s).toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(from, 0);
    // An appending target cannot take copy_file_range(2): the buffer has to do it.
    for (const int flags : {O_WRONLY | O_CREAT, O_WRONLY | O_CREAT | O_APPEND}) {
        // The flags in the name give each round its own file.
        const QString out = dir.path() + u"/to"_s + QString::number(flags);
        const int to = ::open(out.toLocal8Bit().constData(), flags, 0600);
        ASSERT_GE(to, 0);
        // The copy has to start at the target's current position, behind these four bytes.
        ASSERT_EQ(::write(to, "head", 4), 4);
        ASSERT_TRUE(Files::copyRange(from, 1000, 2'500'000, to).ok());
        // 2,999,990 + 20 lies ten bytes past the end of the source, so the range cannot be filled.
        const auto tooShort = Files::copyRange(from, 2'999'990, 20, to);
        ::close(to);
        EXPECT_FALSE(tooShort.ok());
        QFile result(out);
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        // Reads 4 + 2,500,000 bytes and no further, because the range that failed may have added
        // some after them.
        EXPECT_EQ(result.read(2'500'004), "head" + data.mid(1000, 2'500'000)) << flags;
    }
    EXPECT_EQ(::lseek(from, 0, SEEK_CUR), 0); // the source's offset is left alone
    ::close(from);
}
