#pragma once

#include <optional>

#include <QString>

namespace pelvanor {
struct AppContext;
}

// The settings several parts read at the moment of use, each with its default, from the context's
// settings file; in test mode the user's folders give way to fixed folders under /tmp. Folders are
// paths, used as stored: no tilde expansion, no check that they exist.
namespace pelvanor::Prefs {

// "download.folder"; empty means "Pelvanor" in the user's videos folder. Test mode:
// "/tmp/Pelvanor-downloads".
QString folder(const AppContext &context);
// "library.inbox"; none when empty or in test mode.
std::optional<QString> inbox(const AppContext &context);
// A library root by its key ("library.movies", "library.series"); in test mode the folder `test`
// ("Filme", "Serien") inside "/tmp/Pelvanor-library/".
std::optional<QString> library(const AppContext &context, const QString &key, const QString &test);
// The films library ("library.movies", test folder "Filme") and the series library ("library.series",
// "Serien").
std::optional<QString> movies(const AppContext &context);
std::optional<QString> series(const AppContext &context);
// "list.hideAccessVersions", default true.
bool hideAccessVersions(const AppContext &context);
// "download.writeTags", default true.
bool writeTags(const AppContext &context);

} // namespace pelvanor::Prefs
