#include "Pelvanor/UI/DownloadWork.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"

#include <QPointer>

namespace pelvanor {

bool DownloadWork::busy(const AppModel &model, const DownloadRecord *record)
{
    const DownloadManager::RecordState &s = model.downloads()->state(record->uuid());
    return s.tagging || s.filing || s.inShrinkQueue || s.shrinking.has_value();
}

DownloadWork DownloadWork::of(AppModel &model)
{
    const QPointer<AppModel> m(&model);
    // The engine's rules, and never a second writer on a file that is being rewritten or moved.
    const auto rule = [m](bool (DownloadManager::*test)(const DownloadRecord *) const) {
        return [m, test](DownloadRecord *r) { return m && (m->downloads()->*test)(r) && !busy(*m, r); };
    };
    DownloadWork work;
    work.canFile = rule(&DownloadManager::canFile);
    work.canShrink = rule(&DownloadManager::canShrink);
    work.canAddTags = rule(&DownloadManager::canAddTags);
    work.canWritePoster = rule(&DownloadManager::canWritePoster);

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
            m->downloads()->addTags(r);
    };
    work.writePoster = [m](DownloadRecord *r) {
        if (m)
            m->downloads()->writePoster(r);
    };
    work.cancelShrink = [m](DownloadRecord *r) {
        if (m)
            m->downloads()->cancelShrink(r);
    };
    work.lookUp = [m](QList<DownloadRecord *> records, bool needsFile) -> QCoro::Task<bool> {
        if (!m)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return m->downloads()->lookUp(std::move(records), needsFile);
    };
    return work;
}

} // namespace pelvanor
