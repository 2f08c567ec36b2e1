#pragma once

#include "Pelvanor/store/Settings.h"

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

// The one test store of a run, checked: a file inside /tmp once every link and ".." is resolved (a
// missing file, and missing folders on the way, are fine). Test mode deletes and writes files beside
// the store, so this check is the only way into it: there is no other constructor, and every
// operation that deletes or writes in test mode goes through a TestStore.
class TestStore {
public:
    // `path` as `APP_STORE` gives it, a relative one counting from the working directory. Fails (domain
    // Store) with a refusal for the terminal that ends "set APP_STORE to a file in /tmp".
    static Result<TestStore> check(const QString &path);

    // The store file, made absolute but otherwise as given.
    const QString &path() const { return m_path; }
    // The memory of loaded films beside it, deleted at the start of a test run.
    QString memoryFile() const;
    // The settings file of the offline self-test beside it, deleted at its start: the run reads the
    // defaults, never the user's choices, and leaves the user's file as it was.
    QString selfTestSettings() const;

    bool operator==(const TestStore &) const = default;

private:
    explicit TestStore(QString path) : m_path(std::move(path)) {}

    QString m_path;
};

// What time it is, for everything that stamps records or measures intervals. Tests put their own
// clock in.
struct Clock {
    std::function<QDateTime()> now;                                // UTC
    std::function<std::chrono::steady_clock::time_point()> steady; // intervals, never jumps

    static Clock system();
};

// The start-up context: everything the program learns once at start-up from its environment and
// command line, read by the composition root (main) and handed, as this one value, to every object
// that needs it. Nothing reads `APP_STORE`, `APP_SEED`, the arguments or a process-wide setter at
// the moment of use; tests build a context instead of editing the environment.
//
// Who takes it (by const reference at construction; each keeps its own copy, the value is small and
// never changes):
// - Store::makeContainer opens storePath();
// - Prefs readers take it for the settings file and the test folders;
// - Secrets (keyring), FilmFacts (keyring, TMDb endpoints), SeenStore (memory file, test store,
//   library folder, clock), the download engine (settings, test mode, live, ffmpeg, desktop, clock,
//   endpoints);
// - next: AppCore, which builds those, and the model's objects (Browsing: stored choices are not
//   written in test mode, "archive" not read; Paging, Requests, Offers: settings, endpoints, ffmpeg,
//   test and seed mode) and the windows (settings window writes through settings(); ffmpeg shown on
//   the general page).
//
// The fields are public so that tests can set exactly what they need; in the program only
// fromProcess() fills them. Test mode is `testStore` being set, and a TestStore exists only after
// its /tmp check.
struct AppContext {
    // ---- run mode ----
    // Set: test mode (`APP_STORE` was set and not empty, and passed its check).
    std::optional<TestStore> testStore;
    // `APP_SEED` "1" with a test store: an empty store is filled with sample records.
    bool seed = false;
    // A self-test or developer probe was asked for on the command line.
    bool selfTest = false;
    // The live self-test or a probe that uses the network: the engine works in a test store too.
    bool live = false;
    // "--probe-film" is among the arguments: the keyring is read in test mode.
    bool probeFilm = false;
    // The command line as given (the probes read their own arguments from it).
    QStringList arguments;

    // ---- developer modes ----
    // `APP_SNAPSHOT` whenever it is set, also empty: a value names the snapshot run's output folder.
    std::optional<QString> snapshot;
    // `APP_SNAPSHOT_PAGES` when it is set: the snapshot run's page filter, as given.
    std::optional<QString> snapshotPages;
    // `APP_SNAPSHOT_PACE` when it is a positive number, else 1: every wait of the snapshot run is
    // this many times as long (tests shorten the run with it).
    double snapshotPace = 1;
    // `APP_GRID` exactly "1": the 8-point grid and the measured frames drawn over the main window.
    bool grid = false;

    // ---- places ----
    // The user's store file, used outside test mode ("Pelvanor.store" in "Pelvanor" under the data
    // folder).
    QString userStore;
    // The settings file (Settings::defaultPath()).
    QString settingsPath;

    // ---- outside world ----
    // Base URLs of the web services: the real ones, or in test mode those `APP_SERVICES` names.
    Endpoints endpoints = Endpoints::defaults();
    // The ffmpeg program, when one of its fixed places holds it (StreamTool::path()).
    std::optional<QString> ffmpeg;
    // Launcher badge, file manager.
    Desktop::Port desktop;
    // `APP_ACCENT` when it is set (whatever its value): the accent palette to start with instead of
    // the stored one.
    std::optional<QString> accent;
    Clock clock = Clock::system();

    // Lines for standard error that the composition root prints once (such as "APP_SEED ignored: …").
    QStringList notices;

    bool isTestMode() const { return testStore.has_value(); }
    // Whether the engine starts transfers, tagging and re-encoding: not in a test store unless the
    // live self-test (or a networked probe) runs.
    bool runsWork() const { return !testStore || live; }
    // HLS links count as usable films only when ffmpeg was found.
    Streams streams() const { return ffmpeg ? Streams::Loadable : Streams::NotLoadable; }

    // The store file: the test store in test mode, else the user's.
    QString storePath() const;
    // The memory of loaded films: the store's path with ".geladen.json" appended.
    QString memoryFile() const;
    Settings settings() const { return Settings(settingsPath); }

    // Reads the run from the command line and the environment: `APP_STORE` (checked), `APP_SEED`,
    // `APP_ACCENT`, `APP_SNAPSHOT`, `APP_SNAPSHOT_PAGES`, `APP_SNAPSHOT_PACE`, `APP_GRID`, `APP_SERVICES`
    // (test mode only), the self-test flags; the real places, endpoints, ffmpeg, desktop and clock. Creates the user's store folder
    // outside test mode (a failure shows when the store is opened). The offline self-test and probes
    // read their own settings file (TestStore::selfTestSettings). Fails with the line to print before
    // ending with status 1: an `APP_STORE` outside /tmp, or a self-test flag without a usable
    // `APP_STORE` ("SELFTEST refused: set APP_STORE to a file in /tmp").
    static Result<AppContext> fromProcess(const QStringList &arguments,
                                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The same for main(): prints the notices, and on a refusal prints it (a self-test's on standard
    // output, where its other lines go) and ends the program with status 1 before anything touched a
    // file. Removes the self-test's settings file of an earlier run.
    static AppContext fromProcessOrExit(const QStringList &arguments);

    // The test seam `APP_SERVICES`: "mediathek=URL;archive=URL;tmdb=URL;images=URL;wikidata=URL" (any
    // of the five, in any order; "tmdb" with its "/3" path) puts those services at local addresses,
    // the others stay where they are. Fails with the reason for a name it does not know or an
    // address that is no http or https URL with a host.
    static Result<Endpoints> servicesAt(const QString &text, Endpoints endpoints = Endpoints::defaults());
};

} // namespace pelvanor
