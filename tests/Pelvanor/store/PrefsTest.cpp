#include "Pelvanor/store/Prefs.h"

#include "store/TestSettings.h"
#include "support/ScopedEnv.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

const QString movies = u"library.movies"_s;
const QString series = u"library.series"_s;

} // namespace

TEST(Prefs, DownloadFolderFallsBackToPelvanorInTheVideosFolder)
{
    TestSettings settings;
    ScopedEnv home("HOME", QFile::encodeName(settings.folder()));
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(settings.folder() + u"/config"_s));
    ScopedEnv store("APP_STORE", std::nullopt);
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
        EXPECT_EQ(Prefs::folder(), c.folder) << c.json;
    }
    EXPECT_FALSE(QFileInfo::exists(u"/nowhere"_s));
}

TEST(Prefs, LibraryRootsAndInboxAreNoneUntilChosen)
{
    TestSettings settings;
    ScopedEnv store("APP_STORE", std::nullopt);
    struct Case {
        const char *json;
        std::optional<QString> folder;
    } cases[] = {
        {R"({})", std::nullopt},
        {R"({"library.movies": "", "library.series": "", "library.inbox": ""})", std::nullopt},
        {R"({"library.movies": true, "library.series": 1, "library.inbox": null})", std::nullopt},
        {R"({"library.movies": "/m", "library.series": "/m", "library.inbox": "/m"})", u"/m"_s},
    };
    for (const auto &c : cases) {
        settings.use(c.json);
        EXPECT_EQ(Prefs::library(movies, u"Filme"_s), c.folder) << c.json;
        EXPECT_EQ(Prefs::library(series, u"Serien"_s), c.folder) << c.json;
        EXPECT_EQ(Prefs::inbox(), c.folder) << c.json;
    }
}

TEST(Prefs, TestModeWorksInFixedFoldersUnderTmp)
{
    TestSettings settings;
    ScopedEnv store("APP_STORE", "/tmp/x.store");
    for (const char *json : {R"({})", R"({"download.folder": "/home/u/Filme", "library.inbox": "/home/u/Eingang",
                                         "library.movies": "/home/u/Bibliothek", "library.series": "/home/u/Serien"})"}) {
        settings.use(json);
        EXPECT_EQ(Prefs::folder(), u"/tmp/Pelvanor-downloads"_s) << json;
        EXPECT_EQ(Prefs::inbox(), std::nullopt) << json;
        EXPECT_EQ(Prefs::library(movies, u"Filme"_s), u"/tmp/Pelvanor-library/Filme"_s) << json;
        EXPECT_EQ(Prefs::library(series, u"Serien"_s), u"/tmp/Pelvanor-library/Serien"_s) << json;
    }
}

TEST(Prefs, SwitchesAreOnUnlessStoredAsFalse)
{
    TestSettings settings;
    struct Case {
        const char *value;
        bool on;
    } cases[] = {
        {nullptr, true}, {"true", true}, {"false", false}, {R"("false")", true}, {"0", true}, {"null", true},
    };
    for (const char *store : {static_cast<const char *>(nullptr), "/tmp/x.store"}) {
        ScopedEnv mode("APP_STORE", store ? std::optional<QByteArray>(store) : std::nullopt);
        for (const auto &c : cases) {
            const QByteArray v = c.value ? c.value : "";
            settings.use(c.value ? "{\"list.hideAccessVersions\": " + v + ", \"download.writeTags\": " + v + "}" : "{}");
            EXPECT_EQ(Prefs::hideAccessVersions(), c.on) << v.constData();
            EXPECT_EQ(Prefs::writeTags(), c.on) << v.constData();
        }
    }
}
