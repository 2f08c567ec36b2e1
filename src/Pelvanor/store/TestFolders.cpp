/*
 * Takes the lock on the fixed test folders, makes or checks those folders, and words refusals and
 * notices for the terminal. prepare takes no lock itself, so a caller takes it first and keeps the
 * LockFile while it works in the folders.
 */
#include "Pelvanor/store/TestFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace pelvanor::TestFolders {

namespace {
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString holder(const LockFile &lock)
{
    // Without a positive process id the holder is unknown, and the text has to do without a
    // number.
    return lock.holder() > 0 ? u"process %1"_s.arg(lock.holder()) : u"another process"_s;
}

QString seconds(std::chrono::milliseconds span)
{
    // Three significant digits and no trailing zeros: 60000 ms gives "60", 1500 ms gives "1.5".
    return QString::number(std::chrono::duration<double>(span).count(), 'g', 3);
}
} // namespace

std::optional<QString> prepare(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QByteArray path = QFile::encodeName(folder);
        // mkdir never follows a link at the last step, so a planted link stays a link and is refused.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return u"cannot make the folder %1: %2"_s.arg(folder, reason(errno));
        struct stat st {};
        // lstat looks at the name itself. stat would follow a link and report its target, and the
        // link test below could never be true.
        if (::lstat(path.constData(), &st) != 0)
            return u"cannot read the folder %1: %2"_s.arg(folder, reason(errno));
        if (S_ISLNK(st.st_mode))
            return u"%1 is a symbolic link; remove it and start again"_s.arg(folder);
        if (!S_ISDIR(st.st_mode))
            return u"%1 is not a folder; remove it and start again"_s.arg(folder);
        // The effective user, since that is who owns a folder mkdir has just made.
        if (st.st_uid != ::geteuid())
            return u"%1 belongs to another user; remove it and start again"_s.arg(folder);
    }
    return std::nullopt;
}

LockFile lock(std::chrono::milliseconds wait)
{
    return LockFile(lockFile, wait);
}

LockFile lockOrExit()
{
    // Waits the default lockWait, the same span the refusal below reports as waited.
    LockFile held = lock();
    if (!held.taken()) {
        std::fprintf(stderr, "Test mode refused: %s\n", qUtf8Printable(refusal(held, lockWait)));
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
    return held;
}

QString refusal(const LockFile &lock, std::chrono::milliseconds waited)
{
    // Only a lock held elsewhere has a holder and a waiting time to tell of; for other outcomes
    // the lock's own reason follows its path.
    if (lock.outcome() != LockFile::Outcome::held)
        return lock.path() + u' ' + lock.reason();
    return u"the test folders %1 and %2 are in use by %3 (waited %4 s)"_s.arg(downloads, library, holder(lock),
                                                                              seconds(waited));
}

QString waitNotice(const LockFile &held, std::chrono::milliseconds wait)
{
    return u"Waiting up to %1 s for %2, which uses the test folders %3 and %4"_s.arg(seconds(wait), holder(held),
                                                                                    downloads, library);
}

} // namespace pelvanor::TestFolders
