#pragma once

#include "Pelvanor/store/Settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelvanor::test {

// Points the settings at a fresh file of a temporary folder for the life of the object; `use`
// starts another file with the given JSON, so no cached content of an earlier file can leak in.
class TestSettings {
public:
    TestSettings() { use("{}"); }
    ~TestSettings() { Settings::setPath(QString()); }
    TestSettings(const TestSettings &) = delete;
    TestSettings &operator=(const TestSettings &) = delete;

    QString use(const QByteArray &json)
    {
        const QString path = m_folder.filePath(QStringLiteral("settings-%1.json").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();
        Settings::setPath(path);
        return path;
    }

    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    int m_files = 0;
};

} // namespace pelvanor::test
