#include "Stock.h"

#include "Library.h"
#include "Seen.h"
#include "Text.h"

#include <algorithm>
#include <array>

#include <QHash>

namespace pelvanor {

namespace Stock {

QString title(Stage stage)
{
    switch (stage) {
    case Stage::loading:
        return QStringLiteral("Wird geladen");
    case Stage::original:
        return QStringLiteral("Originalgröße");
    case Stage::shrunk:
        return QStringLiteral("Verkleinert");
    case Stage::missing:
        return QStringLiteral("Datei fehlt");
    case Stage::filed:
        return QStringLiteral("In Jellyfin");
    }
    return {};
}

QString label(const QString &versionKey)
{
    if (versionKey.isEmpty())
        return QStringLiteral("Deutsch");
    if (versionKey == u"englisch")
        return QStringLiteral("Englisch");
    if (versionKey == u"original")
        return QStringLiteral("Original");
    return versionKey;
}

// For an episode the title is kept whole; only a single film's title is reduced by
// `Library::name`.
QString title(const Item &item)
{
    if (!item.show.isEmpty())
        return item.show + QStringLiteral(" · ") + item.title;
    const QString bare = Library::name(item.title).title;
    return bare.isEmpty() ? item.title : bare;
}

namespace {

// The place of each stage in `stages` (first occurrence counts), numbered without gaps; -1 for a
// stage not in it.
std::array<int, std::size(allStages)> positions(std::span<const Stage> stages)
{
    std::array<int, std::size(allStages)> position{};
    position.fill(-1);
    int next = 0;
    for (Stage stage : stages) {
        // The stage's numeric value is the index, so the enumerators must stay contiguous from 0.
        // {original, filed, original} gives original 0 and filed 1, with -1 for the rest.
        if (position[size_t(stage)] < 0)
            position[size_t(stage)] = next++;
    }
    return position;
}

using Positions = std::array<int, std::size(allStages)>;

// Whether row a comes before row b: by stage, then loading rows oldest first, filed rows newest
// first, the others by title as a file manager sorts (`titles` compares them); ties by id. A total
// order.
template <typename TitleOrder>
bool comesBefore(const Positions &position, const Entry &a, const Entry &b, TitleOrder titles)
{
    const int pa = position[size_t(a.stage)];
    const int pb = position[size_t(b.stage)];
    if (pa != pb)
        return pa < pb;
    switch (a.stage) {
    case Stage::loading:
        // Row ids are unique within a list, so the id settles each tie and no two rows compare
        // equal. The binary search in `Rows::find` depends on that.
        return a.date != b.date ? a.date < b.date : Text::compareCodePoints(a.id, b.id) < 0;
    case Stage::filed:
        return a.date != b.date ? a.date > b.date : Text::compareCodePoints(a.id, b.id) > 0;
    default:
        // Titles are compared only here, so loading and filed rows cost no collation.
        if (const int c = titles())
            return c < 0;
        return Text::compareCodePoints(a.id, b.id) < 0;
    }
}

bool comesBefore(const Positions &position, const Entry &a, const Entry &b)
{
    return comesBefore(position, a, b, [&] { return Text::compare(a.title, b.title); });
}

// The order of the ids' upper-case texts, from their fields: the text is their hexadecimal digits
// in field order, and digits come before letters.
bool uuidTextLess(const QUuid &a, const QUuid &b)
{
    // Comparing fixed-width fields as numbers agrees with comparing their padded digits: 0x0A is
    // before 0x10, as "0000000A" is before "00000010".
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
}

// Keeps key and id together while sorting, so that a row's items and labels stay parallel.
struct Version {
    QString key;
    QUuid id;
};

// A row's items and labels: the German version first, then "englisch", "original", …; equal
// versions by the upper-case text of their ids.
void order(Entry &row, QList<Version> &versions)
{
    // The German version has the empty key, which sorts before any other text.
    std::sort(versions.begin(), versions.end(), [](const Version &a, const Version &b) {
        const int c = Text::compareCodePoints(a.key, b.key);
        return c != 0 ? c < 0 : uuidTextLess(a.id, b.id);
    });
    row.items.clear();
    row.items.reserve(versions.size());
    row.versions.clear();
    row.versions.reserve(versions.size());
    for (const Version &v : std::as_const(versions)) {
        row.items.append(v.id);
        row.versions.append(label(v.key));
    }
}

// The title key and the version key of an item. The memory key is the title key, "|" and the
// version key, neither of which holds a "|".
std::pair<QString, QString> keysOf(const Item &item)
{
    // "goldeneye|englisch" splits into "goldeneye" and "englisch"; "goldeneye|" leaves the version
    // empty, meaning German.
    const QString memoryKey = Seen::key(item.title, item.show);
    const qsizetype bar = memoryKey.lastIndexOf(u'|');
    return {memoryKey.left(bar), memoryKey.mid(bar + 1)};
}

// The row's date takes in one more item: the earliest for loading rows, the latest otherwise (the
// later of equal dates).
void takeDate(Entry &row, const QDateTime &date)
{
    // Equal QDateTime values can still differ in their time zone, so which of them is kept depends
    // on the order of the items.
    if (row.stage == Stage::loading ? date < row.date : date >= row.date)
        row.date = date;
}

} // namespace

// The first loop collects each row's ids and date; the second sorts the versions once all items of
// a row are known. Ids must be distinct, because the version of an item is looked up by its id.
QList<Entry> entries(const QList<Item> &items, std::span<const Stage> stages)
{
    const auto position = positions(stages);
    QList<Entry> rows;
    QHash<QString, qsizetype> rowOfKey;
    QHash<QUuid, QString> versionOf;
    for (const Item &item : items) {
        if (position[size_t(item.stage)] < 0)
            continue;
        const auto [titleKey, version] = keysOf(item);
        // The stage is part of the key, so one film in two stages gives two rows, such as
        // "original|goldeneye" and "filed|goldeneye".
        const QString key = rawValue(item.stage) + u'|' + titleKey;
        versionOf.insert(item.id, version);

        const auto found = rowOfKey.constFind(key);
        if (found == rowOfKey.cend()) {
            // The index is stored, not a pointer, because appending may move the rows in memory.
            rowOfKey.insert(key, rows.size());
            // The first item names the row. Its labels stay empty until `order` fills them below.
            rows.append(Entry{key, item.stage, title(item), {item.id}, {}, item.date});
            continue;
        }
        Entry &row = rows[*found];
        row.items.append(item.id);
        takeDate(row, item.date);
    }

    for (Entry &row : rows) {
        QList<Version> versions;
        versions.reserve(row.items.size());
        for (const QUuid &id : std::as_const(row.items))
            versions.append({versionOf.value(id), id});
        order(row, versions);
    }

    std::sort(rows.begin(), rows.end(),
              [&](const Entry &a, const Entry &b) { return comesBefore(position, a, b); });
    return rows;
}

// ---- Rows ----

Rows::Rows(std::span<const Stage> stages) : m_position(positions(stages)) {}

// Nothing is regrouped in the visible rows here; the affected keys are marked and `entries()` does
// the rest.
void Rows::put(const Item &item, qint64 rank)
{
    if (m_position[size_t(item.stage)] < 0) {
        remove(item.id);
        return;
    }
    auto found = m_members.find(item.id);
    if (found == m_members.end()) {
        Member m{item, rank, {}, {}, {}, {}};
        std::tie(m.titleKey, m.version) = keysOf(item);
        m.key = rawValue(item.stage) + u'|' + m.titleKey;
        const QString key = m.key;
        // The member has to be stored before `join`, which looks up its rank without checking that
        // it exists.
        m_members.insert(item.id, std::move(m));
        join(item.id, key);
        return;
    }
    Member &m = *found;
    if (m.item == item) {
        setRank(item.id, rank);
        return;
    }
    // The title key, version and shown title depend on title and show alone, so a change of stage
    // or date reuses them.
    if (m.item.title != item.title || m.item.show != item.show) {
        std::tie(m.titleKey, m.version) = keysOf(item);
        m.shown.reset();
    }
    const bool rerank = m.rank != rank;
    m.item = item;
    // Stored before `join` below, which places the item by its new rank.
    m.rank = rank;
    const QString key = rawValue(item.stage) + u'|' + m.titleKey;
    if (key != m.key) {
        // The member already carries its new key while `leave` receives the old one. Both rows are
        // marked, so the old one loses the item and the new one gains it.
        leave(item.id, std::exchange(m.key, key));
        join(item.id, key);
    } else {
        mark(key);
        if (rerank && !m_whole)
            m_reranked.insert(key);
    }
}

// Only notes that the order may have changed. If ranks 1 and 2 become 5 and 6, `entries()` finds
// the group still in order and remakes nothing.
void Rows::setRank(const QUuid &id, qint64 rank)
{
    const auto found = m_members.find(id);
    if (found == m_members.end() || found->rank == rank)
        return;
    found->rank = rank;
    // The rank decides which item names a row and which of equal dates dates it: only rows of
    // several items can change.
    const auto group = m_groups.constFind(found->key);
    if (!m_whole && group != m_groups.cend() && group->members.size() > 1)
        m_reranked.insert(found->key);
}

void Rows::remove(const QUuid &id)
{
    const auto found = m_members.constFind(id);
    if (found == m_members.cend())
        return;
    // Copied because erasing the member invalidates the iterator.
    const QString key = found->key;
    m_members.erase(found);
    leave(id, key);
}

void Rows::clear()
{
    m_members.clear();
    m_groups.clear();
    m_dirty.clear();
    m_reranked.clear();
    m_whole = false;
    m_rows.clear();
    m_count.fill(0);
    ++m_revision;
}

void Rows::mark(const QString &key)
{
    // When everything is remade anyway, single keys need no record.
    if (m_whole)
        return;
    m_dirty.insert(key);
    // Past a share of the rows, making all of them at once is cheaper than placing each.
    if (m_dirty.size() > std::max<qsizetype>(256, m_rows.size() / 8)) {
        // With 8000 rows the limit is 1000 keys, and the 1001st switches to a full rebuild; small
        // lists switch at the 257th.
        m_whole = true;
        m_dirty.clear();
        m_reranked.clear();
    }
}

void Rows::join(const QUuid &id, const QString &key)
{
    Group &group = m_groups[key];
    // Members in rank order, so that a changed order shows.
    const qint64 rank = rankOf(id);
    // Searched from the end, so an item with the highest rank is appended at once.
    qsizetype at = group.members.size();
    while (at > 0 && rankOf(group.members.at(at - 1)) > rank)
        --at;
    group.members.insert(at, id);
    mark(key);
}

void Rows::leave(const QUuid &id, const QString &key)
{
    const auto group = m_groups.find(key);
    if (group == m_groups.end())
        return;
    // A group left empty is kept until `entries()`, because its `placed` row is still needed to
    // find and remove the visible one.
    group->members.removeOne(id);
    mark(key);
}

// The group must have at least one member, and each must be in `m_members`. Sorting again here is
// needed because `setRank` leaves the member order as it was.
Entry Rows::make(const QString &key, Group &group) const
{
    std::sort(group.members.begin(), group.members.end(), [this](const QUuid &a, const QUuid &b) {
        return rankOf(a) < rankOf(b);
    });
    QList<Version> versions;
    versions.reserve(group.members.size());
    Entry row;
    for (const QUuid &id : std::as_const(group.members)) {
        const Member &m = *m_members.constFind(id);
        // The member of lowest rank gives title, stage and first date, just as the first item does
        // in `Stock::entries`; later members only contribute their date and version.
        if (versions.isEmpty()) {
            if (!m.shown)
                m.shown = title(m.item);
            row = Entry{key, m.item.stage, *m.shown, {}, {}, m.item.date};
        } else {
            takeDate(row, m.item.date);
        }
        versions.append({m.version, id});
    }
    order(row, versions);
    return row;
}

qint64 Rows::rankOf(const QUuid &id) const
{
    return m_members.constFind(id)->rank;
}

bool Rows::before(const Entry &a, const Entry &b) const
{
    return comesBefore(m_position, a, b);
}

// The stage must be a shown one. With counts 3, 5 and 2, the stage at position 1 covers rows 3 up
// to, but not including, 8.
std::pair<qsizetype, qsizetype> Rows::span(Stage stage) const
{
    const int position = m_position[size_t(stage)];
    qsizetype first = 0;
    for (int p = 0; p < position; ++p)
        first += m_count[size_t(p)];
    return {first, first + m_count[size_t(position)]};
}

// Searches only the stage's own stretch. For a row not yet present the result is where it has to
// be inserted, even if the stage has no rows.
qsizetype Rows::find(const Entry &entry) const
{
    const auto [first, last] = span(entry.stage);
    const auto begin = m_rows.cbegin() + first;
    const auto end = m_rows.cbegin() + last;
    auto at = std::lower_bound(begin, end, entry, [this](const Entry &a, const Entry &b) { return before(a, b); });
    return at - m_rows.cbegin();
}

void Rows::take(Group &group)
{
    // The search uses the row as it was placed, since its members may have a new date or title by
    // now. This is a reference into `placed`, so the reset has to come last.
    const Entry &old = *group.placed;
    qsizetype at = find(old);
    if (at >= m_rows.size() || m_rows.at(at).id != old.id) {
        // Not where the order puts it: only an order that is not total would do that.
        at = std::find_if(m_rows.cbegin(), m_rows.cend(), [&](const Entry &e) { return e.id == old.id; }) - m_rows.cbegin();
        Q_ASSERT(at < m_rows.size());
    }
    // The counts must change together with `m_rows`; otherwise `span` would give wrong borders for
    // this stage and those after it.
    --m_count[size_t(m_position[size_t(old.stage)])];
    m_rows.removeAt(at);
    group.placed.reset();
}

void Rows::place(Group &group, Entry entry)
{
    // The row is searched for and inserted before its stage is counted, and copied here so that
    // `placed` can take the original.
    m_rows.insert(find(entry), entry);
    ++m_count[size_t(m_position[size_t(entry.stage)])];
    group.placed = std::move(entry);
}

// Works from the groups alone and ignores the old rows. Each `placed` is renewed too, so that
// later single changes can find their rows.
void Rows::rebuild()
{
    struct Sorted {
        Entry entry;
        std::optional<QCollatorSortKey> title; // for rows ordered by a title that is not empty
    };
    QList<Sorted> sorted;
    sorted.reserve(m_groups.size());
    m_count.fill(0);
    for (auto group = m_groups.begin(); group != m_groups.end();) {
        if (group->members.isEmpty()) {
            group = m_groups.erase(group);
            continue;
        }
        group->placed = make(group.key(), *group);
        Sorted s{*group->placed, {}};
        if (s.entry.stage != Stage::loading && s.entry.stage != Stage::filed && !s.entry.title.isEmpty())
            s.title = Text::sortKey(s.entry.title);
        sorted.append(std::move(s));
        ++m_count[size_t(m_position[size_t(group->placed->stage)])];
        ++group;
    }
    // Each title's key made once; the empty title, which no key places, as compare() places it.
    std::sort(sorted.begin(), sorted.end(), [this](const Sorted &a, const Sorted &b) {
        // This must give the same order as `before`, because `find` later searches the rows sorted
        // here.
        return comesBefore(m_position, a.entry, b.entry, [&] {
            if (a.title && b.title)
                return a.title->compare(*b.title);
            return Text::compare(a.entry.title, b.entry.title);
        });
    });
    m_rows.clear();
    m_rows.reserve(sorted.size());
    for (Sorted &s : sorted)
        m_rows.append(std::move(s.entry));
}

// Gives a reference to the live list, whose contents may change with the next call or with
// `clear()`.
const QList<Entry> &Rows::entries()
{
    // Taken out first, because `mark` may clear `m_reranked` while the loop is running.
    const QSet<QString> reranked = std::exchange(m_reranked, {});
    for (const QString &key : reranked) {
        const auto group = m_groups.constFind(key);
        if (group == m_groups.cend())
            continue;
        const bool inOrder = std::is_sorted(group->members.begin(), group->members.end(), [this](const QUuid &a, const QUuid &b) {
            return rankOf(a) < rankOf(b);
        });
        if (!inOrder)
            mark(key);
    }
    if (m_whole) {
        m_whole = false;
        rebuild();
        ++m_revision;
        return m_rows;
    }
    if (m_dirty.isEmpty())
        return m_rows;

    for (const QString &key : std::as_const(m_dirty)) {
        const auto group = m_groups.find(key);
        if (group == m_groups.end())
            continue;
        // A group that was filled and emptied between two calls was never placed, so it disappears
        // without a new revision.
        if (group->members.isEmpty()) {
            if (group->placed) {
                take(*group);
                ++m_revision;
            }
            m_groups.erase(group);
            continue;
        }
        Entry fresh = make(key, *group);
        // A change that was undone, or does not show in the row, leaves both position and revision
        // alone.
        if (group->placed && *group->placed == fresh)
            continue;
        // The old row goes first: `place` overwrites `placed`, and with it the only record of
        // where the old row stands.
        if (group->placed)
            take(*group);
        place(*group, std::move(fresh));
        ++m_revision;
    }
    m_dirty.clear();
    return m_rows;
}

} // namespace Stock
} // namespace pelvanor
