#pragma once

#include "Pelvanor/store/Setting.h"

#include <optional>

#include <QString>

namespace pelvanor {
struct AppContext;
enum class Quality;
}

// The settings several parts read at the moment of use, from the context's settings file; the
// context's fixed folders (a test store's) stand for the user's folders. Folders are paths, used as
// stored: no tilde expansion, no check that they exist.
namespace pelvanor::Prefs {

// `downloadFolder`; empty means `defaultFolder()`. With fixed folders their download folder.
QString folder(const AppContext &context);
// "Pelvanor" in the user's videos folder.
QString defaultFolder();
// `libraryInbox`; none when empty or with fixed folders.
std::optional<QString> inbox(const AppContext &context);
// A library root by its setting (`libraryMovies`, `librarySeries`); with fixed folders the folder
// `fixed` ("Filme", "Serien") inside their library.
std::optional<QString> library(const AppContext &context, Setting root, const QString &fixed);
// The films library (`libraryMovies`, fixed folder "Filme") and the series library
// (`librarySeries`, "Serien").
std::optional<QString> movies(const AppContext &context);
std::optional<QString> series(const AppContext &context);
// The folder that must be there before anything is filed into the library root `root`, and that
// filing never makes: the root itself (a drive that is not mounted must not get a new library on the
// disk underneath), or the fixed folders' library ("/tmp/Pelvanor-library" in test mode), whose
// "Filme" and "Serien" are made as needed.
QString libraryAnchor(const AppContext &context, const QString &root);
// `hideAccessVersions`.
bool hideAccessVersions(const AppContext &context);
// `downloadWriteTags`.
bool writeTags(const AppContext &context);
// `downloadQuality`: exactly one of the raw qualities, else hd.
Quality quality(const AppContext &context);

} // namespace pelvanor::Prefs
