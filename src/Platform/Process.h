#pragma once

#include <QList>
#include <QString>

class QProcess;

// Child processes and who holds a file, as Linux tells them.
namespace pelvanor::Process {

// The child `process` starts next ends with this program, however the program ends (a crash and
// kill -9 included): the kernel sends it SIGKILL when the thread that started it goes
// (PR_SET_PDEATHSIG). Start such processes from the GUI thread, which lives as long as the program.
void dieWithParent(QProcess &process);

// The processes that hold `path` open right now (read from /proc; only the processes this user
// may look into). Empty when none does, or when the file does not exist.
QList<qint64> holders(const QString &path);

} // namespace pelvanor::Process
