#include "Files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelvanor::Files {

QString errorText(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("Die Datei oder der Ordner existiert nicht.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung für diesen Ort.");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Auf dem Datenträger ist nicht genug Platz.");
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt.");
    case EEXIST:
        return QStringLiteral("Am Ziel liegt schon eine Datei mit diesem Namen.");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfads ist kein Ordner.");
    case EISDIR:
        return QStringLiteral("Am Ziel liegt ein Ordner.");
    case ENAMETOOLONG:
        return QStringLiteral("Der Name ist zu lang.");
    case EXDEV:
        return QStringLiteral("Quelle und Ziel liegen auf verschiedenen Datenträgern.");
    case EIO:
        return QStringLiteral("Beim Lesen oder Schreiben des Datenträgers ist ein Fehler aufgetreten.");
    default:
        return QStringLiteral("Systemfehler %1 (%2).").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

Error error(int error)
{
    return Error{Error::Domain::File, error, errorText(error)};
}

bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

QString freeName(const QString &name, const std::function<bool(const QString &candidate)> &taken)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString ext = hasExtension ? name.mid(dot + 1) : QString();
    for (qint64 n = 1;; ++n) {
        QString candidate = name;
        if (n > 1)
            candidate = base + u' ' + QString::number(n) + (hasExtension ? u'.' + ext : QString());
        if (!taken(candidate))
            return candidate;
    }
}

QString freePath(const QString &folder, const QString &name, const QSet<QString> &taken)
{
    const QDir dir(folder);
    return dir.filePath(freeName(name, [&](const QString &candidate) {
        const QString path = dir.filePath(candidate);
        return taken.contains(path) || exists(path);
    }));
}

namespace {

// Gives each entry of a folder but "." and ".." to `take`; false when the folder cannot be listed.
template <typename Take>
bool eachEntry(const QByteArray &folder, Take take)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            take(*entry);
    }
    ::closedir(dir);
    return true;
}

} // namespace

int writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        data += put;
        size -= std::size_t(put);
    }
    return 0;
}

std::optional<QSet<QString>> names(const QString &folder)
{
    const QByteArray native = folder.toLocal8Bit();
    if (::access(native.constData(), R_OK | X_OK) != 0)
        return std::nullopt;
    QSet<QString> found;
    if (!eachEntry(native, [&](const dirent &entry) { found.insert(QFile::decodeName(entry.d_name)); }))
        return std::nullopt;
    return found;
}

namespace {

// One folder, which may exist already.
Result<void> makeFolder(const QByteArray &native)
{
    if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
        return error(errno);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return error(errno);
    if (!S_ISDIR(st.st_mode))
        return error(ENOTDIR);
    return {};
}

} // namespace

