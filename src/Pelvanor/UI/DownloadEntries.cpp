/*
 * Presents the selection's stage-ordered entries as a Qt item model: a tree of stage headers with
 * entries below them, or one flat list for the archive page. Row changes pass through schedule and
 * refresh, which cut the page into sections and let apply turn the difference into row signals, so
 * views keep their place. Engine changes skip that path and only repaint. Both paths find rows
 * through two lookups, record to entry and entry to position; positions may lag behind after rows
 * shift and are corrected on demand. Views then read rows and headers through data, where header
 * looks are cached until a repaint drops them.
 */
#include "Pelvanor/UI/DownloadEntries.h"

#include "Pelvanor/UI/DownloadParts.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"


namespace pelvanor {

namespace {

constexpr quintptr sectionTag = 0; // internal id of top-level rows; children carry section + 1

// Ids of rows made from the same entry share their text: those need no comparing.
bool sameId(const QString &a, const QString &b)
{
    // The sizes are compared first because an equal pointer alone does not prove equal length; the
    // character comparison runs only when the buffers differ.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

// Fills the sections directly, without row signals, since no view can be attached to a model still
// being constructed. Later changes have to go through apply instead.
DownloadEntries::DownloadEntries(AppModel &model, DownloadWork work, bool archive, QObject *parent)
    : QAbstractItemModel(parent), m_model(&model), m_work(std::move(work)), m_archive(archive)
{
    // Row changes are gathered by schedule, while the engine's signal is handled at once in
    // engineChanged.
    connect(&model.selection(), &Selection::downloadRowsChanged, this, &DownloadEntries::schedule);
    connect(model.downloads(), &DownloadManager::recordsChanged, this, &DownloadEntries::engineChanged);
    // Assignments to the records of the rows, noted for the next refresh.
    connect(model.downloads()->context(), &ModelContext::assigned, this, [this](DownloadRecord *record) {
        // A record without a row here, because it is on the other page or hidden by the search, is
        // not noted: if its entry appears later, it is inserted with its current content anyway.
        if (m_entryOf.contains(record->uuid()))
            m_dirty.insert(record->uuid());
    });
    if (model.seen())
        connect(model.seen(), &SeenStore::libraryChanged, this, &DownloadEntries::repaintAll);
    const QList<Stock::Entry> page = model.selection().entries(m_archive);
    // Pairs the revision with the page just taken. refresh and setSearch compare against it to
    // learn whether the rows were made again since.
    m_revision = model.selection().entriesRevision(m_archive);
    m_counts = PageCounts::of(page);
    for (const Wanted &w : sectionsOf(page))
        m_sections.append(Section{w.stage, QList<Stock::Entry>(w.entries.begin(), w.entries.end())});
    reindex();
}

// Filters the page anew without waiting for a signal. m_counts stays as it is, since it describes
// the whole page and not the search, and m_dirty stays filled because the next refresh still has
// to repaint those records.
void DownloadEntries::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    // Stored before anything else, as sectionsOf reads it both here and when refresh takes over.
    m_search = search;
    if (!m_model)
        return;
    const QList<Stock::Entry> page = m_model->selection().entries(m_archive);
    if (m_model->selection().entriesRevision(m_archive) != m_revision) {
        // The rows changed since they were applied: the update due anyway, with the new search.
        refresh();
        return;
    }
    Q_EMIT aboutToUpdate();
    apply(sectionsOf(page));
    Q_EMIT entriesChanged();
}

// Mixes two units: entries counts rows, while original and shrunk count records. One entry of
// stage original with three items adds 1 to entries and 3 to original.
DownloadEntries::PageCounts DownloadEntries::PageCounts::of(const QList<Stock::Entry> &page)
{
    PageCounts counts;
    counts.entries = page.size();
    for (const Stock::Entry &e : page) {
        if (e.stage == Stock::Stage::original)
            counts.original += e.items.size();
        else if (e.stage == Stock::Stage::shrunk)
            counts.shrunk += e.items.size();
        if (e.stage != Stock::Stage::loading)
            counts.allLoading = false;
    }
    return counts;
}

// Counts entries after the search, without headers, so it can be lower than the entries figure in
// PageCounts.
qsizetype DownloadEntries::shownCount() const
{
    qsizetype n = 0;
    for (const Section &s : m_sections)
        n += s.entries.size();
    return n;
}

// Skips empty sections, which the headerless page can have, and returns a null string when nothing
// is shown.
QString DownloadEntries::firstShownId() const
{
    for (const Section &s : m_sections) {
        if (!s.entries.isEmpty())
            return s.entries.first().id;
    }
    return {};
}

// The slices are made from a pointer and a length into the page or into m_filtered, so the caller
// keeps the page alive while using them. m_filtered is a member for the same reason: a local list
// would be gone on return. The next call with a search refills it and ends the use of earlier
// slices.
QList<DownloadEntries::Wanted> DownloadEntries::sectionsOf(const QList<Stock::Entry> &page)
{
    // The page is ordered by stage: each section is a run of it, or of the entries the search keeps.
    const QList<Stock::Entry> *shown = &page;
    if (!m_search.isEmpty()) {
        m_filtered.clear();
        for (const Stock::Entry &e : page) {
            if (e.title.contains(m_search, Qt::CaseInsensitive))
                m_filtered.append(e);
        }
        shown = &m_filtered;
    }
    QList<Wanted> out;
    if (m_archive) {
        // One section without header, present also when empty.
        out.append(Wanted{Stock::Stage::filed, Slice(shown->constData(), shown->size())});
        return out;
    }
    // Stages original, original, shrunk give the runs [0, 2) and [2, 3). Because of the page's
    // order a stage yields a single section, which apply relies on when it matches sections by
    // stage.
    for (qsizetype first = 0; first < shown->size();) {
        const Stock::Stage stage = shown->at(first).stage;
        qsizetype end = first + 1;
        while (end < shown->size() && shown->at(end).stage == stage)
            ++end;
        out.append(Wanted{stage, Slice(shown->constData() + first, std::size_t(end - first))});
        first = end;
    }
    return out;
}

void DownloadEntries::schedule()
{
    DownloadParts::onceThisTurn(this, m_scheduled, [this] { refresh(); });
}

// Does nothing when the rows were not made again and no shown record was assigned, so a needless
// call costs no signals. With assignments alone it leaves the rows' structure untouched and just
// repaints.
void DownloadEntries::refresh()
{
    if (!m_model)
        return;
    const QList<Stock::Entry> page = m_model->selection().entries(m_archive);
    // The rows were not made again: nothing of them changed, yet a record's values may have.
    const quint64 revision = m_model->selection().entriesRevision(m_archive);
    const bool remade = revision != m_revision;
    if (!remade && m_dirty.isEmpty())
        return;
    // Goes out while the old rows still stand. entriesChanged follows after the rows and headers
    // have been updated, so a listener can save its state at the first and restore it at the
    // second.
    Q_EMIT aboutToUpdate();
    if (remade) {
        m_revision = revision;
        m_counts = PageCounts::of(page);
        // Has to run before m_dirty is emptied below, since same() uses that set to decide which
        // entries need a full comparison.
        apply(sectionsOf(page));
    }
    // Rows whose records were assigned, and the headers, whose buttons follow the records.
    repaint(std::exchange(m_dirty, {}));
    repaintHeaders();
    Q_EMIT entriesChanged();
}

QModelIndex DownloadEntries::sectionParent(int section) const
{
    return hasHeaders() ? createIndex(section, 0, sectionTag) : QModelIndex();
}

// Brings m_sections to the wanted state in place: first the sections that vanish, then, from the
// top, new sections and the differences within those that stay.
void DownloadEntries::apply(const QList<Wanted> &wanted)
{
    // The looks are keyed by section number and describe the old records, so neither key nor value
    // can be trusted after this.
    m_looks.clear();
    // Up to eight assigned records are copied to a list that same() scans. With 3 of them both
    // sizes are 3 and the list is used; with 20 the list stays empty, the sizes differ, and same()
    // looks in the set instead.
    m_assigned = m_dirty.size() <= 8 ? QList<QUuid>(m_dirty.cbegin(), m_dirty.cend()) : QList<QUuid>();
    if (!hasHeaders()) {
        applyEntries(0, wanted.isEmpty() ? Slice() : wanted.first().entries);
        return;
    }
    const auto has = [](const QList<Wanted> &list, Stock::Stage stage) {
        return std::any_of(list.begin(), list.end(), [stage](const Wanted &s) { return s.stage == stage; });
    };
    bool sectionsMoved = false;
    // Sections that go, from the bottom.
    for (int i = int(m_sections.size()) - 1; i >= 0; --i) {
        if (!has(wanted, m_sections[i].stage)) {
            beginRemoveRows({}, i, i);
            m_sections.removeAt(i);
            endRemoveRows();
            sectionsMoved = true;
        }
    }
    // Sections that come, with their entries; the others take the difference of theirs. Both lists
    // follow the stage order, so positions line up.
    for (int i = 0; i < wanted.size(); ++i) {
        // After the removals, what is left is a subset of the wanted sections in the same order,
        // so a mismatch means a new section. With A, C present and A, B, C wanted, i = 1 meets C
        // instead of B, inserts B there, and i = 2 meets C again.
        if (i < m_sections.size() && m_sections[i].stage == wanted[i].stage) {
            applyEntries(i, wanted[i].entries);
            continue;
        }
        beginInsertRows({}, i, i);
        // The entries come in with their header, so one top-level insertion is enough and they
        // need no row signals of their own.
        m_sections.insert(i, Section{wanted[i].stage, QList<Stock::Entry>(wanted[i].entries.begin(), wanted[i].entries.end())});
        endInsertRows();
        // The inserted entries have not been noted in the lookups; the reindex at the end does
        // that, and also replaces positions recorded under section numbers that have since
        // shifted.
        sectionsMoved = true;
    }
    // Every later section's rows have another section number now.
    if (sectionsMoved)
        reindex();
}

// The items are compared in order, so a mere reordering of an entry's versions already counts as a
// change.
bool DownloadEntries::same(const Stock::Entry &have, const Stock::Entry &wanted) const
{
    // An entry is made of its records: unless one of them was assigned, or records came or went,
    // it is what it was.
    if (have.items != wanted.items)
        return false;
    // Equal sizes mean m_assigned is a full copy of m_dirty. That includes both being empty: then
    // nothing was assigned, and equal items settle the matter.
    bool assigned = false;
    if (m_assigned.size() == m_dirty.size()) {
        // The few assigned records looked for one by one: cheaper than hashing every entry's items.
        assigned = std::any_of(m_assigned.begin(), m_assigned.end(), [&](const QUuid &id) { return wanted.items.contains(id); });
    } else {
        assigned = std::any_of(wanted.items.begin(), wanted.items.end(), [this](const QUuid &id) { return m_dirty.contains(id); });
    }
    if (!assigned)
        return true;
    // An assignment need not alter what the entry holds, so a full comparison can still spare the
    // row its dataChanged.
    return have == wanted;
}

// Turns one section's rows into the wanted ones: rows shared at the top and bottom stay put, and
// only the window between them sees removals, moves and insertions. Each change of the list lies
// between its begin and end call, as Qt requires. An id may occur only once in the section,
// because rows are matched by it.
void DownloadEntries::applyEntries(int section, Slice wanted)
{
    if (m_sections.isEmpty()) {
        // Only the headerless page keeps a section that may be empty.
        m_sections.append(Section{Stock::Stage::filed, {}});
    }
    QList<Stock::Entry> &have = m_sections[section].entries;
    const QModelIndex parent = sectionParent(section);
    const qsizetype wantedSize = qsizetype(wanted.size());

    int changedFirst = -1;
    int changedLast = -1;
    // Joins neighbouring changed rows into one signal: changes in rows 3, 4 and 6 are sent as 3 to
    // 4 and 6 to 6. The range is held as row numbers, so it must be sent before rows are inserted
    // or moved.
    const auto tellChanged = [&] {
        if (changedFirst >= 0)
            Q_EMIT dataChanged(index(changedFirst, 0, parent), index(changedLast, 0, parent));
        changedFirst = changedLast = -1;
    };
    // A row that stays where it is takes the new entry when it changed.
    const auto keep = [&](qsizetype i, const Stock::Entry &w) {
        if (same(have[i], w))
            return;
        // The entry may hold other records than before, so the lookups are brought up to date
        // along with the row.
        note(section, int(i), w);
        have[i] = w;
        if (changedFirst >= 0 && changedLast != i - 1)
            tellChanged();
        if (changedFirst < 0)
            changedFirst = int(i);
        changedLast = int(i);
    };

    // Most changes touch a few rows: the rows before and after them keep their places.
    qsizetype head = 0;
    while (head < have.size() && head < wantedSize && sameId(have[head].id, wanted[head].id))
        ++head;
    qsizetype tail = 0;
    // The limits subtract head so that no row is counted at both ends. With a, b, c, d present and
    // a, x, c, d wanted, head is 1 and tail is 2, which leaves b to be replaced by x.
    while (tail < have.size() - head && tail < wantedSize - head
           && sameId(have[have.size() - 1 - tail].id, wanted[wantedSize - 1 - tail].id))
        ++tail;
    for (qsizetype i = 0; i < head; ++i)
        keep(i, wanted[i]);
    tellChanged();

    const qsizetype haveEnd = have.size() - tail; // the window that changes: [head, haveEnd)
    const qsizetype wantedEnd = wantedSize - tail;
    qsizetype moved = have.size(); // rows from here on stand elsewhere than before
    // Keeps copies of the removed entries, because their ids and items are needed to clean the
    // lookups once the list has lost them.
    QList<Stock::Entry> gone;
    if (head < haveEnd || head < wantedEnd) {
        QSet<QString> wantedIds;
        for (qsizetype i = head; i < wantedEnd; ++i)
            wantedIds.insert(wanted[i].id);
        // Rows that go, in runs from the bottom of the window.
        for (qsizetype i = haveEnd - 1; i >= head;) {
            // If rows 3 and 4 of a window 2 to 5 go, i = 5 stays, i = 4 walks back to first = 3,
            // both rows leave in one removal, and the loop goes on at 2.
            if (wantedIds.contains(have[i].id)) {
                --i;
                continue;
            }
            qsizetype first = i;
            while (first > head && !wantedIds.contains(have[first - 1].id))
                --first;
            beginRemoveRows(parent, int(first), int(i));
            gone.append(have.mid(first, i - first + 1));
            have.remove(first, i - first + 1);
            endRemoveRows();
            // The runs are visited from the bottom, so the last value assigned is the topmost
            // removed row.
            moved = first;
            i = first - 1;
        }
        QSet<QString> haveIds;
        // Computed after the removals, when the window has shrunk. The tail is left out since its
        // rows are never moved.
        const qsizetype windowEnd = have.size() - tail;
        for (qsizetype i = head; i < windowEnd; ++i)
            haveIds.insert(have[i].id);

        // Before each step the rows above i already match the wanted ones. With a, b, c present
        // and c, a, b wanted, c is moved from row 2 to row 0, and a and b are then found in place.
        for (qsizetype i = head; i < wantedEnd; ++i) {
            const Stock::Entry &w = wanted[i];
            if (i < have.size() && sameId(have[i].id, w.id)) {
                keep(i, w);
                continue;
            }
            tellChanged();
            if (haveIds.contains(w.id)) {
                // The rows above i are settled and row i has just been found to differ, so the row
                // sought must be further down, and the scan ends there.
                qsizetype from = i + 1;
                while (have[from].id != w.id)
                    ++from;
                beginMoveRows(parent, int(from), int(from), parent, int(i));
                have.move(from, i);
                endMoveRows();
                moved = std::min(moved, i);
                keep(i, w);
                tellChanged();
                continue;
            }
            // A run of new rows goes in at once.
            qsizetype last = i;
            // With a, d present and a, b, c, d wanted, the run starts at 1, last reaches 2, and b
            // and c enter in a single insertion. The run ends before an entry that is already in
            // the list, as that one has to be kept or moved.
            while (last + 1 < wantedEnd && !haveIds.contains(wanted[last + 1].id)
                   && !(last + 1 < have.size() && have[last + 1].id == wanted[last + 1].id))
                ++last;
            beginInsertRows(parent, int(i), int(last));
            for (qsizetype k = i; k <= last; ++k) {
                have.insert(k, wanted[k]);
                haveIds.insert(wanted[k].id);
                note(section, int(k), wanted[k]);
            }
            endInsertRows();
            moved = std::min(moved, i);
            // The loop's own increment then continues behind the run.
            i = last;
        }
        tellChanged();
    }
    // The tail comes last because its rows have their final numbers only now; they are matched to
    // the wanted list by distance from the end.
    for (qsizetype i = have.size() - tail; i < have.size(); ++i)
        keep(i, wanted[wantedSize - (have.size() - i)]);
    tellChanged();

    // The rows that went are forgotten unless they stand elsewhere now; the ones after the first
    // change take their new places.
    for (const Stock::Entry &e : std::as_const(gone)) {
        // An entry can have been noted in section 0 before its old row leaves section 1. Its
        // position then names section 0, differs from the section handled here, and is kept.
        const auto at = m_position.constFind(e.id);
        if (at != m_position.cend() && at->first == section)
            m_position.erase(at);
        for (const QUuid &id : e.items) {
            const auto of = m_entryOf.constFind(id);
            if (of != m_entryOf.cend() && *of == e.id)
                m_entryOf.erase(of);
        }
    }
    if (moved < have.size()) {
        // Earlier passes may have left a stale start that was never settled, so the smaller one
        // counts: 5 from before and 2 now give 2. A removal at the very end shifts nothing and
        // does not get here.
        const auto stale = m_staleFrom.constFind(section);
        m_staleFrom.insert(section, stale == m_staleFrom.cend() ? moved : std::min(*stale, moved));
    }
}

// Renumbers the rows from each section's first stale one. The work waits for a lookup that needs
// it, so several passes in a row pay for it once. The section numbers in m_staleFrom stay valid
// because reindex empties it whenever sections shift.
void DownloadEntries::settlePositions() const
{
    for (auto stale = m_staleFrom.cbegin(); stale != m_staleFrom.cend(); ++stale) {
        const QList<Stock::Entry> &entries = m_sections[stale.key()].entries;
        for (qsizetype r = stale.value(); r < entries.size(); ++r)
            m_position.insert(entries[r].id, {stale.key(), int(r)});
    }
    m_staleFrom.clear();
}

// Only adds or overwrites; removing what is obsolete is left to applyEntries and reindex.
void DownloadEntries::note(int section, int row, const Stock::Entry &entry)
{
    m_position.insert(entry.id, {section, row});
    for (const QUuid &id : entry.items)
        m_entryOf.insert(id, entry.id);
}

void DownloadEntries::reindex()
{
    // Cleared first because note never removes anything, so rows that are gone would otherwise
    // live on in the lookups.
    m_entryOf.clear();
    m_position.clear();
    m_staleFrom.clear();
    for (int s = 0; s < m_sections.size(); ++s) {
        const QList<Stock::Entry> &entries = m_sections[s].entries;
        for (int r = 0; r < entries.size(); ++r)
            note(s, r, entries[r]);
    }
}

// Records without a row here are passed over. The signal names no roles, so views take the shape
// as changed too, which matters when a progress bar comes or goes.
void DownloadEntries::repaint(const QSet<QUuid> &uuids)
{
    for (const QUuid &uuid : uuids) {
        const auto entry = m_entryOf.constFind(uuid);
        if (entry == m_entryOf.cend())
            continue;
        const QModelIndex at = indexOf(*entry);
        if (at.isValid())
            Q_EMIT dataChanged(at, at);
    }
}

void DownloadEntries::engineChanged(const QSet<QUuid> &uuids)
{
    repaint(uuids);
    if (!m_model || !hasHeaders())
        return;
    // A header's button follows the engine's work on its records, not their progress.
    QSet<int> sections;
    for (const QUuid &uuid : uuids) {
        const bool busy = DownloadWork::busy(*m_model, uuid);
        // A progress step finds the record busy both before and now and ends here, so the header
        // is repainted only when work starts or stops.
        if (busy == m_busy.contains(uuid))
            continue;
        if (busy)
            m_busy.insert(uuid);
        else
            m_busy.remove(uuid);
        if (const QModelIndex at = indexOf(m_entryOf.value(uuid)); at.isValid())
            sections.insert(at.parent().row());
    }
    for (int s : sections) {
        // Dropped before the signal, since a view answering it reads the button through headerLook
        // and would get the old one.
        m_looks.remove(s);
        Q_EMIT dataChanged(index(s, 0), index(s, 0));
    }
}

void DownloadEntries::repaintHeaders()
{
    m_looks.clear();
    // One by one: a range of top-level rows would take in every row of the sections between.
    if (!hasHeaders())
        return;
    for (int s = 0; s < m_sections.size(); ++s)
        Q_EMIT dataChanged(index(s, 0), index(s, 0));
}

void DownloadEntries::repaintAll()
{
    // The library's index shows only in what the rows paint, never in their shape.
    const QList<int> paint{PaintRole};
    if (hasHeaders()) {
        repaintHeaders();
        for (int s = 0; s < m_sections.size(); ++s) {
            const QModelIndex parent = sectionParent(s);
            // A dataChanged range must lie under one parent, so each section sends its own. An
            // empty section is skipped because its last row would be -1.
            if (!m_sections[s].entries.isEmpty())
                Q_EMIT dataChanged(index(0, 0, parent), index(int(m_sections[s].entries.size()) - 1, 0, parent), paint);
        }
    } else if (!m_sections.isEmpty() && !m_sections[0].entries.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(int(m_sections[0].entries.size()) - 1, 0), paint);
    }
}

// Treats the stored position as a hint and checks it against the row. After a leaves a, b, c, the
// lookup still has b at row 1, where c now stands; the check fails, the positions are settled, and
// b is found at row 0. With nothing stale, a miss is final.
QModelIndex DownloadEntries::indexOf(const QString &entryId) const
{
    const auto holds = [this](const auto &at) {
        return at->first < m_sections.size() && at->second < m_sections[at->first].entries.size()
               && m_sections[at->first].entries[at->second].id == at.key();
    };
    auto at = m_position.constFind(entryId);
    if (at == m_position.cend() || !holds(at)) {
        if (m_staleFrom.isEmpty())
            return {};
        settlePositions();
        at = m_position.constFind(entryId);
        if (at == m_position.cend() || !holds(at))
            return {};
    }
    return index(at->second, 0, sectionParent(at->first));
}

// The pointer leads into m_sections and holds only until the rows change. On the page with
// headers, internal id 3 means section 2; a header itself gives null.
const Stock::Entry *DownloadEntries::entryAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (hasHeaders()) {
        if (index.internalId() == sectionTag)
            return nullptr;
        const int s = int(index.internalId() - 1);
        return &m_sections[s].entries[index.row()];
    }
    return &m_sections[0].entries[index.row()];
}

