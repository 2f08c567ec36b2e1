// The re-encoding queue: one film at a time, filed afterwards when that was asked for.
#include "Pelvanor/engine/ShrinkQueue.h"

#include "Platform/Files.h"

#include "Pelvanor/engine/AfterDownload.h"
#include "Pelvanor/engine/Filing.h"
#include "Pelvanor/media/Tagger.h"

#include <QCoreApplication>
#include <QPointer>

namespace pelvanor {

ShrinkQueue::Work ShrinkQueue::liveWork()
{
    return [](QString film, Shrinker::Progress progress, CancelToken cancel) {
        return Shrinker::shrink(std::move(film), std::move(progress), std::move(cancel));
    };
}

ShrinkQueue::ShrinkQueue(EngineContext &engine, AfterDownload &tags, Filing &filing, Work work, QObject *parent)
    : JobSource(parent), m_engine(engine), m_tags(tags), m_filing(filing), m_work(work ? std::move(work) : liveWork())
{
}

ShrinkQueue::~ShrinkQueue()
{
    if (m_running)
        m_running->cancel();
}

template <typename Change>
void ShrinkQueue::update(const QUuid &uuid, Change &&change)
{
    if (m_rows.update(uuid, std::forward<Change>(change)))
        Q_EMIT changed(uuid);
}

void ShrinkQueue::forget(const QUuid &uuid)
{
    m_queue.removeAll(uuid);
    if (m_rows.erase(uuid))
        Q_EMIT changed(uuid);
}

Job ShrinkQueue::job(const QUuid &uuid) const
{
    const Row &row = m_rows[uuid];
    Job job(Job::Kind::shrink);
    job.fraction = row.progress;
    job.note = row.note;
    if (row.progress)
        job.phase = Job::Phase::running;
    else if (row.queued)
        job.phase = Job::Phase::waiting;
    return job;
}

void ShrinkQueue::enqueue(const QUuid &uuid)
{
    if (m_queue.contains(uuid))
        return;
    m_queue.append(uuid);
    update(uuid, [](Row &row) { row.queued = true; });
}

void ShrinkQueue::dequeue(const QUuid &uuid)
{
    if (!m_queue.removeAll(uuid))
        return;
    update(uuid, [](Row &row) { row.queued = false; });
}

void ShrinkQueue::setNote(const QUuid &uuid, std::optional<QString> note)
{
    // A removed record's row is gone; a note must not bring it back.
    if (note && !m_engine.record(uuid))
        return;
    update(uuid, [&](Row &row) { row.note = std::move(note); });
}

bool ShrinkQueue::canShrink(const DownloadRecord *record) const
{
    // A file that is gone (a filed film moved away by hand) has nothing to re-encode.
    return record->state() == DownloadState::done && !record->shrunk() && !isShrinking(record->uuid())
        && Tagger::taggable(record->filePath()) && Files::exists(record->filePath());
}

QList<DownloadRecord *> ShrinkQueue::shrinkable() const
{
    return m_engine.recordsWhere([this](const DownloadRecord *r) { return canShrink(r); });
}

void ShrinkQueue::shrink(const QList<DownloadRecord *> &given)
{
    for (const DownloadRecord *r : given) {
        if (r->state() != DownloadState::done || !canShrink(r))
            continue;
        setNote(r->uuid(), std::nullopt);
        enqueue(r->uuid());
    }
    // One loop at a time; a run without work of its own (a test store's) re-encodes nothing: the
    // records stay queued.
    if (m_loopRuns || !m_engine.app.startsWork)
        return;
    m_loopRuns = true;
    run();
}

void ShrinkQueue::shrinkThenFile(DownloadRecord *record)
{
    update(record->uuid(), [](Row &row) { row.fileAfter = true; });
    shrink({record});
}

void ShrinkQueue::cancelShrink(const DownloadRecord *record)
{
    const QUuid uuid = record->uuid();
    // The running one ends with the re-encoder's outcome for a cancel; the loop then takes it out.
    if (m_rows[uuid].progress && m_running) {
        m_running->cancel();
        return;
    }
    dequeue(uuid);
}

QCoro::Task<void> ShrinkQueue::run()
{
    const QPointer<ShrinkQueue> self(this);
    while (!m_queue.isEmpty()) {
        const QUuid uuid = m_queue.first();
        co_await shrinkOne(uuid);
        if (!self)
            co_return;
        dequeue(uuid);
        const bool fileAfter = filesAfterwards(uuid);
        update(uuid, [](Row &row) { row.fileAfter = false; });
        if (DownloadRecord *r = fileAfter ? m_engine.record(uuid) : nullptr)
            m_filing.fileIfWanted(r, m_engine.app.settings().value<Setting::libraryAuto>());
    }
    m_loopRuns = false;
}

QCoro::Task<void> ShrinkQueue::shrinkOne(QUuid uuid)
{
    const QPointer<ShrinkQueue> self(this);
    // Tags being written into the file (on demand or by the after-download chain) come first.
    co_await m_tags.tagsDone(uuid);
    if (!self)
        co_return;
    // Taken out of the queue while it waited for the tags: the user no longer wants it.
    const DownloadRecord *r = m_engine.record(uuid);
    if (!r || !isShrinking(uuid))
        co_return;
    const QString path = r->filePath();
    update(uuid, [](Row &row) { row.progress = 0.0; });

    // Reports come from the re-encoder's thread; each is applied on the GUI thread while the run lasts.
    // The queue may be going away meanwhile, so the pointer is only looked at on the GUI thread.
    const Shrinker::Progress progress = [self, uuid](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, uuid, fraction] {
                if (self && self->m_rows[uuid].progress)
                    self->update(uuid, [fraction](Row &row) { row.progress = fraction; });
            },
            Qt::QueuedConnection);
    };
    const CancelToken cancel;
    m_running = cancel;
    const Work work = m_work;
    const Shrinker::Outcome outcome = co_await work(path, progress, cancel);
    if (!self)
        co_return;
    m_running.reset();
    update(uuid, [](Row &row) { row.progress.reset(); });

    DownloadRecord *found = m_engine.record(uuid);
    if (!found)
        co_return;
    switch (outcome.kind) {
    case Shrinker::Outcome::Kind::Shrunk:
        found->setShrunk(true);
        found->setBytesBefore(outcome.from);
        found->setBytes(outcome.to);
        break;
    case Shrinker::Outcome::Kind::Kept:
        setNote(uuid, outcome.text);
        // A film in HEVC already needs nothing: it is not offered again.
        if (outcome.text == Shrinker::alreadyHevc)
            found->setShrunk(true);
        break;
    case Shrinker::Outcome::Kind::Failed:
        setNote(uuid, outcome.text);
        break;
    }
    m_engine.context->saveOrLog("after re-encoding");
}

} // namespace pelvanor
