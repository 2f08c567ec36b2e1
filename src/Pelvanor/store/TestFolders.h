#pragma once

#include "Platform/LockFile.h"

#include <chrono>
#include <optional>

#include <QString>
#include <QStringList>

// The fixed folders of a test store under /tmp, where anyone may create names: they are made by us,
// for us alone, or refused.
namespace pelvanor::TestFolders {

inline const QString downloads = QStringLiteral("/tmp/Pelvanor-downloads");
inline const QString library = QStringLiteral("/tmp/Pelvanor-library");

// The machine-wide lock on the two folders: every test-mode process holds it for its whole life,
// and so does every test that uses the folders, so that no run clears or fills another's.
inline const QString lockFile = QStringLiteral("/tmp/Pelvanor-folders.lock");
// How long a second run waits for the holder before it gives up: an offline self-test run ends
// within a few seconds, a snapshot run within half a minute.
inline constexpr std::chrono::seconds lockWait{60};

// Takes the lock, waiting up to `wait` while another process holds it. A refusal names the holder.
LockFile lock(std::chrono::milliseconds wait = lockWait);
// The lock for a tool that works in the folders itself (the picture tools): on a refusal prints it
// to standard error and ends the program with status 1.
LockFile lockOrExit();
// Why `lock` was not taken, for the terminal: "the test folders /tmp/Pelvanor-downloads and
// /tmp/Pelvanor-library are in use by process 4711 (waited 60 s)", or "/tmp/Pelvanor-folders.lock
// is a symbolic link; remove it and start again", ….
QString refusal(const LockFile &lock, std::chrono::milliseconds waited);
// Said before a wait for the holder: "Waiting up to 60 s for process 4711, which uses the test
// folders …".
QString waitNotice(const LockFile &held, std::chrono::milliseconds wait);

// Makes each missing folder (readable by its owner only) and checks each one that exists: it must be
// a real folder, not a symbolic link, owned by the user running the program. Gives why the first
// unfit one may not be used ("/tmp/Pelvanor-library is a symbolic link; remove it and start
// again"), or nothing.
std::optional<QString> prepare(const QStringList &folders = {downloads, library});


} // namespace pelvanor::TestFolders
