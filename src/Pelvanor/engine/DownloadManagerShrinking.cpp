// The re-encoding queue: one film at a time, filed afterwards when that was asked for.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/media/Tagger.h"

#include <chrono>

#include <QCoreApplication>

#include <QCoro/QCoroTimer>

namespace pelvanor {

bool DownloadManager::canShrink(const DownloadRecord *record) const
{
    return record->state() == DownloadState::done && !record->shrunk() && !state(record->uuid()).inShrinkQueue
        && Tagger::taggable(record->filePath());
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
    // One loop at a time; a test store re-encodes nothing, unless the live self-test runs: the
    // records stay queued.
    if (m_shrinkLoopRuns || !m_app.runsWork())
        return;
    m_shrinkLoopRuns = true;
    runShrinkQueue();
}

bool DownloadManager::isShrinking(const DownloadRecord *record) const
{
    return state(record->uuid()).inShrinkQueue;
}

void DownloadManager::cancelShrink(const DownloadRecord *record)
{
    const QUuid uuid = record->uuid();
    // The running one ends with the re-encoder's outcome for a cancel; the loop then takes it out.
    if (state(uuid).shrinking && m_shrinkRun) {
        m_shrinkRun->cancel();
        return;
    }
    unqueueShrink(uuid);
}

void DownloadManager::setShrinkWork(ShrinkWork work)
{
    m_shrinkWork = std::move(work);
}

QCoro::Task<void> DownloadManager::runShrinkQueue()
{
    const QPointer<DownloadManager> self(this);
    while (!m_shrinkQueue.isEmpty()) {
        const QUuid uuid = m_shrinkQueue.first();
        co_await shrinkOne(uuid);
        if (!self)
            co_return;
        unqueueShrink(uuid);
        const bool fileAfter = state(uuid).fileAfterShrink;
        update(uuid, [](Entry &e) { e.state.fileAfterShrink = false; });
        if (DownloadRecord *r = fileAfter ? record(uuid) : nullptr)
            fileIfWanted(r, m_app.settings().boolean(QStringLiteral("library.auto")).value_or(false));
    }
    m_shrinkLoopRuns = false;
}

QCoro::Task<void> DownloadManager::shrinkOne(QUuid uuid)
{
    using namespace std::chrono_literals;
    const QPointer<DownloadManager> self(this);
    // Tags being written into the file (on demand or by the after-download chain) come first.
    while (state(uuid).tagging) {
        co_await QCoro::sleepFor(300ms);
        if (!self)
            co_return;
    }
    // Taken out of the queue while it waited for the tags: the user no longer wants it.
    const DownloadRecord *r = record(uuid);
    if (!r || !state(uuid).inShrinkQueue)
        co_return;
    const QString path = r->filePath();
    update(uuid, [](Entry &e) { e.state.shrinking = 0.0; });

    // Reports come from the re-encoder's thread; each is applied on the GUI thread while the run lasts.
    // The engine may be going away meanwhile, so the pointer is only looked at on the GUI thread.
    const Shrinker::Progress progress = [self, uuid](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, uuid, fraction] {
                if (self && self->state(uuid).shrinking)
                    self->update(uuid, [fraction](Entry &e) { e.state.shrinking = fraction; });
            },
            Qt::QueuedConnection);
    };
    const CancelToken cancel;
    m_shrinkRun = cancel;
    const ShrinkWork work = m_shrinkWork ? m_shrinkWork : ShrinkWork([](QString film, Shrinker::Progress p, CancelToken c) {
        return Shrinker::shrink(std::move(film), std::move(p), std::move(c));
    });
    const Shrinker::Outcome outcome = co_await work(path, progress, cancel);
    if (!self)
        co_return;
    m_shrinkRun.reset();
    update(uuid, [](Entry &e) { e.state.shrinking.reset(); });

    DownloadRecord *found = record(uuid);
    if (!found)
        co_return;
    switch (outcome.kind) {
    case Shrinker::Outcome::Kind::Shrunk:
        found->setShrunk(true);
        found->setBytesBefore(outcome.from);
        found->setBytes(outcome.to);
        break;
    case Shrinker::Outcome::Kind::Kept:
        setNote(uuid, &RecordState::shrinkNote, outcome.text);
        // A film in HEVC already needs nothing: it is not offered again.
        if (outcome.text == Shrinker::alreadyHevc)
            found->setShrunk(true);
        break;
    case Shrinker::Outcome::Kind::Failed:
        setNote(uuid, &RecordState::shrinkNote, outcome.text);
        break;
    }
    m_context->saveOrLog("after re-encoding");
}

} // namespace pelvanor
