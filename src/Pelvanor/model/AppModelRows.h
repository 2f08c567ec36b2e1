#pragma once

#include "Pelvanor/model/AppModel.h"

#include <array>

#include <QFileSystemWatcher>

namespace pelvanor {

// The download-list rows, kept until something they are made of changes: a record's value (its own
// change signal, at once), the records of the store (compared at every read), the engine's filing
// set, or the folders holding the files (watched, since a file can go without the store knowing).
struct AppModel::RowCache {
    bool valid = false;
    QList<DownloadRecord *> records;         // what the rows were made of
    QHash<QUuid, DownloadRecord *> byUuid;   // the first record of each uuid
    std::array<std::optional<QList<Stock::Entry>>, 2> rows; // download list, library page
    QHash<QString, bool> exists;             // the files' existence by path
    QFileSystemWatcher folders;
    QSet<QString> watched;
    QSet<QUuid> filing;                      // the engine's filing set as last seen

    void watch(AppModel *model);
    void drop()
    {
        valid = false;
        rows = {};
    }
};

} // namespace pelvanor
