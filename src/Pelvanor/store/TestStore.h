#pragma once

#include "PelvanorKit/Result.h"
#include "Platform/LockFile.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QProcessEnvironment>
#include <QString>

namespace pelvanor {

struct AppContext;

// What a developer run asks of its test store beyond what every test run gets (the composition
// root reads it from the developer switches).
struct TestStoreUse {
    // The engine works as outside a test store: transfers, tags, re-encoding (the live self-test and
    // the probes that use the network).
    bool works = false;
    // The user's TMDb token is read from the keyring, never written (the film probe).
    bool readsKeyring = false;
    // The settings file of its own beside the store (the offline self-test): the defaults, never
    // the user's choices.
    bool ownSettings = false;

    bool operator==(const TestStoreUse &) const = default;
};

// The one test store of a run, checked: a file inside /tmp once every link and ".." is resolved (a
// missing file, and missing folders on the way, are fine). A test run deletes and writes files
// beside the store, so this check is the only way into it: there is no other constructor, and what
// a test run deletes or writes beside the store is named by a TestStore.
//
// What a test store changes in the program is decided here, in use(), and nowhere else; the rest of
// the program reads the values it sets in the context.
class TestStore {
public:
    // `path` as `APP_STORE` gives it, a relative one counting from the working directory. Fails (domain
    // Store) with a refusal for the terminal that ends "set APP_STORE to a file in /tmp".
    static Result<TestStore> check(const QString &path);
    // The run's test store: `APP_STORE` checked when it is set and not empty (an empty one counts as
    // none); none without it.
    static Result<std::optional<TestStore>> fromEnvironment(const QProcessEnvironment &environment);

    // The store file, made absolute but otherwise as given.
    const QString &path() const { return m_path; }
    // The memory of loaded films beside it, deleted at the start of a test run.
    QString memoryFile() const;
    // The settings file of the offline self-test beside it, deleted at its start: the run reads the
    // defaults, never the user's choices, and leaves the user's file as it was.
    QString selfTestSettings() const;

    // Makes `context` a run in this store: the store file; the fixed folders under /tmp
    // (TestFolders) for downloads and library, no inbox; a fresh memory of loaded films; the
    // browsing choices neither stored nor the archive restored; no launcher badge; the downloads
    // list leaves the focus alone; no look-ups; the keyring untouched; no work of the engine's own.
    // `use` gives work, the keyring's token or settings of its own back to a developer run.
    void use(AppContext &context, const TestStoreUse &use = {}) const;
    // Readies a run in this store at start-up, before the store is opened: takes the fixed folders'
    // lock (TestFolders::lock, waiting up to `wait` while another test run holds it), then deletes
    // the offline self-test's settings file of an earlier run (with `use.ownSettings`) and makes or
    // checks the fixed folders. The run holds the lock as long as it keeps the result. A refusal
    // says why, for the terminal; without the lock nothing was touched. `waiting` hears once, before
    // the wait, whom the run waits for.
    Result<LockFile> prepare(const TestStoreUse &use, std::chrono::milliseconds wait,
                             const std::function<void(const QString &notice)> &waiting = {}) const;

    bool operator==(const TestStore &) const = default;

private:
    explicit TestStore(QString path) : m_path(std::move(path)) {}

    QString m_path;
};

} // namespace pelvanor
