/*
 * Checks how the process environment becomes an AppContext, and what changes when APP_STORE names
 * a test store. Most tests go the way of the program: TestStore::fromEnvironment decides whether
 * there is a test store, then AppContext::fromProcess builds the context from that answer. Others
 * call TestStore::check and use() directly, to look at the path rules and the changed fields on
 * their own. Environment variables and the working directory belong to the whole process, so tests
 * that change them put them back. The last test goes on to open the store and expects the process
 * to end.
 */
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

// Starts from an empty environment, so variables of the shell that runs the tests cannot leak in.
// A QString() value still inserts its name, which lets a test tell a variable that is set but
// empty from one that is missing.
QProcessEnvironment environment(std::initializer_list<std::pair<const char *, QString>> values)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : values)
        env.insert(QString::fromLatin1(name), value);
    return env;
}

// The context the environment gives, a test store's when `APP_STORE` names one.
Result<AppContext> fromEnvironment(const QProcessEnvironment &env, const TestStoreUse &use = {})
{
    // Three outcomes: an error for a refused path, which is handed on before any context is built;
    // an empty optional for a run without a test store; or the test store itself.
    const auto store = TestStore::fromEnvironment(env);
    if (!store)
        return store.error();
    return AppContext::fromProcess(*store, use, env);
}

} // namespace

TEST(AppContext, StoreLocationFollowsAppStore)
{
    QTemporaryDir home = tmpFolder();
    // Moves the default data folder into the temporary one, so the cases without APP_STORE stay
    // away from the user's own store.
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString defaultFolder = home.path() + u"/Pelvanor"_s;

    for (const auto &env : {QProcessEnvironment(), environment({{"APP_STORE", QString()}})}) {
        // Each round starts without the folder, so finding it below proves that building the
        // context created it.
        QDir(defaultFolder).removeRecursively();
        const auto context = fromEnvironment(env);
        ASSERT_TRUE(context.ok());
        EXPECT_EQ(context->storeFile, defaultFolder + u"/Pelvanor.store"_s);
        EXPECT_EQ(context->memoryFile(), defaultFolder + u"/Pelvanor.store.geladen.json"_s);
        EXPECT_TRUE(QFileInfo(defaultFolder).isDir());
        EXPECT_EQ(context->fixedFolders, std::nullopt);
        EXPECT_TRUE(context->startsWork);
    }

    // Gone once more, so the check at the end of the next block shows that a test store leaves the
    // default folder uncreated.
    QDir(defaultFolder).removeRecursively();
    {
        const auto context = fromEnvironment(environment({{"APP_STORE", u"/tmp/x.store"_s}}));
        ASSERT_TRUE(context.ok());
        EXPECT_EQ(context->storeFile, u"/tmp/x.store"_s);
        EXPECT_EQ(context->memoryFile(), u"/tmp/x.store.geladen.json"_s);
        EXPECT_TRUE(context->fixedFolders);
        EXPECT_FALSE(context->startsWork);
        EXPECT_FALSE(QFileInfo::exists(defaultFolder));
    }
    {
        // A relative APP_STORE counts from the working directory. That is the temporary folder
        // here, so "sub/x.store" ends up in /tmp and is accepted, though "sub" does not exist and
        // is not created.
        const QString old = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(home.path()));
        const auto context = fromEnvironment(environment({{"APP_STORE", u"sub/x.store"_s}}));
        ASSERT_TRUE(context.ok());
        EXPECT_EQ(context->storeFile, QDir::currentPath() + u"/sub/x.store"_s);
        EXPECT_FALSE(QFileInfo::exists(home.path() + u"/sub"_s));
        QDir::setCurrent(old);
    }
}

TEST(AppContext, ReadsTheRunFromTheEnvironment)
{
    // The accent to start with: APP_ACCENT whenever it is set, also empty.
    for (const QString &value : {u"teal"_s, QString()}) {
        // `accent` is an optional: an empty APP_ACCENT gives an empty text, while a missing one
        // gives nullopt, as checked further down.
        const auto accented = fromEnvironment(environment({{"APP_STORE", u"/tmp/x.store"_s}, {"APP_ACCENT", value}}));
        ASSERT_TRUE(accented.ok());
        EXPECT_EQ(accented->accent, value);
    }

    // The real world outside tests.
    const auto context = fromEnvironment(environment({{"APP_STORE", u"/tmp/x.store"_s}}));
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(context->accent, std::nullopt);
    EXPECT_EQ(context->endpoints, Endpoints::defaults());
    EXPECT_EQ(context->settingsPath, Settings::defaultPath());
    EXPECT_EQ(context->ffmpeg, StreamTool::path());
    // Holds on machines with and without ffmpeg, because the expected value is taken from the same
    // lookup.
    EXPECT_EQ(context->streams(), StreamTool::path() ? Streams::Loadable : Streams::NotLoadable);
    EXPECT_TRUE(context->desktop.openFolder && context->desktop.reveal);
    EXPECT_TRUE(context->notices.isEmpty());
    // The clock is read a moment before the comparison, so up to a minute of difference is
    // accepted.
    EXPECT_LE(qAbs(context->clock.now().secsTo(QDateTime::currentDateTimeUtc())), 60);
    // Without a test store the badge is available too, next to the two file manager actions.
    const auto user = fromEnvironment({});
    ASSERT_TRUE(user.ok());
    EXPECT_TRUE(user->desktop.setBadge && user->desktop.openFolder && user->desktop.reveal);
}

