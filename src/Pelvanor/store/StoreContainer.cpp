#include "Pelvanor/store/StoreContainer.h"
#include "Pelvanor/store/RecordTable.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// Opens the connection and readies the table. A file that is not a database opens fine and fails
// only at its first statement, so every statement here doubles as a probe.
Result<void> prepare(const QString &connection, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
    db.setDatabaseName(path);
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    Result<void> step = db.open() ? Result<void>() : Result<void>(RecordTable::error(db.lastError()));
    const QString statements[] = {u"PRAGMA journal_mode=WAL"_s, u"PRAGMA synchronous=FULL"_s, RecordTable::createStatement()};
    for (const QString &statement : statements) {
        if (!step)
            break;
        step = RecordTable::run(db, statement);
    }
    if (step)
        step = RecordTable::checkColumns(db);
    if (!step)
        db.close();
    return step;
}

} // namespace

StoreContainer::StoreContainer(QString path, QString connection)
    : m_path(std::move(path)), m_connection(std::move(connection)), m_context(new ModelContext(m_connection, this))
{
    // The changes of the session reach the file also when nobody saved before quitting.
    if (auto *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_context->hasChanges())
                m_context->saveOrLog("at quit");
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

} // namespace pelvanor
