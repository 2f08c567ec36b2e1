/*
 * Keeps the windows added by hand in order and merges them with Qt's live top-level windows at
 * each query. Entries hold weak pointers, so a destroyed window turns null: windows() skips it and
 * the next add() purges it. The sheet functions are static and ask Qt directly, so a sheet is
 * found without being added.
 */
#include "Pelvanor/snapshot/WindowRegistry.h"

#include <QApplication>
#include <QWidget>

namespace pelvanor {

void WindowRegistry::add(QWidget *window, Kind kind)
{
    // Keeps one entry per window: adding A, B and then A again leaves B, A, with A's newest kind.
    m_entries.removeIf([window](const Entry &e) { return !e.window || e.window == window; });
    m_entries.append({window, kind});
}

QList<QWidget *> WindowRegistry::windows() const
{
    QList<QWidget *> result;
    for (const Entry &e : m_entries) {
        if (e.window)
            result.append(e.window);
    }
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        const bool plain = type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
        if (plain && !result.contains(w))
            result.append(w);
    }
    return result;
}

bool WindowRegistry::canBecomeMain(const QWidget *window) const
{
    for (const Entry &e : m_entries) {
        // The first match decides, because add() leaves no second entry for a window. Windows that
        // were never added fall through to false.
        if (e.window == window)
            return e.kind == Kind::main && !isSheet(window);
    }
    return false;
}

bool WindowRegistry::isSheet(const QWidget *window)
{
    return window && window->isWindow() && window->parentWidget() && window->windowModality() == Qt::WindowModal;
}

QList<QWidget *> WindowRegistry::sheetsOf(const QWidget *window)
{
    QList<QWidget *> result;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // isSheet() has to come first: it guarantees the parent that is dereferenced next.
        // window() climbs from a nested parent to its top level, so a sheet opened from a button
        // counts for the button's window, while a sheet opened from another sheet counts for that
        // sheet.
        if (w->isVisible() && isSheet(w) && w->parentWidget()->window() == window)
            result.append(w);
    }
    return result;
}

QWidget *WindowRegistry::attachedSheet(const QWidget *window)
{
    const QList<QWidget *> sheets = sheetsOf(window);
    return sheets.isEmpty() ? nullptr : sheets.front();
}

} // namespace pelvanor
