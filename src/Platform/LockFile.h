#pragma once

#include <chrono>

#include <QString>

namespace pelvanor {

// An exclusive lock (flock) on a file of the user's own, held while the object lives. The kernel
// drops it when the process ends, so a killed holder never blocks the next one. The file holds the
// holder's process id and is removed when the lock is given up.
//
// The file may lie where others can create names (/tmp): it is never followed through a link, and
// one that is not a plain file of the user's, with this one name, is refused and left alone.
class LockFile {
public:
    enum class Outcome {
        taken,
        held,         // another process holds it (holder())
        link,         // a symbolic link lies at the path
        notAFile,     // something other than a plain file lies there
        otherOwner,   // the file belongs to another user
        severalNames, // the file has other names too (hard links)
        failed,       // the system refused (error())
    };

    // Takes the lock on `path` (made for the user alone when missing); while another process holds
    // it, tries again for up to `wait`.
    explicit LockFile(const QString &path, std::chrono::milliseconds wait = {});
    ~LockFile();
    LockFile(LockFile &&other) noexcept;
    LockFile &operator=(LockFile &&other) noexcept;
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    Outcome outcome() const { return m_outcome; }
    bool taken() const { return m_outcome == Outcome::taken; }
    const QString &path() const { return m_path; }
    // Held: the holder's process id as its file says (0 when it has not written it yet).
    qint64 holder() const { return m_holder; }
    // Failed: the system's error number.
    int error() const { return m_error; }
    // Taken or held: the file's identity (device and inode), the same in every process that opens it.
    QString identity() const { return m_identity; }
    // Why the lock was not taken, in English for the terminal: "is in use by process 4711", "is a
    // symbolic link; remove it and start again", …; empty when taken.
    QString reason() const;

    // Removes the file and gives the lock up (also done when the object goes).
    void release();

private:
    void take(std::chrono::milliseconds wait);
    // One try: the outcome, with the open descriptor in m_fd when taken or held.
    Outcome tryOnce();

    QString m_path;
    Outcome m_outcome = Outcome::failed;
    int m_fd = -1;
    qint64 m_holder = 0;
    int m_error = 0;
    QString m_identity;
};

} // namespace pelvanor
