#include "Pelvanor/UI/DownloadWork.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/model/AppModel.h"

#include "Platform/Files.h"

#include <QFileInfo>

namespace pelvanor {

bool DownloadWork::busy(const AppModel &model, const DownloadRecord *record)
{
    const DownloadManager::RecordState &s = model.downloads()->state(record->uuid());
    return s.tagging || s.filing || s.inShrinkQueue || s.shrinking.has_value();
}

bool DownloadWork::taggable(const DownloadRecord *record)
{
    return Tagger::extensions().contains(QFileInfo(record->filePath()).suffix().toLower());
}

DownloadWork DownloadWork::of(AppModel &model)
{
    AppModel *m = &model;
    const auto done = [](const DownloadRecord *r) { return r->state() == DownloadState::done; };
    DownloadWork work;
    work.canFile = [m, done](DownloadRecord *r) {
        return done(r) && !r->filed() && !busy(*m, r) && Files::exists(r->filePath());
    };
    work.canShrink = [m, done](DownloadRecord *r) { return done(r) && !r->shrunk() && !busy(*m, r) && taggable(r); };
    work.canAddTags = [m, done](DownloadRecord *r) { return done(r) && !r->tagged() && !busy(*m, r) && taggable(r); };
    work.canWritePoster = [m, done](DownloadRecord *r) {
        return done(r) && !r->poster().isEmpty() && !r->posterInFile() && !r->filed() && !busy(*m, r) && taggable(r)
            && Files::exists(r->filePath());
    };
    // The questions and the work on demand come with the engine's after-download operations and
    // the model's offers; until then these stay empty and the commands do nothing.
    return work;
}

} // namespace pelvanor
