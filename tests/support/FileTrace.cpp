/*
 * Records which files are flushed, named and unnamed, so that tests can check the order of these
 * steps. It defines fsync, rename, link, unlink and their relatives under the C library's own
 * names; each passes the call on to the real function and, while a trace is on, appends an event
 * to one recorder shared by the whole process. A FileTrace switches the recording on for its
 * lifetime and answers questions by searching the events. Their positions in the list stand for
 * time, and device and inode tell files apart even when names change. durablyNamed() and
 * durablyMoved() build the test verdicts from that.
 */
#include "support/FileTrace.h"

#include <atomic>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvanor::test {

namespace {

// `on` is atomic so that calls outside a trace can check it without the lock; `events` is touched
// only with `mutex` held.
struct Recorder {
    std::atomic<bool> on{false};
    std::mutex mutex;
    QList<FileTrace::Event> events;
};

Recorder &recorder()
{
    // Made on first use, so a caught call that comes early in the program's start still finds a
    // finished recorder.
    static Recorder r;
    return r;
}

QString fdPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    // readlink does not end its result with a zero byte, so the length has to be passed along. A
    // failure gives an empty path.
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// The path a *at call means.
QString atPath(int dirfd, const char *path)
{
    const QString name = QFile::decodeName(path);
    if (name.startsWith(u'/'))
        return QDir::cleanPath(name);
    // A relative name counts from the folder open as `dirfd`: with /tmp/a open, ../b gives /tmp/b.
    // An empty name means the descriptor itself. cleanPath works on the text only and does not
    // resolve symbolic links.
    const QString base = dirfd == AT_FDCWD ? QDir::currentPath() : fdPath(dirfd);
    return QDir::cleanPath(name.isEmpty() ? base : base + u'/' + name);
}

// Device and inode together name a file whatever it is called, which links a flush under a
// temporary name to the later rename.
struct Identity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

Identity identify(int dirfd, const char *path, int flags)
{
    struct stat st {};
    if (::fstatat(dirfd, path, &st, flags) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

Identity identifyOpen(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

void record(FileTrace::Event::Kind kind, const Identity &who, const QString &path, const QString &from = {})
{
    Recorder &r = recorder();
    const std::lock_guard lock(r.mutex);
    r.events.append(FileTrace::Event{kind, who.device, who.inode, path, from});
}

bool tracing()
{
    // Pairs with the release store in the constructor: a thread that sees the trace switched on
    // also sees the old events cleared.
    return recorder().on.load(std::memory_order_acquire);
}

template <typename Function>
Function real(const char *name)
{
    // RTLD_NEXT skips the definitions in this file and finds the following one. A plain lookup
    // could return the caught function itself, which would then call itself without end.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int flushed(int fd, int result)
{
    // The real call has already been made by the caller. A flush that failed guarantees nothing
    // and is not recorded.
    if (result == 0 && tracing())
        record(FileTrace::Event::Kind::flush, identifyOpen(fd), fdPath(fd));
    return result;
}

// A name given: the file is identified before the call, while it still has its old name.
int naming(int fromDir, const char *from, int toDir, const char *to, int statFlags, const auto &call)
{
    if (!tracing())
        return call();
    const Identity who = identify(fromDir, from, statFlags);
    // With AT_EMPTY_PATH and an empty name the file is given by its descriptor alone, so its old
    // name is read from /proc.
    const QString old = (statFlags & AT_EMPTY_PATH) && *from == '\0' ? fdPath(fromDir) : atPath(fromDir, from);
    const int result = call();
    if (result == 0)
        record(FileTrace::Event::Kind::name, who, atPath(toDir, to), old);
    return result;
}

int unnaming(int dir, const char *path, const auto &call)
{
    if (!tracing())
        return call();
    // Asked before the call, because afterwards the name is gone. unlink removes a symbolic link
    // itself, so the link is not followed.
    const Identity who = identify(dir, path, AT_SYMLINK_NOFOLLOW);
    const int result = call();
    if (result == 0)
        record(FileTrace::Event::Kind::unname, who, atPath(dir, path));
    return result;
}

bool same(const FileTrace::Event &e, dev_t device, ino_t inode)
{
    return e.device == device && e.inode == inode;
}

// The position of the last event of the kind at `path`; -1 for none.
qsizetype last(const QList<FileTrace::Event> &events, FileTrace::Event::Kind kind, const QString &path)
{
    // Brought into the same absolute, cleaned form that atPath() records, as the two are compared
    // as text.
    const QString wanted = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Searched from the end, because a path can get a name or lose it several times and the last
    // time decides what is there now.
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        if (events.at(i).kind == kind && events.at(i).path == wanted)
            return i;
    }
    return -1;
}

} // namespace

FileTrace::FileTrace()
{
    // There is one recorder for the process, so two traces must not overlap: the second would
    // clear the events of the first, and the end of either stops the recording.
    Recorder &r = recorder();
    {
        const std::lock_guard lock(r.mutex);
        r.events.clear();
    }
    r.on.store(true, std::memory_order_release);
}

FileTrace::~FileTrace()
{
    recorder().on.store(false, std::memory_order_release);
}

QList<FileTrace::Event> FileTrace::events() const
{
    Recorder &r = recorder();
    // Returns a snapshot. Events are only appended while a trace lives, so a position found in one
    // snapshot is still valid in a later one.
    const std::lock_guard lock(r.mutex);
    return r.events;
}

QString FileTrace::text() const
{
    QStringList lines;
    const QList<Event> all = events();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Event &e = all.at(i);
        const char *kind = e.kind == Event::Kind::flush ? "flush " : e.kind == Event::Kind::name ? "name  " : "unname";
        // Path and origin are filled in by one last arg() call, so a percent sign with a digit in
        // a file name is not taken for a placeholder.
        lines.append(QStringLiteral("%1 %2 [%3] %4%5")
                         .arg(i, 3)
                         .arg(QLatin1String(kind))
                         .arg(qulonglong(e.inode))
                         .arg(e.path, e.from.isEmpty() ? QString() : QStringLiteral(" (from %1)").arg(e.from)));
    }
    return lines.join(u'\n');
}

qsizetype FileTrace::named(const QString &path) const
{
    return last(events(), Event::Kind::name, path);
}

qsizetype FileTrace::unnamed(const QString &path) const
{
    return last(events(), Event::Kind::unname, path);
}

bool FileTrace::flushed(const QString &path, qsizetype from, qsizetype to) const
{
    // The path is looked up now, at the time of the check, so it must still exist. The events are
    // then matched by inode and not by name.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const QList<Event> all = events();
    // The range includes `from` and excludes `to`; a negative `to` means up to the last event.
    // From 5 to 8 looks at 5, 6 and 7.
    const qsizetype end = to < 0 ? all.size() : std::min(to, all.size());
    for (qsizetype i = std::max<qsizetype>(from, 0); i < end; ++i) {
        if (all.at(i).kind == Event::Kind::flush && same(all.at(i), st.st_dev, st.st_ino))
            return true;
    }
    return false;
}

bool FileTrace::flushedBeforeNamed(qsizetype at) const
{
    const QList<Event> all = events();
    if (at < 0 || at >= all.size())
        return false;
    // Any earlier flush of the same inode counts, also one made under another name, as when a
    // temporary file is flushed and then renamed.
    const Event &named = all.at(at);
    for (qsizetype i = 0; i < at; ++i) {
        if (all.at(i).kind == Event::Kind::flush && same(all.at(i), named.device, named.inode))
            return true;
    }
    return false;
}

::testing::AssertionResult durablyNamed(const FileTrace &trace, const QString &path)
{
    // Three things are needed in order: the data is flushed, the file gets its name, and the
    // folder is flushed so that the name itself lasts. Events 0 flush file, 1 name, 2 flush folder
    // pass; with 0 and 2 swapped the second check fails.
    const qsizetype at = trace.named(path);
    if (at < 0)
        return ::testing::AssertionFailure() << "nothing got the name " << path.toStdString() << "\n"
                                             << trace.text().toStdString();
    if (!trace.flushedBeforeNamed(at))
        return ::testing::AssertionFailure() << path.toStdString() << " was named before its data was flushed\n"
                                             << trace.text().toStdString();
    const QString folder = QFileInfo(path).path();
    if (!trace.flushed(folder, at + 1))
        return ::testing::AssertionFailure() << "the folder " << folder.toStdString()
                                             << " was not flushed after the rename\n"
                                             << trace.text().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult durablyMoved(const FileTrace &trace, const QString &source, const QString &target)
{
    const qsizetype at = trace.named(target);
    if (at < 0)
        return ::testing::AssertionFailure() << "nothing got the name " << target.toStdString() << "\n"
                                             << trace.text().toStdString();
    const QList<FileTrace::Event> all = trace.events();
    // A plain rename records no unname event, so this is -1 and the move does not count as a copy.
    // A hard link followed by unlink removes the same inode that got the name, and is no copy
    // either.
    const qsizetype removed = trace.unnamed(source);
    // A copy: the source's own file was removed, not the one that got the name.
    const bool copied = removed > at && !same(all.at(removed), all.at(at).device, all.at(at).inode);
    // Only a copy has new data that must be flushed first; a rename or link gives a new name to a
    // file that was already there.
    if (copied && !trace.flushedBeforeNamed(at))
        return ::testing::AssertionFailure() << "the copy got the name " << target.toStdString()
                                             << " before its data was flushed\n"
                                             << trace.text().toStdString();
    const QString folder = QFileInfo(target).path();
    // For a copy the folder flush must also come before the source goes, or a crash could leave
    // neither file. With the name at 3 and the removal at 6, it has to be at 4 or 5.
    if (!trace.flushed(folder, at + 1, copied ? removed : -1))
        return ::testing::AssertionFailure() << "the folder " << folder.toStdString() << " was not flushed after the "
                                             << (copied ? "rename and before the source's removal" : "rename")
                                             << "\n"
                                             << trace.text().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace pelvanor::test

// The C library's calls, caught for the trace and passed on unchanged.
using pelvanor::test::flushed;
using pelvanor::test::naming;
using pelvanor::test::real;
using pelvanor::test::unnaming;

extern "C" {

int fsync(int fd)
{
    // The real function is looked up once, on the first call. call(fd) runs as an argument, so the
    // flush is over before flushed() records it.
    static const auto call = real<int (*)(int)>("fsync");
    return flushed(fd, call(fd));
}

int fdatasync(int fd)
{
    static const auto call = real<int (*)(int)>("fdatasync");
    return flushed(fd, call(fd));
}

int rename(const char *from, const char *to) noexcept
{
    static const auto call = real<int (*)(const char *, const char *)>("rename");
    // rename moves a symbolic link itself and not its target, so the link is what gets identified.
    return naming(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_NOFOLLOW, [&] { return call(from, to); });
}

int renameat(int fromDir, const char *from, int toDir, const char *to) noexcept
{
    static const auto call = real<int (*)(int, const char *, int, const char *)>("renameat");
    return naming(fromDir, from, toDir, to, AT_SYMLINK_NOFOLLOW, [&] { return call(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    static const auto call = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return naming(fromDir, from, toDir, to, AT_SYMLINK_NOFOLLOW,
                  [&] { return call(fromDir, from, toDir, to, flags); });
}

int link(const char *from, const char *to) noexcept
{
    static const auto call = real<int (*)(const char *, const char *)>("link");
    return naming(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_NOFOLLOW, [&] { return call(from, to); });
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) noexcept
{
    static const auto call = real<int (*)(int, const char *, int, const char *, int)>("linkat");
    // linkat follows a symbolic link only when told to, unlike stat, so the meaning is turned
    // round here. For /proc/self/fd/7 with AT_SYMLINK_FOLLOW, the open file is identified and not
    // the link in /proc.
    const int statFlags = (flags & AT_EMPTY_PATH) | ((flags & AT_SYMLINK_FOLLOW) ? 0 : AT_SYMLINK_NOFOLLOW);
    return naming(fromDir, from, toDir, to, statFlags, [&] { return call(fromDir, from, toDir, to, flags); });
}

int unlink(const char *path) noexcept
{
    static const auto call = real<int (*)(const char *)>("unlink");
    return unnaming(AT_FDCWD, path, [&] { return call(path); });
}

int unlinkat(int dir, const char *path, int flags) noexcept
{
    static const auto call = real<int (*)(int, const char *, int)>("unlinkat");
    // With AT_REMOVEDIR this removes a folder, which is recorded as an unname event as well.
    return unnaming(dir, path, [&] { return call(dir, path, flags); });
}

} // extern "C"
