// One program per store and one test run at a time in the fixed test folders, seen from outside:
// real program processes started as a user or a developer starts them.
#include "VirtualDisplay.h"

#include "selftest/ProgramSandbox.h"
#include "support/PrivateSessionBus.h"
#include "support/TestFiles.h"

#include "Platform/LockFile.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

const QString downloads = u"/tmp/Pelvanor-downloads"_s;
const QString library = u"/tmp/Pelvanor-library"_s;

// The program left running while the test starts others beside it.
class Running {
public:
    Running(const QProcessEnvironment &env, const QStringList &arguments = {})
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(PELVANOR_PROGRAM), arguments);
        m_process.waitForStarted();
    }
    ~Running()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    QProcess &process() { return m_process; }

    // Once the lock file names this process.
    bool holds(const QString &lockFile)
    {
        const QByteArray me = QByteArray::number(pid());
        return waitUntil([&] { return readFile(lockFile).trimmed() == me || !running(); }, 30'000) && running();
    }

private:
    QProcess m_process;
};

// Every file and folder below the folders, with its size and time: what a run may not change.
QStringList state(const QStringList &folders)
{
    QStringList out;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            out.append(u"%1 %2 %3"_s.arg(info.filePath()).arg(info.isDir() ? 0 : info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch()));
        }
    }
    out.sort();
    return out;
}

// The state of the folders once a seeded trial has filled them and come to rest; none when it does
// not within half a minute.
std::optional<QStringList> settled(const QStringList &folders)
{
    QStringList before;
    const bool rests = waitUntil([&] {
        const QStringList now = state(folders);
        const bool same = now == before && !now.filter(u"Das Haus am Deich.mp4"_s).isEmpty();
        before = now;
        spinFor(300);
        return same;
    }, 30'000);
    return rests ? std::optional(before) : std::nullopt;
}

QProcessEnvironment withoutBus(QProcessEnvironment env)
{
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/pelvanor-bus"_s);
    env.remove(u"DISPLAY"_s);
    return env;
}

} // namespace

