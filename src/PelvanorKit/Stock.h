#pragma once

#include "Enum.h"

#include <optional>
#include <span>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// The rows of the download list: one per film and stage, the language versions of one film merged
// into one row, ordered by stage and within a stage by date or title.
namespace pelvanor::Stock {

enum class Stage { loading, original, shrunk, missing, filed };

inline constexpr Stage allStages[] = {Stage::loading, Stage::original, Stage::shrunk, Stage::missing, Stage::filed};
// The stages whose files lie in the download folder.
inline constexpr Stage inFolder[] = {Stage::loading, Stage::original, Stage::shrunk, Stage::missing};

QString rawValue(Stage stage);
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

} // namespace pelvanor::Stock

namespace pelvanor {
template <>
std::optional<Stock::Stage> fromRaw<Stock::Stage>(QStringView raw);
} // namespace pelvanor
