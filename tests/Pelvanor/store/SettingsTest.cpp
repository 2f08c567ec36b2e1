/*
 * Checks the JSON file behind the settings: reading by kind, writing without loss of other keys,
 * the default location and the treatment of a damaged file. A Settings object works on its file
 * rather than on a private copy, so two of them on one path see each other's changes. The tests
 * put the first content in place with TestContext::use, act through Settings and then look at the
 * file itself.
 */
#include "Pelvanor/store/Settings.h"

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

// Reads the file without Settings, so that writing is checked by a second reader. Content that is
// not a JSON object gives an empty object, on which the callers' value checks then fail.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(Settings, ReadsOnlyValuesOfTheAskedKind)
{
    TestContext app;
    // Created before the content is written, so the reads below also show that construction does
    // not fix the values.
    Settings settings = app.context.settings();
    app.use(R"({"text": "/home/a", "empty": "", "yes": true, "no": false, "two": 2, "half": 2.5,
                     "whole": 3.0, "huge": 1e30, "big": 9223372036854775807, "null": null,
                     "list": ["a"], "object": {"a": 1}, "numeric": "7"})");
    // A row gives the answer of each typed reader for one key, with {} for none. Nothing is
    // converted, so the text "7" is no integer. 3.0 has no fraction and counts as 3, while 2.5 and
    // 1e30 do not fit a qint64. The largest qint64 must come back exactly; as a double it would be
    // rounded up to one more.
    struct Case {
        const char *key;
        std::optional<QString> text;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
    } cases[] = {
        {"text", u"/home/a"_s, {}, {}},
        {"empty", u""_s, {}, {}},
        {"yes", {}, true, {}},
        {"no", {}, false, {}},
        {"two", {}, {}, 2},
        {"half", {}, {}, {}},
        {"whole", {}, {}, 3},
        {"huge", {}, {}, {}},
        {"big", {}, {}, std::numeric_limits<qint64>::max()},
        {"null", {}, {}, {}},
        {"list", {}, {}, {}},
        {"object", {}, {}, {}},
        {"numeric", u"7"_s, {}, {}},
        {"missing", {}, {}, {}},
    };
    for (const auto &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(settings.text(key), c.text) << c.key;
        EXPECT_EQ(settings.boolean(key), c.boolean) << c.key;
        EXPECT_EQ(settings.integer(key), c.integer) << c.key;
    }
    // The question here is whether the key exists, not whether its value is usable: null is
    // present although all three readers return nothing for it.
    EXPECT_TRUE(settings.contains(u"null"_s));
    EXPECT_FALSE(settings.contains(u"missing"_s));
}

TEST(Settings, WritesJsonThatKeepsKindsAndOtherKeys)
{
    TestContext app;
    // Two keys that the test does not touch, one with nested content; the rewrites below must
    // carry them over.
    app.use(R"({"appearance.accent": "blue", "nested": {"a": [1, 2]}})");
    const QString path = app.context.settingsPath;
    Settings settings(path);
    settings.setText(u"download.folder"_s, u"/media/Filme"_s);
    settings.setBoolean(u"library.auto"_s, false);
    settings.setInteger(u"download.parallel"_s, 3);
    settings.setText(u"senders"_s, u"ard"_s);
    // Written first and then removed, so its absence from the file shows that the removal was
    // written as well.
    settings.remove(u"senders"_s);

    // Another handle on the same file sees the changes at once.
    const Settings other = app.context.settings();
    EXPECT_EQ(other.text(u"download.folder"_s), u"/media/Filme"_s);
    EXPECT_EQ(other.boolean(u"library.auto"_s), false);
    EXPECT_EQ(other.integer(u"download.parallel"_s), 3);

    const QJsonObject json = readJson(path);
    EXPECT_EQ(json.value(u"download.folder"_s), QJsonValue(u"/media/Filme"_s));
    EXPECT_EQ(json.value(u"library.auto"_s), QJsonValue(false));
    EXPECT_EQ(json.value(u"download.parallel"_s), QJsonValue(3));
    EXPECT_EQ(json.value(u"appearance.accent"_s), QJsonValue(u"blue"_s));
    EXPECT_EQ(json.value(u"nested"_s).toObject().value(u"a"_s).toArray().size(), 2);
    EXPECT_FALSE(json.contains(u"senders"_s));
}

TEST(Settings, LivesUnderTheConfigFolderByDefault)
{
    TestContext app;
    // The variable has to be set before defaultPath() is asked, because the path is derived from
    // it.
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(app.folder() + u"/config"_s));
    Settings settings(Settings::defaultPath());
    EXPECT_EQ(settings.path(), app.folder() + u"/config/Pelvanor/Pelvanor.json"_s);
    EXPECT_EQ(settings.text(u"download.folder"_s), std::nullopt); // no file yet
    // The first write has to create the file, along with any folder still missing on the way to
    // it.
    settings.setText(u"download.folder"_s, u"/x"_s);
    EXPECT_EQ(readJson(settings.path()).value(u"download.folder"_s), QJsonValue(u"/x"_s));
}

TEST(Settings, UnreadableFileReadsAsMissingAndIsKeptAsideBeforeAChange)
{
    // Valid JSON of the wrong shape is treated as damage too: the array parses but is no object.
    // The binary row states its length of 6, because a plain C string would end at the leading
    // zero byte.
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
        TestContext app;
        app.use(c.bytes);
        Settings settings = app.context.settings();
        EXPECT_EQ(settings.text(u"download.folder"_s), std::nullopt);
        EXPECT_EQ(readFile(settings.path()), c.bytes); // reading changes nothing

        // The capture spans both changes. The first finds the damaged file, keeps it aside and
        // reports that; the second finds a readable file and must stay silent.
        testing::internal::CaptureStderr();
        settings.setBoolean(u"download.writeTags"_s, false);
        settings.setText(u"senders"_s, u"ard"_s);
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());

        const QStringList aside = QDir(app.folder()).entryList({u"settings.json.unlesbar-*"_s}, QDir::Files);
        // Two changes, but one kept file: the second change must not set the new, readable file
        // aside.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression(u"^settings\\.json\\.unlesbar-\\d{8}-\\d{6}$"_s).match(aside.first()).hasMatch())
            << qPrintable(aside.first());
        // The kept file has the same bytes as the damaged one, so its content can still be
        // recovered by hand.
        EXPECT_EQ(readFile(app.path(aside.first())), c.bytes);
        EXPECT_EQ(said.count(u'\n'), 1) << qPrintable(said); // said once, at the first change
        EXPECT_TRUE(said.contains(app.path(aside.first()))) << qPrintable(said);
        EXPECT_EQ(settings.boolean(u"download.writeTags"_s), false);
        EXPECT_EQ(settings.text(u"senders"_s), u"ard"_s);
    }

    // An empty file is no damage: nothing is kept aside.
    TestContext app;
    app.use("");
    Settings settings = app.context.settings();
    settings.setBoolean(u"download.writeTags"_s, false);
    EXPECT_EQ(settings.boolean(u"download.writeTags"_s), false);
    EXPECT_TRUE(QDir(app.folder()).entryList({u"*.unlesbar-*"_s}).isEmpty());
}
