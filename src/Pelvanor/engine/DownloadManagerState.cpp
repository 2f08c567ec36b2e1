// The engine's table of per-record state and how its changes are told.
#include "Pelvanor/engine/DownloadManager.h"

namespace pelvanor {

const DownloadManager::RecordState &DownloadManager::state(const QUuid &uuid) const
{
    // Stands in for a record without an entry, so callers need no null check. A reference to a
    // real entry ends when that entry is erased.
    static const RecordState none;
    const auto it = m_entries.constFind(uuid);
    return it == m_entries.cend() ? none : it->state;
}

// Changes to an entry go through here to keep m_busy right: a record that starts transferring adds
// 1 - 0, one that stops adds 0 - 1.
void DownloadManager::update(const QUuid &uuid, const std::function<void(Entry &)> &change)
{
    auto it = m_entries.find(uuid);
    const bool existed = it != m_entries.end();
    if (!existed)
        it = m_entries.insert(uuid, Entry{});
    const RecordState before = it->state;
    change(*it);
    const RecordState &after = it->state;
    m_busy += int(after.isTransferring()) - int(before.isTransferring());
    // Compared before the erase, since after refers into the entry. Entries that became empty are
    // dropped.
    const bool changed = after != before;
    if (it->isEmpty())
        m_entries.erase(it);
    if (changed)
        tell(uuid);
}

void DownloadManager::forget(const QUuid &uuid)
{
    const auto it = m_entries.constFind(uuid);
    if (it == m_entries.cend())
        return;
    const bool changed = it->state != RecordState{};
    m_busy -= int(it->state.isTransferring());
    m_entries.erase(it);
    m_shrinkQueue.removeAll(uuid);
    if (changed)
        tell(uuid);
}

// Changes made before the event loop runs again go out as one signal, with each uuid once. The set
// is emptied before slots run, so their own changes start a new round.
void DownloadManager::tell(const QUuid &uuid)
{
    m_told.insert(uuid);
    if (m_tellPending)
        return;
    m_tellPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_tellPending = false;
            Q_EMIT recordsChanged(std::exchange(m_told, {}));
        },
        Qt::QueuedConnection);
}

void DownloadManager::queueShrink(const QUuid &uuid)
{
    if (m_shrinkQueue.contains(uuid))
        return;
    m_shrinkQueue.append(uuid);
    update(uuid, [](Entry &e) { e.state.inShrinkQueue = true; });
}

void DownloadManager::unqueueShrink(const QUuid &uuid)
{
    if (!m_shrinkQueue.removeAll(uuid))
        return;
    // The flag mirrors membership of m_shrinkQueue; both change together.
    update(uuid, [](Entry &e) { e.state.inShrinkQueue = false; });
}

double DownloadManager::totalSpeed() const
{
    double sum = 0;
    for (const Entry &entry : m_entries) {
        if (entry.state.progress)
            sum += entry.state.progress->speed;
    }
    return sum;
}

} // namespace pelvanor
