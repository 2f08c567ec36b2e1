// The start of a run at the composition root: the developer switches from the command line and the
// environment, and what they ask of the test store.
#include "Pelvanor/developer/StartUp.h"

#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Builds the environment from nothing but the given pairs, so a row's result does not depend on
// what is set in the shell that runs the tests.
QProcessEnvironment environment(std::initializer_list<std::pair<const char *, QString>> values)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : values)
        env.insert(QString::fromLatin1(name), value);
    return env;
}

// The program's name alone, with no switch: what such a run does comes from the environment only.
const QStringList plainRun{u"pelvanor"_s};

} // namespace

// Each row goes through StartUp::fromProcess, first checked for the switches it reads, then for
// the AppContext made from them. The rows stay inside what is accepted: a store in /tmp, or none
// and no self-test.
TEST(StartUp, ReadsTheSwitchesAndWhatTheyAskOfTheTestStore)
{
    const auto test = environment({{"APP_STORE", u"/tmp/x.store"_s}});
    // The four flags are filled by position and share one type, so a swapped pair still compiles.
    // The rows also fix the limits: APP_SEED counts only as 1, not as yes, and --probe-film-x does
    // not pass for --probe-film.
    struct Case {
        const char *name;
        QStringList arguments;
        QProcessEnvironment env;
        bool selfTest, live, probeFilm, seed;
        QStringList notices;
    } cases[] = {
        {"plain", plainRun, test, false, false, false, false, {}},
        {"offline self-test", {u"pelvanor"_s, u"--selftest"_s}, test, true, false, false, false, {}},
        {"live self-test", {u"pelvanor"_s, u"--selftest-live"_s}, test, true, true, false, false, {}},
        {"film probe", {u"pelvanor"_s, u"--probe-film"_s, u"Titel"_s}, test, true, true, true, false, {}},
        {"film probe look-alikes", {u"pelvanor"_s, u"--probe-film-x"_s, u"-probe-film"_s}, test, false, false, false,
         false, {}},
        {"seed", plainRun, environment({{"APP_STORE", u"/tmp/x.store"_s}, {"APP_SEED", u"1"_s}}), false, false, false,
         true, {}},
        {"seed other than 1", plainRun, environment({{"APP_STORE", u"/tmp/x.store"_s}, {"APP_SEED", u"yes"_s}}), false,
         false, false, false, {}},
        {"seed without store", plainRun, environment({{"APP_SEED", u"1"_s}}), false, false, false, false,
         {u"APP_SEED ignored: APP_STORE must be a file in /tmp"_s}},
        {"seed and services without store", plainRun,
         environment({{"APP_SEED", u"1"_s}, {"APP_SERVICES", u"mediathek=http://127.0.0.1:1"_s}}), false, false, false,
         false,
         {u"APP_SEED ignored: APP_STORE must be a file in /tmp"_s,
          u"APP_SERVICES ignored: APP_STORE must be a file in /tmp"_s}},
    };
    for (const auto &c : cases) {
        const auto run = StartUp::fromProcess(c.arguments, c.env);
        // Has to come before run-> below, since a refused start holds no switches or context to
        // read.
        ASSERT_TRUE(run.ok()) << c.name;
        const DeveloperSwitches &s = run->switches;
        const AppContext &context = run->context;
        EXPECT_EQ(s.arguments, c.arguments) << c.name;
        EXPECT_EQ(s.testStore.has_value(), c.env.contains(u"APP_STORE"_s)) << c.name;
        EXPECT_EQ(s.selfTest, c.selfTest) << c.name;
        EXPECT_EQ(s.live, c.live) << c.name;
        EXPECT_EQ(s.probeFilm, c.probeFilm) << c.name;
        EXPECT_EQ(s.seed, c.seed) << c.name;
        // Compared as an ordered list: with both variables ignored, the notice on APP_SEED comes
        // before the one on APP_SERVICES.
        EXPECT_EQ(context.notices, c.notices) << c.name;
        // What reaches the product: values, never the switches.
        EXPECT_EQ(context.startsWork, !s.testStore || c.live) << c.name;
        // Without a test store the keyring is read and written; with one it is closed, except to
        // the film probe, which may read it. So --selftest-live on /tmp/x.store starts work but
        // gets KeyringUse::none, while --probe-film gets readOnly.
        EXPECT_EQ(context.keyring, !s.testStore ? KeyringUse::readWrite
                                   : c.probeFilm ? KeyringUse::readOnly
                                                 : KeyringUse::none)
            << c.name;
        EXPECT_EQ(context.fixedFolders.has_value(), s.testStore.has_value()) << c.name;
    }
}