// Entries of the headerless page carry the same internal id as headers, so hasHeaders has to be
// asked before the id means anything.
std::optional<Stock::Stage> DownloadEntries::headerAt(const QModelIndex &index) const
{
    if (!hasHeaders() || !index.isValid() || index.model() != this || index.internalId() != sectionTag)
        return std::nullopt;
    return m_sections[index.row()].stage;
}

// The sections hold what the search lets through, so the header's button is built from the shown
// entries' records, not from the whole stage.
QList<DownloadRecord *> DownloadEntries::sectionRecords(int section) const
{
    QList<DownloadRecord *> out;
    if (!m_model || section < 0 || section >= m_sections.size())
        return out;
    for (const Stock::Entry &e : m_sections[section].entries)
        out.append(m_model->selection().records(e));
    return out;
}

std::optional<Command> DownloadEntries::headerButton(int section) const
{
    if (!m_model || !hasHeaders() || section < 0 || section >= m_sections.size())
        return std::nullopt;
    return StageHeader::button(*m_model, m_work, m_sections[section].stage, sectionRecords(section));
}

// Remembers its result per section, as views ask for label, state and help separately. The memory
// is emptied when rows are applied, headers are repainted or a record's busy state changes.
std::optional<StageHeader::Look> DownloadEntries::headerLook(int section) const
{
    if (!m_model || !hasHeaders() || section < 0 || section >= m_sections.size())
        return std::nullopt;
    const auto known = m_looks.constFind(section);
    if (known != m_looks.cend())
        return *known;
    const QList<Stock::Entry> &entries = m_sections[section].entries;
    // Fetches records entry by entry and stops at the first match, so an early hit spares the rest
    // of a long section.
    const auto any = [this, &entries](const std::function<bool(DownloadRecord *)> &test) {
        for (const Stock::Entry &e : entries) {
            for (DownloadRecord *r : m_model->selection().records(e)) {
                if (test(r))
                    return true;
            }
        }
        return false;
    };
    return *m_looks.insert(section, StageHeader::look(m_work, m_sections[section].stage, any));
}

