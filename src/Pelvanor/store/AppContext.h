#pragma once

#include "Pelvanor/store/Settings.h"
#include "Pelvanor/store/TestStore.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/Result.h"
#include "Platform/Desktop.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pelvanor {

// What time it is, for everything that stamps records or measures intervals. Tests put their own
// clock in.
struct Clock {
    std::function<QDateTime()> now;                                // UTC
    std::function<std::chrono::steady_clock::time_point()> steady; // intervals, never jumps

    static Clock system();
};

// Folders that stand for the user's download folder and library roots for a whole run, whatever
// the settings say (a test store's under /tmp). The library holds the films root "Filme" and the
// series root "Serien"; there is no inbox then.
struct FixedFolders {
    QString downloads;
    QString library;
    bool operator==(const FixedFolders &) const = default;
};

// How a run may use the desktop's keyring.
enum class KeyringUse {
    readWrite,
    readOnly, // the token is read; storing and deleting it fail
    none,     // never touched: there is no token
};

// The start-up context: everything the program learns once at start-up from its environment, read
// by the composition root (main) and handed, as this one value, to every object that needs it.
// Nothing reads `APP_STORE`, the arguments or a process-wide setter at the moment of use; tests
// build a context instead of editing the environment. The context holds values, never a mode: what
// a test store changes is decided once, in TestStore::use, and arrives here as the values below.
// The developer switches (self-test, probes, sample content, snapshot, grid) are not part of it:
// only the developer modes read them.
//
// Who takes it (by const reference at construction; each keeps its own copy, the value is small and
// never changes):
// - Store::makeContainer opens storeFile;
// - Prefs readers take it for the settings file and the fixed folders;
// - Secrets (keyring use), FilmFacts (keyring, TMDb endpoints), SeenStore (memory file, fresh
//   memory, library folder, clock), the download engine (settings, work, look-ups, ffmpeg,
//   desktop, clock, endpoints);
// - AppCore, which builds those, and the model's objects (Browsing: whether the choices are
//   stored; Paging, Requests, Offers: settings, endpoints, ffmpeg, look-ups) and the windows
//   (settings window writes through settings(); ffmpeg shown on the general page; the downloads
//   list's focus).
//
// The fields are public so that tests can set exactly what they need; in the program only
// fromProcess() fills them.
struct AppContext {
    // ---- places ----
    // The store file: the user's ("Pelvanor.store" in "Pelvanor" under the data folder) or the
    // test store.
    QString storeFile;
    // The settings file (Settings::defaultPath(), or the offline self-test's own).
    QString settingsPath;
    // Set: these folders in place of the settings' download folder and library roots.
    std::optional<FixedFolders> fixedFolders;
    // The memory of loaded films starts empty: its file from an earlier run is deleted first.
    bool freshMemory = false;

    // ---- what the run changes outside itself ----
    // The browsing choices (archive, senders, settings tab) are written back, and the stored
    // archive is restored at start-up.
    bool storesBrowsing = true;
    // The engine starts work of its own: transfers, tag and poster writes, re-encoding, and the
    // rewriting of sorted films. Off, waiting records stay waiting and queued ones queued.
    bool startsWork = true;
    // Film facts are looked up (TMDb, Wikidata) for tags, filing names and the sorting sheet.
    bool looksUpFacts = true;
    KeyringUse keyring = KeyringUse::readWrite;
    // The downloads list takes the keyboard focus when it comes on screen with an entry chosen.
    bool downloadsTakeFocus = true;

    // ---- outside world ----
    // Base URLs of the web services: the real ones, or in a test store those `APP_SERVICES` names.
    Endpoints endpoints = Endpoints::defaults();
    // The ffmpeg program, when one of its fixed places holds it (StreamTool::path()).
    std::optional<QString> ffmpeg;
    // Launcher badge (none in a test store), file manager.
    Desktop::Port desktop;
    // `APP_ACCENT` when it is set (whatever its value): the accent palette to start with instead of
    // the stored one.
    std::optional<QString> accent;
    Clock clock = Clock::system();

    // Lines for standard error that the composition root prints once (such as "APP_SERVICES
    // ignored: …").
    QStringList notices;

    // HLS links count as usable films only when ffmpeg was found.
    Streams streams() const { return ffmpeg ? Streams::Loadable : Streams::NotLoadable; }
    // The memory of loaded films: the store's path with ".geladen.json" appended.
    QString memoryFile() const;
    Settings settings() const { return Settings(settingsPath); }

    // The run from the environment, in `testStore` when there is one (TestStore::fromEnvironment),
    // with `use` for it: `APP_ACCENT`, `APP_SERVICES` (a test store's only); the real places,
    // endpoints, ffmpeg, desktop and clock. Creates the user's store folder outside a test store
    // (a failure shows when the store is opened).
    static AppContext fromProcess(const std::optional<TestStore> &testStore, const TestStoreUse &use = {},
                                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // The test seam `APP_SERVICES`: "mediathek=URL;archive=URL;tmdb=URL;images=URL;wikidata=URL" (any
    // of the five, in any order; "tmdb" with its "/3" path) puts those services at local addresses,
    // the others stay where they are. Fails with the reason for a name it does not know or an
    // address that is no http or https URL with a host.
    static Result<Endpoints> servicesAt(const QString &text, Endpoints endpoints = Endpoints::defaults());
};

} // namespace pelvanor