// A plain run is refused for a store outside /tmp with a message that quotes the path; a self-test
// gets one shorter message, whether the store is empty or in the wrong place.
TEST(StartUp, RefusesSelfTestsWithoutATestStoreAndTestStoresOutsideTmp)
{
    const auto outside = StartUp::fromProcess(plainRun, environment({{"APP_STORE", u"/var/tmp/x.store"_s}}));
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().message,
              u"Test mode refused: APP_STORE \"/var/tmp/x.store\" is not a file in /tmp; set APP_STORE to a file in /tmp"_s);

    // One offline switch, one live and one probe, as the refusal must not depend on which kind was
    // asked for.
    for (const char *flag : {"--selftest", "--selftest-live", "--probe-tag"}) {
        for (const QString &store : {QString(), u"/var/tmp/x.store"_s}) {
            const auto refused =
                StartUp::fromProcess({u"pelvanor"_s, QString::fromLatin1(flag)}, environment({{"APP_STORE", store}}));
            ASSERT_FALSE(refused.ok()) << flag;
            EXPECT_EQ(refused.error().message, u"SELFTEST refused: set APP_STORE to a file in /tmp"_s) << flag;
        }
    }
}

// The offline switches take their settings from a file beside the test store, named after it:
// t.store gives t.store.einstellungen.json. The live ones read the user's default path.
TEST(StartUp, TheOfflineSelfTestReadsSettingsOfItsOwn)
{
    // Made under /tmp because a store anywhere else would be refused before any settings path is
    // chosen.
    QTemporaryDir tmp(u"/tmp/pelvanor-store-XXXXXX"_s);
    const QString store = tmp.filePath(u"t.store"_s);
    const auto env = environment({{"APP_STORE", store}});
    struct Case {
        const char *flag;
        bool own;
    } cases[] = {{"--selftest", true}, {"--probe-sort", true}, {"--selftest-live", false}, {"--probe-film", false}};
    for (const Case &c : cases) {
        const auto run = StartUp::fromProcess({u"pelvanor"_s, QString::fromLatin1(c.flag)}, env);
        ASSERT_TRUE(run.ok()) << c.flag;
        EXPECT_EQ(run->context.settingsPath, c.own ? store + u".einstellungen.json"_s : Settings::defaultPath()) << c.flag;
    }
    // Same store, no switch: the default path again, so it is the offline switch and not the test
    // store that selects the separate settings.
    const auto plain = StartUp::fromProcess(plainRun, env);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->context.settingsPath, Settings::defaultPath());
}

TEST(StartUpDeathTest, UntrustedAppStoreStopsBeforeTouchingAnything)
{
    // This style runs the test binary afresh for the exiting statement instead of carrying on in a
    // bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir outside(u"/var/tmp/pelvanor-outside-XXXXXX"_s);
    // A machine where /var/tmp cannot be written skips the test, as there is then no place outside
    // /tmp to name.
    if (!outside.isValid())
        GTEST_SKIP() << "no writable folder outside /tmp";
    const QString path = outside.path() + u"/x.store"_s;
    // The composition root reads the real environment.
    ScopedEnv store("APP_STORE", QFile::encodeName(path));
    // Takes no environment argument, unlike fromProcess above, hence the variable set for real.
    // The refusal must end the process with status 1 and its text on standard error.
    EXPECT_EXIT(StartUp::fromProcessOrExit(plainRun), testing::ExitedWithCode(1), "set APP_STORE to a file in /tmp");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}