DownloadEntries::Paint DownloadEntries::paint(const Stock::Entry &entry) const
{
    Paint p;
    p.title = entry.title;
    if (!m_model)
        return p;
    const QList<DownloadRecord *> records = m_model->selection().records(entry);
    // Records and versions are paired by position, up to the shorter list: three versions with two
    // records found give two rows.
    const qsizetype n = std::min(records.size(), entry.versions.size());
    for (qsizetype i = 0; i < n; ++i)
        p.rows.append(DownloadRow::make(*m_model, records[i], entry, entry.versions[i]));
    return p;
}

DownloadEntries::Shape DownloadEntries::shape(const Stock::Entry &entry) const
{
    // Asked for every row the view measures: from the entry and the engine's table alone. Only a
    // loading record has a transfer bar, and only the engine knows of one.
    Shape s;
    s.title = entry.title;
    s.versions = int(std::min(entry.items.size(), entry.versions.size()));
    if (!m_model)
        return s;
    const DownloadManager *downloads = m_model->downloads();
    // Fetched at most once per call, and only when a transfer is running, since the record's state
    // is needed for nothing else.
    std::optional<QList<DownloadRecord *>> records;
    for (qsizetype i = 0; i < s.versions; ++i) {
        const QUuid &uuid = entry.items[i];
        if (entry.stage == Stock::Stage::loading && downloads->job(uuid, Job::Kind::transfer).isRunning()) {
            if (!records)
                records = m_model->selection().records(entry);
            s.bars += i < records->size() && records->at(i)->state() == DownloadState::loading;
        }
        // Counted apart from the transfer: one version transferring and another being shrunk make
        // two bars.
        s.bars += downloads->job(uuid, Job::Kind::shrink).isRunning();
    }
    return s;
}

