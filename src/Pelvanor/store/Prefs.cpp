/*
 * Looks up folders and choices in the context at each call and stores nothing itself. folder(),
 * inbox() and library() check fixedFolders first and read the folder settings only without them;
 * folderSetting() then turns an empty text into none, which folder() replaces by the default and
 * the others pass on.
 */
#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/AppContext.h"

#include "PelvanorKit/Film.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pelvanor::Prefs {

namespace {

std::optional<QString> folderSetting(const AppContext &context, Setting setting)
{
    // Only settings of the text kind may be asked for here: std::get throws
    // std::bad_variant_access for a Boolean or a number.
    QString text = std::get<QString>(context.settings().value(setting));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QString folder(const AppContext &context)
{
    if (context.fixedFolders)
        return context.fixedFolders->downloads;
    return folderSetting(context, Setting::downloadFolder).value_or(defaultFolder());
}

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + u"/Pelvanor"_s;
}

std::optional<QString> inbox(const AppContext &context)
{
    if (context.fixedFolders)
        return std::nullopt;
    return folderSetting(context, Setting::libraryInbox);
}

std::optional<QString> library(const AppContext &context, Setting root, const QString &fixed)
{
    // `root` plays no part here: with the fixed library "/tmp/x" and `fixed` "Filme" the result is
    // "/tmp/x/Filme".
    if (context.fixedFolders)
        return context.fixedFolders->library + u'/' + fixed;
    return folderSetting(context, root);
}

std::optional<QString> movies(const AppContext &context)
{
    return library(context, Setting::libraryMovies, u"Filme"_s);
}

std::optional<QString> series(const AppContext &context)
{
    return library(context, Setting::librarySeries, u"Serien"_s);
}

QString libraryAnchor(const AppContext &context, const QString &root)
{
    return context.fixedFolders ? context.fixedFolders->library : root;
}

bool hideAccessVersions(const AppContext &context)
{
    return context.settings().value<Setting::hideAccessVersions>();
}

bool writeTags(const AppContext &context)
{
    return context.settings().value<Setting::downloadWriteTags>();
}

Quality quality(const AppContext &context)
{
    return context.settings().choice<Quality>(Setting::downloadQuality);
}

} // namespace pelvanor::Prefs