TEST(AppContext, RefusesATestStoreOutsideTmp)
{
    const auto outside = TestStore::fromEnvironment(environment({{"APP_STORE", u"/var/tmp/x.store"_s}}));
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().domain, Error::Domain::Store);
    // The whole text is compared because it is what the user gets to read: it names the refused
    // path and says how to put it right.
    EXPECT_EQ(outside.error().message,
              u"Test mode refused: APP_STORE \"/var/tmp/x.store\" is not a file in /tmp; set APP_STORE to a file in /tmp"_s);
    for (const auto &env : {QProcessEnvironment(), environment({{"APP_STORE", QString()}})}) {
        // No test store is a success with an empty optional, not an error. If it were an error, a
        // normal start without APP_STORE would be refused.
        const auto none = TestStore::fromEnvironment(env);
        ASSERT_TRUE(none.ok());
        EXPECT_EQ(*none, std::nullopt);
    }
}

// Everything a test store changes, and what a developer run may ask back; nothing else moves.
TEST(TestStore, WhatATestStoreChangesInTheRun)
{
    QTemporaryDir tmp = tmpFolder();
    const TestStore store = TestStore::check(tmp.filePath(u"t.store"_s)).value();
    // The fields set here get recognisable values, so a field that use() changes by mistake shows
    // up in the comparisons with `plain` below.
    AppContext plain;
    plain.storeFile = u"/home/someone/Pelvanor.store"_s;
    plain.settingsPath = u"/home/someone/settings.json"_s;
    plain.endpoints = Endpoints::allAt(QUrl(u"http://127.0.0.1:1"_s));
    plain.ffmpeg = u"/usr/bin/ffmpeg"_s;
    plain.desktop.setBadge = [](qint64) {};
    plain.desktop.openFolder = [](const QString &) {};
    plain.accent = u"teal"_s;
    // The plain run: the user's everything.
    EXPECT_EQ(plain.fixedFolders, std::nullopt);
    EXPECT_FALSE(plain.freshMemory);
    EXPECT_TRUE(plain.storesBrowsing && plain.startsWork && plain.looksUpFacts && plain.downloadsTakeFocus);
    EXPECT_EQ(plain.keyring, KeyringUse::readWrite);

    // The fields of `use` that a case does not name keep their defaults, so the first case shows
    // what a test store does when nothing is asked back. `works`, `keyring` and `settings` are the
    // results that depend on the case; the other checks are the same for all of them.
    struct Case {
        const char *name;
        TestStoreUse use;
        bool works;
        KeyringUse keyring;
        QString settings;
    } cases[] = {
        {"plain test run", {}, false, KeyringUse::none, plain.settingsPath},
        {"live self-test", {.works = true}, true, KeyringUse::none, plain.settingsPath},
        {"film probe", {.works = true, .readsKeyring = true}, true, KeyringUse::readOnly, plain.settingsPath},
        {"offline self-test", {.ownSettings = true}, false, KeyringUse::none, store.path() + u".einstellungen.json"_s},
    };
    for (const Case &c : cases) {
        // use() changes the context in place, so each case gets its own copy and `plain` stays as
        // the yardstick.
        AppContext test = plain;
        store.use(test, c.use);
        EXPECT_EQ(test.storeFile, store.path()) << c.name;
        EXPECT_EQ(test.memoryFile(), store.memoryFile()) << c.name;
        EXPECT_EQ(test.fixedFolders, (FixedFolders{u"/tmp/Pelvanor-downloads"_s, u"/tmp/Pelvanor-library"_s})) << c.name;
        EXPECT_TRUE(test.freshMemory) << c.name;
        EXPECT_FALSE(test.storesBrowsing) << c.name;
        EXPECT_FALSE(test.looksUpFacts) << c.name;
        EXPECT_FALSE(test.downloadsTakeFocus) << c.name;
        // The test store takes the badge action away, although `plain` has one.
        EXPECT_FALSE(test.desktop.setBadge) << c.name;
        EXPECT_TRUE(test.desktop.openFolder) << c.name; // the file manager still opens
        EXPECT_EQ(test.startsWork, c.works) << c.name;
        EXPECT_EQ(test.keyring, c.keyring) << c.name;
        EXPECT_EQ(test.settingsPath, c.settings) << c.name;
        EXPECT_EQ(test.endpoints, plain.endpoints) << c.name;
        EXPECT_EQ(test.ffmpeg, plain.ffmpeg) << c.name;
        EXPECT_EQ(test.accent, plain.accent) << c.name;
    }
}

