#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QScrollArea>

namespace pelvanor {

// Keeps keyboard focus off every control when a window opens: when the window is first shown and
// again when it becomes active after having been closed (hidden), its focus goes to the window
// itself, one event-loop turn later, after Qt's own choice of a focus widget. Switching between
// windows that stay open changes no focus.
//
// Attach one to any widget of the window (the main window's splitter, the settings window's tab
// widget, a sheet); it belongs to that widget and follows it when it moves to another window.
class WindowHook : public QObject {
    Q_OBJECT
public:
    explicit WindowHook(QWidget *view);

    // True from the window's close until it next becomes active.
    bool reopened() const { return m_reopened; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bind();
    void clear();

    QWidget *m_view;
    QPointer<QWidget> m_window;
    bool m_shown = false;
    bool m_reopened = false;
    bool m_clearOnActivate = false;
};

// A scroll area exactly as tall as its content, up to `max`, scrolling beyond it; a window sized to
// its content then fits each page. Before the content was first measured no height is set. Give
// the content with setWidget(); it is measured again whenever its layout changes, also before the
// area is first shown (at its own width then).
class FitsContent : public QScrollArea {
    Q_OBJECT
public:
    explicit FitsContent(int max, QWidget *parent = nullptr);

    int max() const { return m_max; }
    void setMax(int max);
    // The last measured height of the content (its natural height, not the visible part).
    std::optional<int> measured() const { return m_height; }

    void setWidget(QWidget *content);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void measure();

    int m_max;
    std::optional<int> m_height;
};

// Where a window goes that opens over another: a rectangle of `size` (the window with its frame)
// centred on `owner` (the other's frame), then moved as little as needed to lie within `area` (the
// screen's free area); one larger than the area keeps its top left corner in it.
QRect placeWithin(QSize size, const QRect &owner, const QRect &area);

// Moves `window` (a top-level one, shown or about to be) centred over `owner`'s window and wholly
// onto that window's screen, its frame taken to be as wide as the owner's until the window manager
// has framed it. Without an owner it is centred on its own screen.
void placeOver(QWidget *window, const QWidget *owner);
// Moves a shown window back onto its screen's free area where it reaches past it.
void keepOnScreen(QWidget *window);
// The height a window's content may take on `owner`'s screen (its own when none): the screen's
// free height less the frame the window manager adds.
int roomOnScreen(const QWidget *window, const QWidget *owner);

} // namespace pelvanor
