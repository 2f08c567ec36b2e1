#pragma once

#include "Pelvanor/UI/CoverCache.h"

#include <functional>

#include <QCoro/QCoroTask>

#include <QList>
#include <QUuid>
#include <QString>
#include <QStringList>

namespace pelvanor {

class AppModel;
class DownloadRecord;

// What the downloads screen asks of the work that follows a download (tags, poster, re-encoding,
// filing) and of the questions the model raises before such work. The views call only these, so a
// test can put recorders in; `of(model)` wires them to the program.
//
// Whatever the functions say, the predicates never allow tagging, re-encoding or filing a record
// whose file another operation is rewriting or moving at the moment (being tagged, being filed, or
// queued for or running through re-encoding): two writers on one file lose one of them.
struct DownloadWork {
    std::function<bool(DownloadRecord *)> canFile;
    std::function<bool(DownloadRecord *)> canShrink;
    std::function<bool(DownloadRecord *)> canAddTags;
    std::function<bool(DownloadRecord *)> canWritePoster;

    // The questions: the filing sheet, the re-encoding alert, the sorting sheet (or, without a films
    // library folder, the question to choose one).
    std::function<void(const QList<DownloadRecord *> &)> offerFiling;
    std::function<void(const QList<DownloadRecord *> &)> offerShrink;
    std::function<void(const QStringList &)> offerSorting;

    // Work started at once; each runs on by itself.
    std::function<void(DownloadRecord *)> addTags;
    std::function<void(DownloadRecord *)> writePoster;
    std::function<void(DownloadRecord *)> cancelShrink;
    // Looks up the films' facts (IMDb number, year, TMDb poster); gives whether a record changed.
    std::function<QCoro::Task<bool>(QList<DownloadRecord *> records, bool needsFile)> lookUp;
    // Reads the cover embedded in a film file; none: Tagger::coverInFile.
    CoverCache::Reader readCover;

    // The program's: the rules over the engine's state, the questions on the model.
    static DownloadWork of(AppModel &model);

    // True while the record's file is being tagged, moved into the library or re-encoded (or waits
    // for re-encoding).
    static bool busy(const AppModel &model, const QUuid &record);
};

} // namespace pelvanor
