#include "Pelvanor/store/Store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pelvanor::Store {

namespace {

QString overridePath()
{
    return qEnvironmentVariable("APP_STORE");
}

QString absolute(const QString &path)
{
    // Not cleaned: ".." after a link must mean what the file system makes of it.
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
}

std::filesystem::path native(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The path as the file system will see it: every link and ".." of its existing part resolved, and a
// dangling link at its end followed too, since creating the file would follow it.
std::optional<std::filesystem::path> resolved(const QString &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path result = fs::weakly_canonical(native(path), error);
    for (int links = 0; !error; ++links) {
        std::error_code missing; // a path that does not exist is no link
        if (!fs::is_symlink(fs::symlink_status(result, missing)))
            return result;
        if (links == 40)
            return std::nullopt;
        const fs::path target = fs::read_symlink(result, error);
        if (!error)
            result = fs::weakly_canonical(result.parent_path() / target, error);
    }
    return std::nullopt;
}

bool isInside(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end() && !rest->empty();
}

} // namespace

QString url()
{
    if (const QString path = overridePath(); !path.isEmpty())
        return absolute(path);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Pelvanor"_s;
    QDir().mkpath(folder); // a failure shows when the store is opened
    return folder + u"/Pelvanor.store"_s;
}

bool isOverridden()
{
    return !overridePath().isEmpty();
}

std::optional<QString> overrideRefusal()
{
    const QString path = overridePath();
    if (path.isEmpty())
        return std::nullopt;
    const auto file = resolved(absolute(path));
    const auto tmp = resolved(QStringLiteral("/tmp"));
    std::error_code error;
    const bool trusted = file && tmp && isInside(*file, *tmp)
        && (!std::filesystem::exists(*file, error) || std::filesystem::is_regular_file(*file, error)) && !error;
    if (trusted)
        return std::nullopt;
    return QStringLiteral("Test mode refused: APP_STORE \"%1\" is not a file in /tmp; set APP_STORE to a file in /tmp")
        .arg(path);
}

void refuseUnsafeOverride()
{
    if (const auto refusal = overrideRefusal()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*refusal));
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
}

std::unique_ptr<StoreContainer> makeContainer()
{
    refuseUnsafeOverride();
    auto container = StoreContainer::open(url());
    if (!container) {
        // Straight to standard error: Qt's own handler may send it to the journal instead.
        std::fprintf(stderr, "Could not open the database at %s: %s\n", qUtf8Printable(url()),
                     qUtf8Printable(container.error().message));
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
    return std::move(container).value();
}

} // namespace pelvanor::Store