std::optional<QStringList> folders(const QString &folder)
{
    const QByteArray native = folder.toLocal8Bit();
    QStringList found;
    const bool listed = eachEntry(native, [&](const dirent &entry) {
        bool isFolder = entry.d_type == DT_DIR;
        if (entry.d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::lstat((native + '/' + entry.d_name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder)
            found.append(QFile::decodeName(entry.d_name));
    });
    if (!listed)
        return std::nullopt;
    return found;
}

const QSet<QString> *Lookup::listing(const QString &path, QStringView *name)
{
    // A folder of a few paths is asked for each; listing it would cost more than it saves.
    constexpr int listFrom = 8;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0 || path.size() * 3 >= PATH_MAX)
        return nullptr;
    Folder &folder = m_folders[path.left(slash)];
    if (!folder.listing && ++folder.asked >= listFrom)
        folder.listing = Files::names(path.left(slash));
    *name = QStringView(path).mid(slash + 1);
    return folder.listing && *folder.listing ? &**folder.listing : nullptr;
}

bool Lookup::exists(const QString &path)
{
    QStringView name;
    const QSet<QString> *listed = listing(path, &name);
    return (listed && listed->contains(name.toString())) || Files::exists(path);
}

const std::optional<QSet<QString>> &Lookup::names(const QString &folder)
{
    Folder &f = m_folders[folder];
    if (!f.listing)
        f.listing = Files::names(folder);
    return *f.listing;
}

Result<void> makeFolders(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    QByteArray partial;
    partial.reserve(native.size());
    for (qsizetype i = 0; i <= native.size(); ++i) {
        if (i < native.size() && native.at(i) != '/') {
            partial.append(native.at(i));
            continue;
        }
        if (!partial.isEmpty() && partial != "/") {
            if (const auto made = makeFolder(partial); !made)
                return made;
        }
        if (i < native.size())
            partial.append('/');
    }
    return {};
}

Result<void> makeFoldersBelow(const QString &root, const QString &path)
{
    const QString relative = QDir(root).relativeFilePath(path);
    if (relative == u".." || relative.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(relative))
        return error(EINVAL);
    QString partial = QDir(root).path();
    for (const QString &name : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (name == u".")
            continue;
        partial += u'/' + name;
        if (const auto made = makeFolder(partial.toLocal8Bit()); !made)
            return made;
    }
    return {};
}

Result<void> replace(const QString &from, const QString &to)
{
    if (std::rename(from.toLocal8Bit().constData(), to.toLocal8Bit().constData()) != 0)
        return error(errno);
    return {};
}

namespace {

// Starts the disk writing `length` bytes of `to` from `offset` on, without waiting for it: the final
// fsync of a large copy then finds most of the data on the disk already, where else the copy and
// the writing would follow one another.
void writeBehind(int to, qint64 offset, qint64 length)
{
    (void)::sync_file_range(to, offset, length, SYNC_FILE_RANGE_WRITE);
}

// Bytes between two calls of writeBehind.
constexpr qint64 behindStep = qint64(32) << 20;

Result<void> copyThroughBuffer(int from, qint64 offset, qint64 length, int to, qint64 at)
{
    // A page-aligned 128 KiB buffer copies at the kernel's own speed (as sendfile does); an unaligned
    // one, or one of 1 MiB, takes up to three times as long (measured between ext4 and tmpfs).
    constexpr std::size_t size = std::size_t(128) << 10;
    const std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char *>(std::aligned_alloc(4096, size)),
                                                             &std::free);
    if (!buffer)
        return error(ENOMEM);
    qint64 behind = at;
    while (length > 0) {
        const ssize_t got = ::pread(from, buffer.get(), std::size_t(std::min<qint64>(length, qint64(size))), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return error(errno);
        if (got == 0)
            return error(EIO);
        if (const int failure = writeAll(to, buffer.get(), std::size_t(got)))
            return error(failure);
        offset += got;
        length -= got;
        at += got;
        if (at - behind >= behindStep) {
            writeBehind(to, behind, at - behind);
            behind = at;
        }
    }
    return {};
}

// Copies in the kernel, or through a buffer where it cannot copy between these two files.
Result<void> copyData(int from, qint64 offset, qint64 length, int to)
{
    // Pieces of at most 32 MiB, so that a large copy is no single uninterruptible call, ending on
    // 32 MiB marks of the source: pieces that begin inside the page cache's large folios took half
    // as long again on ext4.
    qint64 at = ::lseek(to, 0, SEEK_CUR);
    while (length > 0) {
        loff_t in = offset;
        const qint64 piece = std::min(length, behindStep - offset % behindStep);
        const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, std::size_t(piece), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0) {
            // Kernels and file systems that cannot copy between these two files.
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF)
                return copyThroughBuffer(from, offset, length, to, at);
            return error(errno);
        }
        if (copied == 0)
            return error(EIO);
        if (at >= 0) {
            writeBehind(to, at, copied);
            at += copied;
        }
        offset += copied;
        length -= copied;
    }
    return {};
}

} // namespace

// Where the file system shares blocks between files (btrfs, xfs: FICLONERANGE), the range's whole
// blocks become `to`'s without being copied, and only the bytes before the first whole block and
// after the last one are copied. That needs the range to lie on `to`'s block grid as it does on
// `from`'s; elsewhere, and where the files cannot share blocks, everything is copied.
Result<void> copyRange(int from, qint64 offset, qint64 length, int to)
{
    struct stat st {};
    const off_t at = ::lseek(to, 0, SEEK_CUR);
    if (length > 0 && at >= 0 && ::fstat(to, &st) == 0 && st.st_blksize > 0) {
        const qint64 block = st.st_blksize;
        const qint64 head = (block - offset % block) % block;
        const qint64 body = (length - head) / block * block;
        if ((offset - at) % block == 0 && body > 0) {
            if (const auto copied = copyData(from, offset, head, to); !copied)
                return copied;
            file_clone_range range{};
            range.src_fd = from;
            range.src_offset = quint64(offset + head);
            range.src_length = quint64(body);
            range.dest_offset = quint64(at + head);
            if (::ioctl(to, FICLONERANGE, &range) != 0)
                return copyData(from, offset + head, length - head, to);
            if (::lseek(to, at + head + body, SEEK_SET) < 0)
                return error(errno);
            return copyData(from, offset + head + body, length - head - body, to);
        }
    }
    return copyData(from, offset, length, to);
}

} // namespace pelvanor::Files

