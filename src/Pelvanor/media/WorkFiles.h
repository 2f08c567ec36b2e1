#pragma once

#include <QString>

// The hidden work files the program writes beside a film while it works on it,
// ".<name>.<step>.<ext>": <name> is the film's whole file name, <ext> its extension
// (".Film.mp4.kleiner.mp4" while "Film.mp4" is re-encoded). The start-up clean-up removes only
// names of exactly this form, for the films the program works on.
namespace pelvanor::WorkFiles {

inline const QString tagging = QStringLiteral("eintragen");
inline const QString shrinking = QStringLiteral("kleiner");
inline const QString rewriting = QStringLiteral("schreiben");

// The work file of `step` beside `film`.
QString beside(const QString &film, const QString &step);
// Whether `name` is exactly the name of a work file of `step` for a film with an extension the
// program writes into ("mp4", "m4v", "mov" in any case): ".Mein.kleiner.Plan.txt" is none.
bool is(const QString &name, const QString &step);
// Whether what lies at `path` may go as a killed run's leftover: a regular file (no link, no
// folder) that no process holds open.
bool leftOver(const QString &path);

} // namespace pelvanor::WorkFiles
