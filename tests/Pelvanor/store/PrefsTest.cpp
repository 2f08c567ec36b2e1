/*
 * Checks how stored preferences become folders and switches, and what applies when a value is
 * missing or of the wrong kind. The rows write JSON through TestContext::use and then ask Prefs
 * with the same context. Test mode replaces the folders with fixed ones under /tmp, while the
 * switches go on following the file.
 */
#include "Pelvanor/store/Prefs.h"

#include "store/TestContext.h"
#include "support/ScopedEnv.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// These are the settings keys that tell Prefs::library which root to read.
const QString movies = u"library.movies"_s;
const QString series = u"library.series"_s;

} // namespace

TEST(Prefs, DownloadFolderFallsBackToPelvanorInTheVideosFolder)
{
    TestContext settings;
    // With both variables moved, the Videos folder resolves inside the temporary folder, whatever
    // the machine has configured.
    ScopedEnv home("HOME", QFile::encodeName(settings.folder()));
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(settings.folder() + u"/config"_s));
    const QString fallback = settings.folder() + u"/Videos/Pelvanor"_s;

    struct Case {
        const char *json;
        QString folder;
    } cases[] = {
        {R"({})", fallback},
        {R"({"download.folder": ""})", fallback},
        {R"({"download.folder": 42})", fallback},
        {R"({"download.folder": ["/x"]})", fallback},
        {R"({"download.folder": "/nowhere/Filme"})", u"/nowhere/Filme"_s},
        {R"({"download.folder": "~/Filme/"})", u"~/Filme/"_s},
    };
    for (const auto &c : cases) {
        settings.use(c.json);
        // An empty text, a number and a list all count as not set. A usable text comes back as
        // written: the tilde is not expanded and the trailing slash stays.
        EXPECT_EQ(Prefs::folder(settings.context), c.folder) << c.json;
    }
    // Asking for a folder does not create it.
    EXPECT_FALSE(QFileInfo::exists(u"/nowhere"_s));
}

TEST(Prefs, LibraryRootsAndInboxAreNoneUntilChosen)
{
    TestContext settings;
    struct Case {
        const char *json;
        std::optional<QString> folder;
    } cases[] = {
        {R"({})", std::nullopt},
        {R"({"library.movies": "", "library.series": "", "library.inbox": ""})", std::nullopt},
        {R"({"library.movies": true, "library.series": 1, "library.inbox": null})", std::nullopt},
        {R"({"library.movies": "/m", "library.series": "/m", "library.inbox": "/m"})", u"/m"_s},
    };
    // One expectation serves all three settings, as none of them has a fallback and all may name
    // the same folder.
    for (const auto &c : cases) {
        settings.use(c.json);
        EXPECT_EQ(Prefs::library(settings.context, movies, u"Filme"_s), c.folder) << c.json;
        EXPECT_EQ(Prefs::library(settings.context, series, u"Serien"_s), c.folder) << c.json;
        EXPECT_EQ(Prefs::inbox(settings.context), c.folder) << c.json;
    }
}

TEST(Prefs, TestModeWorksInFixedFoldersUnderTmp)
{
    TestContext settings;
    settings.testMode();
    for (const char *json : {R"({})", R"({"download.folder": "/home/u/Filme", "library.inbox": "/home/u/Eingang",
                                         "library.movies": "/home/u/Bibliothek", "library.series": "/home/u/Serien"})"}) {
        settings.use(json);
        EXPECT_EQ(Prefs::folder(settings.context), u"/tmp/Pelvanor-downloads"_s) << json;
        EXPECT_EQ(Prefs::inbox(settings.context), std::nullopt) << json;
        // In test mode the last argument becomes the folder name under /tmp/Pelvanor-library, and
        // the stored path has no effect.
        EXPECT_EQ(Prefs::library(settings.context, movies, u"Filme"_s), u"/tmp/Pelvanor-library/Filme"_s) << json;
        EXPECT_EQ(Prefs::library(settings.context, series, u"Serien"_s), u"/tmp/Pelvanor-library/Serien"_s) << json;
    }
}

TEST(Prefs, SwitchesAreOnUnlessStoredAsFalse)
{
    struct Case {
        const char *value;
        bool on;
    } cases[] = {
        {nullptr, true}, {"true", true}, {"false", false}, {R"("false")", true}, {"0", true}, {"null", true},
    };
    // Each mode gets a context of its own, so nothing from the first pass reaches the second.
    for (const bool testMode : {false, true}) {
        TestContext settings;
        if (testMode)
            settings.testMode();
        for (const auto &c : cases) {
            // The value is pasted into the JSON as it stands, so the quoted "false" becomes a text
            // and not a boolean, and leaves the switch on. A null pointer stands for a file
            // without the keys.
            const QByteArray v = c.value ? c.value : "";
            settings.use(c.value ? "{\"list.hideAccessVersions\": " + v + ", \"download.writeTags\": " + v + "}" : "{}");
            EXPECT_EQ(Prefs::hideAccessVersions(settings.context), c.on) << v.constData();
            EXPECT_EQ(Prefs::writeTags(settings.context), c.on) << v.constData();
        }
    }
}
