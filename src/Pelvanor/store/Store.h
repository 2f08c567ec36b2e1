#pragma once

#include "Pelvanor/store/ModelContext.h"

#include "PelvanorKit/Result.h"

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

namespace pelvanor {

// The opened SQLite store with its one main context.
class StoreContainer : public QObject {
    Q_OBJECT

public:
    // Opens the store at `path`, creating the file when it is missing. Fails when the file cannot be
    // opened, is not a database, or cannot take the record table.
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

// Where the store lives, and whether the program runs in test mode (`APP_STORE` set and not empty).
namespace Store {

// The store file's path: `APP_STORE` (a relative path counting from the working directory), else
// "Pelvanor.store" in the folder "Pelvanor" under the user's data folder, which is created here.
// Worked out at every call.
QString url();
bool isOverridden();

// Why the given `APP_STORE` may not be used, or none. Test mode deletes files beside the store, so
// only a file inside /tmp (after resolving links) is trusted.
std::optional<QString> overrideRefusal();
// Ends the program with status 1 and the refusal on standard error when there is one. Called first
// thing at start-up, before anything touches a file.
void refuseUnsafeOverride();

// The opened store. Ends the program (status 1, the reason on standard error) when it cannot be
// opened.
std::unique_ptr<StoreContainer> makeContainer();

} // namespace Store

} // namespace pelvanor
