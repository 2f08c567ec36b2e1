/*
 * Lists the sidebar's pages and tells which archive each one belongs to. Everything hangs on a
 * page's text id: rawValue() gives it, fromRaw() searches for it, and archive() looks the same id
 * up among the categories and then the shelves. pages() turns that answer round and collects the
 * pages of one archive.
 */
#pragma once

// Stand-in for the sidebar pages until model/SidebarItem.h is merged: the same names, only what the
// model asks of them. At the merge, delete this file and include SidebarItem.h in its place.

#include "PelvanorKit/Catalog.h"
#include "PelvanorKit/Enum.h"
#include "PelvanorKit/InternetArchive.h"

#include <optional>

#include <QList>
#include <QString>

namespace pelvanor {

enum class SidebarItem {
    spielfilme, filmlaenge, krimi, serien, dokus, kinder, alle,
    iaFilme, iaNoir, iaScifi, iaComedy, iaTV,
    downloads, library,
};

// pages() returns its result in this order, and fromRaw() finds only what is listed here, so a new
// page must be added by hand.
inline constexpr SidebarItem allSidebarItems[] = {
    SidebarItem::spielfilme, SidebarItem::filmlaenge, SidebarItem::krimi, SidebarItem::serien,
    SidebarItem::dokus,      SidebarItem::kinder,     SidebarItem::alle,  SidebarItem::iaFilme,
    SidebarItem::iaNoir,     SidebarItem::iaScifi,    SidebarItem::iaComedy, SidebarItem::iaTV,
    SidebarItem::downloads,  SidebarItem::library,
};

inline QString rawValue(SidebarItem item)
{
    // Indexed by the enum's number, so the order must match the declaration: krimi is 2 and reads
    // ids[2], "krimi".
    static const char *const ids[] = {"spielfilme", "filmlaenge", "krimi", "serien", "dokus", "kinder", "alle",
                                      "iaFilme", "iaNoir", "iaScifi", "iaComedy", "iaTV", "downloads", "library"};
    return QString::fromLatin1(ids[int(item)]);
}

inline size_t qHash(SidebarItem item, size_t seed = 0) { return ::qHash(int(item), seed); }

template <>
inline std::optional<SidebarItem> fromRaw<SidebarItem>(QStringView raw)
{
    for (SidebarItem item : allSidebarItems) {
        if (raw == rawValue(item))
            return item;
    }
    return std::nullopt;
}

inline std::optional<Archive> archive(SidebarItem item)
{
    if (Category::named(rawValue(item)))
        return Archive::mediathek;
    if (Shelf::named(rawValue(item)))
        return Archive::internetArchive;
    return std::nullopt;
}

inline bool isOwn(SidebarItem item)
{
    return item == SidebarItem::downloads || item == SidebarItem::library;
}

inline QList<SidebarItem> pages(Archive of)
{
    QList<SidebarItem> result;
    for (SidebarItem item : allSidebarItems) {
        // An empty optional never equals an archive, so pages without one are left out.
        if (archive(item) == of)
            result.append(item);
    }
    return result;
}

} // namespace pelvanor
