/*
 * Builds the SQL of the download table and converts between its rows and DownloadRecord::Values,
 * driven by the one list `columns`. The insert and update statements, bind() and read() go through
 * that list in the same order, so a column's index is also its placeholder and its offset in a row
 * read back. toSql() and fromSql() choose the conversion by the type of the field a column points
 * to, and have to stay each other's inverse. CREATE TABLE IF NOT EXISTS leaves an older table as
 * it is, which is why checkColumns() exists.
 */
#include "Pelvanor/store/RecordTable.h"

#include <array>
#include <variant>

#include <QStringList>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace pelvanor::RecordTable {

namespace {

using Values = DownloadRecord::Values;
using Member = std::variant<QUuid Values::*, QString Values::*, qint64 Values::*, bool Values::*,
                            QDateTime Values::*, std::optional<QDateTime> Values::*>;

// Ties a column to the field of Values that it fills. The kind of member pointer held in `member`
// selects the conversion, so a field of a new type needs an alternative in Member and a branch in
// both toSql() and fromSql().
struct Column {
    const char *name;
    const char *declaration;
    Member member;
    bool repeats = false; // a text many records share (a channel, a state), read into one copy
};

// The table's columns in stored order. Dates are milliseconds since 1970 (UTC), flags 0 or 1.
const std::array<Column, 31> columns{{
    {"uuid", "TEXT", &Values::uuid},
    {"filmID", "TEXT", &Values::filmID},
    {"title", "TEXT", &Values::title},
    {"channel", "TEXT", &Values::channel, true},
    {"topic", "TEXT", &Values::topic, true},
    {"link", "TEXT", &Values::link},
    {"quality", "TEXT", &Values::quality, true},
    {"filePath", "TEXT", &Values::filePath},
    {"stateRaw", "TEXT DEFAULT 'waiting'", &Values::stateRaw, true},
    {"message", "TEXT DEFAULT ''", &Values::message, true},
    {"bytes", "INTEGER DEFAULT 0", &Values::bytes},
    {"createdAt", "INTEGER", &Values::createdAt},
    {"finishedAt", "INTEGER", &Values::finishedAt},
    {"group", "TEXT DEFAULT ''", &Values::group, true},
    {"website", "TEXT DEFAULT ''", &Values::website},
    {"summary", "TEXT DEFAULT ''", &Values::summary},
    {"broadcastAt", "INTEGER", &Values::broadcastAt},
    {"season", "INTEGER DEFAULT 0", &Values::season},
    {"episode", "INTEGER DEFAULT 0", &Values::episode},
    {"tagged", "INTEGER DEFAULT 0", &Values::tagged},
    {"hasCover", "INTEGER DEFAULT 0", &Values::hasCover},
    {"shrunk", "INTEGER DEFAULT 0", &Values::shrunk},
    {"bytesBefore", "INTEGER DEFAULT 0", &Values::bytesBefore},
    {"seconds", "INTEGER DEFAULT 0", &Values::seconds},
    {"filed", "INTEGER DEFAULT 0", &Values::filed},
    {"filedAt", "INTEGER", &Values::filedAt},
    {"showName", "TEXT DEFAULT ''", &Values::showName, true},
    {"imdb", "TEXT DEFAULT ''", &Values::imdb},
    {"filmYear", "INTEGER DEFAULT 0", &Values::filmYear},
    {"poster", "TEXT DEFAULT ''", &Values::poster},
    {"posterInFile", "INTEGER DEFAULT 0", &Values::posterInFile},
}};

const QString table = QStringLiteral("\"DownloadRecord\"");

// The quotes are required for `group`, which is an SQL keyword. The name is not escaped, so it
// must not contain a quote itself.
QString quoted(const char *name)
{
    return u'"' + QLatin1String(name) + u'"';
}

QString columnList()
{
    QStringList names;
    for (const Column &c : columns)
        names << quoted(c.name);
    return names.join(u", "_s);
}

} // namespace

QString createStatement()
{
    // In SQLite an INTEGER PRIMARY KEY is the row id: an insert that leaves it out gets a number
    // assigned, which save() picks up through lastInsertId().
    QStringList parts{QStringLiteral("\"pk\" INTEGER PRIMARY KEY")};
    for (const Column &c : columns)
        parts << quoted(c.name) + u' ' + QLatin1String(c.declaration);
    return u"CREATE TABLE IF NOT EXISTS "_s + table + u" ("_s + parts.join(u", "_s) + u')';
}

QString insertStatement()
{
    QStringList marks;
    // Resizes the empty list to one "?" per column; "pk" is left out here and in columnList().
    marks.fill(QStringLiteral("?"), qsizetype(columns.size()));
    return u"INSERT INTO "_s + table + u" ("_s + columnList() + u") VALUES ("_s + marks.join(u", "_s) + u')';
}

QString updateStatement()
{
    QStringList sets;
    for (const Column &c : columns)
        sets << quoted(c.name) + u" = ?"_s;
    return u"UPDATE "_s + table + u" SET "_s + sets.join(u", "_s) + u" WHERE \"pk\" = ?"_s;
}

namespace {

QString description(const QSqlError &error)
{
    // text() mixes in the driver's wording, so it serves only when the database gave no message.
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.text().trimmed() : database;
}

} // namespace

Error error(const QSqlError &error)
{
    return Error{Error::Domain::Store, int(error.type()), description(error)};
}

