// Sorting films from elsewhere into the films folder.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/engine/FilingJournal.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Executor.h"

namespace pelvanor {

// Records films from elsewhere as downloads and moves them to their places in the films folder,
// one after another. sort() makes and saves all records first, marked as being filed, then hands
// the jobs to the coroutine placeInTurn(). Jobs carry uuids, not record pointers, since a record
// may be removed while a move runs.
void DownloadManager::sort(const QList<SortItem *> &items)
{
    const std::optional<QString> movies =
        Prefs::movies(m_app);
    if (!movies)
        return;
    // Targets are worked out for the whole list at once and matched to the items by index.
    const QStringList targets = Sorting::targets(*movies, items);
    QList<Job> jobs;
    for (qsizetype i = 0; i < items.size(); ++i) {
        std::unique_ptr<DownloadRecord> made = Sorting::record(*items.at(i));
        made->setCreatedAt(m_app.clock.now());
        const DownloadRecord *r = m_context->insert(std::move(made));
        setFiling(r->uuid(), true);
        jobs.append(Sorting::job(*items.at(i), r->uuid(), targets.at(i)));
    }
    m_context->saveOrLog("after recording sorted films");
    // A test store rewrites nothing, unless the live self-test runs.
    const QString ffmpeg = m_app.runsWork() ? m_app.ffmpeg.value_or(QString()) : QString();
    if (!jobs.isEmpty())
        placeInTurn(jobs, ffmpeg);
}

// The jobs come by value because the coroutine outlives the call in sort().
QCoro::Task<void> DownloadManager::placeInTurn(QList<Job> jobs, QString ffmpeg)
{
    const QPointer<DownloadManager> self(this);
    const std::shared_ptr<FilingJournal> journal = m_journal;
    for (const Job &job : std::as_const(jobs)) {
        auto begin = [journal, job] { journal->begin({job.id, job.source, job.target}); };
        co_await Executor::files(std::move(begin));
        const Sorter::Placed placed =
            co_await Sorter::place(job.source, job.target, job.title, job.year, job.english, ffmpeg);
        // If the engine went away during the move, the journal entry begun above stays open.
        if (!self)
            co_return;
        setFiling(job.id, false);
        if (DownloadRecord *r = record(job.id)) {
            setNote(job.id, &RecordState::filingNote, Sorting::apply(*r, placed, job.target));
            m_context->saveOrLog("after sorting a film in");
        }
        // The entry is closed only after the outcome was put into the record and saved.
        auto settled = [journal, id = job.id] { journal->end(id); };
        co_await Executor::files(std::move(settled));
        if (!self)
            co_return;
    }
}

} // namespace pelvanor
