/*
 * Takes a window to a PNG picture plus a layout JSON file and reports the outcome as a line
 * through the given Output. capture() picks a window when it gets none, shows and activates it,
 * and flushes pending layout requests before it measures probes or draws, so both files describe
 * the same geometry. picture() composes the image from separate grabs of the window and its
 * sheets, which WindowRegistry finds.
 */
#include "Pelvanor/snapshot/WindowCapture.h"
#include "Pelvanor/snapshot/Grid.h"
#include "Pelvanor/snapshot/WindowRegistry.h"

#include <cstdio>

#include <QGuiApplication>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace pelvanor::WindowCapture {

Output standardOutput()
{
    return [](const QString &line) {
        std::fputs(qPrintable(line + u'\n'), stdout);
        // A piped stdout is buffered in blocks; the flush lets a waiting reader see each line at
        // once.
        std::fflush(stdout);
    };
}

QString layoutPath(const QString &picturePath)
{
    // The match is case-sensitive: "a.png" gives "a-layout.json", but "a.PNG" gives
    // "a.PNG-layout.json".
    const QString stem = picturePath.endsWith(u".png"_s) ? picturePath.chopped(4) : picturePath;
    return stem + u"-layout.json"_s;
}

QWidget *chooseWindow(const WindowRegistry &registry)
{
    const QList<QWidget *> windows = registry.windows();
    for (QWidget *w : windows) {
        if (registry.canBecomeMain(w))
            return w;
    }
    // Second pass, reached only when no registered main window qualifies. Hidden windows count
    // too, since capture() shows its choice.
    for (QWidget *w : windows) {
        if (!WindowRegistry::isSheet(w) && !w->windowTitle().isEmpty())
            return w;
    }
    return nullptr;
}

QImage picture(QWidget *window)
{
    // grab() renders the widget and its children but no other top-level window, so the sheets have
    // to be painted on afterwards.
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (QWidget *sheet : WindowRegistry::sheetsOf(window)) {
        // A sheet is its own top-level window, so its place is found through screen coordinates:
        // window content at (100, 100) and sheet at (150, 130) give (50, 30).
        const QPoint at = window->mapFromGlobal(sheet->mapToGlobal(QPoint(0, 0)));
        painter.drawImage(at, sheet->grab().toImage());
        // The window frame the desktop would draw around it.
        painter.setPen(sheet->palette().color(QPalette::Active, QPalette::Shadow));
        // A one-pixel outline covers one pixel more than the rectangle's width and height, so a
        // 200 by 100 sheet needs 199 by 99 to keep its right and bottom edges on the sheet.
        painter.drawRect(QRect(at, sheet->size()).adjusted(0, 0, -1, -1));
    }
    return image;
}

bool capture(const QString &path, QWidget *window, const WindowRegistry &windows, GridProbes &probes,
             const Output &out)
{
    if (!window)
        window = chooseWindow(windows);
    if (!window) {
        out(u"SNAPSHOT no window"_s);
        return false;
    }

    if (!window->isVisible())
        window->show();
    // The offscreen platform (tests, headless snapshots) stacks nothing and says so on every call.
    if (QGuiApplication::platformName() != u"offscreen"_s)
        window->raise();
    window->activateWindow();
    // Layouts settle before anything is measured or drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    probes.refresh();
    // Written before the picture, so a layout file can exist even when the picture fails.
    probes.write(layoutPath(path), QSizeF(window->size()));

    // Without this, a failed write could leave an earlier picture that passes for the new one.
    QFile::remove(path);
    QImageWriter writer(path, "png");
    if (!writer.write(picture(window))) {
        out(u"SNAPSHOT failed %1: %2"_s.arg(path, writer.errorString()));
        return false;
    }
    out(u"SNAPSHOT "_s + path);
    return true;
}

} // namespace pelvanor::WindowCapture
