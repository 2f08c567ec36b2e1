#pragma once

#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Result.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QString>

// The store's one table, "DownloadRecord": its 31 columns in stored order behind an integer key
// "pk", and the statements of the store on it. Values always go in as bound parameters. Private to
// the store (StoreContainer, ModelContext).
namespace pelvanor::RecordTable {

QString createStatement();
// Every column after "pk", by key; the texts as UTF-8 bytes where the file holds them so.
QString selectStatement(QSqlDatabase &db);
// The columns' parameters in stored order.
QString insertStatement();
// The columns' parameters in stored order, then the key.
QString updateStatement();
// The key.
QString deleteStatement();
int columnCount();

void bind(QSqlQuery &query, const DownloadRecord::Values &values);
// The values of the row the query stands on, its columns starting at `first`. With `shared`, texts
// that many records repeat (channel, topic, quality, state, message, group, show) are taken from
// it, or put in, so that all records hold one copy of each.
DownloadRecord::Values read(const QSqlQuery &query, int first, QSet<QString> *shared = nullptr);

// The table may predate this program or come from another one: every column must be there, since
// SQLite reads a double-quoted name that is no column as a text.
Result<void> checkColumns(QSqlDatabase &db);
// Runs a statement without parameters (pragmas and the schema, all our own constant text).
Result<void> run(QSqlDatabase &db, const QString &statement);

// A database error as the store reports it (domain Store, the error's type as its code).
Error error(const QSqlError &error);

} // namespace pelvanor::RecordTable
