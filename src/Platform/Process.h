#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class QProcess;

// Child processes and who holds a file, as Linux tells them.
namespace pelvanor::Process {

// The child `process` starts next ends with this program, however the program ends (a crash and
// kill -9 included): the kernel sends it SIGKILL when the thread that started it goes
// (PR_SET_PDEATHSIG). Start such processes from the GUI thread, which lives as long as the program.
void dieWithParent(QProcess &process);

// Runs `program` with `arguments` (no shell), every standard stream on the null device, and gives
// its exit status: -1 when it cannot be started, 128 when it ends by a signal. No thread waits for
// it: the calling thread's event loop learns of its end. The child dies with the calling thread,
// and so with the program when that is the GUI thread.
QCoro::Task<int> run(QString program, QStringList arguments);

// The processes that hold `path` open right now (read from /proc; only the processes this user
// may look into). Empty when none does, or when the file does not exist.
QList<qint64> holders(const QString &path);

} // namespace pelvanor::Process
