#pragma once

#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/Setting.h"

#include <initializer_list>
#include <optional>
#include <utility>

#include "Platform/StreamTool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelvanor::test {

// Settings as a file holds them: each value, of any JSON kind, under its setting's key.
using SettingList = std::initializer_list<std::pair<Setting, QJsonValue>>;

inline QJsonObject settingsObject(SettingList settings)
{
    QJsonObject object;
    for (const auto &[setting, value] : settings)
        object.insert(settingItem(setting).key, value);
    return object;
}

inline QString settingKey(Setting setting)
{
    return settingItem(setting).key.toString();
}

inline QByteArray settingsFile(SettingList settings)
{
    return QJsonDocument(settingsObject(settings)).toJson(QJsonDocument::Compact);
}

// A start-up context of a test's own: its settings file, store and memory file in a fresh folder
// in /tmp, no desktop (the functions are empty), outside a test store until testMode(). Objects copy
// the context when they are made, so change it before making them; the settings file may change at
// any time through use().
class TestContext {
public:
    TestContext()
    {
        context.settingsPath = m_folder.filePath(QStringLiteral("settings.json"));
        context.storeFile = m_folder.filePath(QStringLiteral("Pelvanor.store"));
        context.ffmpeg = StreamTool::path();
        use("{}");
    }
    TestContext(const TestContext &) = delete;
    TestContext &operator=(const TestContext &) = delete;

    // Writes the settings file anew. Each version gets a modification time of its own, so the
    // settings cache (which compares time and size) never keeps an earlier one.
    void use(const QByteArray &json)
    {
        QFile file(context.settingsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        // Written out first: otherwise closing the file sets the time anew.
        ASSERT_TRUE(file.flush());
        file.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++m_versions, Qt::UTC),
                         QFileDevice::FileModificationTime);
    }

    void use(SettingList settings) { use(settingsFile(settings)); }

    // The text the file holds under the setting's key; nothing when it holds none there.
    std::optional<QString> storedText(Setting setting) const
    {
        QFile file(context.settingsPath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(settingKey(setting));
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    }

    // A run in the test store "test.store" in the folder, with what `use` asks of it: the context
    // gets every value a test store sets, except that its fixed folders lie here too (testFolders).
    void testMode(const TestStoreUse &use = {})
    {
        auto store = TestStore::check(path(QStringLiteral("test.store")));
        ASSERT_TRUE(store.ok());
        store->use(context, use);
        context.fixedFolders = testFolders();
    }

    // The fixed folders of a test run in this folder, made as the program makes its own at the
    // start: a test never works in the machine's (/tmp/Pelvanor-downloads and
    // /tmp/Pelvanor-library), which the test-mode programs hold.
    FixedFolders testFolders() const
    {
        const FixedFolders folders{path(QStringLiteral("Pelvanor-downloads")), path(QStringLiteral("Pelvanor-library"))};
        QDir().mkpath(folders.downloads);
        QDir().mkpath(folders.library);
        return folders;
    }

    QString folder() const { return m_folder.path(); }
    QString path(const QString &name) const { return m_folder.filePath(name); }

    AppContext context;

private:
    // Test stores must lie in /tmp, whatever TMPDIR says.
    QTemporaryDir m_folder{QStringLiteral("/tmp/pelvanor-context-XXXXXX")};
    int m_versions = 0;
};

} // namespace pelvanor::test