// A second start on the store of a running program brings that program's window to the front and
// ends with status 0; the first goes on.
TEST(OneProgram, ASecondStartRaisesTheFirstWindowOverTheSessionBus)
{
    const QString bus = PrivateSessionBus::instance().busAddress();
    ASSERT_FALSE(bus.isEmpty());
    VirtualDisplay display;
    ASSERT_FALSE(display.name.isEmpty()) << "no virtual X server (Xvfb)";
    Sandbox box;
    box.env.insert(u"APP_STORE"_s, box.store());
    box.env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    box.env.insert(u"DISPLAY"_s, display.name);
    box.env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus);

    Running first(box.env);
    Client x(display.name);
    std::optional<xcb_window_t> main;
    ASSERT_TRUE(waitUntil([&] { return (main = x.window(u"Pelvanor"_s)).has_value(); }, 30'000));
    ASSERT_TRUE(x.answers(*main));
    const xcb_window_t other = x.cover(0, 0, 1400, 900);
    ASSERT_EQ(x.topmost(), other);

    const Outcome second = box.run(QStringLiteral(PELVANOR_PROGRAM), {}, 30'000);
    EXPECT_EQ(second.status, 0) << second.errors.toStdString();
    EXPECT_EQ(second.lines, QStringList());
    EXPECT_FALSE(second.errors.contains(u"already runs"_s)) << second.errors.toStdString();
    EXPECT_TRUE(waitUntil([&] { return x.topmost() == main; }, 10'000)) << "the first window stays covered";
    EXPECT_TRUE(first.running());

    x.close(*main);
    ASSERT_TRUE(first.process().waitForFinished(20'000));
    EXPECT_EQ(first.process().exitCode(), 0);
    // Given up on the way out: nothing of the lock stays beside the store.
    EXPECT_FALSE(QFileInfo::exists(box.store() + u".lock"_s));
}

// Without a session bus the lock beside the store decides: the second start says why and ends with
// status 1; also when the store is named by another path.
TEST(OneProgram, WithoutASessionBusTheSecondStartSaysWhyAndEnds)
{
    Sandbox box;
    box.env = withoutBus(box.env);
    box.env.insert(u"APP_STORE"_s, box.store());
    Running first(box.env);
    ASSERT_TRUE(first.holds(box.store() + u".lock"_s));

    const QString line = u"Test mode refused: Pelvanor already runs on the store %1 (process %2)"_s;
    const QString link = box.file(u"link.store"_s);
    ASSERT_TRUE(QFile::link(box.store(), link));
    for (const QString &path : {box.store(), link}) {
        box.env.insert(u"APP_STORE"_s, path);
        const Outcome second = box.run(QStringLiteral(PELVANOR_PROGRAM), {}, 30'000);
        EXPECT_EQ(second.status, 1) << path.toStdString();
        EXPECT_EQ(second.errors.trimmed(), line.arg(path).arg(first.pid())) << second.errors.toStdString();
    }
    EXPECT_TRUE(first.running());
}

// The user's own store: the line is German, for the user.
TEST(OneProgram, OnTheUsersStoreTheSecondStartSaysWhyInGerman)
{
    Sandbox box;
    box.env = withoutBus(box.env);
    const QString store = box.file(u"data/Pelvanor/Pelvanor.store"_s);
    ASSERT_TRUE(QDir().mkpath(box.file(u"data/Pelvanor"_s)));
    // This test stands for the running program.
    const LockFile held(store + u".lock"_s);
    ASSERT_TRUE(held.taken());

    const Outcome second = box.run(QStringLiteral(PELVANOR_PROGRAM), {}, 30'000);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.errors.trimmed(),
              u"Pelvanor läuft schon mit der Downloadliste „%1“ (Prozess %2) und startet kein zweites Mal."_s
                  .arg(store)
                  .arg(QCoreApplication::applicationPid()));
    EXPECT_FALSE(QFileInfo::exists(store));
}

// A self-test, a probe or a snapshot run on a store that a running program holds is refused with
// one line and touches nothing: not the store's folder (the memory of loaded films, an earlier
// self-test's settings), not the fixed folders that the running program filled, not the settings.
TEST(OneProgram, DeveloperRunsOnAHeldStoreAreRefusedTouchingNothing)
{
    Sandbox box;
    box.env = withoutBus(box.env);
    box.env.insert(u"APP_STORE"_s, box.store());
    box.env.insert(u"APP_SEED"_s, u"1"_s);
    ASSERT_TRUE(writeFile(box.store() + u".einstellungen.json"_s, "{}"));
    ASSERT_TRUE(writeFile(box.settings(), "{}"));
    Running first(box.env);
    ASSERT_TRUE(first.holds(u"/tmp/Pelvanor-folders.lock"_s));
    const QStringList folders = {QFileInfo(box.store()).path(), downloads, library};
    const std::optional<QStringList> rested = settled(folders);
    ASSERT_TRUE(rested);
    const QStringList before = *rested;
    box.env.remove(u"APP_SEED"_s);

    const QString film = downloads + u"/Das Haus am Deich.mp4"_s;
    const QString held = u"already runs on the store %1 (process %2)"_s.arg(box.store()).arg(first.pid());
    struct Case {
        const char *name;
        QStringList arguments;
        QString snapshot;
        QString line;
    } cases[] = {
        {"self-test", {u"--selftest"_s}, {}, u"SELFTEST refused: Pelvanor "_s + held},
        {"live self-test", {u"--selftest-live"_s}, {}, u"SELFTEST refused: Pelvanor "_s + held},
        {"probe", {u"--probe-sort"_s, film, box.file(u"Bibliothek"_s)}, {}, u"SELFTEST refused: Pelvanor "_s + held},
        {"snapshot", {}, box.file(u"pictures"_s), u"SNAPSHOT refused: Pelvanor "_s + held},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env = box.env;
        if (!c.snapshot.isEmpty())
            env.insert(u"APP_SNAPSHOT"_s, c.snapshot);
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(PELVANOR_PROGRAM), c.arguments);
        ASSERT_TRUE(run.waitForFinished(30'000)) << c.name;
        EXPECT_EQ(run.exitCode(), 1) << c.name;
        EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()), c.line + u'\n') << c.name;
        EXPECT_EQ(state(folders), before) << c.name;
    }
    EXPECT_TRUE(first.running());
}

// Two test runs on different stores: the second waits for the fixed folders a bounded time (here
// the tests' short one), then refuses naming the first, and the first's files stay. A killed
// holder blocks nobody: the kernel gives up both its locks.
TEST(TestFoldersLock, ASecondTestRunWaitsThenRefusesNamingTheFirst)
{
    Sandbox box;
    box.env = withoutBus(box.env);
    QProcessEnvironment trial = box.env;
    trial.insert(u"APP_STORE"_s, box.store());
    trial.insert(u"APP_SEED"_s, u"1"_s);
    Running first(trial);
    ASSERT_TRUE(first.holds(u"/tmp/Pelvanor-folders.lock"_s));
    const std::optional<QStringList> rested = settled({downloads, library});
    ASSERT_TRUE(rested);
    const QStringList filled = *rested;

    box.env.insert(u"APP_STORE"_s, box.file(u"other.store"_s));
    box.env.insert(u"APP_FOLDERS_WAIT"_s, u"1"_s);
    const Outcome selfTest = box.run(QStringLiteral(PELVANOR_PROGRAM), {u"--selftest"_s}, 30'000);
    EXPECT_EQ(selfTest.status, 1);
    EXPECT_EQ(selfTest.lines, QStringList(u"SELFTEST refused: the test folders %1 and %2 are in use by process %3 "
                                          u"(waited 1 s)"_s.arg(downloads, library).arg(first.pid())));
    EXPECT_TRUE(selfTest.errors.contains(u"Waiting up to 1 s for process %1"_s.arg(first.pid())))
        << selfTest.errors.toStdString();
    EXPECT_EQ(state({downloads, library}), filled);
    EXPECT_FALSE(QFileInfo::exists(box.file(u"other.store"_s)));
    EXPECT_FALSE(QFileInfo::exists(box.file(u"other.store.lock"_s)));

    first.process().kill();
    ASSERT_TRUE(first.process().waitForFinished());
    // Its lock files stay behind; a self-test (on a store of its own, which it expects empty) at
    // the killed trial's store path goes ahead.
    for (const QString &name : {u""_s, u"-wal"_s, u"-shm"_s, u".geladen.json"_s})
        QFile::remove(box.store() + name);
    ASSERT_TRUE(QFileInfo::exists(box.store() + u".lock"_s));
    ASSERT_TRUE(QFileInfo::exists(u"/tmp/Pelvanor-folders.lock"_s));
    box.env.insert(u"APP_STORE"_s, box.store());
    const Outcome after = box.run(QStringLiteral(PELVANOR_PROGRAM), {u"--selftest"_s});
    ASSERT_FALSE(after.lines.isEmpty()) << after.errors.toStdString();
    EXPECT_TRUE(after.lines.last().startsWith(u"SELFTEST PASS"_s)) << after.lines.last().toStdString();
    EXPECT_EQ(after.status, 0);
}
