#include "Pelvanor/model/Selection.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/Browsing.h"
#include "Pelvanor/model/Paging.h"
#include "Pelvanor/model/SelectionRows.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Store.h"

#include "Platform/Files.h"

#include <climits>

// The film selection; the rows of the download list and of the library page, their selection, and
// the records a selection stands for.

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

QDateTime itemDate(const DownloadRecord &record)
{
    if (!record.filed())
        return record.createdAt();
    return record.filedAt().value_or(record.finishedAt().value_or(record.createdAt()));
}

QString itemShow(const DownloadRecord &record)
{
    if (!record.group().isEmpty())
        return record.group();
    return record.episode() >= 1 ? record.showName() : QString();
}

} // namespace

void Selection::RowCache::watch(Selection *owner)
{
    selection = owner;
    // Inserted and removed records show at the next read (it compares the records), and every
    // assignment already marked its record through the record's own signal.
    QObject::connect(&selection->m_store, &ModelContext::changed, selection,
                     [this] { Q_EMIT selection->downloadRowsChanged(); });
    // Any assignment may change the record's row: it is looked at again at the next read.
    QObject::connect(&selection->m_store, &ModelContext::assigned, selection,
                     [this](DownloadRecord *record) { assigned(record); });
    // A record that went is forgotten at once, before another one may be made at its address.
    QObject::connect(&selection->m_store, &ModelContext::released, selection, [this](const DownloadRecord *record) {
        const auto k = known.find(const_cast<DownloadRecord *>(record));
        if (k != known.end())
            drop(k);
    });
    // Progress ticks change records' state many times a second; only a record entering or leaving
    // the filing set changes a row.
    const auto filingMoved = [this](const QSet<QUuid> &uuids) {
        bool moved = false;
        for (const QUuid &uuid : uuids) {
            const bool now = selection->m_downloads.job(uuid, Job::Kind::filing).isActive();
            if (now == filing.contains(uuid))
                continue;
            if (now)
                filing.insert(uuid);
            else
                filing.remove(uuid);
            if (DownloadRecord *record = byUuid.value(uuid))
                dirty.insert(record);
            moved = true;
        }
        if (moved) {
            if (!unique)
                dirty.unite(QSet<DownloadRecord *>(records.cbegin(), records.cend()));
            touched();
        }
    };
    QObject::connect(&selection->m_downloads, &DownloadManager::recordsChanged, selection, filingMoved);
    QObject::connect(&folders, &QFileSystemWatcher::directoryChanged, selection,
                     [this](const QString &folder) { folderChanged(folder); });
}

void Selection::RowCache::assigned(DownloadRecord *record)
{
    if (!known.contains(record))
        return;
    dirty.insert(record);
    touched();
}

void Selection::RowCache::touched()
{
    plain = {};
    Q_EMIT selection->downloadRowsChanged();
}

void Selection::RowCache::update()
{
    // The store hands out its list of records, which it copies before it changes it while this
    // copy is held: another list means records came, went or moved.
    const QList<DownloadRecord *> now = selection->m_downloads.records();
    if (now.constData() != records.constData() || now.size() != records.size())
        reread(now);
    if (dirty.isEmpty())
        return;
    // Many records at once (the first reading, a folder that changed): their folders are listed
    // once instead of asking for each file.
    Listings listings;
    Listings *listed = dirty.size() >= 32 ? &listings : nullptr;
    for (DownloadRecord *record : std::as_const(dirty)) {
        const auto k = known.find(record);
        if (k != known.end())
            refresh(record, *k, listed);
    }
    dirty.clear();
    plain = {};
}

void Selection::RowCache::reread(const QList<DownloadRecord *> &now)
{
    const QSet<DownloadRecord *> held(now.cbegin(), now.cend());
    for (auto k = known.begin(); k != known.end();) {
        if (held.contains(k.key()))
            ++k;
        else
            k = drop(k);
    }

    byUuid.clear();
    byUuid.reserve(now.size());
    for (DownloadRecord *record : now) {
        if (!byUuid.contains(record->uuid()))
            byUuid.insert(record->uuid(), record);
    }
    const bool wasUnique = unique;
    unique = byUuid.size() == now.size();
    if (unique && !wasUnique) {
        // The pages were left alone meanwhile: every row anew.
        for (Stock::Rows &page : pages)
            page.clear();
        for (Known &k : known)
            k.item.reset();
        dirty.unite(held);
    }

    for (qsizetype i = 0; i < now.size(); ++i) {
        DownloadRecord *record = now.at(i);
        const auto k = known.find(record);
        if (k == known.end()) {
            adopt(record, i);
        } else if (k->rank != i) {
            k->rank = i;
            if (k->item && unique) {
                for (Stock::Rows &page : pages)
                    page.setRank(k->item->id, i);
            }
        }
    }
    records = now;
    plain = {};
}

