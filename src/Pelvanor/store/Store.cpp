#include "Pelvanor/store/Store.h"
#include "Pelvanor/store/AppContext.h"

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pelvanor::Store {

QString defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Pelvanor"_s;
    QDir().mkpath(folder); // a failure shows when the store is opened
    return folder + u"/Pelvanor.store"_s;
}

std::unique_ptr<StoreContainer> makeContainer(const AppContext &context)
{
    const QString path = context.storeFile;
    auto container = StoreContainer::open(path);
    if (!container) {
        // Straight to standard error: Qt's own handler may send it to the journal instead.
        std::fprintf(stderr, "Could not open the database at %s: %s\n", qUtf8Printable(path),
                     qUtf8Printable(container.error().message));
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
    return std::move(container).value();
}

} // namespace pelvanor::Store