QModelIndex DownloadEntries::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid()) {
        const qsizetype count = hasHeaders() ? m_sections.size() : (m_sections.isEmpty() ? 0 : m_sections[0].entries.size());
        // Top-level rows get the section tag on both pages, as headers on one and as entries on
        // the other.
        return row < count ? createIndex(row, 0, sectionTag) : QModelIndex();
    }
    // Only headers have children, so an entry as parent is refused.
    if (!hasHeaders() || parent.model() != this || parent.internalId() != sectionTag || parent.column() != 0)
        return {};
    const int s = parent.row();
    if (s >= m_sections.size() || row >= m_sections[s].entries.size())
        return {};
    // Row 4 of section 2 carries internal id 3, from which parent() gets back to header row 2. The
    // offset keeps children of section 0 apart from the tag.
    return createIndex(row, 0, quintptr(s + 1));
}

QModelIndex DownloadEntries::parent(const QModelIndex &child) const
{
    if (!hasHeaders() || !child.isValid() || child.internalId() == sectionTag)
        return {};
    return createIndex(int(child.internalId() - 1), 0, sectionTag);
}

int DownloadEntries::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(hasHeaders() ? m_sections.size() : (m_sections.isEmpty() ? 0 : m_sections[0].entries.size()));
    if (!hasHeaders() || parent.column() != 0 || parent.internalId() != sectionTag)
        return 0;
    return int(m_sections[parent.row()].entries.size());
}