void Selection::RowCache::adopt(DownloadRecord *record, qint64 rank)
{
    Known &k = known[record];
    k.rank = rank;
    dirty.insert(record);
}

QHash<DownloadRecord *, Selection::RowCache::Known>::iterator
Selection::RowCache::drop(QHash<DownloadRecord *, Known>::iterator k)
{
    count(*k, std::nullopt);
    if (k->item) {
        for (Stock::Rows &page : pages)
            page.remove(k->item->id);
    }
    dirty.remove(k.key());
    return known.erase(k);
}

bool Selection::RowCache::exists(const Known &k, Listings *listings)
{
    // A listed name is there; any other is asked for on its own, as a folder may match names
    // another way than its listing spells them (case, normalisation), and a path too long for the
    // system is not there however its folder lists.
    if (listings && !k.name.isEmpty() && k.path.size() * 3 < PATH_MAX) {
        auto listing = listings->constFind(k.folder);
        if (listing == listings->cend())
            listing = listings->insert(k.folder, Files::names(k.folder));
        if (*listing && (*listing)->contains(k.name))
            return true;
    }
    return Files::exists(k.path);
}

Stock::Item Selection::RowCache::itemOf(DownloadRecord *record, Known &k, Listings *listings)
{
    Stock::Stage stage = Stock::Stage::loading;
    if (!record->filed() && record->state() == DownloadState::done) {
        // A file that is there is never missing; only for one that is not does the engine's rule
        // (a file being filed is not missing) decide.
        const QString &path = record->filePath();
        if (path != k.path) {
            // As a file's path splits into folder and name.
            const qsizetype slash = path.lastIndexOf(u'/');
            k.path = path;
            k.folder = slash < 0 ? u"."_s : slash == 0 ? u"/"_s : path.left(slash);
            k.name = path.mid(slash + 1);
        }
        if (!watched.contains(k.folder) && folders.addPath(k.folder))
            watched.insert(k.folder);
        k.present = exists(k, listings);
        stage = k.present ? (record->shrunk() ? Stock::Stage::shrunk : Stock::Stage::original) : selection->stage(*record);
    } else {
        k.path.clear();
        k.folder.clear();
        k.name.clear();
        stage = selection->stage(*record);
    }
    return Stock::Item{record->uuid(), record->title(), itemShow(*record), stage, itemDate(*record)};
}

void Selection::RowCache::count(Known &k, std::optional<DownloadState> state)
{
    if (k.state && k.state != state) {
        const auto n = states.find(*k.state);
        if (n != states.end() && --*n <= 0)
            states.erase(n);
        k.state.reset();
    }
    if (state && !k.state) {
        ++states[*state];
        k.state = *state;
    }
}

void Selection::RowCache::refresh(DownloadRecord *record, Known &k, Listings *listings)
{
    count(k, record->state());
    Stock::Item item = itemOf(record, k, listings);
    if (k.item && k.item->id != item.id) {
        for (Stock::Rows &page : pages)
            page.remove(k.item->id);
        k.item.reset();
    }
    if (k.item == item)
        return;
    if (unique) {
        for (Stock::Rows &page : pages)
            page.put(item, k.rank);
    }
    k.item = std::move(item);
}

void Selection::RowCache::folderChanged(const QString &folder)
{
    // The files of that folder that went, and every missing file, whose rule asks whether its
    // folder and the download folder are there.
    Listings listings;
    bool moved = false;
    for (auto k = known.begin(); k != known.end(); ++k) {
        if (k->folder.isEmpty())
            continue;
        if (!k->present || (k->folder == folder && !exists(*k, &listings))) {
            dirty.insert(k.key());
            moved = true;
        }
    }
    if (moved)
        touched();
}

Selection::Selection(const Browsing &browsing, const Paging &paging, DownloadManager &downloads, ModelContext &store,
                     QObject *parent)
    : QObject(parent), m_browsing(browsing), m_paging(paging), m_downloads(downloads), m_store(store),
      m_rows(std::make_unique<RowCache>())
{
    m_rows->watch(this);
    connect(&paging, &Paging::restarted, this, [this] { setSelectedFilms({}); });
}

Selection::~Selection() = default;

void Selection::setSelectedFilms(const QSet<QString> &ids)
{
    if (ids == m_selectedFilms)
        return;
    m_selectedFilms = ids;
    Q_EMIT selectedFilmsChanged();
}

void Selection::setSelectedEntries(const QSet<QString> &ids)
{
    if (ids == m_selectedEntries)
        return;
    m_selectedEntries = ids;
    Q_EMIT selectedEntriesChanged();
}

void Selection::setShownVersion(const std::optional<QUuid> &uuid)
{
    if (uuid == m_shownVersion)
        return;
    m_shownVersion = uuid;
    Q_EMIT shownVersionChanged();
}

