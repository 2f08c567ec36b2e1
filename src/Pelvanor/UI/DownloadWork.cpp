/*
 * Connects the downloads screen's functions to a running AppModel. The closures built here hold
 * the model through a QPointer, so they may outlive it: without a model the predicates and lookUp
 * answer false and the actions do nothing. The four predicates share one wrapper, which asks the
 * engine's rule first and busy() second, while the actions go straight to the model or its
 * download manager.
 */
#include "Pelvanor/UI/DownloadWork.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"

#include <QPointer>

namespace pelvanor {

bool DownloadWork::busy(const AppModel &model, const QUuid &uuid)
{
    const DownloadManager *downloads = model.downloads();
    return downloads->job(uuid, Job::Kind::tags).isActive() || downloads->job(uuid, Job::Kind::filing).isActive()
        || downloads->job(uuid, Job::Kind::shrink).isActive();
}

DownloadWork DownloadWork::of(AppModel &model)
{
    const QPointer<AppModel> m(&model);
    // The engine's rules, and never a second writer on a file that is being rewritten or moved.
    const auto rule = [m](auto test) {
        // The order matters: a model that is gone stops the test before it is dereferenced, and
        // r->uuid() is read only after the rule has agreed.
        return [m, test](DownloadRecord *r) { return m && test(*m->downloads(), r) && !busy(*m, r->uuid()); };
    };
    DownloadWork work;
    work.canFile = rule([](const DownloadManager &d, DownloadRecord *r) { return d.filing().canFile(r); });
    work.canShrink = rule([](const DownloadManager &d, DownloadRecord *r) { return d.shrinkQueue().canShrink(r); });
    work.canAddTags = rule([](const DownloadManager &d, DownloadRecord *r) { return d.afterDownload().canAddTags(r); });
    work.canWritePoster =
        rule([](const DownloadManager &d, DownloadRecord *r) { return d.afterDownload().canWritePoster(r); });

    work.offerFiling = [m](const QList<DownloadRecord *> &records) {
        if (m)
            m->offerFiling(records);
    };
    work.offerShrink = [m](const QList<DownloadRecord *> &records) {
        if (m)
            m->offers().setShrinkOffer(ShrinkOffer::of(records));
    };
    work.offerSorting = [m](const QStringList &paths) {
        if (m)
            m->offerSorting(paths);
    };

    // The tasks run on by themselves once started.
    work.addTags = [m](DownloadRecord *r) {
        if (m)
            m->downloads()->afterDownload().addTags(r);
    };
    work.writePoster = [m](DownloadRecord *r) {
        if (m)
            m->downloads()->afterDownload().writePoster(r);
    };
    // Has no busy() test, since a queued or running shrink is itself what makes a record busy.
    work.cancelShrink = [m](DownloadRecord *r) {
        if (m)
            m->downloads()->shrinkQueue().cancelShrink(r);
    };
    work.lookUp = [m](QList<DownloadRecord *> records, bool needsFile) -> QCoro::Task<bool> {
        // The inner coroutine captures nothing, so its frame does not depend on the temporary
        // closure that ends with this statement.
        if (!m)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return m->downloads()->afterDownload().lookUp(std::move(records), needsFile);
    };
    return work;
}

} // namespace pelvanor
