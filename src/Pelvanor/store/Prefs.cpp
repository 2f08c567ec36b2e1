#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/Settings.h"
#include "Pelvanor/store/Store.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pelvanor::Prefs {

namespace {

std::optional<QString> folderSetting(const QString &key)
{
    QString text = Settings::text(key).value_or(QString());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QString folder()
{
    if (Store::isOverridden())
        return QStringLiteral("/tmp/Pelvanor-downloads");
    return folderSetting(QStringLiteral("download.folder"))
        .value_or(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + u"/Pelvanor"_s);
}

std::optional<QString> inbox()
{
    if (Store::isOverridden())
        return std::nullopt;
    return folderSetting(QStringLiteral("library.inbox"));
}

std::optional<QString> library(const QString &key, const QString &test)
{
    if (Store::isOverridden())
        return u"/tmp/Pelvanor-library/"_s + test;
    return folderSetting(key);
}

bool hideAccessVersions()
{
    return Settings::boolean(QStringLiteral("list.hideAccessVersions")).value_or(true);
}

bool writeTags()
{
    return Settings::boolean(QStringLiteral("download.writeTags")).value_or(true);
}

} // namespace pelvanor::Prefs