Stock::Stage Selection::stage(const DownloadRecord &record) const
{
    if (record.filed())
        return Stock::Stage::filed;
    if (record.state() != DownloadState::done)
        return Stock::Stage::loading;
    if (m_downloads.isMissing(const_cast<DownloadRecord *>(&record)))
        return Stock::Stage::missing;
    return record.shrunk() ? Stock::Stage::shrunk : Stock::Stage::original;
}

Selection::RowCache &Selection::rowCache() const
{
    m_rows->update();
    return *m_rows;
}

const QList<Stock::Entry> &Selection::RowCache::rows(size_t page)
{
    if (unique)
        return pages[page].entries();
    std::optional<QList<Stock::Entry>> &made = plain[page];
    if (!made) {
        QList<Stock::Item> items;
        items.reserve(records.size());
        for (DownloadRecord *record : std::as_const(records)) {
            if (const auto &item = known.value(record).item)
                items.append(*item);
        }
        made = Stock::entries(items, page == 1 ? std::span<const Stock::Stage>(libraryStages) : Stock::inFolder);
        ++plainMade;
    }
    return *made;
}

QList<Stock::Entry> Selection::entries(bool archive) const
{
    return rowCache().rows(archive ? 1 : 0);
}

quint64 Selection::entriesRevision(bool archive) const
{
    RowCache &cache = rowCache();
    const size_t page = archive ? 1 : 0;
    cache.rows(page);
    // Rows kept and rows made whole count apart: even and odd.
    return cache.unique ? cache.pages[page].revision() * 2 : cache.plainMade * 2 + 1;
}

const QHash<DownloadState, int> &Selection::stateCounts() const
{
    return rowCache().states;
}

QList<Film> Selection::films() const
{
    QList<Film> films;
    if (m_selectedFilms.isEmpty())
        return films;
    for (const Film &film : m_paging.films()) {
        if (m_selectedFilms.contains(film.id))
            films.append(film);
    }
    return films;
}

std::optional<Film> Selection::seriesSource() const
{
    const QList<Film> chosen = films();
    if (chosen.size() == 1 && chosen.first().hasSeriesTopic())
        return chosen.first();
    return std::nullopt;
}

QList<DownloadRecord *> Selection::chosenDownloads() const
{
    const std::optional<SidebarItem> page = m_browsing.sidebar();
    if (m_selectedEntries.isEmpty() || !page || (*page != SidebarItem::downloads && *page != SidebarItem::library))
        return {};
    const QList<Stock::Entry> rows = entries(*page == SidebarItem::library);
    const RowCache &cache = *m_rows;
    QList<DownloadRecord *> chosen;
    for (const Stock::Entry &row : rows) {
        if (m_selectedEntries.contains(row.id))
            chosen.append(records(row, cache.byUuid));
    }
    return chosen;
}

QList<DownloadRecord *> Selection::records(const Stock::Entry &entry) const
{
    return records(entry, rowCache().byUuid);
}

QList<DownloadRecord *> Selection::records(const Stock::Entry &entry,
                                          const QHash<QUuid, DownloadRecord *> &byUuid) const
{
    QList<DownloadRecord *> found;
    for (const QUuid &id : entry.items) {
        if (DownloadRecord *record = byUuid.value(id))
            found.append(record);
    }
    return found;
}

std::optional<QUuid> Selection::selectedDownload() const
{
    if (m_selectedEntries.size() != 1)
        return std::nullopt;
    const QList<DownloadRecord *> chosen = chosenDownloads();
    if (chosen.isEmpty())
        return std::nullopt;
    if (m_shownVersion) {
        for (const DownloadRecord *record : chosen) {
            if (record->uuid() == *m_shownVersion)
                return record->uuid();
        }
    }
    return chosen.first()->uuid();
}

void Selection::select(const QList<DownloadRecord *> &records)
{
    QSet<QUuid> wanted;
    for (const DownloadRecord *record : records)
        wanted.insert(record->uuid());
    const bool archive = !records.isEmpty() && records.first()->filed();
    QSet<QString> rows;
    for (const Stock::Entry &row : entries(archive)) {
        if (std::any_of(row.items.begin(), row.items.end(), [&](const QUuid &id) { return wanted.contains(id); }))
            rows.insert(row.id);
    }
    setSelectedEntries(rows);
    setShownVersion(records.size() == 1 ? std::optional(records.first()->uuid()) : std::nullopt);
}

bool Selection::batchIsChoice() const
{
    return m_browsing.sidebar() == SidebarItem::downloads && chosenDownloads().size() > 1;
}

QList<DownloadRecord *> Selection::batchSource() const
{
    if (m_browsing.sidebar() == SidebarItem::downloads) {
        QList<DownloadRecord *> chosen = chosenDownloads();
        if (chosen.size() > 1)
            return chosen;
    }
    return m_downloads.records();
}

} // namespace pelvanor
