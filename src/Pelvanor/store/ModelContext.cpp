/*
 * Keeps the stored records in memory and writes their changes to the database in one transaction.
 * Rows read by load() and records given to insert() both enter through adopt(), which makes their
 * slot in m_slots. Later edits, inserts and removals only queue the record in m_changed,
 * m_inserted or m_removed; save() works through these lists and clears them after the commit, so a
 * failed attempt can be repeated. m_records may be out of order or still hold removed records
 * until fetch() tidies it.
 */
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Logging.h"
#include "Pelvanor/store/RecordTable.h"

#include <algorithm>

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace pelvanor {

ModelContext::ModelContext(QString connection, QObject *parent) : QObject(parent), m_connection(std::move(connection)) {}

ModelContext::~ModelContext()
{
    // The records die with the context as its children, after the context itself is gone.
    for (auto slot = m_slots.cbegin(); slot != m_slots.cend(); ++slot)
        static_cast<DownloadRecord *>(const_cast<QObject *>(slot.key()))->m_holder = nullptr;
    m_slots.clear();
}

Result<void> ModelContext::load()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(RecordTable::selectStatement(db)))
        return RecordTable::error(query.lastError());
    // Needed only while loading: the records' strings share its data and keep it alive after the
    // set is gone.
    QSet<QString> shared;
    while (query.next())
        adopt(new DownloadRecord(RecordTable::read(query, 1, &shared)), query.value(0).toLongLong());
    // next() also returns false when reading breaks off, so only the error tells that from the
    // last row.
    if (query.lastError().isValid())
        return RecordTable::error(query.lastError());
    // Rows come by key, which need not be the order of `createdAt`; the first fetch() checks it.
    m_sorted = false;
    return {};
}

void ModelContext::adopt(DownloadRecord *record, qint64 persistentId)
{
    record->setParent(this);
    m_slots.insert(record, Slot{persistentId, m_nextSequence++, false, false});
    // Comparing with the last record is enough: while m_sorted holds, it has the latest date, and
    // for an equal date the new record's higher sequence already puts it behind.
    if (!m_records.isEmpty() && m_records.last()->createdAt() > record->createdAt())
        m_sorted = false;
    m_records.append(record);
    // Told before the record's own signals: whoever saves on those saves this change.
    record->m_holder = this;
}

void ModelContext::compact()
{
    if (!m_compact) {
        m_records.removeIf([this](const DownloadRecord *r) { return m_slots.value(r).removed; });
        m_compact = true;
    }
}

QList<DownloadRecord *> ModelContext::fetch()
{
    compact();
    if (!m_sorted) {
        // Dates compare by millisecond, then by arrival: of two records with the same date and
        // sequences 4 and 7, 4 comes first.
        const auto before = [this](const DownloadRecord *a, const DownloadRecord *b) {
            const qint64 ta = a->createdAt().toMSecsSinceEpoch();
            const qint64 tb = b->createdAt().toMSecsSinceEpoch();
            return ta != tb ? ta < tb : m_slots.value(a).sequence < m_slots.value(b).sequence;
        };
        // A store read back lies in order mostly: checking that is cheaper than sorting.
        if (!std::is_sorted(m_records.begin(), m_records.end(), before))
            std::stable_sort(m_records.begin(), m_records.end(), before);
        m_sorted = true;
    }
    return m_records;
}

qint64 ModelContext::fetchCount()
{
    compact();
    return m_records.size();
}

DownloadRecord *ModelContext::insert(std::unique_ptr<DownloadRecord> record)
{
    Q_ASSERT(record && !qobject_cast<ModelContext *>(record->parent()));
    DownloadRecord *r = record.release();
    // Key 0 means no row yet; save() puts in the real key.
    adopt(r, 0);
    m_inserted.append(r);
    scheduleChanged();
    return r;
}

void ModelContext::remove(DownloadRecord *record)
{
    const auto slot = m_slots.find(record);
    if (slot == m_slots.end() || slot->removed)
        return;
    slot->removed = true;
    m_compact = false;
    // An insert not yet saved is simply dropped. A record in m_changed may stay there: save()
    // deletes its row first, and the UPDATE then matches none.
    m_inserted.removeOne(record);
    m_removed.append(record);
    scheduleChanged();
}

bool ModelContext::holds(const DownloadRecord *record) const
{
    const auto slot = m_slots.constFind(record);
    return slot != m_slots.cend() && !slot->removed;
}

