#pragma once

#include "Pelvanor/store/Setting.h"

#include <optional>

#include <QString>

namespace pelvanor {
struct AppContext;
enum class Quality;
}

// The settings several parts read at the moment of use, from the context's settings file; in test
// mode the user's folders give way to fixed folders under /tmp. Folders are paths, used as stored:
// no tilde expansion, no check that they exist.
namespace pelvanor::Prefs {

// `downloadFolder`; empty means `defaultFolder()`. Test mode: "/tmp/Pelvanor-downloads".
QString folder(const AppContext &context);
// "Pelvanor" in the user's videos folder.
QString defaultFolder();
// `libraryInbox`; none when empty or in test mode.
std::optional<QString> inbox(const AppContext &context);
// A library root by its setting (`libraryMovies`, `librarySeries`); in test mode the folder `test`
// ("Filme", "Serien") inside "/tmp/Pelvanor-library/".
std::optional<QString> library(const AppContext &context, Setting root, const QString &test);
// The films library (`libraryMovies`, test folder "Filme") and the series library
// (`librarySeries`, "Serien").
std::optional<QString> movies(const AppContext &context);
std::optional<QString> series(const AppContext &context);
// `hideAccessVersions`.
bool hideAccessVersions(const AppContext &context);
// `downloadWriteTags`.
bool writeTags(const AppContext &context);
// `downloadQuality`: exactly one of the raw qualities, else hd.
Quality quality(const AppContext &context);

} // namespace pelvanor::Prefs
