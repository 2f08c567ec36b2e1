/*
 * Turns the engine's download records into the rows of two pages and caches them until something
 * behind them changes. A read goes from entries() to rowCache(), which checks the record list, and
 * then to items(), which works out each record's stage. Signals from records, engine and folders
 * drop the rows and emit downloadRowsChanged, so the next read builds them again. The selection is
 * kept as row ids and becomes records again through the cache's uuid index.
 */
#include "Pelvanor/model/AppModel.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModelRows.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Store.h"

#include "Platform/Files.h"

#include <QFileInfo>

// The rows of the download list and of the library page, their selection, and the records a
// selection stands for.

namespace pelvanor {

namespace {

// A filed record without a filing date falls back to its finishing date, then to its creation
// date, so every row has a date to show.
QDateTime itemDate(const DownloadRecord &record)
{
    if (!record.filed())
        return record.createdAt();
    return record.filedAt().value_or(record.finishedAt().value_or(record.createdAt()));
}

// The group wins over the show name. Without a group, a record with episode 0 gets an empty show
// even if it has a show name.
QString itemShow(const DownloadRecord &record)
{
    if (!record.group().isEmpty())
        return record.group();
    return record.episode() >= 1 ? record.showName() : QString();
}

} // namespace

// To be called once for a cache: lambda connections cannot be made unique, so a second call would
// double every reaction. The lambdas hold the cache by pointer but end with the model, so the
// cache has to live as long as the model does.
void AppModel::RowCache::watch(AppModel *model)
{
    // Inserted and removed records show at the next read (it compares the records), and every
    // assignment already dropped the rows through the record's own signal.
    QObject::connect(model->m_container->mainContext(), &ModelContext::changed, model,
                     [model] { Q_EMIT model->downloadRowsChanged(); });
    // Progress ticks change records' state many times a second; only a record entering or leaving
    // the filing set changes a row.
    DownloadManager *downloads = model->m_downloads.get();
    QObject::connect(downloads, &DownloadManager::recordsChanged, model, [this, model, downloads](const QSet<QUuid> &uuids) {
        bool moved = false;
        for (const QUuid &uuid : uuids) {
            const bool now = downloads->state(uuid).filing;
            // Compares with the set as last seen: a tick on a record that was not filing and still
            // is not changes nothing, while one that was filing and no longer is leaves the set
            // and drops the rows.
            if (now != filing.contains(uuid)) {
                if (now)
                    filing.insert(uuid);
                else
                    filing.remove(uuid);
                moved = true;
            }
        }
        if (moved) {
            drop();
            Q_EMIT model->downloadRowsChanged();
        }
    });
    // The signal names a folder, not a file, so every remembered existence answer goes. The other
    // drops keep these answers, which spares the disk when only a record's value changed.
    QObject::connect(&folders, &QFileSystemWatcher::directoryChanged, model, [this, model] {
        exists.clear();
        drop();
        Q_EMIT model->downloadRowsChanged();
    });
}

void AppModel::dropRows()
{
    m_rows->drop();
    Q_EMIT downloadRowsChanged();
}

// The list comparison is by pointer and order, so it notices records added, removed or moved, but
// not a new value inside one; that arrives through dropRows().
AppModel::RowCache &AppModel::rowCache() const
{
    RowCache &cache = *m_rows;
    const QList<DownloadRecord *> records = m_downloads->records();
    if (cache.valid && records == cache.records)
        return cache;

    cache.drop();
    cache.records = records;
    cache.byUuid.clear();
    // Runs again at each rebuild over records already connected. Qt::UniqueConnection keeps that
    // to one connection per record, which works because the slot is a member function and not a
    // lambda.
    for (DownloadRecord *record : records) {
        if (!cache.byUuid.contains(record->uuid()))
            cache.byUuid.insert(record->uuid(), record);
        // Any assignment to a record may change its row: the rows go at once.
        connect(record, &DownloadRecord::changed, const_cast<AppModel *>(this), &AppModel::dropRows,
                Qt::UniqueConnection);
    }
    // Valid covers the records and the index only; the rows are still empty here and entries()
    // fills them on demand.
    cache.valid = true;
    return cache;
}

// The order of the tests matters: filed wins over any download state, and the engine is asked
// about a missing file only once the download is done.
Stock::Stage AppModel::stage(const DownloadRecord &record) const
{
    if (record.filed())
        return Stock::Stage::filed;
    if (record.state() != DownloadState::done)
        return Stock::Stage::loading;
    if (m_downloads->isMissing(const_cast<DownloadRecord *>(&record)))
        return Stock::Stage::missing;
    return record.shrunk() ? Stock::Stage::shrunk : Stock::Stage::original;
}

QList<Stock::Item> AppModel::items(RowCache &cache) const
{
    QList<Stock::Item> items;
    items.reserve(cache.records.size());
    for (DownloadRecord *record : std::as_const(cache.records)) {
        Stock::Stage stage = Stock::Stage::loading;
        if (!record->filed() && record->state() == DownloadState::done) {
            // A file that is there is never missing; only for one that is not does the engine's
            // rule (a file being filed is not missing) decide.
            const QString &path = record->filePath();
            auto present = cache.exists.constFind(path);
            if (present == cache.exists.cend()) {
                // The folder is watched before the file is looked for, so a file that vanishes in
                // between still raises a signal. A folder that could not be added stays out of the
                // watched set and is tried again with the next path not yet remembered.
                const QString folder = QFileInfo(path).path();
                if (!cache.watched.contains(folder) && cache.folders.addPath(folder))
                    cache.watched.insert(folder);
                present = cache.exists.insert(path, Files::exists(path));
            }
            stage = *present ? (record->shrunk() ? Stock::Stage::shrunk : Stock::Stage::original)
                             : this->stage(*record);
        } else {
            stage = this->stage(*record);
        }
        items.append(Stock::Item{record->uuid(), record->title(), itemShow(*record), stage, itemDate(*record)});
    }
    return items;
}

QList<Stock::Entry> AppModel::entries(bool archive) const
{
    RowCache &cache = rowCache();
    std::optional<QList<Stock::Entry>> &rows = cache.rows[archive ? 1 : 0];
    // An empty optional means not built yet; a page without rows is kept as an empty list and not
    // built again.
    if (!rows) {
        static constexpr Stock::Stage filed[] = {Stock::Stage::filed};
        rows = archive ? Stock::entries(items(cache), filed) : Stock::entries(items(cache), Stock::inFolder);
    }
    return *rows;
}

// Follows the order of the film list, not of the selecting; selected ids that are no longer in the
// list are skipped.
QList<Film> AppModel::selection() const
{
    QList<Film> films;
    if (m_selectedFilms.isEmpty())
        return films;
    for (const Film &film : m_films) {
        if (m_selectedFilms.contains(film.id))
            films.append(film);
    }
    return films;
}

QList<DownloadRecord *> AppModel::chosenDownloads() const
{
    if (m_selectedEntries.isEmpty() || !m_sidebar
        || (*m_sidebar != SidebarItem::downloads && *m_sidebar != SidebarItem::library))
        return {};
    const QList<Stock::Entry> rows = entries(*m_sidebar == SidebarItem::library);
    // Read only after entries(), which has just brought the uuid index up to date through
    // rowCache().
    const RowCache &cache = *m_rows;
    QList<DownloadRecord *> chosen;
    for (const Stock::Entry &row : rows) {
        if (m_selectedEntries.contains(row.id))
            chosen.append(records(row, cache.byUuid));
    }
    return chosen;
}

QList<DownloadRecord *> AppModel::records(const Stock::Entry &entry) const
{
    return records(entry, rowCache().byUuid);
}

QList<DownloadRecord *> AppModel::records(const Stock::Entry &entry,
                                          const QHash<QUuid, DownloadRecord *> &byUuid) const
{
    QList<DownloadRecord *> found;
    // An id without a record is skipped, so the result can be shorter than the entry.
    for (const QUuid &id : entry.items) {
        if (DownloadRecord *record = byUuid.value(id))
            found.append(record);
    }
    return found;
}

std::optional<QUuid> AppModel::selectedDownload() const
{
    if (m_selectedEntries.size() != 1)
        return std::nullopt;
    const QList<DownloadRecord *> chosen = chosenDownloads();
    if (chosen.isEmpty())
        return std::nullopt;
    // With versions A and B in the row and B shown, B is the answer; if the shown version is not
    // in the row, it is A, the first.
    if (m_shownVersion) {
        for (const DownloadRecord *record : chosen) {
            if (record->uuid() == *m_shownVersion)
                return record->uuid();
        }
    }
    return chosen.first()->uuid();
}

void AppModel::select(const QList<DownloadRecord *> &records)
{
    QSet<QUuid> wanted;
    for (const DownloadRecord *record : records)
        wanted.insert(record->uuid());
    // The first record decides which page's rows are searched, so records belonging to the other
    // page select nothing. An empty list clears both the selection and the shown version.
    const bool archive = !records.isEmpty() && records.first()->filed();
    QSet<QString> rows;
    for (const Stock::Entry &row : entries(archive)) {
        if (std::any_of(row.items.begin(), row.items.end(), [&](const QUuid &id) { return wanted.contains(id); }))
            rows.insert(row.id);
    }
    setSelectedEntries(rows);
    setShownVersion(records.size() == 1 ? std::optional(records.first()->uuid()) : std::nullopt);
}

} // namespace pelvanor
