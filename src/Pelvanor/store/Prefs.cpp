#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/AppContext.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pelvanor::Prefs {

namespace {

std::optional<QString> folderSetting(const AppContext &context, const QString &key)
{
    QString text = context.settings().text(key).value_or(QString());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QString folder(const AppContext &context)
{
    if (context.isTestMode())
        return QStringLiteral("/tmp/Pelvanor-downloads");
    return folderSetting(context, QStringLiteral("download.folder"))
        .value_or(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + u"/Pelvanor"_s);
}

std::optional<QString> inbox(const AppContext &context)
{
    if (context.isTestMode())
        return std::nullopt;
    return folderSetting(context, QStringLiteral("library.inbox"));
}

std::optional<QString> library(const AppContext &context, const QString &key, const QString &test)
{
    if (context.isTestMode())
        return u"/tmp/Pelvanor-library/"_s + test;
    return folderSetting(context, key);
}

std::optional<QString> movies(const AppContext &context)
{
    return library(context, u"library.movies"_s, u"Filme"_s);
}

std::optional<QString> series(const AppContext &context)
{
    return library(context, u"library.series"_s, u"Serien"_s);
}

bool hideAccessVersions(const AppContext &context)
{
    return context.settings().boolean(QStringLiteral("list.hideAccessVersions")).value_or(true);
}

bool writeTags(const AppContext &context)
{
    return context.settings().boolean(QStringLiteral("download.writeTags")).value_or(true);
}

} // namespace pelvanor::Prefs