qint64 ModelContext::persistentId(const DownloadRecord *record) const
{
    return m_slots.value(record).persistentId;
}

void ModelContext::recordChanged(DownloadRecord *record, bool createdAt)
{
    // Comes before the slot check because a removed record lies in m_records until compact(), and
    // adopt() compares with the last one. With dates 10 and 20, the second removed and set to 5,
    // an appended 7 would otherwise pass as sorted and leave 10, 7.
    if (createdAt)
        m_sorted = false;
    const auto slot = m_slots.find(record);
    if (slot == m_slots.end() || slot->removed)
        return;
    // A record without a key is in m_inserted already, and save() reads its values only then;
    // `dirty` keeps the others from being queued twice.
    if (!slot->dirty && slot->persistentId != 0) {
        slot->dirty = true;
        m_changed.append(record);
    }
    scheduleChanged();
    Q_EMIT assigned(record);
}

void ModelContext::forget(DownloadRecord *record)
{
    // The slot goes first, so holds() already answers false to whoever handles released().
    m_slots.remove(record);
    Q_EMIT released(record);
    const auto same = [record](const DownloadRecord *r) { return r == record; };
    m_records.removeIf(same);
    m_inserted.removeIf(same);
    m_changed.removeIf(same);
    m_removed.removeIf(same);
}

void ModelContext::scheduleChanged()
{
    if (m_changePending)
        return;
    m_changePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the signal, so that a change made by a receiver schedules another one.
            m_changePending = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

bool ModelContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_changed.isEmpty() || !m_removed.isEmpty();
}

Result<void> ModelContext::save()
{
    if (!hasChanges())
        return {};
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return RecordTable::error(db.lastError());

    QList<DownloadRecord *> keyed; // inserted in this attempt, to undo their keys on failure
    auto fail = [&](const QSqlError &error) -> Result<void> {
        db.rollback();
        // The rollback took these rows away. With their keys left in place, recordChanged() would
        // queue updates for rows that do not exist.
        for (DownloadRecord *r : std::as_const(keyed))
            m_slots[r].persistentId = 0;
        return RecordTable::error(error);
    };

    QSqlQuery remove(db);
    remove.prepare(RecordTable::deleteStatement());
    for (DownloadRecord *r : std::as_const(m_removed)) {
        const qint64 key = m_slots.value(r).persistentId;
        // Inserted and removed between two saves: there is no row to delete.
        if (key == 0)
            continue;
        remove.bindValue(0, key);
        if (!remove.exec())
            return fail(remove.lastError());
    }
    QSqlQuery update(db);
    update.prepare(RecordTable::updateStatement());
    for (DownloadRecord *r : std::as_const(m_changed)) {
        RecordTable::bind(update, r->values());
        // The columns take the positions from 0 to columnCount() - 1, so the key's placeholder is
        // at columnCount().
        update.bindValue(RecordTable::columnCount(), m_slots.value(r).persistentId);
        if (!update.exec())
            return fail(update.lastError());
    }
    QSqlQuery insert(db);
    insert.prepare(RecordTable::insertStatement());
    for (DownloadRecord *r : std::as_const(m_inserted)) {
        RecordTable::bind(insert, r->values());
        if (!insert.exec())
            return fail(insert.lastError());
        m_slots[r].persistentId = insert.lastInsertId().toLongLong();
        keyed.append(r);
    }
    if (!db.commit())
        return fail(db.lastError());

    // Compact before the removed objects go, so no dangling pointer stays behind.
    compact();

    // Must run before the loop below drops slots: for a record both changed and removed,
    // m_slots[r] would otherwise create a new, empty slot.
    for (DownloadRecord *r : std::as_const(m_changed))
        m_slots[r].dirty = false;
    for (DownloadRecord *r : std::as_const(m_removed)) {
        m_slots.remove(r);
        r->m_holder = nullptr;
        Q_EMIT released(r);
        r->setParent(nullptr);
        // Deleted from the event loop, so the object outlives the handlers of released() and the
        // caller of save().
        r->deleteLater();
    }
    m_inserted.clear();
    m_changed.clear();
    m_removed.clear();
    return {};
}

void ModelContext::saveOrLog(const char *when)
{
    if (const auto saved = save(); !saved)
        qCWarning(lcStore, "save %s failed, the changes stay for the next one: %s", when,
                  qUtf8Printable(saved.error().message));
}

} // namespace pelvanor
