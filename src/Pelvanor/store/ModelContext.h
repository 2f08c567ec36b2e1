#pragma once

#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Result.h"

#include <memory>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace pelvanor {

// The store's working set on the GUI thread: one object per stored record, owned by the context
// (its QObject children). Changes stay in memory until `save()` writes all of them in one
// transaction; a failed save keeps them pending for the next one. A record tells the context that
// holds it of every assignment and of its end, without a connection per record (a store holds
// 100,000 of them); whoever follows every record's changes connects once, to `assigned`.
class ModelContext : public QObject {
    Q_OBJECT

public:
    ~ModelContext() override;

    // Every record, oldest first: ascending `createdAt`, records of the same moment in the order they
    // came into the store. Unsaved inserts are included, removed records are not. The records are
    // read when the store opens, so fetching cannot fail.
    QList<DownloadRecord *> fetch();
    qint64 fetchCount();

    // Takes the record into the context; it is written at the next save.
    DownloadRecord *insert(std::unique_ptr<DownloadRecord> record);
    // Takes the record out of the fetch results at once; the row goes at the next save, the object
    // soon after it. The record's file is never touched.
    void remove(DownloadRecord *record);

    // Whether the record belongs to this context and was not removed.
    bool holds(const DownloadRecord *record) const;
    // The store's key of the record: 0 until it was first saved, and for a record not held here.
    qint64 persistentId(const DownloadRecord *record) const;

    bool hasChanges() const;
    Result<void> save();
    // Saves where a failure is left for the next save (after an event, at quit): a failure is only
    // logged (category pelvanor.store), `when` saying which save it was.
    void saveOrLog(const char *when);

Q_SIGNALS:
    // Records were inserted, removed or assigned: coalesced to one signal per event-loop turn, so
    // list models refresh once after a burst of changes.
    void changed();
    // A record held here was assigned: at once, before the record's own signals.
    void assigned(DownloadRecord *record);
    // A record left the context: its removal was saved, or it is being destroyed. Only its address
    // may be used.
    void released(const DownloadRecord *record);

private:
    friend class StoreContainer; // makes the context and loads it
    friend class DownloadRecord; // tells of its assignments and its end

    // What the context keeps of each record it holds.
    struct Slot {
        qint64 persistentId = 0;
        quint64 sequence = 0; // arrival order, for records of the same moment
        bool dirty = false;   // assigned since the last save
        bool removed = false; // removed, not yet saved
    };

    ModelContext(QString connection, QObject *parent);

    Result<void> load();
    void adopt(DownloadRecord *record, qint64 persistentId);
    void recordChanged(DownloadRecord *record, bool createdAt);
    // Only the address is used: the record is in its destructor.
    void forget(DownloadRecord *record);
    void compact();
    void scheduleChanged();

    QString m_connection;
    bool m_sorted = true;
    bool m_compact = true;
    bool m_changePending = false;
    quint64 m_nextSequence = 1;
    QHash<const QObject *, Slot> m_slots;
    QList<DownloadRecord *> m_records; // live and, until the next fetch compacts it, removed ones
    QList<DownloadRecord *> m_inserted;
    QList<DownloadRecord *> m_changed;
    QList<DownloadRecord *> m_removed;
};

} // namespace pelvanor
