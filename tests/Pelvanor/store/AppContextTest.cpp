#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/Store.h"

#include "Platform/StreamTool.h"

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

// Test stores live in /tmp whatever TMPDIR says: only there does test mode trust them.
QTemporaryDir tmpFolder()
{
    return QTemporaryDir(u"/tmp/pelvanor-store-XXXXXX"_s);
}

// A folder outside /tmp that the tests may write to (HOME may lie in /tmp in the sandbox).
QTemporaryDir outsideFolder()
{
    return QTemporaryDir(u"/var/tmp/pelvanor-outside-XXXXXX"_s);
}

QProcessEnvironment environment(std::initializer_list<std::pair<const char *, QString>> values)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : values)
        env.insert(QString::fromLatin1(name), value);
    return env;
}

const QStringList plainRun{u"pelvanor"_s};

} // namespace

TEST(AppContext, StoreLocationFollowsAppStore)
{
    QTemporaryDir home = tmpFolder();
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString defaultFolder = home.path() + u"/Pelvanor"_s;

    for (const auto &env : {QProcessEnvironment(), environment({{"APP_STORE", QString()}})}) {
        QDir(defaultFolder).removeRecursively();
        const auto context = AppContext::fromProcess(plainRun, env);
        ASSERT_TRUE(context.ok());
        EXPECT_EQ(context->storePath(), defaultFolder + u"/Pelvanor.store"_s);
        EXPECT_EQ(context->memoryFile(), defaultFolder + u"/Pelvanor.store.geladen.json"_s);
        EXPECT_TRUE(QFileInfo(defaultFolder).isDir());
        EXPECT_FALSE(context->isTestMode());
        EXPECT_TRUE(context->runsWork());
    }

    QDir(defaultFolder).removeRecursively();
    {
        const auto context = AppContext::fromProcess(plainRun, environment({{"APP_STORE", u"/tmp/x.store"_s}}));
        ASSERT_TRUE(context.ok());
        EXPECT_EQ(context->storePath(), u"/tmp/x.store"_s);
        EXPECT_EQ(context->memoryFile(), u"/tmp/x.store.geladen.json"_s);
        EXPECT_TRUE(context->isTestMode());
        EXPECT_FALSE(context->runsWork());
        EXPECT_FALSE(QFileInfo::exists(defaultFolder));
    }
    {
        const QString old = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(home.path()));
        const auto context = AppContext::fromProcess(plainRun, environment({{"APP_STORE", u"sub/x.store"_s}}));
        ASSERT_TRUE(context.ok());
        EXPECT_EQ(context->storePath(), QDir::currentPath() + u"/sub/x.store"_s);
        EXPECT_FALSE(QFileInfo::exists(home.path() + u"/sub"_s));
        QDir::setCurrent(old);
    }
}

