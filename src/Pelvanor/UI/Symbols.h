#pragma once

#include <optional>
#include <utility>

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

// The symbols the windows show by name ("film", "arrow.down.circle", as SidebarItem and the views
// give them), mapped to monochrome freedesktop icons of the Adwaita theme (Debian's
// adwaita-icon-theme) and drawn in the palette's text colour, so they read in light and dark.
namespace pelvanor::Symbols {

// Every symbol name the windows use, with its icon name, in a fixed order.
const QList<std::pair<QString, QString>> &table();

// The icon name for a symbol name; empty for one the table does not know.
QString iconName(const QString &symbol);

// The symbol's icon in the palette's text colour (highlighted text when selected, the disabled text
// colour when disabled), or always in `colour` when given. A symbol the table does not know gives
// a null icon.
QIcon icon(const QString &symbol, std::optional<QColor> colour = std::nullopt);

// Makes the theme's icons findable: the XDG icon folders join the search path, and Adwaita is the
// theme when the desktop names none, else the fallback for names the desktop's theme lacks. Once,
// after the QApplication is made.
void install();

} // namespace pelvanor::Symbols
