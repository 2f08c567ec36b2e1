#pragma once

#include "Enum.h"

#include <array>
#include <optional>
#include <span>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

// The rows of the download list: one per film and stage, the language versions of one film merged
// into one row, ordered by stage and within a stage by date or title.
namespace pelvanor::Stock {

enum class Stage { loading, original, shrunk, missing, filed };

constexpr auto rawTexts(Stage)
{
    return std::to_array<RawText<Stage>>({
        {Stage::loading, u"loading"},
        {Stage::original, u"original"},
        {Stage::shrunk, u"shrunk"},
        {Stage::missing, u"missing"},
        {Stage::filed, u"filed"},
    });
}
inline constexpr auto allStages = allValues<Stage>();
// The stages whose files lie in the download folder.
inline constexpr Stage inFolder[] = {Stage::loading, Stage::original, Stage::shrunk, Stage::missing};

// "Wird geladen", "Originalgröße", "Verkleinert", "Datei fehlt", "In Jellyfin".
QString title(Stage stage);

// One download as the grouping sees it.
struct Item {
    QUuid id;
    QString title; // the broadcast title
    QString show;  // empty for a single film
    Stage stage = Stage::loading;
    QDateTime date;

    bool operator==(const Item &) const = default;
};

// One row.
struct Entry {
    QString id; // stage, "|" and the title key: unique within one result
    Stage stage = Stage::loading;
    QString title;
    QList<QUuid> items;  // German version first, then "englisch", "original", …
    QStringList versions; // one label per item
    QDateTime date;      // loading: the earliest item's; otherwise the latest

    bool operator==(const Entry &) const = default;
};

// "Deutsch", "Englisch", "Original"; any other version key as it is.
QString label(const QString &versionKey);
// "Show · Titel" for an episode, else the bare title (the whole title when nothing is left of it).
QString title(const Item &item);

// The rows of the items whose stage is in `stages`, ordered by the stages' order there; loading
// rows oldest first, filed rows newest first, the others by title as a file manager sorts.
QList<Entry> entries(const QList<Item> &items, std::span<const Stage> stages);

// The same rows kept for a set of items that changes a few at a time: a change regroups only the
// rows its item leaves and joins and moves them to their new places, so the work follows the
// change, not the number of items. `entries()` equals `Stock::entries` of the items held, ordered
// by ascending rank; ranks are distinct, items are identified by their ids.
class Rows {
public:
    explicit Rows(std::span<const Stage> stages);

    // Puts in or replaces the item with this id; one whose stage is not shown is taken out.
    void put(const Item &item, qint64 rank);
    // The item's place in the input order, when only that changed.
    void setRank(const QUuid &id, qint64 rank);
    void remove(const QUuid &id);
    void clear();
    bool contains(const QUuid &id) const { return m_members.contains(id); }

    const QList<Entry> &entries();
    // Grows whenever entries() gives other rows than it gave before.
    quint64 revision() const { return m_revision; }

private:
    struct Member {
        Item item;
        qint64 rank = 0;
        QString titleKey;
        QString version; // version key
        QString key;     // the row's id
        mutable std::optional<QString> shown; // title(item), made when the row needs it
    };
    struct Group {
        QList<QUuid> members;
        std::optional<Entry> placed; // the row as it stands in m_rows
    };

    // The row of this key is to be made again.
    void mark(const QString &key);
    void join(const QUuid &id, const QString &key);
    void leave(const QUuid &id, const QString &key);
    Entry make(const QString &key, Group &group) const;
    qint64 rankOf(const QUuid &id) const; // of a member
    bool before(const Entry &a, const Entry &b) const;
    // The stretch of m_rows holding the rows of a stage.
    std::pair<qsizetype, qsizetype> span(Stage stage) const;
    void rebuild();
    // Where the row stands, or would stand, in m_rows.
    qsizetype find(const Entry &entry) const;
    void take(Group &group);
    void place(Group &group, Entry entry);

    std::array<int, std::size(allStages)> m_position;
    std::array<qsizetype, std::size(allStages)> m_count {}; // rows per position
    QHash<QUuid, Member> m_members;
    QHash<QString, Group> m_groups;
    QSet<QString> m_dirty;   // groups to make again
    QSet<QString> m_reranked; // groups whose members' order may have changed
    bool m_whole = false;     // so many changed that every row is made again
    QList<Entry> m_rows;
    quint64 m_revision = 0;
};

} // namespace pelvanor::Stock

// Rows move in memory as they are taken out and put in.
Q_DECLARE_TYPEINFO(pelvanor::Stock::Entry, Q_RELOCATABLE_TYPE);
