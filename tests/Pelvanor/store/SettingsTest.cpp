/*
 * Checks how typed settings are read from and written to one JSON file. Reading is forgiving: a
 * missing key, a value of another kind or a damaged file gives the setting's default. Writing
 * keeps what it does not own, and a damaged file is set aside before the first change replaces it.
 * The tests write raw file contents through TestContext::use and read them through a Settings
 * handle, often one made before the file was written, so a handle must notice changes made behind
 * its back.
 */
#include "Pelvanor/store/Settings.h"

#include "PelvanorKit/Catalog.h"
#include "PelvanorKit/Film.h"
#include "PelvanorKit/InternetArchive.h"

#include "store/TestContext.h"
#include "support/ScopedEnv.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened fails the test but does not stop it; the caller then gets an empty
// object.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(Settings, ReadsAValueOfAnotherKindAsTheDefault)
{
    // Each case fills at most one of the three optionals, the kind the JSON value counts as. Kinds
    // are never converted: "7" in quotes is a text and not a number. 3.0 is a whole number and
    // reads as 3, but 2.5 and 1e30 do not fit a qint64 and give the default. The largest qint64
    // must survive exactly; on a detour through double it would round up to 2^63, which is out of
    // range. The nullptr case leaves the keys out of the file.
    struct Case {
        const char *json;
        std::optional<QString> text;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
    } cases[] = {
        {R"("/home/a")", u"/home/a"_s, {}, {}},
        {R"("")", u""_s, {}, {}},
        {"true", {}, true, {}},
        {"false", {}, false, {}},
        {"4", {}, {}, 4},
        {"-3", {}, {}, -3},
        {"2.5", {}, {}, {}},
        {"3.0", {}, {}, 3},
        {"1e30", {}, {}, {}},
        {"9223372036854775807", {}, {}, std::numeric_limits<qint64>::max()},
        {"null", {}, {}, {}},
        {R"(["a"])", {}, {}, {}},
        {R"({"a": 1})", {}, {}, {}},
        {R"("7")", u"7"_s, {}, {}},
        {nullptr, {}, {}, {}},
    };
    // Two settings of each kind but integers, with different defaults, so a stored value never
    // passes for a default.
    const Setting settings[] = {Setting::downloadFolder,    Setting::downloadQuality, Setting::downloadWriteTags,
                                Setting::downloadShrink,    Setting::downloadParallel};
    TestContext app;
    // Made once, before the first file is written, so each round also checks that the handle does
    // not hold on to the values of the round before.
    const Settings file = app.context.settings();
    for (const auto &c : cases) {
        const char *shown = c.json ? c.json : "missing";
        QByteArray json = "{";
        // Gives all five settings the same JSON value. For "4" the text begins {"download.folder":
        // 4,"download.quality": 4; the size is 1 just before the first entry, which therefore gets
        // no comma. Without a value the result is {}.
        for (const Setting s : settings) {
            if (c.json)
                json += (json.size() > 1 ? ",\"" : "\"") + settingItem(s).key.toUtf8() + "\": " + c.json;
        }
        app.use(json + "}");
        // An empty optional means the stored value is of another kind, so the setting's own
        // default is expected. The two text settings have different defaults, "" and "hd", as do
        // the two Booleans.
        EXPECT_EQ(file.value<Setting::downloadFolder>(), c.text.value_or(u""_s)) << shown;
        EXPECT_EQ(file.value<Setting::downloadQuality>(), c.text.value_or(u"hd"_s)) << shown;
        EXPECT_EQ(file.value<Setting::downloadWriteTags>(), c.boolean.value_or(true)) << shown;
        EXPECT_EQ(file.value<Setting::downloadShrink>(), c.boolean.value_or(false)) << shown;
        EXPECT_EQ(file.value<Setting::downloadParallel>(), c.integer.value_or(2)) << shown;
        // contains() asks for the key, not for a usable value: it is true even for null or a value
        // of the wrong kind.
        EXPECT_EQ(file.contains(Setting::downloadFolder), c.json != nullptr) << shown;
    }
}