TEST(TestStore, TrustsOnlyFilesInTmp)
{
    QTemporaryDir tmp = tmpFolder();
    QTemporaryDir outside = outsideFolder();
    if (!outside.isValid())
        GTEST_SKIP() << "no writable folder outside /tmp";
    ASSERT_TRUE(QDir().mkpath(tmp.path() + u"/folder"_s));
    // QFile::link(target, name) puts the link at the second path. Neither "real.store" nor
    // "plain.store" exists, so both file links dangle and the check has to judge them by where
    // they point, not by whether a file is there.
    QFile::link(outside.path(), tmp.path() + u"/out"_s);
    QFile::link(outside.path() + u"/real.store"_s, tmp.path() + u"/link.store"_s);
    QFile::link(tmp.path() + u"/plain.store"_s, tmp.path() + u"/inner.store"_s);

    // The path must be judged after links are followed, in the order the system follows them.
    // "out/../a.store" looks like a file in the temporary folder, but "out" leads to the folder in
    // /var/tmp, whose parent is /var/tmp, so the file would be /var/tmp/a.store. Cleaning the text
    // first would drop "out/.." and wrongly accept it. "/tmpx/a.store" shows that comparing the
    // first four characters is not enough either.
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
        // True just for "relative, working in tmp". From the outside folder "../a.store" leads to
        // /var/tmp/a.store and is refused.
        const bool inTmp = QString::fromLatin1(c.name).startsWith(u"relative, working in"_s);
        QDir::setCurrent(inTmp ? tmp.path() : outside.path());
        const auto store = TestStore::check(c.value);
        EXPECT_EQ(store.ok(), c.trusted) << c.name;
        if (store) {
            // An accepted relative path comes back absolute, so a later change of the working
            // directory cannot move the store.
            EXPECT_TRUE(QDir::isAbsolutePath(store->path())) << c.name;
            EXPECT_EQ(store->memoryFile(), store->path() + u".geladen.json"_s);
        } else {
            EXPECT_TRUE(store.error().message.contains(u"set APP_STORE to a file in /tmp"_s)) << c.name;
            EXPECT_TRUE(store.error().message.contains(c.value)) << c.name;
        }
    }
    QDir::setCurrent(old);
}

TEST(AppContextDeathTest, StoreThatCannotBeOpenedIsFatal)
{
    // In this style the child process starts the test program anew and runs this test up to the
    // EXPECT_EXIT it is meant for, instead of continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test again from its start: it must find the same folder.
    std::optional<QTemporaryDir> own;
    // The parent finds the variable unset, makes the folder and publishes its path. The child
    // inherits the variable, makes no folder of its own and so builds the same paths, and thus the
    // same expected message, as the parent.
    if (!qEnvironmentVariableIsSet("PELVANOR_DEATH_FOLDER"))
        own.emplace(u"/tmp/pelvanor-store-XXXXXX"_s);
    ScopedEnv shared("PELVANOR_DEATH_FOLDER", own ? std::optional(QFile::encodeName(own->path())) : qgetenv("PELVANOR_DEATH_FOLDER"));
    const QString folder = qEnvironmentVariable("PELVANOR_DEATH_FOLDER");
    const QString garbage = folder + u"/x.store"_s;
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 37 bytes repeated 200 times make 7400 bytes, far more than a database header, so the file is
    // rejected for its content and not for being short.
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
        // The check looks at where the path lies, not at what is there, so both the text file and
        // the path in a missing folder pass. The failure comes later, on opening.
        auto store = TestStore::check(c.path);
        ASSERT_TRUE(store.ok());
        store->use(context);
        const std::string message = "Could not open the database at " + c.path.toStdString() + ": " + c.error;
        // The child must leave with exit code 1, not by a signal, and its error output must match
        // the message. The parent survives and goes on to the next case.
        EXPECT_EXIT(Store::makeContainer(context), testing::ExitedWithCode(1), message);
    }
}