namespace {

// A null QString would be bound as SQL NULL; stored texts are never NULL.
QString nonNull(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QVariant toSql(const Values &v, const Member &member)
{
    // `field` is a pointer to a member and v.*field its value. A flag becomes 0 or 1, a date one
    // second after the start of 1970 becomes 1000, and an optional date without a value becomes a
    // NULL of integer type.
    return std::visit(
        [&v](auto field) -> QVariant {
            using T = std::decay_t<decltype(v.*field)>;
            const T &value = v.*field;
            if constexpr (std::is_same_v<T, QUuid>)
                return value.toString(QUuid::WithoutBraces);
            else if constexpr (std::is_same_v<T, QString>)
                return nonNull(value);
            else if constexpr (std::is_same_v<T, qint64>)
                return qlonglong(value);
            else if constexpr (std::is_same_v<T, bool>)
                return int(value);
            else if constexpr (std::is_same_v<T, QDateTime>)
                return qlonglong(value.toMSecsSinceEpoch());
            else
                return value ? QVariant(qlonglong(value->toMSecsSinceEpoch())) : QVariant(QMetaType(QMetaType::LongLong));
        },
        member);
}

// A text read as the UTF-8 bytes the file holds (see selectStatement).
bool bytes(const QVariant &value)
{
    return value.typeId() == QMetaType::QByteArray;
}

QString text(const QVariant &value)
{
    if (!bytes(value))
        return value.toString();
    // An empty text is an empty string, as SQLite's own conversion gives it, never a null one.
    const QByteArray utf8 = value.toByteArray();
    return utf8.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(utf8);
}

// Reads one value into its field. A NULL date gives none in an optional field, but the start of
// 1970 in a plain one, since toLongLong() turns NULL into 0. With `shared`, insert() returns the
// element already in the set when the text is known, so a thousand records in the state "waiting"
// refer to one string.
void fromSql(Values &v, const Member &member, const QVariant &value, QSet<QString> *shared)
{
    std::visit(
        [&v, &value, shared](auto field) {
            using T = std::decay_t<decltype(v.*field)>;
            T &target = v.*field;
            // The view points into a temporary byte array, which lives until the end of this
            // statement. Text that is no UUID gives a null one.
            if constexpr (std::is_same_v<T, QUuid>)
                target = bytes(value) ? QUuid::fromString(QUtf8StringView(value.toByteArray())) : QUuid::fromString(value.toString());
            else if constexpr (std::is_same_v<T, QString>)
                target = shared ? *shared->insert(text(value)) : text(value);
            else if constexpr (std::is_same_v<T, qint64>)
                target = value.toLongLong();
            else if constexpr (std::is_same_v<T, bool>)
                target = !value.isNull() && (value.typeId() == QMetaType::LongLong ? value.toLongLong() != 0 : value.toBool());
            else if constexpr (std::is_same_v<T, QDateTime>)
                target = QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
            else
                target = value.isNull() ? std::nullopt
                                        : std::optional(QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC));
        },
        member);
}

} // namespace

void bind(QSqlQuery &query, const Values &v)
{
    // Positions count from 0. A parameter after the columns, such as the key of the update
    // statement, is left to the caller.
    for (int i = 0; i < int(columns.size()); ++i)
        query.bindValue(i, toSql(v, columns[size_t(i)].member));
}

Result<void> run(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return error(query.lastError());
    return {};
}

Result<void> checkColumns(QSqlDatabase &db)
{
    QSqlQuery query(db);
    // For a table that does not exist this gives no rows and no error, so all columns are then
    // reported missing.
    if (!query.exec(u"PRAGMA table_info("_s + table + u')'))
        return error(query.lastError());
    QStringList present;
    // Column 1 of table_info is the name.
    while (query.next())
        present << query.value(1).toString();
    QStringList missing;
    for (const Column &c : columns) {
        // The comparison is case-sensitive, although SQLite's column names are not: "filmid" does
        // not count as "filmID". Additional columns in the table do no harm.
        if (!present.contains(QLatin1String(c.name)))
            missing << QLatin1String(c.name);
    }
    if (!missing.isEmpty())
        return Error{Error::Domain::Store, 0, u"the table DownloadRecord lacks the columns "_s + missing.join(u", "_s)};
    return {};
}


QString selectStatement(QSqlDatabase &db)
{
    // Texts come as the bytes the file holds when it holds UTF-8: SQLite's own conversion to
    // UTF-16 took the better part of reading 100,000 records.
    QSqlQuery encoding(db);
    const bool utf8 = encoding.exec(u"PRAGMA encoding"_s) && encoding.next() && encoding.value(0).toString() == u"UTF-8";
    QStringList names;
    for (const Column &c : columns) {
        // UUIDs are stored as text as well. The title is thus selected as CAST("title" AS BLOB),
        // the size as plain "bytes".
        const bool text = std::holds_alternative<QString Values::*>(c.member) || std::holds_alternative<QUuid Values::*>(c.member);
        names << (utf8 && text ? u"CAST("_s + quoted(c.name) + u" AS BLOB)"_s : quoted(c.name));
    }
    // The order by key makes load() number the records in the order of their keys, which decides
    // between equal dates in fetch().
    return u"SELECT \"pk\", "_s + names.join(u", "_s) + u" FROM "_s + table + u" ORDER BY \"pk\""_s;
}

QString deleteStatement()
{
    return u"DELETE FROM "_s + table + u" WHERE \"pk\" = ?"_s;
}

int columnCount()
{
    return int(columns.size());
}

Values read(const QSqlQuery &query, int first, QSet<QString> *shared)
{
    Values v;
    for (int i = 0; i < int(columns.size()); ++i) {
        // With `first` 1, as load() passes it, "uuid" is read from position 1 and "posterInFile"
        // from 31; position 0 is the key.
        const Column &c = columns[size_t(i)];
        // Only repeating columns use the set; titles or links would fill it with texts that are
        // hardly ever found again.
        fromSql(v, c.member, query.value(first + i), c.repeats ? shared : nullptr);
    }
    return v;
}

} // namespace pelvanor::RecordTable
