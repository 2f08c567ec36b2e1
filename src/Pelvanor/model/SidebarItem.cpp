/*
 * Answers what a sidebar page shows and which source it belongs to by looking up its raw text in
 * the catalogue, first as a category, then as a shelf. A page found in neither has no source and
 * takes its title and symbol from the fallbacks here.
 */
#include "SidebarItem.h"

#include "PelvanorKit/Catalog.h"

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// A text of the page's category or, failing that, of its shelf; looked up anew at each read.
std::optional<QString> lookUp(SidebarItem item, QString Category::*inCategory, QString Shelf::*inShelf)
{
    const QString id = rawValue(item);
    if (const auto category = Category::named(id))
        return *category.*inCategory;
    if (const auto shelf = Shelf::named(id))
        return *shelf.*inShelf;
    return std::nullopt;
}

} // namespace

QString title(SidebarItem item)
{
    // The fallback tells only two pages apart: another page without category or shelf would be
    // titled "Downloads".
    return lookUp(item, &Category::title, &Shelf::title)
        .value_or(item == SidebarItem::library ? u"In Jellyfin"_s : u"Downloads"_s);
}

QString symbol(SidebarItem item)
{
    return lookUp(item, &Category::symbol, &Shelf::symbol)
        .value_or(item == SidebarItem::library ? u"externaldrive.badge.checkmark"_s : u"arrow.down.circle"_s);
}

QString hint(SidebarItem item)
{
    return lookUp(item, &Category::hint, &Shelf::hint).value_or(QString());
}

std::optional<Archive> archive(SidebarItem item)
{
    const QString id = rawValue(item);
    if (Category::named(id))
        return Archive::mediathek;
    if (Shelf::named(id))
        return Archive::internetArchive;
    return std::nullopt;
}

bool isOwn(SidebarItem item)
{
    // Compares the pages directly instead of asking the catalogue, so a further own page has to be
    // added here.
    return item == SidebarItem::downloads || item == SidebarItem::library;
}

QList<SidebarItem> pages(Archive of)
{
    QList<SidebarItem> result;
    // For an own page archive() is empty and equals no source, which keeps it out.
    for (SidebarItem item : allSidebarItems) {
        if (archive(item) == of)
            result.append(item);
    }
    return result;
}

QList<SidebarItem> categoryPages()
{
    QList<SidebarItem> result;
    for (SidebarItem item : allSidebarItems) {
        if (Category::named(rawValue(item)))
            result.append(item);
    }
    return result;
}

} // namespace pelvanor
