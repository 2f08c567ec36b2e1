#include "Process.h"

#include <QFile>
#include <QProcess>

#include <coroutine>
#include <csignal>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvanor::Process {

namespace {

// Resumes once the process has ended or could not start, when its exit status and error are set.
// Connected by hand: QCoro's awaiter of stateChanged cannot hold that signal's private tag, and
// the state turns to NotRunning before the status is known.
struct Ended {
    QProcess &process;
    QMetaObject::Connection finished;
    QMetaObject::Connection failed;

    bool await_ready() const noexcept { return process.state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        const auto resume = [this, awaiting] {
            QObject::disconnect(finished);
            QObject::disconnect(failed);
            // From the event loop: the process is still inside the signal's emission, and going on
            // at once would destroy it there.
            QMetaObject::invokeMethod(&process, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        };
        finished = QObject::connect(&process, &QProcess::finished, &process, resume);
        failed = QObject::connect(&process, &QProcess::errorOccurred, &process,
                                  [resume](QProcess::ProcessError error) {
                                      if (error == QProcess::FailedToStart)
                                          resume();
                                  });
    }
    void await_resume() const noexcept {}
};

} // namespace

void dieWithParent(QProcess &process)
{
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have ended before the line above took effect.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

QCoro::Task<int> run(QString program, QStringList arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(process);
    process.start(QIODevice::NotOpen);
    // Not QCoro's start(): a program that cannot be started would hold it for its whole time-out.
    co_await Ended{process, {}, {}};
    if (process.error() == QProcess::FailedToStart)
        co_return -1;
    if (process.exitStatus() != QProcess::NormalExit)
        co_return 128;
    co_return process.exitCode();
}

namespace {

// The numeric names in a folder of /proc; nothing when it cannot be read.
QList<QByteArray> numbers(const QByteArray &folder)
{
    QList<QByteArray> out;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return out;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (*name >= '0' && *name <= '9')
            out.append(QByteArray(name));
    }
    ::closedir(dir);
    return out;
}

} // namespace

QList<qint64> holders(const QString &path)
{
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return {};
    QList<qint64> found;
    for (const QByteArray &pid : numbers("/proc")) {
        const QByteArray fds = "/proc/" + pid + "/fd";
        for (const QByteArray &fd : numbers(fds)) {
            // stat() follows the descriptor's link to the open file itself, deleted or renamed.
            struct stat open {};
            if (::stat((fds + '/' + fd).constData(), &open) == 0 && open.st_dev == file.st_dev
                && open.st_ino == file.st_ino) {
                found.append(pid.toLongLong());
                break;
            }
        }
    }
    return found;
}

} // namespace pelvanor::Process
