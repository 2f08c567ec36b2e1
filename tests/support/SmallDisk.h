#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace pelvanor::test {

// A small disk of its own for the test: a size-limited tmpfs mounted at a fresh folder, to fill up
// or to make read-only. A test program that uses it runs, as root, in a mount namespace of its own,
// entered before main() while the program has one thread (and inherited by its children), so that
// its mounts are seen by nothing else and go with it. Without root `mounted()` is false and `why()`
// says why, for the test to skip with.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes = 256 * 1024)
    {
        if (!ownMountNamespace()) {
            m_why = ::geteuid() != 0 ? QStringLiteral("needs root to mount a small tmpfs")
                                     : QStringLiteral("no mount namespace of its own");
            return;
        }
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
            != 0) {
            m_why = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    const QString &why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Takes every free byte with one hidden file; false when the disk did not fill.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(64 * 1024, 'x');
        int failure = 0;
        for (;;) {
            const ssize_t put = ::write(fd, block.constData(), std::size_t(block.size()));
            if (put > 0)
                continue;
            failure = put < 0 ? errno : 0;
            if (failure != EINTR)
                break;
        }
        // The last partial block goes in smaller pieces, until not one byte fits.
        while (::write(fd, "x", 1) == 1) {
        }
        ::close(fd);
        return failure == ENOSPC;
    }
    // Gives the bytes back that fill() took.
    void makeRoom() { QFile::remove(filler()); }
    // Mounts it again read-only (or writable again).
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return m_mounted && ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", flags, nullptr) == 0;
    }

private:
    // Whether the program entered its own mount namespace at its start.
    static bool ownMountNamespace();
    QString filler() const { return m_dir.filePath(QStringLiteral(".voll")); }

    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

} // namespace pelvanor::test
