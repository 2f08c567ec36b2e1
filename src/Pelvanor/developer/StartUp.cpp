#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/developer/SelfTestFlags.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

DeveloperSwitches switchesOf(const QStringList &arguments, const QProcessEnvironment &environment,
                             std::optional<TestStore> testStore)
{
    DeveloperSwitches s;
    s.testStore = std::move(testStore);
    s.arguments = arguments;
    s.selfTest = SelfTest::requested(arguments);
    s.live = SelfTest::live(arguments);
    s.probeFilm = arguments.contains(u"--probe-film"_s);
    s.seed = s.testStore && environment.value(u"APP_SEED"_s) == u"1";
    if (environment.contains(u"APP_SNAPSHOT"_s))
        s.snapshot = environment.value(u"APP_SNAPSHOT"_s);
    if (environment.contains(u"APP_SNAPSHOT_PAGES"_s))
        s.snapshotPages = environment.value(u"APP_SNAPSHOT_PAGES"_s);
    bool number = false;
    if (const double pace = environment.value(u"APP_SNAPSHOT_PACE"_s).toDouble(&number); number && pace > 0 && std::isfinite(pace))
        s.snapshotPace = pace;
    s.grid = environment.value(u"APP_GRID"_s) == u"1";
    return s;
}

} // namespace

TestStoreUse DeveloperSwitches::testStoreUse() const
{
    // The offline self-test checks the program as it ships, whatever the user chose.
    return TestStoreUse{.works = live, .readsKeyring = probeFilm, .ownSettings = selfTest && !live};
}

Result<StartUp> StartUp::fromProcess(const QStringList &arguments, const QProcessEnvironment &environment)
{
    const bool selfTest = SelfTest::requested(arguments);
    auto store = TestStore::fromEnvironment(environment);
    if (selfTest && !(store && *store))
        return Error{Error::Domain::Store, 0, SelfTest::refusal};
    if (!store)
        return store.error();
    const std::optional<TestStore> &testStore = *store;

    StartUp run{AppContext(), switchesOf(arguments, environment, testStore)};
    run.context = AppContext::fromProcess(testStore, run.switches.testStoreUse(), environment);
    if (!testStore && environment.value(u"APP_SEED"_s) == u"1")
        run.context.notices.prepend(u"APP_SEED ignored: APP_STORE must be a file in /tmp"_s);
    return run;
}

StartUp StartUp::fromProcessOrExit(const QStringList &arguments)
{
    auto run = fromProcess(arguments);
    if (!run) {
        std::FILE *out = SelfTest::requested(arguments) ? stdout : stderr;
        std::fprintf(out, "%s\n", qUtf8Printable(run.error().message));
        std::fflush(out);
        std::exit(EXIT_FAILURE);
    }
    for (const QString &notice : std::as_const(run->context.notices))
        std::fprintf(stderr, "%s\n", qUtf8Printable(notice));
    std::fflush(stderr);
    if (const std::optional<TestStore> &store = run->switches.testStore)
        store->prepareOrExit(run->switches.testStoreUse());
    return std::move(run).value();
}

} // namespace pelvanor
