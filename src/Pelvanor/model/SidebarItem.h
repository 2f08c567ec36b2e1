#pragma once

#include "PelvanorKit/Enum.h"
#include "PelvanorKit/InternetArchive.h"

#include <optional>

#include <QList>
#include <QString>

namespace pelvanor {

// The pages of the main window's sidebar: seven media-library categories, five Internet Archive
// shelves and the two own pages. Title, symbol and hint come from the category or shelf of the
// page's id (category first), so they can never drift from the catalogue.
enum class SidebarItem {
    spielfilme,
    filmlaenge,
    krimi,
    serien,
    dokus,
    kinder,
    alle,
    iaFilme,
    iaNoir,
    iaScifi,
    iaComedy,
    iaTV,
    downloads,
    library,
};

// Every page in sidebar order.
inline constexpr SidebarItem allSidebarItems[] = {
    SidebarItem::spielfilme, SidebarItem::filmlaenge, SidebarItem::krimi,    SidebarItem::serien,
    SidebarItem::dokus,      SidebarItem::kinder,     SidebarItem::alle,     SidebarItem::iaFilme,
    SidebarItem::iaNoir,     SidebarItem::iaScifi,    SidebarItem::iaComedy, SidebarItem::iaTV,
    SidebarItem::downloads,  SidebarItem::library,
};

// The page's id ("spielfilme", …, "library"); `fromRaw` matches it exactly, case counting.
QString rawValue(SidebarItem item);
template <>
std::optional<SidebarItem> fromRaw<SidebarItem>(QStringView raw);
inline size_t qHash(SidebarItem item, size_t seed = 0) { return ::qHash(int(item), seed); }

QString title(SidebarItem item);
// A symbol name as the windows use it ("film", "arrow.down.circle"); UI/Symbols maps it to an icon.
QString symbol(SidebarItem item);
// The page's explanation; empty for the own pages.
QString hint(SidebarItem item);
// The source of a category or shelf page; nothing for the own pages.
std::optional<Archive> archive(SidebarItem item);
// True for `downloads` and `library`.
bool isOwn(SidebarItem item);

// The pages of one source, in sidebar order; never the own pages.
QList<SidebarItem> pages(Archive of);
// The seven category pages, in sidebar order.
QList<SidebarItem> categoryPages();

} // namespace pelvanor
