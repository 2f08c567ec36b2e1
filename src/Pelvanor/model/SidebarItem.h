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

// The page's id, its raw text.
constexpr auto rawTexts(SidebarItem)
{
    return std::to_array<RawText<SidebarItem>>({
        {SidebarItem::spielfilme, u"spielfilme"},
        {SidebarItem::filmlaenge, u"filmlaenge"},
        {SidebarItem::krimi, u"krimi"},
        {SidebarItem::serien, u"serien"},
        {SidebarItem::dokus, u"dokus"},
        {SidebarItem::kinder, u"kinder"},
        {SidebarItem::alle, u"alle"},
        {SidebarItem::iaFilme, u"iaFilme"},
        {SidebarItem::iaNoir, u"iaNoir"},
        {SidebarItem::iaScifi, u"iaScifi"},
        {SidebarItem::iaComedy, u"iaComedy"},
        {SidebarItem::iaTV, u"iaTV"},
        {SidebarItem::downloads, u"downloads"},
        {SidebarItem::library, u"library"},
    });
}

// Every page in sidebar order.
inline constexpr auto allSidebarItems = allValues<SidebarItem>();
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
