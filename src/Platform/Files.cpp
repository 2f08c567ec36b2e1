#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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
            if (::mkdir(partial.constData(), 0777) != 0 && errno != EEXIST)
                return error(errno);
            struct stat st {};
            if (::stat(partial.constData(), &st) != 0)
                return error(errno);
            if (!S_ISDIR(st.st_mode))
                return error(ENOTDIR);
        }
        if (i < native.size())
            partial.append('/');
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

Result<void> copyThroughBuffer(int from, qint64 offset, qint64 length, int to)
{
    std::vector<char> buffer(std::size_t(1) << 20);
    while (length > 0) {
        const ssize_t got = ::pread(from, buffer.data(), std::size_t(std::min<qint64>(length, qint64(buffer.size()))), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return error(errno);
        if (got == 0)
            return error(EIO);
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer.data() + written, std::size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return error(errno);
            written += put;
        }
        offset += got;
        length -= got;
    }
    return {};
}

} // namespace

Result<void> copyRange(int from, qint64 offset, qint64 length, int to)
{
    // Pieces of at most 64 MiB, so that a large copy is no single uninterruptible call.
    constexpr qint64 piece = qint64(64) << 20;
    while (length > 0) {
        loff_t at = offset;
        const ssize_t copied = ::copy_file_range(from, &at, to, nullptr, std::size_t(std::min(length, piece)), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0) {
            // Kernels and file systems that cannot copy between these two files.
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF)
                return copyThroughBuffer(from, offset, length, to);
            return error(errno);
        }
        if (copied == 0)
            return error(EIO);
        offset += copied;
        length -= copied;
    }
    return {};
}

} // namespace pelvanor::Files
