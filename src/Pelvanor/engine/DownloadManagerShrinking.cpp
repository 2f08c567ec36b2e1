// The re-encoding queue: one film at a time, filed afterwards when that was asked for.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/media/Tagger.h"

#include <QFileInfo>

namespace pelvanor {

bool DownloadManager::canShrink(const DownloadRecord *record) const
{
    return record->state() == DownloadState::done && !record->shrunk() && !state(record->uuid()).inShrinkQueue
        && Tagger::extensions().contains(QFileInfo(record->filePath()).suffix().toLower());
}

QList<DownloadRecord *> DownloadManager::shrinkable() const
{
    return recordsWhere(&DownloadManager::canShrink);
}

void DownloadManager::shrink(const QList<DownloadRecord *> &given)
{
    for (const DownloadRecord *r : given) {
        if (r->stateRaw() != rawValue(DownloadState::done) || !canShrink(r))
            continue;
        setNote(r->uuid(), &RecordState::shrinkNote, std::nullopt);
        queueShrink(r->uuid());
    }
    // A test store re-encodes nothing, unless the live self-test runs: the records stay queued.
    if (m_app.runsWork())
        startShrinkLoop();
}

bool DownloadManager::isShrinking(const DownloadRecord *record) const
{
    return state(record->uuid()).inShrinkQueue;
}

void DownloadManager::cancelShrink(const DownloadRecord *record)
{
    unqueueShrink(record->uuid());
}

void DownloadManager::startShrinkLoop()
{
    // The re-encoder hooks in here.
}

} // namespace pelvanor
