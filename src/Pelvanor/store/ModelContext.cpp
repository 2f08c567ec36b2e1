#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Store.h"

#include <algorithm>
#include <array>
#include <variant>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

using Values = DownloadRecord::Values;
using Member = std::variant<QUuid Values::*, QString Values::*, qint64 Values::*, bool Values::*,
                            QDateTime Values::*, std::optional<QDateTime> Values::*>;

struct Column {
    const char *name;
    const char *declaration;
    Member member;
};

// The table's columns in stored order. Dates are milliseconds since 1970 (UTC), flags 0 or 1.
const std::array<Column, 31> columns{{
    {"uuid", "TEXT", &Values::uuid},
    {"filmID", "TEXT", &Values::filmID},
    {"title", "TEXT", &Values::title},
    {"channel", "TEXT", &Values::channel},
    {"topic", "TEXT", &Values::topic},
    {"link", "TEXT", &Values::link},
    {"quality", "TEXT", &Values::quality},
    {"filePath", "TEXT", &Values::filePath},
    {"stateRaw", "TEXT DEFAULT 'waiting'", &Values::stateRaw},
    {"message", "TEXT DEFAULT ''", &Values::message},
    {"bytes", "INTEGER DEFAULT 0", &Values::bytes},
    {"createdAt", "INTEGER", &Values::createdAt},
    {"finishedAt", "INTEGER", &Values::finishedAt},
    {"group", "TEXT DEFAULT ''", &Values::group},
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
    {"showName", "TEXT DEFAULT ''", &Values::showName},
    {"imdb", "TEXT DEFAULT ''", &Values::imdb},
    {"filmYear", "INTEGER DEFAULT 0", &Values::filmYear},
    {"poster", "TEXT DEFAULT ''", &Values::poster},
    {"posterInFile", "INTEGER DEFAULT 0", &Values::posterInFile},
}};

const QString table = QStringLiteral("\"DownloadRecord\"");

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

QString createStatement()
{
    QStringList parts{QStringLiteral("\"pk\" INTEGER PRIMARY KEY")};
    for (const Column &c : columns)
        parts << quoted(c.name) + u' ' + QLatin1String(c.declaration);
    return u"CREATE TABLE IF NOT EXISTS "_s + table + u" ("_s + parts.join(u", "_s) + u')';
}

QString insertStatement()
{
    QStringList marks;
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

QString description(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.text().trimmed() : database;
}

Error storeError(const QSqlError &error)
{
    return Error{Error::Domain::File, int(error.type()), description(error)};
}

// A null QString would be bound as SQL NULL; stored texts are never NULL.
QString nonNull(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QVariant toSql(const Values &v, const Member &member)
{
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

void fromSql(Values &v, const Member &member, const QVariant &value)
{
    std::visit(
        [&v, &value](auto field) {
            using T = std::decay_t<decltype(v.*field)>;
            T &target = v.*field;
            if constexpr (std::is_same_v<T, QUuid>)
                target = QUuid::fromString(value.toString());
            else if constexpr (std::is_same_v<T, QString>)
                target = value.toString();
            else if constexpr (std::is_same_v<T, qint64>)
                target = value.toLongLong();
            else if constexpr (std::is_same_v<T, bool>)
                target = !value.isNull() && value.toBool();
            else if constexpr (std::is_same_v<T, QDateTime>)
                target = QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
            else
                target = value.isNull() ? std::nullopt
                                        : std::optional(QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC));
        },
        member);
}

void bindAll(QSqlQuery &query, const Values &v)
{
    for (int i = 0; i < int(columns.size()); ++i)
        query.bindValue(i, toSql(v, columns[size_t(i)].member));
}

// Runs a statement without parameters (pragmas and the schema, all our own constant text).
Result<void> run(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return storeError(query.lastError());
    return {};
}

// The table may predate this program or come from another one: every column must be there, since
// SQLite reads a double-quoted name that is no column as a text.
Result<void> checkColumns(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(u"PRAGMA table_info("_s + table + u')'))
        return storeError(query.lastError());
    QStringList present;
    while (query.next())
        present << query.value(1).toString();
    QStringList missing;
    for (const Column &c : columns) {
        if (!present.contains(QLatin1String(c.name)))
            missing << QLatin1String(c.name);
    }
    if (!missing.isEmpty())
        return Error{Error::Domain::File, 0, u"the table DownloadRecord lacks the columns "_s + missing.join(u", "_s)};
    return {};
}

// Opens the connection and readies the table. A file that is not a database opens fine and fails
// only at its first statement, so every statement here doubles as a probe.
Result<void> prepare(const QString &connection, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
    db.setDatabaseName(path);
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    Result<void> step = db.open() ? Result<void>() : Result<void>(storeError(db.lastError()));
    const QString statements[] = {u"PRAGMA journal_mode=WAL"_s, u"PRAGMA synchronous=NORMAL"_s, createStatement()};
    for (const QString &statement : statements) {
        if (!step)
            break;
        step = run(db, statement);
    }
    if (step)
        step = checkColumns(db);
    if (!step)
        db.close();
    return step;
}

} // namespace

// ---- container ----

StoreContainer::StoreContainer(QString path, QString connection)
    : m_path(std::move(path)), m_connection(std::move(connection)), m_context(new ModelContext(m_connection, this))
{
    // The changes of the session reach the file also when nobody saved before quitting.
    if (auto *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_context->hasChanges())
                (void)m_context->save();
        });
    }
}