int DownloadEntries::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant DownloadEntries::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (const auto stage = headerAt(index)) {
        switch (role) {
        case Qt::DisplayRole: {
            // The header's number counts records, not rows: two entries with one and three
            // versions show 4.
            qsizetype records = 0;
            for (const Stock::Entry &e : m_sections[index.row()].entries)
                records += e.items.size();
            return StageHeader::text(*stage, records);
        }
        case HeaderRole:
            return true;
        case StageRole:
            return int(*stage);
        case ButtonRole:
        case ButtonEnabledRole:
        case ButtonHelpRole: {
            const std::optional<StageHeader::Look> look = headerLook(index.row());
            if (!look)
                return {};
            return role == ButtonRole ? QVariant(look->label)
                 : role == ButtonEnabledRole ? QVariant(look->enabled) : QVariant(look->help);
        }
        default:
            return {};
        }
    }
    const Stock::Entry *entry = entryAt(index);
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return entry->title;
    case EntryIdRole:
        return entry->id;
    case StageRole:
        return int(entry->stage);
    case HeaderRole:
        return false;
    // Built anew at each request, including fetching the records; ShapeRole is the cheaper one for
    // measuring.
    case PaintRole:
        return QVariant::fromValue(paint(*entry));
    case ShapeRole:
        return QVariant::fromValue(shape(*entry));
    default:
        return {};
    }
}

Qt::ItemFlags DownloadEntries::flags(const QModelIndex &index) const
{
    // The invalid index stands for the list as a whole, the only place that accepts drops. Headers
    // below are enabled but cannot be selected, which keeps them out of a selection.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    if (headerAt(index))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pelvanor
