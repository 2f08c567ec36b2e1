#include "Stock.h"

#include "Library.h"
#include "Seen.h"
#include "Text.h"

#include <algorithm>
#include <array>

#include <QHash>

namespace pelvanor {

template <>
std::optional<Stock::Stage> fromRaw<Stock::Stage>(QStringView raw)
{
    for (Stock::Stage s : Stock::allStages) {
        if (raw == rawValue(s))
            return s;
    }
    return std::nullopt;
}

namespace Stock {

QString rawValue(Stage stage)
{
    switch (stage) {
    case Stage::loading:
        return QStringLiteral("loading");
    case Stage::original:
        return QStringLiteral("original");
    case Stage::shrunk:
        return QStringLiteral("shrunk");
    case Stage::missing:
        return QStringLiteral("missing");
    case Stage::filed:
        return QStringLiteral("filed");
    }
    return {};
}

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

QString title(const Item &item)
{
    if (!item.show.isEmpty())
        return item.show + QStringLiteral(" · ") + item.title;
    const QString bare = Library::name(item.title).title;
    return bare.isEmpty() ? item.title : bare;
}

QList<Entry> entries(const QList<Item> &items, std::span<const Stage> stages)
{
    std::array<int, std::size(allStages)> position;
    position.fill(-1);
    for (int i = 0; i < int(stages.size()); ++i) {
        if (position[size_t(stages[i])] < 0)
            position[size_t(stages[i])] = i;
    }

    QList<Entry> rows;
    QHash<QString, qsizetype> rowOfKey;
    QHash<QUuid, QString> versionOf;
    for (const Item &item : items) {
        if (position[size_t(item.stage)] < 0)
            continue;
        // The memory key is the title key, "|" and the version key, neither of which holds a "|".
        const QString memoryKey = Seen::key(item.title, item.show);
        const qsizetype bar = memoryKey.lastIndexOf(u'|');
        const QString key = rawValue(item.stage) + u'|' + memoryKey.left(bar);
        versionOf.insert(item.id, memoryKey.mid(bar + 1));

        const auto found = rowOfKey.constFind(key);
        if (found == rowOfKey.cend()) {
            rowOfKey.insert(key, rows.size());
            rows.append(Entry{key, item.stage, title(item), {item.id}, {}, item.date});
            continue;
        }
        Entry &row = rows[*found];
        row.items.append(item.id);
        if (item.stage == Stage::loading ? item.date < row.date : item.date >= row.date)
            row.date = item.date;
    }

    for (Entry &row : rows) {
        struct Version {
            QString key;
            QString uuid;
            QUuid id;
        };
        QList<Version> versions;
        versions.reserve(row.items.size());
        for (const QUuid &id : std::as_const(row.items))
            versions.append({versionOf.value(id), id.toString(QUuid::WithoutBraces).toUpper(), id});
        std::sort(versions.begin(), versions.end(), [](const Version &a, const Version &b) {
            const int c = Text::compareCodePoints(a.key, b.key);
            return c != 0 ? c < 0 : Text::compareCodePoints(a.uuid, b.uuid) < 0;
        });
        row.items.clear();
        for (const Version &v : std::as_const(versions)) {
            row.items.append(v.id);
            row.versions.append(label(v.key));
        }
    }

    std::sort(rows.begin(), rows.end(), [&](const Entry &a, const Entry &b) {
        const int pa = position[size_t(a.stage)];
        const int pb = position[size_t(b.stage)];
        if (pa != pb)
            return pa < pb;
        switch (a.stage) {
        case Stage::loading:
            return a.date != b.date ? a.date < b.date : Text::compareCodePoints(a.id, b.id) < 0;
        case Stage::filed:
            return a.date != b.date ? a.date > b.date : Text::compareCodePoints(a.id, b.id) > 0;
        default:
            if (const int c = Text::compare(a.title, b.title))
                return c < 0;
            return Text::compareCodePoints(a.id, b.id) < 0;
        }
    });
    return rows;
}

} // namespace Stock
} // namespace pelvanor