StoreContainer::~StoreContainer()
{
    delete m_context;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

Result<std::unique_ptr<StoreContainer>> StoreContainer::open(const QString &path)
{
    const QString connection = u"store-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (auto ready = prepare(connection, path); !ready) {
        QSqlDatabase::removeDatabase(connection);
        return ready.error();
    }
    std::unique_ptr<StoreContainer> container(new StoreContainer(path, connection));
    if (auto loaded = container->m_context->load(); !loaded)
        return loaded.error(); // the container closes the connection as it goes
    return container;
}

// ---- context ----

ModelContext::ModelContext(QString connection, QObject *parent) : QObject(parent), m_connection(std::move(connection)) {}

ModelContext::~ModelContext()
{
    // The records die with the context as its children; they need not unregister one by one.
    for (DownloadRecord *record : std::as_const(m_records))
        record->m_context = nullptr;
    for (DownloadRecord *record : std::as_const(m_removed))
        record->m_context = nullptr;
}

Result<void> ModelContext::load()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT \"pk\", "_s + columnList() + u" FROM "_s + table + u" ORDER BY \"pk\""_s))
        return storeError(query.lastError());
    while (query.next()) {
        Values v;
        for (int i = 0; i < int(columns.size()); ++i)
            fromSql(v, columns[size_t(i)].member, query.value(i + 1));
        auto *record = new DownloadRecord(std::move(v), this);
        record->m_persistentId = query.value(0).toLongLong();
        record->m_context = this;
        record->m_sequence = m_nextSequence++;
        m_records.append(record);
    }
    if (query.lastError().isValid())
        return storeError(query.lastError());
    m_sorted = false;
    return {};
}

void ModelContext::compact()
{
    if (!m_compact) {
        m_records.removeIf([](const DownloadRecord *r) { return r->m_deleted; });
        m_compact = true;
    }
}

QList<DownloadRecord *> ModelContext::fetch()
{
    compact();
    if (!m_sorted) {
        std::stable_sort(m_records.begin(), m_records.end(), [](const DownloadRecord *a, const DownloadRecord *b) {
            const qint64 ta = a->m_v.createdAt.toMSecsSinceEpoch();
            const qint64 tb = b->m_v.createdAt.toMSecsSinceEpoch();
            return ta != tb ? ta < tb : a->m_sequence < b->m_sequence;
        });
        m_sorted = true;
    }
    return m_records;
}

qint64 ModelContext::fetchCount()
{
    compact();
    return m_records.size();
}

DownloadRecord *ModelContext::insert(std::unique_ptr<DownloadRecord> record)
{
    Q_ASSERT(record && !record->m_context);
    DownloadRecord *r = record.release();
    adopt(r);
    m_inserted.append(r);
    scheduleChanged();
    return r;
}

void ModelContext::adopt(DownloadRecord *record)
{
    record->setParent(this);
    record->m_context = this;
    record->m_sequence = m_nextSequence++;
    if (!m_records.isEmpty() && m_records.last()->m_v.createdAt > record->m_v.createdAt)
        m_sorted = false;
    m_records.append(record);
}

void ModelContext::remove(DownloadRecord *record)
{
    if (!record || record->m_context != this || record->m_deleted)
        return;
    record->m_deleted = true;
    m_compact = false;
    m_inserted.removeOne(record);
    m_removed.append(record);
    scheduleChanged();
}

void ModelContext::recordChanged(DownloadRecord *record)
{
    if (record->m_deleted)
        return;
    if (!record->m_dirty && record->m_persistentId != 0) {
        record->m_dirty = true;
        m_changed.append(record);
    }
    scheduleChanged();
}

void ModelContext::forget(DownloadRecord *record)
{
    m_records.removeOne(record);
    m_inserted.removeOne(record);
    m_changed.removeOne(record);
    m_removed.removeOne(record);
}

void ModelContext::scheduleChanged()
{
    if (m_changePending)
        return;
    m_changePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changePending = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

bool ModelContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_changed.isEmpty() || !m_removed.isEmpty();
}

Result<void> ModelContext::save()
{
    if (!hasChanges())
        return {};
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return storeError(db.lastError());

    QList<DownloadRecord *> keyed; // inserted in this attempt, to undo their keys on failure
    auto fail = [&](const QSqlError &error) -> Result<void> {
        db.rollback();
        for (DownloadRecord *r : std::as_const(keyed))
            r->m_persistentId = 0;
        return storeError(error);
    };

    QSqlQuery remove(db);
    remove.prepare(u"DELETE FROM "_s + table + u" WHERE \"pk\" = ?"_s);
    for (DownloadRecord *r : std::as_const(m_removed)) {
        if (r->m_persistentId == 0)
            continue;
        remove.bindValue(0, r->m_persistentId);
        if (!remove.exec())
            return fail(remove.lastError());
    }
    QSqlQuery update(db);
    update.prepare(updateStatement());
    for (DownloadRecord *r : std::as_const(m_changed)) {
        bindAll(update, r->m_v);
        update.bindValue(int(columns.size()), r->m_persistentId);
        if (!update.exec())
            return fail(update.lastError());
    }
    QSqlQuery insert(db);
    insert.prepare(insertStatement());
    for (DownloadRecord *r : std::as_const(m_inserted)) {
        bindAll(insert, r->m_v);
        if (!insert.exec())
            return fail(insert.lastError());
        r->m_persistentId = insert.lastInsertId().toLongLong();
        keyed.append(r);
    }
    if (!db.commit())
        return fail(db.lastError());

    // Compact before the removed objects go, so no dangling pointer stays behind.
    compact();

    for (DownloadRecord *r : std::as_const(m_changed))
        r->m_dirty = false;
    for (DownloadRecord *r : std::as_const(m_removed)) {
        r->m_context = nullptr;
        r->deleteLater();
    }
    m_inserted.clear();
    m_changed.clear();
    m_removed.clear();
    return {};
}

} // namespace pelvanor
