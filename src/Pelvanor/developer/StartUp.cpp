/*
 * Turns the arguments and environment into a StartUp, then claims the store for this process or
 * ends it. main calls fromProcessOrExit first, then holdOrExit and at last onRaise, and each step
 * needs what the one before it set. Inside holdOrExit the store's lock comes first, then a test
 * store's folders, then the handover service. Refusals pass through a Voice, which picks stream,
 * prefix and language.
 */
#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/developer/SelfTestFlags.h"
#include "Pelvanor/store/Store.h"

#include "Platform/Files.h"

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
    // Reads s.testStore, since the parameter has been moved from. Without a test store the seed
    // switch stays off, and fromProcess adds a notice instead.
    s.seed = s.testStore && environment.value(u"APP_SEED"_s) == u"1";
    // Set but empty still fills the optional; developerRun() and voiceOf() treat that as no
    // snapshot run.
    if (environment.contains(u"APP_SNAPSHOT"_s))
        s.snapshot = environment.value(u"APP_SNAPSHOT"_s);
    if (environment.contains(u"APP_SNAPSHOT_PAGES"_s))
        s.snapshotPages = environment.value(u"APP_SNAPSHOT_PAGES"_s);
    bool number = false;
    if (const double pace = environment.value(u"APP_SNAPSHOT_PACE"_s).toDouble(&number); number && pace > 0 && std::isfinite(pace))
        s.snapshotPace = pace;
    s.grid = environment.value(u"APP_GRID"_s) == u"1";
    // Seconds become whole milliseconds: 2.5 gives 2500. Zero is allowed here, unlike for the
    // pace, and the cap of one day keeps the product within range.
    if (const double wait = environment.value(u"APP_FOLDERS_WAIT"_s).toDouble(&number); number && wait >= 0 && std::isfinite(wait))
        s.foldersWait = std::chrono::milliseconds(std::llround(std::min(wait, 86'400.0) * 1000));
    return s;
}

// Who reads a refusal at start-up, and where: the self-test's and the snapshot run's lines go to
// standard output with their other lines; a test store's to standard error in English, for its
// developer; the user's in German.
struct Voice {
    std::FILE *out;
    QString prefix; // empty: the user's
};

// The order matters: a self-test has a test store as well, and must still speak with its own
// prefix on standard output.
Voice voiceOf(const DeveloperSwitches &s)
{
    if (s.selfTest)
        return {stdout, u"SELFTEST refused: "_s};
    if (s.snapshot && !s.snapshot->isEmpty())
        return {stdout, u"SNAPSHOT refused: "_s};
    if (s.testStore)
        return {stderr, u"Test mode refused: "_s};
    return {stderr, QString()};
}

// With no stream it ends silently. std::exit() does not destroy the callers' local objects, so a
// caller must release what it holds beforehand.
[[noreturn]] void endWith(int status, std::FILE *out = nullptr, const QString &line = {})
{
    if (out) {
        std::fprintf(out, "%s\n", qUtf8Printable(line));
        std::fflush(out);
    }
    std::exit(status);
}

// Why the store's lock was not taken, in the reader's words.
QString storeRefusal(const Voice &voice, const LockFile &lock, const QString &store)
{
    const bool held = lock.outcome() == LockFile::Outcome::held;
    if (!voice.prefix.isEmpty()) {
        if (!held)
            return voice.prefix + lock.path() + u' ' + lock.reason();
        const QString who = lock.holder() > 0 ? u" (process %1)"_s.arg(lock.holder()) : QString();
        // Both values go into one arg() call: in chained calls a %2 inside the store's path would
        // be replaced as well.
        return voice.prefix + u"Pelvanor already runs on the store %1%2"_s.arg(store, who);
    }
    if (held) {
        const QString who = lock.holder() > 0 ? u" (Prozess %1)"_s.arg(lock.holder()) : QString();
        return u"Pelvanor läuft schon mit der Downloadliste „%1“%2 und startet kein zweites Mal."_s.arg(store, who);
    }
    QString why;
    // Only failures other than a held lock get here. Those without a sentence of their own are
    // told by the system's error text.
    switch (lock.outcome()) {
    case LockFile::Outcome::link:
        why = u"ist ein symbolischer Link"_s;
        break;
    case LockFile::Outcome::notAFile:
        why = u"ist keine Datei"_s;
        break;
    case LockFile::Outcome::otherOwner:
        why = u"gehört einem anderen Benutzer"_s;
        break;
    case LockFile::Outcome::severalNames:
        why = u"hat weitere Namen (harte Links)"_s;
        break;
    default:
        why = u"lässt sich nicht anlegen: "_s + Files::errorText(lock.error());
        break;
    }
    return u"Pelvanor startet nicht: Die Sperrdatei „%1“ %2."_s.arg(lock.path(), why);
}

} // namespace

TestStoreUse DeveloperSwitches::testStoreUse() const
{
    // The offline self-test checks the program as it ships, whatever the user chose.
    return TestStoreUse{.works = live, .readsKeyring = probeFilm, .ownSettings = selfTest && !live};
}

// Decides both ends of the handover in holdOrExit: such a run neither asks a running program to
// come forward nor offers to be asked.
bool DeveloperSwitches::developerRun() const
{
    return selfTest || (snapshot && !snapshot->isEmpty());
}

Result<StartUp> StartUp::fromProcess(const QStringList &arguments, const QProcessEnvironment &environment)
{
    const bool selfTest = SelfTest::requested(arguments);
    auto store = TestStore::fromEnvironment(environment);
    // Tested before the store's own error, so that a self-test gives the same refusal whether the
    // test store is invalid or was not named at all.
    if (selfTest && !(store && *store))
        return Error{Error::Domain::Store, 0, SelfTest::refusal};
    if (!store)
        return store.error();
    const std::optional<TestStore> &testStore = *store;

    StartUp run;
    run.switches = switchesOf(arguments, environment, testStore);
    // The switches must be complete by now, as testStoreUse() is worked out from them.
    run.context = AppContext::fromProcess(testStore, run.switches.testStoreUse(), environment);
    if (!testStore && environment.value(u"APP_SEED"_s) == u"1")
        run.context.notices.prepend(u"APP_SEED ignored: APP_STORE must be a file in /tmp"_s);
    return run;
}

StartUp StartUp::fromProcessOrExit(const QStringList &arguments)
{
    auto run = fromProcess(arguments);
    if (!run) {
        // No switches exist after a failure, so voiceOf() cannot be used and the arguments are
        // asked directly.
        std::FILE *out = SelfTest::requested(arguments) ? stdout : stderr;
        std::fprintf(out, "%s\n", qUtf8Printable(run.error().message));
        std::fflush(out);
        std::exit(EXIT_FAILURE);
    }
    for (const QString &notice : std::as_const(run->context.notices))
        std::fprintf(stderr, "%s\n", qUtf8Printable(notice));
    std::fflush(stderr);
    return std::move(run).value();
}

void StartUp::holdOrExit()
{
    const Voice voice = voiceOf(switches);
    const QString store = context.storeFile;
    LockFile lock(Store::lockPath(store));
    // The name is the same in every process that finds the one lock file.
    const QString name = Handover::busName(lock.path() + u'\n' + lock.identity());
    if (!lock.taken()) {
        const bool held = lock.outcome() == LockFile::Outcome::held;
        // Only a held lock has a running program behind it to ask. If that answers within three
        // seconds this start ends as a success without a word; otherwise it is refused like the
        // other failures.
        if (held && !switches.developerRun() && Handover::ask(name, std::chrono::seconds(3)))
            endWith(EXIT_SUCCESS);
        endWith(EXIT_FAILURE, voice.out, storeRefusal(voice, lock, store));
    }
    if (const std::optional<TestStore> &test = switches.testStore) {
        const auto waiting = [](const QString &notice) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(notice));
            std::fflush(stderr);
        };
        // Done under the store's lock, so no second process on the same store prepares the folders
        // at the same time.
        auto folders = test->prepare(switches.testStoreUse(), switches.foldersWait, waiting);
        if (!folders) {
            // Released by hand, because endWith() leaves without running the lock's destructor.
            lock.release();
            endWith(EXIT_FAILURE, voice.out, voice.prefix + folders.error().message);
        }
        foldersLock.emplace(std::move(folders).value());
    }
    // From here the lock belongs to the StartUp, which must live as long as the program uses the
    // store.
    storeLock.emplace(std::move(lock));
    // A developer run has no window to hand over to: a second start is refused beside it.
    if (!switches.developerRun())
        handover = Handover::Service::claim(name);
}

void StartUp::onRaise(std::function<void(const QVariantMap &)> raise)
{
    // Without a handover, as in a developer run, the callback is dropped.
    if (handover)
        handover->setRaise(std::move(raise));
}

} // namespace pelvanor
