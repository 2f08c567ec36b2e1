#include "Platform/LockFile.h"

#include "support/TestFiles.h"

#include <thread>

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

TEST(LockFile, OneHolderAtATimeNamedInItsFileWhichGoesWithTheLock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.lock"_s);
    std::optional<LockFile> first(std::in_place, path);
    ASSERT_TRUE(first->taken()) << first->reason().toStdString();
    EXPECT_EQ(readFile(path), QByteArray::number(qint64(::getpid())) + '\n');
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser); // the user's alone

    // A second opening, here in the same process, finds it held and by whom.
    const LockFile second(path);
    EXPECT_EQ(second.outcome(), LockFile::Outcome::held);
    EXPECT_EQ(second.holder(), qint64(::getpid()));
    EXPECT_EQ(second.identity(), first->identity());
    EXPECT_EQ(second.reason(), u"is in use by process %1"_s.arg(::getpid()));

    first.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(LockFile(path).taken());
}

TEST(LockFile, AWaitingOneGetsItWhenTheHolderGivesUp)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.lock"_s);
    LockFile first(path);
    ASSERT_TRUE(first.taken());
    std::thread giveUp([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.release();
    });
    const LockFile waiting(path, std::chrono::seconds(20));
    giveUp.join();
    EXPECT_TRUE(waiting.taken()) << waiting.reason().toStdString();
    // Held on the file at the path, not on the one its holder removed.
    EXPECT_EQ(LockFile(path).outcome(), LockFile::Outcome::held);
}

// Where others can create names, whatever lies at the path is refused unless it is a plain file
// of the user's with no other name, and left as it was.
TEST(LockFile, PlantedFilesAreRefusedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString precious = dir.filePath(u"precious"_s);
    ASSERT_TRUE(writeFile(precious, "mine"));
    struct Case {
        const char *name;
        std::function<bool(const QString &)> plant;
        LockFile::Outcome outcome;
    } cases[] = {
        {"a link to a file", [&](const QString &p) { return QFile::link(precious, p); }, LockFile::Outcome::link},
        {"a dangling link", [&](const QString &p) { return QFile::link(dir.filePath(u"made"_s), p); },
         LockFile::Outcome::link},
        {"a folder", [](const QString &p) { return QDir().mkdir(p); }, LockFile::Outcome::notAFile},
        {"a pipe", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         LockFile::Outcome::notAFile},
        {"a second name of a file",
         [&](const QString &p) { return ::link(QFile::encodeName(precious).constData(), QFile::encodeName(p).constData()) == 0; },
         LockFile::Outcome::severalNames},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.plant(path)) << c.name;
        const LockFile lock(path);
        EXPECT_EQ(lock.outcome(), c.outcome) << c.name;
        EXPECT_TRUE(lock.reason().endsWith(u"remove it and start again"_s)) << c.name;
        EXPECT_TRUE(QFileInfo::exists(path) || QFileInfo(path).isSymLink()) << c.name;
    }
    EXPECT_EQ(readFile(precious), "mine");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"made"_s)));

    if (::geteuid() == 0) {
        const QString foreign = dir.filePath(u"foreign"_s);
        ASSERT_TRUE(writeFile(foreign, "theirs"));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        const LockFile lock(foreign);
        EXPECT_EQ(lock.outcome(), LockFile::Outcome::otherOwner);
        EXPECT_EQ(readFile(foreign), "theirs");
    }
}
