#pragma once

#include <QList>
#include <QPointer>

class QWidget;

namespace pelvanor {

// The application's windows in a known order, for the window capture and the snapshot run: the
// windows added here first, in the order they were added, then every other top-level window of
// the application (no menus, tooltips or other popups). An added window leaves the list when it is
// destroyed. The snapshot run keeps one and adds the windows it photographs.
//
// A sheet is a window-modal dialog with a parent: the presenter's alerts and sheets. It belongs to
// its parent's window and is drawn over that window in its pictures.
class WindowRegistry {
public:
    enum class Kind {
        main,   // the main window: the capture's choice when none is named
        window, // any other window, such as the settings window
    };

    void add(QWidget *window, Kind kind);
    QList<QWidget *> windows() const;

    bool canBecomeMain(const QWidget *window) const;
    static bool isSheet(const QWidget *window);
    // The visible sheets that belong to `window`, in the order Qt lists them.
    static QList<QWidget *> sheetsOf(const QWidget *window);
    // The first of them, or nothing.
    static QWidget *attachedSheet(const QWidget *window);

private:
    struct Entry {
        QPointer<QWidget> window;
        Kind kind;
    };
    QList<Entry> m_entries;
};

} // namespace pelvanor