TEST(AppContext, ReadsTheRunFromArgumentsAndEnvironment)
{
    const auto test = environment({{"APP_STORE", u"/tmp/x.store"_s}});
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
        {"seed", plainRun, environment({{"APP_STORE", u"/tmp/x.store"_s}, {"APP_SEED", u"1"_s}}), false, false, false,
         true, {}},
        {"seed other than 1", plainRun, environment({{"APP_STORE", u"/tmp/x.store"_s}, {"APP_SEED", u"yes"_s}}), false,
         false, false, false, {}},
        {"seed without store", plainRun, environment({{"APP_SEED", u"1"_s}}), false, false, false, false,
         {u"APP_SEED ignored: APP_STORE must be a file in /tmp"_s}},
    };
    for (const auto &c : cases) {
        const auto context = AppContext::fromProcess(c.arguments, c.env);
        ASSERT_TRUE(context.ok()) << c.name;
        EXPECT_EQ(context->arguments, c.arguments) << c.name;
        EXPECT_EQ(context->selfTest, c.selfTest) << c.name;
        EXPECT_EQ(context->live, c.live) << c.name;
        EXPECT_EQ(context->probeFilm, c.probeFilm) << c.name;
        EXPECT_EQ(context->seed, c.seed) << c.name;
        EXPECT_EQ(context->notices, c.notices) << c.name;
        EXPECT_EQ(context->runsWork(), !context->isTestMode() || c.live) << c.name;
    }

    // The accent to start with: APP_ACCENT whenever it is set, also empty.
    for (const QString &value : {u"teal"_s, QString()}) {
        const auto accented = AppContext::fromProcess(plainRun, environment({{"APP_STORE", u"/tmp/x.store"_s}, {"APP_ACCENT", value}}));
        ASSERT_TRUE(accented.ok());
        EXPECT_EQ(accented->accent, value);
    }

    // The real world outside tests.
    const auto context = AppContext::fromProcess(plainRun, test);
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(context->accent, std::nullopt);
    EXPECT_EQ(context->endpoints, Endpoints::defaults());
    EXPECT_EQ(context->settingsPath, Settings::defaultPath());
    EXPECT_EQ(context->ffmpeg, StreamTool::path());
    EXPECT_EQ(context->streams(), StreamTool::path() ? Streams::Loadable : Streams::NotLoadable);
    EXPECT_TRUE(context->desktop.setBadge && context->desktop.openFolder && context->desktop.reveal);
    EXPECT_LE(qAbs(context->clock.now().secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST(AppContext, RefusesTestModeOutsideTmpAndSelfTestsWithoutIt)
{
    const auto outside = AppContext::fromProcess(plainRun, environment({{"APP_STORE", u"/var/tmp/x.store"_s}}));
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().domain, Error::Domain::Store);
    EXPECT_EQ(outside.error().message,
              u"Test mode refused: APP_STORE \"/var/tmp/x.store\" is not a file in /tmp; set APP_STORE to a file in /tmp"_s);

    for (const char *flag : {"--selftest", "--selftest-live", "--probe-tag"}) {
        for (const QString &store : {QString(), u"/var/tmp/x.store"_s}) {
            const auto refused = AppContext::fromProcess({u"pelvanor"_s, QString::fromLatin1(flag)},
                                                         environment({{"APP_STORE", store}}));
            ASSERT_FALSE(refused.ok()) << flag;
            EXPECT_EQ(refused.error().message, u"SELFTEST refused: set APP_STORE to a file in /tmp"_s) << flag;
        }
    }
}

TEST(AppContext, TheOfflineSelfTestReadsSettingsOfItsOwn)
{
    QTemporaryDir tmp = tmpFolder();
    const QString store = tmp.filePath(u"t.store"_s);
    const auto env = environment({{"APP_STORE", store}});
    struct Case {
        const char *flag;
        bool own;
    } cases[] = {{"--selftest", true}, {"--probe-sort", true}, {"--selftest-live", false}, {"--probe-film", false}};
    for (const Case &c : cases) {
        const auto context = AppContext::fromProcess({u"pelvanor"_s, QString::fromLatin1(c.flag)}, env);
        ASSERT_TRUE(context.ok()) << c.flag;
        EXPECT_EQ(context->settingsPath, c.own ? store + u".einstellungen.json"_s : Settings::defaultPath()) << c.flag;
    }
    const auto plain = AppContext::fromProcess(plainRun, env);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->settingsPath, Settings::defaultPath());
}

