#pragma once

#include <optional>

#include <QString>

// The settings several parts read at the moment of use, each with its default; in test mode the
// user's folders give way to fixed folders under /tmp. Folders are paths, used as stored: no tilde
// expansion, no check that they exist.
namespace pelvanor::Prefs {

// "download.folder"; empty means "Pelvanor" in the user's videos folder.
QString folder();
// "library.inbox"; none when empty or in test mode.
std::optional<QString> inbox();
// A library root by its key ("library.movies", "library.series"); in test mode the folder `test`
// ("Filme", "Serien") inside "/tmp/Pelvanor-library/".
std::optional<QString> library(const QString &key, const QString &test);
// "list.hideAccessVersions", default true.
bool hideAccessVersions();
// "download.writeTags", default true.
bool writeTags();

} // namespace pelvanor::Prefs
