#pragma once

#include <functional>

#include <QString>

// What the program asks of the desktop: the launcher's count badge, and showing folders and files in
// the file manager.
namespace pelvanor::Desktop {

// The desktop entry the launcher knows the program by.
inline constexpr const char *desktopEntry = "de.vorlathe.pelvanor.desktop";

// Shows `count` on the program's launcher icon, none for 0 (freedesktop launcher entry; nothing
// happens where no launcher listens).
void setLauncherCount(qint64 count);

// Opens a folder in the file manager.
void openFolder(const QString &path);

// Shows the file selected in its folder; where no file manager offers that, opens the folder.
void reveal(const QString &path);

// What the program asks of the desktop, as one value that the start-up context hands on; tests put
// recorders in its place. An empty function does nothing.
struct Port {
    std::function<void(qint64)> setBadge;
    std::function<void(const QString &)> openFolder;
    std::function<void(const QString &)> reveal;

    // The functions above.
    static Port system();
};

} // namespace pelvanor::Desktop
