/*
 * Names the default store file, follows links to the file a path really reaches, and derives the
 * lock name from that, so that two spellings of one store meet at one lock. makeContainer opens
 * the path just as the context gives it and returns only with an opened store.
 */
#include "Pelvanor/store/Store.h"
#include "Pelvanor/store/AppContext.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pelvanor::Store {

QString defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Pelvanor"_s;
    QDir().mkpath(folder); // a failure shows when the store is opened
    return folder + u"/Pelvanor.store"_s;
}

std::optional<QString> resolved(const QString &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path result = fs::weakly_canonical(fs::path(QFile::encodeName(path).toStdString()), error);
    // weakly_canonical leaves a dangling link at the end of the path unresolved, so each round
    // follows one such link. A relative target counts from the link's folder; an absolute one
    // replaces it, as path's operator/ does. After 40 followed links another one gives none, which
    // ends a loop.
    for (int links = 0; !error; ++links) {
        std::error_code missing; // a path that does not exist is no link
        if (!fs::is_symlink(fs::symlink_status(result, missing)))
            return QFile::decodeName(QByteArray::fromStdString(result.native()));
        if (links == 40)
            return std::nullopt;
        const fs::path target = fs::read_symlink(result, error);
        if (!error)
            result = fs::weakly_canonical(result.parent_path() / target, error);
    }
    return std::nullopt;
}

QString lockPath(const QString &storeFile)
{
    // A path that cannot be resolved keeps its own spelling, so there is a lock name in every
    // case.
    return resolved(storeFile).value_or(storeFile) + u".lock"_s;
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
