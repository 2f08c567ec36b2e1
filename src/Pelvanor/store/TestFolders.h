#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The fixed folders of a test store under /tmp, where anyone may create names: they are made by us,
// for us alone, or refused.
namespace pelvanor::TestFolders {

inline const QString downloads = QStringLiteral("/tmp/Pelvanor-downloads");
inline const QString library = QStringLiteral("/tmp/Pelvanor-library");

// Makes each missing folder (readable by its owner only) and checks each one that exists: it must be
// a real folder, not a symbolic link, owned by the user running the program. Gives why the first
// unfit one may not be used, or nothing.
std::optional<QString> prepare(const QStringList &folders = {downloads, library});

// The same for start-up: on a refusal prints it to standard error and ends the program with status 1.
void prepareOrExit();

} // namespace pelvanor::TestFolders
