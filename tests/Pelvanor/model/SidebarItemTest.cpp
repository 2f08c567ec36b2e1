/*
 * Holds the sidebar's pages against a table of expected facts: id, title, symbol, source and hint.
 * The first test walks the table and the app's own list side by side, so it checks the order as
 * well as the values. The others cover turning an id back into a page and picking out the pages of
 * one source. A new, moved or reworded page needs the same change in the table here.
 */
#include "Pelvanor/model/SidebarItem.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// The expected facts of one page. An empty archive marks one of the app's own pages, which belong
// to no source; the expected value of isOwn() is derived from it.
struct Page {
    SidebarItem item;
    QString id;
    QString title;
    QString symbol;
    std::optional<Archive> archive;
    QString hint;
};

// The rows must stand in the order of allSidebarItems, as they are compared by position. Titles
// and symbols may repeat: spielfilme and iaFilme share both, so only the id tells such pages
// apart.
const Page table[] = {
    {SidebarItem::spielfilme, u"spielfilme"_s, u"Spielfilme"_s, u"film"_s, Archive::mediathek,
     u"Alles, was die Sender unter Film, Spielfilm, Fernsehfilm oder Kino führen, ab 60 Minuten. "
     "Die Suche findet auch Filme unter eigenem Thema."_s},
    {SidebarItem::filmlaenge, u"filmlaenge"_s, u"In Spielfilmlänge"_s, u"clock"_s, Archive::mediathek,
     u"Alles ab 80 Minuten, ohne Sport, Shows und Magazine. Hier stehen auch Filme, die der Sender "
     "unter eigenem Titel führt."_s},
    {SidebarItem::krimi, u"krimi"_s, u"Krimis"_s, u"hat.widebrim"_s, Archive::mediathek,
     u"Tatort, Polizeiruf und die Krimireihen, ab 40 Minuten."_s},
    {SidebarItem::serien, u"serien"_s, u"Serien"_s, u"rectangle.stack"_s, Archive::mediathek,
     u"Themen, die Serie oder Staffel im Namen tragen. Einzelne Serien findet die Suche."_s},
    {SidebarItem::dokus, u"dokus"_s, u"Dokus"_s, u"binoculars"_s, Archive::mediathek,
     u"Dokumentationen, Dokumentarfilme und Reportagen ab 25 Minuten."_s},
    {SidebarItem::kinder, u"kinder"_s, u"Kinderfilme"_s, u"teddybear"_s, Archive::mediathek,
     u"Filme von KiKA und ZDFtivi ab 50 Minuten."_s},
    {SidebarItem::alle, u"alle"_s, u"Alle Sendungen"_s, u"tray.full"_s, Archive::mediathek,
     u"Die ganze Liste, neueste zuerst."_s},
    {SidebarItem::iaFilme, u"iaFilme"_s, u"Spielfilme"_s, u"film"_s, Archive::internetArchive,
     u"Englischsprachige Spielfilme aus dem Internet Archive, die meistgeladenen zuerst. Vor allem "
     "Klassiker bis in die Sechzigerjahre."_s},
    {SidebarItem::iaNoir, u"iaNoir"_s, u"Film Noir"_s, u"hat.widebrim"_s, Archive::internetArchive,
     u"Düstere Krimis der Vierziger- und Fünfzigerjahre."_s},
    {SidebarItem::iaScifi, u"iaScifi"_s, u"Sci-Fi und Horror"_s, u"sparkles"_s, Archive::internetArchive,
     u"Monster, Raumschiffe und Gruselfilme, viele aus den Fünfzigern."_s},
    {SidebarItem::iaComedy, u"iaComedy"_s, u"Komödien"_s, u"theatermasks"_s, Archive::internetArchive,
     u"Komödien von der Stummfilmzeit an."_s},
    {SidebarItem::iaTV, u"iaTV"_s, u"Fernsehklassiker"_s, u"tv"_s, Archive::internetArchive,
     u"Alte Fernsehserien und Shows aus den USA und Großbritannien."_s},
    {SidebarItem::downloads, u"downloads"_s, u"Downloads"_s, u"arrow.down.circle"_s, std::nullopt, {}},
    {SidebarItem::library, u"library"_s, u"In Jellyfin"_s, u"externaldrive.badge.checkmark"_s, std::nullopt, {}},
};

} // namespace

TEST(SidebarItemTest, EveryPageInOrderWithItsFacts)
{
    // Stops the test when the counts differ, because the loop below indexes both arrays with the
    // table's size.
    ASSERT_EQ(std::size(allSidebarItems), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const Page &page = table[i];
        // Adds the page's id to each failure in the loop, which would otherwise not say which row
        // it came from.
        SCOPED_TRACE(page.id.toStdString());
        EXPECT_EQ(allSidebarItems[i], page.item);
        EXPECT_EQ(rawValue(page.item), page.id);
        // Together with the check above, this shows that a page survives the way to its id and
        // back.
        EXPECT_EQ(fromRaw<SidebarItem>(page.id), page.item);
        EXPECT_EQ(title(page.item), page.title);
        EXPECT_EQ(symbol(page.item), page.symbol);
        EXPECT_EQ(archive(page.item), page.archive);
        EXPECT_EQ(isOwn(page.item), !page.archive.has_value());
        EXPECT_EQ(hint(page.item), page.hint);
    }
}

TEST(SidebarItemTest, IdsMatchExactly)
{
    // Upper and lower case count: a capital S or "iatv" for "iaTV" finds no page, and the result
    // is an empty optional instead of some default page.
    EXPECT_EQ(fromRaw<SidebarItem>(u"Spielfilme"), std::nullopt);
    EXPECT_EQ(fromRaw<SidebarItem>(u""), std::nullopt);
    EXPECT_EQ(fromRaw<SidebarItem>(u"iatv"), std::nullopt);
    EXPECT_EQ(fromRaw<SidebarItem>(u"iaTV"), SidebarItem::iaTV);
}

TEST(SidebarItemTest, PagesOfEachSourceLeaveOutTheOwnPages)
{
    const QList<SidebarItem> mediathek{SidebarItem::spielfilme, SidebarItem::filmlaenge, SidebarItem::krimi,
                                       SidebarItem::serien,     SidebarItem::dokus,      SidebarItem::kinder,
                                       SidebarItem::alle};
    // Inside this test the name hides the function archive().
    const QList<SidebarItem> archive{SidebarItem::iaFilme, SidebarItem::iaNoir, SidebarItem::iaScifi,
                                     SidebarItem::iaComedy, SidebarItem::iaTV};
    EXPECT_EQ(pages(Archive::mediathek), mediathek);
    EXPECT_EQ(pages(Archive::internetArchive), archive);
    // The category pages are the same list as the media library's, in the same order.
    EXPECT_EQ(categoryPages(), mediathek);
}