TEST(TestStore, TrustsOnlyFilesInTmp)
{
    QTemporaryDir tmp = tmpFolder();
    QTemporaryDir outside = outsideFolder();
    if (!outside.isValid())
        GTEST_SKIP() << "no writable folder outside /tmp";
    ASSERT_TRUE(QDir().mkpath(tmp.path() + u"/folder"_s));
    QFile::link(outside.path(), tmp.path() + u"/out"_s);
    QFile::link(outside.path() + u"/real.store"_s, tmp.path() + u"/link.store"_s);
    QFile::link(tmp.path() + u"/plain.store"_s, tmp.path() + u"/inner.store"_s);

    struct Case {
        const char *name;
        QString value;
        bool trusted;
    } cases[] = {
        {"file in tmp", tmp.path() + u"/a.store"_s, true},
        {"folder still missing", tmp.path() + u"/missing/deeper/a.store"_s, true},
        {"dot-dot staying in tmp", tmp.path() + u"/folder/../a.store"_s, true},
        {"link to a file in tmp", tmp.path() + u"/inner.store"_s, true},
        {"outside tmp", outside.path() + u"/a.store"_s, false},
        {"tmp itself", u"/tmp"_s, false},
        {"tmp with slash", u"/tmp/"_s, false},
        {"a folder in tmp", tmp.path() + u"/folder"_s, false},
        {"look-alike prefix", u"/tmpx/a.store"_s, false},
        {"dot-dot out of tmp", u"/tmp/../etc/a.store"_s, false},
        {"through a linked folder", tmp.path() + u"/out/a.store"_s, false},
        {"dot-dot after a linked folder", tmp.path() + u"/out/../a.store"_s, false},
        {"link to a file outside", tmp.path() + u"/link.store"_s, false},
        {"empty", QString(), false},
        {"relative, working in tmp", u"a.store"_s, true},
        {"relative, working outside", u"../a.store"_s, false},
    };
    const QString old = QDir::currentPath();
    for (const auto &c : cases) {
        const bool inTmp = QString::fromLatin1(c.name).startsWith(u"relative, working in"_s);
        QDir::setCurrent(inTmp ? tmp.path() : outside.path());
        const auto store = TestStore::check(c.value);
        EXPECT_EQ(store.ok(), c.trusted) << c.name;
        if (store) {
            EXPECT_TRUE(QDir::isAbsolutePath(store->path())) << c.name;
            EXPECT_EQ(store->memoryFile(), store->path() + u".geladen.json"_s);
        } else {
            EXPECT_TRUE(store.error().message.contains(u"set APP_STORE to a file in /tmp"_s)) << c.name;
            EXPECT_TRUE(store.error().message.contains(c.value)) << c.name;
        }
    }
    QDir::setCurrent(old);
}

TEST(AppContextDeathTest, UntrustedAppStoreStopsBeforeTouchingAnything)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir outside = outsideFolder();
    if (!outside.isValid())
        GTEST_SKIP() << "no writable folder outside /tmp";
    const QString path = outside.path() + u"/x.store"_s;
    // The composition root reads the real environment.
    ScopedEnv store("APP_STORE", QFile::encodeName(path));
    EXPECT_EXIT(AppContext::fromProcessOrExit(plainRun), testing::ExitedWithCode(1), "set APP_STORE to a file in /tmp");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST(AppContextDeathTest, StoreThatCannotBeOpenedIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test again from its start: it must find the same folder.
    std::optional<QTemporaryDir> own;
    if (!qEnvironmentVariableIsSet("PELVANOR_DEATH_FOLDER"))
        own.emplace(u"/tmp/pelvanor-store-XXXXXX"_s);
    ScopedEnv shared("PELVANOR_DEATH_FOLDER", own ? std::optional(QFile::encodeName(own->path())) : qgetenv("PELVANOR_DEATH_FOLDER"));
    const QString folder = qEnvironmentVariable("PELVANOR_DEATH_FOLDER");
    const QString garbage = folder + u"/x.store"_s;
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("This is a text file, not a database.\n").repeated(200));
    file.close();

    struct Case {
        QString path;
        const char *error;
    } cases[] = {
        {garbage, "file is not a database"},
        {folder + u"/missing/x.store"_s, "unable to open database file"},
    };
    for (const auto &c : cases) {
        AppContext context;
        auto store = TestStore::check(c.path);
        ASSERT_TRUE(store.ok());
        context.testStore = std::move(store).value();
        const std::string message = "Could not open the database at " + c.path.toStdString() + ": " + c.error;
        EXPECT_EXIT(Store::makeContainer(context), testing::ExitedWithCode(1), message);
    }
}
