#pragma once

#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/TestFolders.h"

#include "PelvanorKit/Result.h"
#include "Platform/Handover.h"
#include "Platform/LockFile.h"

#include <chrono>
#include <memory>
#include <optional>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pelvanor {

// The developer switches of a run: read once by the composition root beside the start-up context,
// and read only by the developer modes (sample content, self-test and probes, snapshot run, grid).
// What they change in the program arrives in the context as values (TestStoreUse).
struct DeveloperSwitches {
    // The run's checked test store (`APP_STORE`), when it has one.
    std::optional<TestStore> testStore;
    // `APP_SEED` "1" with a test store: an empty store is filled with sample records.
    bool seed = false;
    // A self-test or developer probe was asked for on the command line.
    bool selfTest = false;
    // The live self-test or a probe that uses the network: the engine works in the test store.
    bool live = false;
    // "--probe-film" is among the arguments: the keyring is read in the test store.
    bool probeFilm = false;
    // The command line as given (the probes read their own arguments from it).
    QStringList arguments;

    // `APP_SNAPSHOT` whenever it is set, also empty: a value names the snapshot run's output folder.
    std::optional<QString> snapshot;
    // `APP_SNAPSHOT_PAGES` when it is set: the snapshot run's page filter, as given.
    std::optional<QString> snapshotPages;
    // `APP_SNAPSHOT_PACE` when it is a positive number, else 1: every wait of the snapshot run is
    // this many times as long (tests shorten the run with it).
    double snapshotPace = 1;
    // `APP_GRID` exactly "1": the 8-point grid and the measured frames drawn over the main window.
    bool grid = false;
    // `APP_FOLDERS_WAIT` when it is a number of seconds (0 or more), else TestFolders::lockWait: how
    // long a test run waits for another that holds the fixed folders. Only the tests set it, to see
    // the refusal without waiting a minute.
    std::chrono::milliseconds foldersWait = TestFolders::lockWait;

    // What the switches ask of the test store: work for a live run, the keyring for the film probe,
    // settings of its own for the offline self-test and the offline probes.
    TestStoreUse testStoreUse() const;
    // A self-test or probe, or a snapshot run: a developer run, which is refused on a store that a
    // running program holds, where a plain start hands over to it.
    bool developerRun() const;
};

// The start of a run at the composition root: the start-up context and the developer switches,
// then the store and the fixed folders held for the whole run.
struct StartUp {
    AppContext context;
    DeveloperSwitches switches;

    // Reads the run from the command line and the environment: `APP_STORE` (checked), `APP_SEED`,
    // `APP_SNAPSHOT`, `APP_SNAPSHOT_PAGES`, `APP_SNAPSHOT_PACE`, `APP_GRID`, `APP_FOLDERS_WAIT`, the
    // self-test flags, and the context (AppContext::fromProcess) with what the switches ask of the
    // test store. Fails with the line to print before ending with status 1: an `APP_STORE` outside
    // /tmp, or a self-test flag without a usable `APP_STORE` ("SELFTEST refused: set APP_STORE to a
    // file in /tmp").
    static Result<StartUp> fromProcess(const QStringList &arguments,
                                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The same for main(): on a refusal prints it (a self-test's on standard output, where its other
    // lines go) and ends the program with status 1 before anything touched a file. Then prints the
    // notices.
    static StartUp fromProcessOrExit(const QStringList &arguments);

    // One program per store: takes the store's lock (Store::lockPath) for the run. When a running
    // program holds it, a plain start asks that program over the session bus to bring its window to
    // the front and ends with status 0; without a bus, or when the holder does not answer, it says
    // so on standard error and ends with status 1. A developer run on a held store is refused
    // (status 1). Then, in a test store, takes the fixed folders' lock (waiting up to
    // `foldersWait`) and readies the store (TestStore::prepare), and, in a plain run, claims the
    // store's name on the session bus. Every refusal is one line and touches nothing: a self-test's and a snapshot
    // run's on standard output, as "SELFTEST refused: …" or "SNAPSHOT refused: …"; in the user's
    // store a German one for the user.
    void holdOrExit();
    // Brings the window to the front when a second start on the store asks (after holdOrExit).
    void onRaise(std::function<void(const QVariantMap &platformData)> raise);

    // What the run holds while it lives.
    std::optional<LockFile> storeLock;
    std::optional<LockFile> foldersLock;
    std::unique_ptr<Handover::Service> handover;
};

} // namespace pelvanor
