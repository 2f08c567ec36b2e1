#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvanor::test {

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the bytes, making the folders on the way; false when that fails.
inline bool writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Two temporary folders, the second on tmpfs (/dev/shm): on most machines two file systems, so that
// moves between them have to copy. `apart()` says whether they really differ here.
struct TwoVolumes {
    QTemporaryDir here;
    QTemporaryDir there{QStringLiteral("/dev/shm/pelvanor-test-XXXXXX")};

    bool apart() const
    {
        struct stat a {}, b {};
        return here.isValid() && there.isValid() && ::stat(QFile::encodeName(here.path()).constData(), &a) == 0
            && ::stat(QFile::encodeName(there.path()).constData(), &b) == 0 && a.st_dev != b.st_dev;
    }
};

// Keeps the names in a folder from being removed or renamed away while it lives (new names may still
// be added): the append-only flag, which binds root too, else a folder without write permission.
// `works()` is false where neither can be set.
class Undeletable {
public:
    explicit Undeletable(const QString &folder) : m_folder(folder)
    {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_APPEND_FL;
            m_appendOnly = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!m_appendOnly && ::geteuid() != 0)
            m_readOnly = QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~Undeletable()
    {
        int flags = 0;
        if (m_appendOnly && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_APPEND_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_readOnly)
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Undeletable(const Undeletable &) = delete;
    Undeletable &operator=(const Undeletable &) = delete;

    bool works() const { return m_appendOnly || m_readOnly; }

private:
    QString m_folder;
    int m_fd = -1;
    bool m_appendOnly = false;
    bool m_readOnly = false;
};

} // namespace pelvanor::test
