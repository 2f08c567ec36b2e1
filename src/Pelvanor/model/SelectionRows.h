#pragma once

#include "Pelvanor/model/Selection.h"

#include <array>

#include <QFileSystemWatcher>

namespace pelvanor {

inline constexpr Stock::Stage libraryStages[] = {Stock::Stage::filed};

// The download-list rows, kept up to date one record at a time. A record is looked at again when
// something its row is made of changes: its values (the store tells of each assignment), its place
// among the store's records (compared at every read), the engine's filing set, or the folder
// holding its file (watched, since a file can go without the store knowing). Only the rows such a
// record leaves and joins are made again.
struct Selection::RowCache {
    // A record as its row last saw it.
    struct Known {
        std::optional<Stock::Item> item;
        qint64 rank = 0;         // its place among the records, oldest first
        QString path;            // of its file, once that was looked at
        QString folder;
        QString name;
        bool present = false;    // whether the file was there then
        std::optional<DownloadState> state; // its state as counted in `states`
    };
    // The names in folders, each listed once while many files are looked at (none: not listable).
    using Listings = QHash<QString, std::optional<QSet<QString>>>;

    Selection *selection = nullptr;
    QList<DownloadRecord *> records;       // as last read, oldest first
    QHash<QUuid, DownloadRecord *> byUuid; // the first record of each uuid
    QHash<DownloadRecord *, Known> known;
    QSet<DownloadRecord *> dirty;          // to look at again at the next read
    // The rows of the download list and of the library page; while two records share a uuid, the
    // rows are made whole instead (`plain`).
    std::array<Stock::Rows, 2> pages{Stock::Rows(Stock::inFolder), Stock::Rows(libraryStages)};
    bool unique = true;
    std::array<std::optional<QList<Stock::Entry>>, 2> plain;
    QFileSystemWatcher folders;
    QSet<QString> watched;
    QSet<QUuid> filing; // the engine's filing set as last seen
    QHash<DownloadState, int> states; // records per state
    quint64 plainMade = 0;      // how often `plain` rows were made

    void watch(Selection *owner);
    // Brings the rows up to date with the store.
    void update();
    // The rows of a page, made when needed.
    const QList<Stock::Entry> &rows(size_t page);

private:
    void reread(const QList<DownloadRecord *> &now);
    void adopt(DownloadRecord *record, qint64 rank);
    QHash<DownloadRecord *, Known>::iterator drop(QHash<DownloadRecord *, Known>::iterator k);
    bool exists(const Known &k, Listings *listings);
    Stock::Item itemOf(DownloadRecord *record, Known &k, Listings *listings);
    void refresh(DownloadRecord *record, Known &k, Listings *listings);
    void count(Known &k, std::optional<DownloadState> state);
    void folderChanged(const QString &folder);
    void assigned(DownloadRecord *record);
    void touched();
};

} // namespace pelvanor
