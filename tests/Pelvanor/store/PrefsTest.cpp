/*
 * Checks the preferences the program derives from stored settings: the download folder, the
 * library folders, the inbox and two switches. Each case writes a settings file through
 * TestContext::use and then asks Prefs with the same context, so a new file counts without a new
 * context. Missing values and values of the wrong kind must act alike. Test mode replaces the
 * folders but leaves the switches alone.
 */
#include "Pelvanor/store/Prefs.h"

#include "store/TestContext.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

TEST(Prefs, DownloadFolderFallsBackToPelvanorInTheVideosFolder)
{
    TestContext settings;
    // Both variables matter: Qt looks for a configured videos folder in user-dirs.dirs under
    // XDG_CONFIG_HOME and, finding none there, takes "Videos" under HOME.
    ScopedEnv home("HOME", QFile::encodeName(settings.folder()));
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(settings.folder() + u"/config"_s));
    const QString fallback = settings.folder() + u"/Videos/Pelvanor"_s;

    // A stored text that is not empty comes back exactly as it is: the folder need not exist, and
    // neither the tilde nor the closing slash is touched.
    struct Case {
        const char *name;
        QJsonValue stored;
        QString folder;
    } cases[] = {
        {"missing", QJsonValue::Undefined, fallback},
        {"empty", u""_s, fallback},
        {"a number", 42, fallback},
        {"a list", QJsonArray{u"/x"_s}, fallback},
        {"a folder that is not there", u"/nowhere/Filme"_s, u"/nowhere/Filme"_s},
        {"a tilde", u"~/Filme/"_s, u"~/Filme/"_s},
    };
    for (const auto &c : cases) {
        // An undefined value stands for a missing key, so the list stays empty instead of holding
        // an entry without a value.
        settings.use(c.stored.isUndefined() ? SettingList{} : SettingList{{Setting::downloadFolder, c.stored}});
        EXPECT_EQ(Prefs::folder(settings.context), c.folder) << c.name;
    }
    // Asking for the folder must not create it.
    EXPECT_FALSE(QFileInfo::exists(u"/nowhere"_s));
}

TEST(Prefs, LibraryRootsAndInboxAreNoneUntilChosen)
{
    TestContext settings;
    // The three settings share one value in each case, so one expected folder serves all three
    // questions.
    struct Case {
        const char *name;
        QJsonObject json;
        std::optional<QString> folder;
    } cases[] = {
        {"missing", {}, std::nullopt},
        {"empty",
         settingsObject({{Setting::libraryMovies, u""_s}, {Setting::librarySeries, u""_s}, {Setting::libraryInbox, u""_s}}),
         std::nullopt},
        {"not texts",
         settingsObject({{Setting::libraryMovies, true}, {Setting::librarySeries, 1}, {Setting::libraryInbox, QJsonValue::Null}}),
         std::nullopt},
        {"chosen",
         settingsObject({{Setting::libraryMovies, u"/m"_s}, {Setting::librarySeries, u"/m"_s}, {Setting::libraryInbox, u"/m"_s}}),
         u"/m"_s},
    };
    for (const auto &c : cases) {
        settings.use(QJsonDocument(c.json).toJson());
        // A chosen root is used as it is: "/m" stays "/m" and does not become "/m/Filme". The last
        // argument matters in test mode, where it names the folder below the fixed library.
        EXPECT_EQ(Prefs::library(settings.context, Setting::libraryMovies, u"Filme"_s), c.folder) << c.name;
        EXPECT_EQ(Prefs::library(settings.context, Setting::librarySeries, u"Serien"_s), c.folder) << c.name;
        EXPECT_EQ(Prefs::inbox(settings.context), c.folder) << c.name;
    }
}

TEST(Prefs, TestModeWorksInItsFixedFolders)
{
    TestContext settings;
    settings.testMode();
    const QString downloads = settings.testFolders().downloads, library = settings.testFolders().library;
    const QJsonObject chosen = settingsObject({{Setting::downloadFolder, u"/home/u/Filme"_s},
                                               {Setting::libraryInbox, u"/home/u/Eingang"_s},
                                               {Setting::libraryMovies, u"/home/u/Bibliothek"_s},
                                               {Setting::librarySeries, u"/home/u/Serien"_s}});
    // The second round shows that the fixed folders win over the user's choices, so a test run
    // does not write to the user's own folders.
    for (const QJsonObject &json : {QJsonObject(), chosen}) {
        SCOPED_TRACE(json.isEmpty() ? "none chosen" : "all chosen");
        settings.use(QJsonDocument(json).toJson());
        EXPECT_EQ(Prefs::folder(settings.context), downloads);
        // There is no fixed inbox, so test mode has none, even when the user chose one.
        EXPECT_EQ(Prefs::inbox(settings.context), std::nullopt);
        EXPECT_EQ(Prefs::library(settings.context, Setting::libraryMovies, u"Filme"_s), library + u"/Filme"_s);
        EXPECT_EQ(Prefs::library(settings.context, Setting::librarySeries, u"Serien"_s), library + u"/Serien"_s);
    }
}

TEST(Prefs, SwitchesAreOnUnlessStoredAsFalse)
{
    // Both switches default to on, and a value of another kind reads as the default. Therefore 0
    // and the text "false" leave them on; the JSON value false is what turns them off.
    struct Case {
        const char *name;
        QJsonValue value;
        bool on;
    } cases[] = {
        {"missing", QJsonValue::Undefined, true}, {"true", true, true}, {"false", false, false},
        {"the text false", u"false"_s, true}, {"0", 0, true}, {"null", QJsonValue::Null, true},
    };
    for (const bool testMode : {false, true}) {
        TestContext settings;
        if (testMode)
            settings.testMode();
        for (const auto &c : cases) {
            settings.use(c.value.isUndefined()
                             ? SettingList{}
                             : SettingList{{Setting::hideAccessVersions, c.value}, {Setting::downloadWriteTags, c.value}});
            EXPECT_EQ(Prefs::hideAccessVersions(settings.context), c.on) << c.name;
            EXPECT_EQ(Prefs::writeTags(settings.context), c.on) << c.name;
        }
    }
}
