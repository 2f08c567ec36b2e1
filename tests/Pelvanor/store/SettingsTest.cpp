#include "Pelvanor/store/Settings.h"

#include "store/TestSettings.h"
#include "support/ScopedEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(Settings, ReadsOnlyValuesOfTheAskedKind)
{
    TestSettings settings;
    settings.use(R"({"text": "/home/a", "empty": "", "yes": true, "no": false, "two": 2, "half": 2.5,
                     "whole": 3.0, "huge": 1e30, "big": 9223372036854775807, "null": null,
                     "list": ["a"], "object": {"a": 1}, "numeric": "7"})");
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
        EXPECT_EQ(Settings::text(key), c.text) << c.key;
        EXPECT_EQ(Settings::boolean(key), c.boolean) << c.key;
        EXPECT_EQ(Settings::integer(key), c.integer) << c.key;
    }
    EXPECT_TRUE(Settings::contains(u"null"_s));
    EXPECT_FALSE(Settings::contains(u"missing"_s));
}

TEST(Settings, WritesJsonThatKeepsKindsAndOtherKeys)
{
    TestSettings settings;
    const QString path = settings.use(R"({"appearance.accent": "blue", "nested": {"a": [1, 2]}})");
    Settings::setText(u"download.folder"_s, u"/media/Filme"_s);
    Settings::setBoolean(u"library.auto"_s, false);
    Settings::setInteger(u"download.parallel"_s, 3);
    Settings::setText(u"senders"_s, u"ard"_s);
    Settings::remove(u"senders"_s);

    EXPECT_EQ(Settings::text(u"download.folder"_s), u"/media/Filme"_s);
    EXPECT_EQ(Settings::boolean(u"library.auto"_s), false);
    EXPECT_EQ(Settings::integer(u"download.parallel"_s), 3);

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
    TestSettings settings;
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(settings.folder() + u"/config"_s));
    Settings::setPath(QString());
    EXPECT_EQ(Settings::path(), settings.folder() + u"/config/Pelvanor/Pelvanor.json"_s);
    EXPECT_EQ(Settings::text(u"download.folder"_s), std::nullopt); // no file yet
    Settings::setText(u"download.folder"_s, u"/x"_s);
    EXPECT_EQ(readJson(Settings::path()).value(u"download.folder"_s), QJsonValue(u"/x"_s));
}

TEST(Settings, UnreadableFileReadsAsMissing)
{
    TestSettings settings;
    for (const QByteArray json : {"not json", "[true]", "{\"download.writeTags\": fals"}) {
        settings.use(json);
        EXPECT_EQ(Settings::boolean(u"download.writeTags"_s), std::nullopt) << json.constData();
    }
    settings.use("");
    EXPECT_EQ(Settings::boolean(u"download.writeTags"_s), std::nullopt);
    Settings::setBoolean(u"download.writeTags"_s, false);
    EXPECT_EQ(Settings::boolean(u"download.writeTags"_s), false);
}
