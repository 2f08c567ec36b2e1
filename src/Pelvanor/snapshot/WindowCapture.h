#pragma once

#include <functional>

#include <QImage>
#include <QString>

class QWidget;

namespace pelvanor {
class GridProbes;
class WindowRegistry;
} // namespace pelvanor

namespace pelvanor::WindowCapture {

// Where capture() prints its lines; standard output unless a test catches them.
using Output = std::function<void(const QString &line)>;
Output standardOutput();

// Photographs one window into a PNG file and writes its layout file beside it:
// - the given window, else chooseWindow(windows); without one it prints "SNAPSHOT no window" and
//   writes nothing;
// - brings it forward, then writes the layout probes with the window's size to layoutPath(path),
//   then deletes any old picture and draws the window (its open sheets on top) into the file;
// - prints "SNAPSHOT <path>" for a written picture, "SNAPSHOT failed <path>: <reason>" otherwise.
// Gives whether the picture was written.
bool capture(const QString &path, QWidget *window, const WindowRegistry &windows, GridProbes &probes,
             const Output &out = standardOutput());

// The layout file of a picture: its final ".png" replaced by "-layout.json" (appended when the
// path does not end in ".png"), so a folder named "x.png" keeps its name.
QString layoutPath(const QString &picturePath);

// The window capture() takes when it is given none: the registry's first window that can become
// the main window and is no sheet, else the first window that is no sheet and has a title.
QWidget *chooseWindow(const WindowRegistry &windows);

// The window as it shows on screen: its content with its visible sheets drawn where they stand.
QImage picture(QWidget *window);

} // namespace pelvanor::WindowCapture
