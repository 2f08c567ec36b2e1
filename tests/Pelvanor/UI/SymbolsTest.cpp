/*
 * Checks the table that maps symbol names to icon names against the icon files installed on the
 * system, then loads the icons and looks at their pixels. The first test needs the Adwaita theme
 * under /usr/share/icons and fails at once without it. The second installs the symbols before it
 * asks for an icon, then compares the default colour with an explicit one.
 */
#include "Pelvanor/UI/Symbols.h"

#include "Pelvanor/model/SidebarItem.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QSet>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Every icon file of the Adwaita theme, by icon name.
QSet<QString> adwaitaNames()
{
    // A set, because a theme may hold the same icon name in several folders and sizes.
    QSet<QString> names;
    QDirIterator it(u"/usr/share/icons/Adwaita"_s, {u"*.svg"_s, u"*.png"_s}, QDir::Files, QDirIterator::Subdirectories);
    // completeBaseName() cuts only the last extension, so an icon name that contains a dot stays
    // whole.
    while (it.hasNext())
        names.insert(QFileInfo(it.next()).completeBaseName());
    return names;
}

} // namespace

TEST(SymbolsTest, EverySymbolHasAnIconFileOfTheTheme)
{
    const QSet<QString> files = adwaitaNames();
    ASSERT_FALSE(files.isEmpty()) << "adwaita-icon-theme is not installed";
    QSet<QString> seen;
    for (const auto &[symbol, icon] : Symbols::table()) {
        EXPECT_FALSE(seen.contains(symbol)) << "twice: " << symbol.toStdString();
        seen.insert(symbol);
        EXPECT_TRUE(files.contains(icon)) << symbol.toStdString() << " -> " << icon.toStdString();
    }
    // The other direction: a sidebar page whose symbol has no entry in the table would get an
    // empty icon name.
    for (SidebarItem page : allSidebarItems)
        EXPECT_FALSE(Symbols::iconName(symbol(page)).isEmpty()) << symbol(page).toStdString();
    EXPECT_TRUE(Symbols::iconName(u"no.such.symbol"_s).isEmpty());
}

TEST(SymbolsTest, IconsLoadAndTakeThePalettesTextColour)
{
    Symbols::install();
    for (const auto &[symbol, icon] : Symbols::table()) {
        const QIcon i = Symbols::icon(symbol);
        ASSERT_FALSE(i.isNull()) << symbol.toStdString();
        EXPECT_FALSE(i.pixmap(16).isNull()) << symbol.toStdString();
    }
    EXPECT_TRUE(Symbols::icon(u"no.such.symbol"_s).isNull());

    const QImage plain = Symbols::icon(u"folder"_s).pixmap(32).toImage();
    const QColor text = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    const QImage red = Symbols::icon(u"folder"_s, QColor(Qt::red)).pixmap(32).toImage();
    bool sawText = false, sawRed = false;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QColor p = plain.pixelColor(x, y), r = red.pixelColor(x, y);
            // Only fully opaque pixels are compared, since soft edges need not keep the exact
            // colour. One match is enough to set the flag.
            if (p.alpha() == 255)
                sawText |= p.rgb() == text.rgb();
            if (r.alpha() == 255)
                sawRed |= r.rgb() == QColor(Qt::red).rgb();
        }
    }
    EXPECT_TRUE(sawText);
    EXPECT_TRUE(sawRed);
}
