#pragma once

#include "Pelvanor/store/StoreContainer.h"

#include <memory>
#include <optional>

#include <QString>

namespace pelvanor {

struct AppContext;

// Where the user's store lives, and opening the store of a run.
namespace Store {

// "Pelvanor.store" in the folder "Pelvanor" under the user's data folder, which is created here (a
// failure shows when the store is opened). The start-up context reads it once.
QString defaultPath();

// `path` as the file system will see it: every link and ".." of its existing part resolved, and a
// dangling link at its end followed too, since creating the file would follow it. None for a loop
// of links or a path that cannot be read.
std::optional<QString> resolved(const QString &path);

// The lock file of the store at `storeFile`: beside the store as the file system finds it, so that
// every path to one store names one lock ("<store>.lock"). Held by the one program on the store.
QString lockPath(const QString &storeFile);

// The opened store at the context's store path. Ends the program (status 1, "Could not open the
// database at <path>: <error>" on standard error) when it cannot be opened.
std::unique_ptr<StoreContainer> makeContainer(const AppContext &context);

} // namespace Store

} // namespace pelvanor
