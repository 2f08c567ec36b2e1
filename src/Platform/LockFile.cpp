/*
 * Guards a path with flock on an open descriptor, and the file's existence follows the lock.
 * Construction calls take, which repeats tryOnce until the outcome is something other than held or
 * the wait runs out; release, also run by the destructor and by move assignment, unlinks the file
 * and closes the descriptor. A non-negative m_fd marks ownership, so moves hand it over and leave
 * -1 behind. Because a holder deletes the name, a lock counts as taken only once the path is
 * confirmed to lead to the locked file.
 */
#include "LockFile.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString identityOf(const struct stat &st)
{
    // Device 2049 and inode 77 give "2049:77".
    return u"%1:%2"_s.arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// Gives 0 for an empty file, a failed read or text that is no number, which reason() words as an
// unnamed process.
qint64 pidIn(int fd)
{
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? QByteArray(text, int(got)).trimmed().toLongLong() : 0;
}

} // namespace

LockFile::LockFile(const QString &path, std::chrono::milliseconds wait) : m_path(path)
{
    take(wait);
}

LockFile::~LockFile()
{
    release();
}

LockFile::LockFile(LockFile &&other) noexcept
    : m_path(std::move(other.m_path)), m_outcome(other.m_outcome), m_fd(std::exchange(other.m_fd, -1)),
      m_holder(other.m_holder), m_error(other.m_error), m_identity(std::move(other.m_identity))
{
    // With m_fd at -1 its destructor releases nothing, and taken() no longer answers true for it.
    other.m_outcome = Outcome::failed;
}

LockFile &LockFile::operator=(LockFile &&other) noexcept
{
    if (this != &other) {
        // Must come before m_path is replaced, since release unlinks by the old path.
        release();
        m_path = std::move(other.m_path);
        m_outcome = std::exchange(other.m_outcome, Outcome::failed);
        m_fd = std::exchange(other.m_fd, -1);
        m_holder = other.m_holder;
        m_error = other.m_error;
        m_identity = std::move(other.m_identity);
    }
    return *this;
}

void LockFile::take(std::chrono::milliseconds wait)
{
    using namespace std::chrono;
    // A wait of zero still makes one try. With 250 ms and quick tries, they fall at about 0, 100,
    // 200 and 250 ms, the last sleep being cut to what is left.
    const auto deadline = steady_clock::now() + wait;
    for (;;) {
        m_outcome = tryOnce();
        const auto left = deadline - steady_clock::now();
        if (m_outcome != Outcome::held || left <= steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(left, milliseconds(100)));
    }
}

LockFile::Outcome LockFile::tryOnce()
{
    const QByteArray path = QFile::encodeName(m_path);
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes it fail on a link in
    // the last path component, which lstat below then identifies.
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // A holder that ends removes the file, so opening races with that: a few rounds settle it.
    for (int round = 0; round < 50; ++round) {
        int fd = ::open(path.constData(), flags);
        if (fd < 0 && errno == ENOENT)
            fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0600); // never through a planted link
        if (fd < 0) {
            const int error = errno;
            // The name vanished or appeared between two calls, so look again.
            if (error == ENOENT || error == EEXIST)
                continue;
            struct stat st {};
            if (::lstat(path.constData(), &st) == 0) {
                if (S_ISLNK(st.st_mode))
                    return Outcome::link;
                if (!S_ISREG(st.st_mode))
                    return Outcome::notAFile;
                if (st.st_uid != ::geteuid())
                    return Outcome::otherOwner;
            }
            m_error = error;
            return Outcome::failed;
        }
        // Checks the opened descriptor, not the path, so a name swapped since the open cannot
        // change the answer. This precedes ftruncate, which would otherwise empty a file shared
        // under another name.
        struct stat opened {};
        Outcome refused = Outcome::taken;
        if (::fstat(fd, &opened) != 0) {
            m_error = errno;
            refused = Outcome::failed;
        } else if (!S_ISREG(opened.st_mode)) {
            refused = Outcome::notAFile;
        } else if (opened.st_uid != ::geteuid()) {
            refused = Outcome::otherOwner;
        } else if (opened.st_nlink > 1) {
            refused = Outcome::severalNames;
        }
        if (refused != Outcome::taken) {
            ::close(fd);
            return refused;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved because pread and close may overwrite errno.
            const int error = errno;
            if (error == EWOULDBLOCK) {
                m_holder = pidIn(fd);
                m_identity = identityOf(opened);
            }
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Outcome::held;
            m_error = error;
            return Outcome::failed;
        }
        // Locked, but the holder before may have removed the name meanwhile: then the lock is on a
        // file nobody else finds, and the next round takes the one at the path.
        struct stat named {};
        // For example, we open inode 12, its holder unlinks it and closes, and another process
        // creates inode 15 at the path: our lock on 12 would exclude nobody.
        if (::lstat(path.constData(), &named) != 0 || !sameFile(named, opened)) {
            ::close(fd);
            continue;
        }
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        // Truncated first, or "977" written over "48213" would leave stray digits behind.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
            m_error = errno;
            ::unlink(path.constData());
            ::close(fd);
            return Outcome::failed;
        }
        m_fd = fd;
        m_holder = 0;
        m_identity = identityOf(opened);
        return Outcome::taken;
    }
    // Every round lost a race over the name.
    m_error = EAGAIN;
    return Outcome::failed;
}

void LockFile::release()
{
    // Keeps an object without the lock from deleting the holder's file, and makes a second call
    // harmless.
    if (m_fd < 0)
        return;
    // Removed while still locked: whoever opened it meanwhile finds it gone once it gets the lock.
    const QByteArray path = QFile::encodeName(m_path);
    struct stat named {}, opened {};
    if (::lstat(path.constData(), &named) == 0 && ::fstat(m_fd, &opened) == 0 && sameFile(named, opened))
        ::unlink(path.constData());
    ::close(m_fd);
    m_fd = -1;
    m_outcome = Outcome::failed;
    m_error = 0;
}

QString LockFile::reason() const
{
    switch (m_outcome) {
    case Outcome::taken:
        return {};
    case Outcome::held:
        return m_holder > 0 ? u"is in use by process %1"_s.arg(m_holder) : u"is in use by another process"_s;
    case Outcome::link:
        return u"is a symbolic link; remove it and start again"_s;
    case Outcome::notAFile:
        return u"is not a file; remove it and start again"_s;
    case Outcome::otherOwner:
        return u"belongs to another user; remove it and start again"_s;
    case Outcome::severalNames:
        return u"has other names (hard links); remove it and start again"_s;
    case Outcome::failed:
        break;
    }
    // EIO stands in when no error number was recorded, as after release().
    return u"cannot be locked: %1"_s.arg(QString::fromLocal8Bit(std::strerror(m_error ? m_error : EIO)));
}

} // namespace pelvanor
