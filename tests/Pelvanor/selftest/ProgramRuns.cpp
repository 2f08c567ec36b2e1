// The built program started with a self-test flag, as a developer or CI starts it: what it prints on
// standard output and the status it ends with.
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Every check of the offline script.
constexpr int offlineChecks = 62;

const QString refusal = u"SELFTEST refused: set APP_STORE to a file in /tmp"_s;

// The offline script works in fixed folders under /tmp that every checkout on this machine shares:
// one run at a time.
class FixedFoldersLock {
public:
    FixedFoldersLock()
    {
        m_fd = ::open("/tmp/pelvanor-selftest-folders.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FixedFoldersLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FixedFoldersLock(const FixedFoldersLock &) = delete;
    FixedFoldersLock &operator=(const FixedFoldersLock &) = delete;

private:
    int m_fd = -1;
};

struct Outcome {
    int status = -1;
    QStringList lines; // standard output
    QString errors;
};

// A throw-away home with the user's settings file in it, and the program's environment there.
class Sandbox {
public:
    Sandbox()
    {
        for (const char *sub : {"home", "config/Pelvanor", "data", "cache", "run"})
            QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub)));
        QFile::setPermissions(m_dir.filePath(u"run"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, m_dir.filePath(u"home"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, m_dir.filePath(u"cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_dir.filePath(u"run"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        for (const QString &name : {u"APP_STORE"_s, u"APP_SEED"_s, u"APP_SNAPSHOT"_s, u"APP_GRID"_s,
                                    u"DBUS_SESSION_BUS_ADDRESS"_s})
            env.remove(name);
    }

    QString store() const { return m_dir.filePath(u"t.store"_s); }
    QString settings() const { return m_dir.filePath(u"config/Pelvanor/Pelvanor.json"_s); }

    Outcome run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Outcome result;
        if (!process.waitForStarted() || !process.waitForFinished(100'000)) {
            process.kill();
            process.waitForFinished();
            result.errors = u"did not end"_s;
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QProcessEnvironment env;

private:
    QTemporaryDir m_dir{u"/tmp/pelvanor-selftest-XXXXXX"_s};
};

QStringList failures(const Outcome &run)
{
    QStringList failed;
    for (const QString &line : run.lines) {
        if (line.startsWith(u"FAIL "_s) || line.startsWith(u"SELFTEST FAIL "_s))
            failed.append(line);
    }
    return failed;
}

} // namespace

TEST(SelfTestProgram, WithoutATestStoreInTmpEveryFlagIsRefused)
{
    struct Case {
        const char *name;
        std::optional<QString> store;
        QStringList arguments;
    } cases[] = {
        {"no APP_STORE", std::nullopt, {u"--selftest"_s}},
        {"an empty APP_STORE", QString(), {u"--selftest"_s}},
        {"a store outside /tmp", u"/var/tmp/pelvanor-selftest.store"_s, {u"--selftest"_s}},
        {"a probe without APP_STORE", QString(), {u"--probe-cover"_s, u"film.mp4"_s}},
    };
    for (const Case &c : cases) {
        Sandbox box;
        if (c.store)
            box.env.insert(u"APP_STORE"_s, *c.store);
        const Outcome run = box.run(QStringLiteral(PELVANOR_PROGRAM), c.arguments);
        EXPECT_EQ(run.lines, QStringList(refusal)) << c.name;
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_FALSE(QFileInfo::exists(u"/var/tmp/pelvanor-selftest.store"_s)) << c.name;
    }
}

// The whole offline script passes with the program's defaults, whatever the user chose, and leaves
// the user's settings file as it was.
TEST(SelfTestProgram, TheOfflineScriptPassesAndLeavesTheUsersSettingsAlone)
{
    FixedFoldersLock lock;
    Sandbox box;
    const QByteArray chosen =
        R"({"senders": "arte", "list.hideAccessVersions": false, "download.quality": "low", "library.auto": true})";
    ASSERT_TRUE(writeFile(box.settings(), chosen));
    const QDateTime written = QFileInfo(box.settings()).lastModified();
    // An earlier run's settings beside the store count for nothing either.
    ASSERT_TRUE(writeFile(box.store() + u".einstellungen.json"_s, R"({"senders": "arte"})"));
    box.env.insert(u"APP_STORE"_s, box.store());

    const Outcome run = box.run(QStringLiteral(PELVANOR_PROGRAM), {u"--selftest"_s});

    EXPECT_EQ(failures(run), QStringList()) << run.errors.toStdString();
    ASSERT_FALSE(run.lines.isEmpty()) << run.errors.toStdString();
    EXPECT_EQ(run.lines.first(), u"PASS Spielfilme shows films"_s);
    EXPECT_EQ(run.lines.last(), u"SELFTEST PASS %1 checks"_s.arg(offlineChecks));
    EXPECT_EQ(run.lines.size(), offlineChecks + 1);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(box.settings()), chosen);
    EXPECT_EQ(QFileInfo(box.settings()).lastModified(), written);
}

TEST(SelfTestProgram, OneFailedCheckFailsTheRun)
{
    FixedFoldersLock lock;
    Sandbox box;
    box.env.insert(u"APP_STORE"_s, box.store());
    box.env.insert(u"PELVANOR_FAIL_CHECK"_s, u"a filed film is not offered again"_s);

    const Outcome run = box.run(QStringLiteral(SELFTEST_FAILING), {u"--selftest"_s});

    EXPECT_EQ(failures(run), QStringList({u"FAIL a filed film is not offered again: forced"_s,
                                          u"SELFTEST FAIL 1 of %1 checks"_s.arg(offlineChecks)}))
        << run.errors.toStdString();
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_EQ(run.lines.last(), u"SELFTEST FAIL 1 of %1 checks"_s.arg(offlineChecks));
    EXPECT_EQ(run.status, 1);
}