TEST(Settings, EverySettingReadsItsDefaultWhenMissingOrOfAnotherKind)
{
    TestContext app;
    const Settings settings = app.context.settings();
    // Runs over the whole table, so a setting added there is covered without a change here.
    for (const SettingItem &item : settingItems) {
        // The table holds its default texts as views, while a value read from the file owns its
        // text. The view is turned into a QString so that both sides hold the same type.
        const SettingValue fallback = std::visit([](auto d) -> SettingValue {
            if constexpr (std::is_same_v<decltype(d), QStringView>)
                return d.toString();
            else
                return d;
        }, item.fallback);
        // Of every other kind: a text for Booleans and numbers, a number for texts.
        const QJsonValue other = std::holds_alternative<QStringView>(item.fallback) ? QJsonValue(1) : QJsonValue(u"1"_s);
        // The number 1 and the text "1" are chosen because a lenient conversion would turn them
        // into a usable value, which would then differ from most defaults.
        for (const QJsonValue &stored : {QJsonValue(QJsonValue::Undefined), other, QJsonValue(QJsonValue::Null)}) {
            app.use(stored.isUndefined() ? SettingList{} : SettingList{{item.setting, stored}});
            EXPECT_EQ(settings.value(item.setting), fallback) << item.key.toString().toStdString();
        }
    }
    // The browsing choices and the quality read an unknown text as their default.
    app.use({{Setting::senders, u"ZDF"_s}, {Setting::archive, u"Internet"_s}, {Setting::downloadQuality, u"HD"_s}});
    EXPECT_EQ(settings.choice<SenderGroup>(Setting::senders), SenderGroup::both);
    EXPECT_EQ(settings.choice<Archive>(Setting::archive), Archive::mediathek);
    EXPECT_EQ(settings.choice<Quality>(Setting::downloadQuality), Quality::hd);
    // These three choices differ from the defaults above, so they prove that the stored text is
    // really used.
    app.use({{Setting::senders, u"arteEnglish"_s}, {Setting::archive, u"internetArchive"_s}, {Setting::downloadQuality, u"low"_s}});
    EXPECT_EQ(settings.choice<SenderGroup>(Setting::senders), SenderGroup::arteEnglish);
    EXPECT_EQ(settings.choice<Archive>(Setting::archive), Archive::internetArchive);
    EXPECT_EQ(settings.choice<Quality>(Setting::downloadQuality), Quality::low);
}

// A file as users have it: its keys are read as ever.
TEST(Settings, ReadsTheKeysOfUsersFiles)
{
    TestContext app;
    // The keys are spelled out instead of taken from settingItem(), so renaming one in the table
    // fails here, before users lose the setting they stored under it.
    app.use(R"({"download.folder": "/m/Laden", "download.quality": "sd", "download.parallel": 3,
                "download.writeTags": false, "download.shrink": true, "list.hideAccessVersions": false,
                "library.movies": "/m/Filme", "library.series": "/m/Serien", "library.inbox": "/m/Eingang",
                "library.auto": true, "archive": "internetArchive", "senders": "zdf", "settings.tab": "appearance",
                "appearance.accent": "teal"})");
    const Settings settings = app.context.settings();
    EXPECT_EQ(settings.value<Setting::downloadFolder>(), u"/m/Laden"_s);
    EXPECT_EQ(settings.value<Setting::downloadQuality>(), u"sd"_s);
    EXPECT_EQ(settings.value<Setting::downloadParallel>(), 3);
    EXPECT_FALSE(settings.value<Setting::downloadWriteTags>());
    EXPECT_TRUE(settings.value<Setting::downloadShrink>());
    EXPECT_FALSE(settings.value<Setting::hideAccessVersions>());
    EXPECT_EQ(settings.value<Setting::libraryMovies>(), u"/m/Filme"_s);
    EXPECT_EQ(settings.value<Setting::librarySeries>(), u"/m/Serien"_s);
    EXPECT_EQ(settings.value<Setting::libraryInbox>(), u"/m/Eingang"_s);
    EXPECT_TRUE(settings.value<Setting::libraryAuto>());
    EXPECT_EQ(settings.value<Setting::archive>(), u"internetArchive"_s);
    EXPECT_EQ(settings.value<Setting::senders>(), u"zdf"_s);
    EXPECT_EQ(settings.value<Setting::settingsTab>(), u"appearance"_s);
    EXPECT_EQ(settings.value<Setting::accent>(), u"teal"_s);
}