// Moving and copying films without ever replacing or half-writing a file at the target's name.
namespace pelvanor::Files {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Closes the descriptor on every way out; close() reports errors of delayed writes, so the
// writing side closes explicitly and looks at the result.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two owners of one number would close it twice, and the second close could hit a file opened
    // since.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int close()
    {
        // Gives up the number before closing, so that the destructor does not close it again even
        // when close() reports an error: Linux releases the descriptor in that case too.
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

} // namespace

std::optional<quint64> volume(const QString &path)
{
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return quint64(st.st_dev);
}

Result<void> move(const QString &from, const QString &to)
{
    const QByteArray f = native(from), t = native(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return {};
    // These codes can mean that the flag is not supported here. link() also refuses an existing
    // target in one step, so the fallback keeps the promise not to replace anything.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return linkMove(from, to);
    return error(errno);
}

Result<void> linkMove(const QString &from, const QString &to)
{
    const QByteArray f = native(from), t = native(to);
    if (::link(f.constData(), t.constData()) != 0)
        return error(errno);
    // Linking first means that the file has a name at every moment; between the two calls it has
    // both.
    if (::unlink(f.constData()) != 0) {
        // Saved because the unlink that takes the link back may overwrite errno.
        const int failure = errno;
        ::unlink(t.constData());
        return error(failure);
    }
    return {};
}

Result<void> copyDurably(const QString &from, const QString &to)
{
    Descriptor in(::open(native(from).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return error(errno);
    // Asks the open descriptor, not the path, so that size and type belong to the very file that
    // is read.
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return error(errno);
    // Opening a folder for reading succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode))
        return error(EISDIR);
    // O_EXCL makes creation and the check for an existing entry one step; even a dangling link at
    // `to` gives EEXIST.
    Descriptor out(::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.valid())
        return error(errno);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Copies the size seen by fstat: data appended later is left out, and a file that shrinks
    // meanwhile fails with EIO.
    if (const auto copied = copyRange(in.get(), 0, qint64(st.st_size), out.get()); !copied)
        return copied;
    if (::fsync(out.get()) != 0)
        return error(errno);
    if (const int failure = out.close())
        return error(failure);
    return {};
}

namespace {

Result<void> sync(const QString &path, int flags)
{
    // Reading rights are enough for fsync. With O_DIRECTORY as the flag, opening fails with
    // ENOTDIR on anything but a folder.
    Descriptor file(::open(native(path).constData(), O_RDONLY | O_CLOEXEC | flags));
    if (!file.valid())
        return error(errno);
    if (::fsync(file.get()) != 0)
        return error(errno);
    return {};
}

} // namespace

Result<void> syncFile(const QString &path)
{
    return sync(path, 0);
}

Result<void> syncFolder(const QString &path)
{
    return sync(path, O_DIRECTORY);
}

Result<void> remove(const QString &path)
{
    if (::unlink(native(path).constData()) != 0)
        return error(errno);
    return {};
}

Result<void> writeDurably(const QString &path, const QByteArray &bytes, const QString &work)
{
    const QByteArray w = native(work);
    if (::unlink(w.constData()) != 0 && errno != ENOENT && errno != EISDIR)
        return error(errno);
    struct stat before {};
    const bool existed = ::stat(native(path).constData(), &before) == 0 && S_ISREG(before.st_mode);
    Descriptor out(::open(w.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, existed ? 0600 : 0666));
    if (!out.valid())
        return error(errno);
    const auto fail = [&](int failure) {
        ::unlink(w.constData());
        return error(failure);
    };
    if (const int failure = writeAll(out.get(), bytes.constData(), std::size_t(bytes.size())))
        return fail(failure);
    // A new file takes the umask's mode, a replaced one keeps its own.
    if (existed && ::fchmod(out.get(), before.st_mode & 07777) != 0)
        return fail(errno);
    if (::fsync(out.get()) != 0)
        return fail(errno);
    if (const int failure = out.close())
        return fail(failure);
    if (const auto replaced = replace(work, path); !replaced) {
        ::unlink(w.constData());
        return replaced;
    }
    if (const auto synced = syncFolder(QFileInfo(path).path()); !synced && synced.error().code != EINVAL)
        return synced;
    return {};
}

} // namespace pelvanor::Files
