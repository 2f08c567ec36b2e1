#pragma once

#include "Pelvanor/store/StoreContainer.h"

#include <memory>

#include <QString>

namespace pelvanor {

struct AppContext;

// Where the user's store lives, and opening the store of a run.
namespace Store {

// "Pelvanor.store" in the folder "Pelvanor" under the user's data folder, which is created here (a
// failure shows when the store is opened). The start-up context reads it once.
QString defaultPath();

// The opened store at the context's store path. Ends the program (status 1, "Could not open the
// database at <path>: <error>" on standard error) when it cannot be opened.
std::unique_ptr<StoreContainer> makeContainer(const AppContext &context);

} // namespace Store

} // namespace pelvanor