TEST(Settings, WritesJsonThatKeepsKindsAndOtherKeys)
{
    TestContext app;
    // The setting "appearance.accent" and the unknown key "nested" are not touched below, and both
    // must still be in the file at the end.
    app.use(R"({"appearance.accent": "blue", "nested": {"a": [1, 2]}})");
    const QString path = app.context.settingsPath;
    Settings settings(path);
    settings.setValue<Setting::downloadFolder>(u"/media/Filme"_s);
    settings.setValue<Setting::libraryAuto>(false);
    settings.setValue<Setting::downloadParallel>(3);
    settings.setValue<Setting::senders>(u"ard"_s);
    // Removing takes the key out of the file; it does not store an empty text or null in its
    // place.
    settings.remove(Setting::senders);
    // A value of another kind than the setting's is not written.
    settings.setValue(Setting::downloadShrink, u"true"_s);
    settings.setValue(Setting::libraryMovies, true);

    // Another handle on the same file sees the changes at once.
    const Settings other = app.context.settings();
    EXPECT_EQ(other.value<Setting::downloadFolder>(), u"/media/Filme"_s);
    EXPECT_EQ(other.value<Setting::libraryAuto>(), false);
    EXPECT_EQ(other.value<Setting::downloadParallel>(), 3);

    const auto key = [](Setting s) { return settingItem(s).key.toString(); };
    // Reads the file without Settings, to see the JSON kinds themselves: false must be a Boolean
    // and 3 a number, not texts that happen to read back well.
    const QJsonObject json = readJson(path);
    EXPECT_EQ(json.value(key(Setting::downloadFolder)), QJsonValue(u"/media/Filme"_s));
    EXPECT_EQ(json.value(key(Setting::libraryAuto)), QJsonValue(false));
    EXPECT_EQ(json.value(key(Setting::downloadParallel)), QJsonValue(3));
    EXPECT_EQ(json.value(key(Setting::accent)), QJsonValue(u"blue"_s));
    EXPECT_EQ(json.value(u"nested"_s).toObject().value(u"a"_s).toArray().size(), 2);
    EXPECT_FALSE(json.contains(key(Setting::senders)));
    // The two refused writes must not leave a key behind, not even one with null.
    EXPECT_FALSE(json.contains(key(Setting::downloadShrink)));
    EXPECT_FALSE(json.contains(key(Setting::libraryMovies)));
}

TEST(Settings, LivesUnderTheConfigFolderByDefault)
{
    TestContext app;
    // Must be set before defaultPath() is called, which takes the config folder from it. It also
    // keeps the write below away from the user's real settings.
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(app.folder() + u"/config"_s));
    Settings settings(Settings::defaultPath());
    EXPECT_EQ(settings.path(), app.folder() + u"/config/Pelvanor/Pelvanor.json"_s);
    EXPECT_FALSE(settings.contains(Setting::downloadFolder)); // no file yet
    settings.setValue<Setting::downloadFolder>(u"/x"_s);
    EXPECT_EQ(readJson(settings.path()).value(settingItem(Setting::downloadFolder).key.toString()), QJsonValue(u"/x"_s));
}

TEST(Settings, UnreadableFileReadsAsMissingAndIsKeptAsideBeforeAChange)
{
    // Three ways to be unusable: text that breaks off, valid JSON that is an array and not an
    // object, and bytes that are no text. The binary case gives its length of 6 because it begins
    // with a zero byte, where a plain C string would end.
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"a missing brace", R"({"download.folder": "/media/Filme", "library.movies": "/media/Jellyfin")"},
        {"a JSON array", R"(["download.folder", "/media/Filme"])"},
        {"binary", QByteArray("\x00\x01\xff\xfe{}", 6)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the count of files kept aside below starts at zero.
        TestContext app;
        app.use(c.bytes);
        Settings settings = app.context.settings();
        EXPECT_EQ(settings.value<Setting::downloadFolder>(), u""_s); // the damaged file names "/media/Filme"
        EXPECT_EQ(readFile(settings.path()), c.bytes); // reading changes nothing

        testing::internal::CaptureStderr();
        // The first change moves the damaged content aside and starts a new file. The second finds
        // a readable file, so it must neither make another copy nor print another message.
        settings.setValue<Setting::downloadWriteTags>(false);
        settings.setValue<Setting::senders>(u"ard"_s);
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());

        const QStringList aside = QDir(app.folder()).entryList({u"settings.json.unlesbar-*"_s}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression(u"^settings\\.json\\.unlesbar-\\d{8}-\\d{6}$"_s).match(aside.first()).hasMatch())
            << qPrintable(aside.first());
        // The copy holds the same bytes as before, so a user can still repair the file by hand and
        // get the folders back.
        EXPECT_EQ(readFile(app.path(aside.first())), c.bytes);
        EXPECT_EQ(said.count(u'\n'), 1) << qPrintable(said); // said once, at the first change
        EXPECT_TRUE(said.contains(app.path(aside.first()))) << qPrintable(said);
        // Both changes are in the new file: the second did not start over and lose the first.
        EXPECT_EQ(settings.value<Setting::downloadWriteTags>(), false);
        EXPECT_EQ(settings.value<Setting::senders>(), u"ard"_s);
    }

    // An empty file is no damage: nothing is kept aside.
    TestContext app;
    // Zero bytes are not valid JSON either, so this case has to be told apart from damage. There
    // is nothing in it worth keeping.
    app.use("");
    Settings settings = app.context.settings();
    settings.setValue<Setting::downloadWriteTags>(false);
    EXPECT_EQ(settings.value<Setting::downloadWriteTags>(), false);
    EXPECT_TRUE(QDir(app.folder()).entryList({u"*.unlesbar-*"_s}).isEmpty());
}
