#pragma once

#include "PelvanorKit/Result.h"

#include <mutex>

#include <QList>
#include <QString>
#include <QUuid>

namespace pelvanor {

// The moves into the library that have begun but whose outcome is not in the store yet, kept in a
// small file beside the store. A program killed between moving a film and saving its record leaves
// its entry behind, and the next start finds from it where the film went. Every call may come from
// any thread.
class FilingJournal {
public:
    struct Entry {
        QUuid record;
        QString source;
        QString target;

        bool operator==(const Entry &) const = default;
    };

    // The journal in the file `path`, with the entries a previous run left in it.
    explicit FilingJournal(QString path);

    // Notes a move about to begin and flushes the note to the disk. When it could not be written the
    // move must not go: a crash during it would leave the film and its record apart for good.
    Result<void> begin(const Entry &entry);
    // The move of the record is over and its outcome saved.
    void end(const QUuid &record);

    QList<Entry> entries() const;

private:
    Result<void> write();

    const QString m_path;
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
};

} // namespace pelvanor
