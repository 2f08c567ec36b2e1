#pragma once

#include "Pelvanor/store/ModelContext.h"

#include "PelvanorKit/Result.h"

#include <memory>

#include <QObject>
#include <QString>

namespace pelvanor {

// The opened SQLite store with its one main context. Pending changes are saved when the program
// quits.
class StoreContainer : public QObject {
    Q_OBJECT

public:
    // Opens the store at `path`, creating the file when it is missing. Fails (domain Store) when the
    // file cannot be opened, is not a database, or cannot take the record table.
    static Result<std::unique_ptr<StoreContainer>> open(const QString &path);
    ~StoreContainer() override;

    ModelContext *mainContext() const { return m_context; }
    QString path() const { return m_path; }

private:
    StoreContainer(QString path, QString connection);

    QString m_path;
    QString m_connection;
    ModelContext *m_context = nullptr;
};

} // namespace pelvanor
