/*
 * Governs how windows open: where the focus goes, how tall a page is and where the window lies.
 * WindowHook follows its window's show, hide and activation events and keeps in flags whether the
 * next activation clears the focus. FitsContent fixes its own height from its content's. Both use
 * zero timers to act after Qt has handled an event. placeOver and keepOnScreen share placeWithin
 * for the clamping; placeOver and roomOnScreen share frameOf.
 */
#include "WindowBehavior.h"

#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

namespace pelvanor {

WindowHook::WindowHook(QWidget *view) : QObject(view), m_view(view)
{
    view->installEventFilter(this);
    bind();
}

void WindowHook::bind()
{
    QWidget *window = m_view->window();
    if (window == m_window)
        return;
    // When the view is itself the window, one filter serves both roles. It must stay when the view
    // moves into another window, since it also reports the next ParentChange.
    if (m_window && m_window != m_view)
        m_window->removeEventFilter(this);
    m_window = window;
    m_reopened = false;
    // A window already on screen sends no first Show, so its focus is cleared at once and again at
    // its next activation.
    m_shown = window->isVisible();
    m_clearOnActivate = m_shown;
    if (window != m_view)
        window->installEventFilter(this);
    if (m_shown)
        clear();
}

bool WindowHook::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::ParentChange)
        bind();
    if (watched != m_window)
        return false;
    // First opening: Show clears and arms, WindowActivate clears again and disarms. Switching
    // windows then finds both flags false. Closing sets m_reopened; the next Show does nothing, as
    // m_shown stays true, and the activation after it clears.
    switch (event->type()) {
    case QEvent::Show:
        if (!m_shown) {
            m_shown = true;
            // Qt gives the first control focus when the window becomes active: clear again then.
            m_clearOnActivate = true;
            clear();
        }
        break;
    case QEvent::Hide:
        // A spontaneous hide is a minimised window, not a closed one.
        if (!event->spontaneous())
            m_reopened = true;
        break;
    case QEvent::WindowActivate:
        if (m_reopened || m_clearOnActivate) {
            m_reopened = false;
            m_clearOnActivate = false;
            clear();
        }
        break;
    default:
        break;
    }
    return false;
}

void WindowHook::clear()
{
    // The lambda holds its own guarded pointer, so a bind() before the timer fires does not send
    // it to another window.
    QTimer::singleShot(0, m_window, [window = m_window] {
        if (!window)
            return;
        if (QWidget *focus = window->focusWidget(); focus && focus != window)
            focus->clearFocus();
        // The window itself holds the focus, so activation does not hand it to the first control.
        window->setFocus(Qt::OtherFocusReason);
    });
}

FitsContent::FitsContent(int max, QWidget *parent) : QScrollArea(parent), m_max(max)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// QScrollArea::setWidget is not virtual: a call through a QScrollArea pointer would skip the
// filter and the measuring. The content must not be null.
void FitsContent::setWidget(QWidget *content)
{
    if (widget())
        widget()->removeEventFilter(this);
    QScrollArea::setWidget(content);
    content->installEventFilter(this);
    measure();
}

bool FitsContent::eventFilter(QObject *watched, QEvent *event)
{
    // A filter sees the request before the content does, so measuring waits one turn for the
    // layout to catch up.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &FitsContent::measure);
    return QScrollArea::eventFilter(watched, event);
}

void FitsContent::setMax(int max)
{
    if (max == m_max)
        return;
    m_max = max;
    // Forgetting the height gets measure() past its test for an unchanged one. With content 500
    // tall and max going from 400 to 300, the area would otherwise stay at 400.
    m_height.reset();
    measure();
}

void FitsContent::measure()
{
    QWidget *content = widget();
    if (!content)
        return;
    // Before it is first laid out the viewport has no width of its own yet.
    const int width = isVisible() ? viewport()->width() : this->width() - 2 * frameWidth();
    const int natural = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                                                                  : content->sizeHint().height();
    // A negative height means the content has none to give. Stopping at an unchanged one keeps
    // setFixedHeight() from setting off measuring again and again.
    if (natural < 0 || std::abs(natural - m_height.value_or(0)) < 1)
        return;
    m_height = natural;
    setFixedHeight(std::min(m_max, natural) + 2 * frameWidth());
}

namespace {

QWidget *topOf(const QWidget *widget)
{
    return widget ? widget->window() : nullptr;
}

// The frame around a window: the window manager's own once it framed the window, else the one it
// put around `like`.
QMargins frameOf(const QWidget *window, const QWidget *like)
{
    for (const QWidget *w : {window, like}) {
        if (w && w->isVisible() && w->windowHandle()) {
            const QMargins m = w->windowHandle()->frameMargins();
            if (!m.isNull())
                return m;
        }
    }
    return {};
}

QScreen *screenOf(const QWidget *window, const QWidget *owner)
{
    if (owner && owner->screen())
        return owner->screen();
    return window->screen();
}

} // namespace

QRect placeWithin(QSize size, const QRect &owner, const QRect &area)
{
    QRect r(QPoint(0, 0), size);
    r.moveCenter(owner.center());
    // Right and bottom come before left and top, so the top left corner wins. For a width of 1200
    // in an area from 0 to 999, the right edge moves to 999, which puts the left at -200, and then
    // the left moves to 0.
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

void placeOver(QWidget *window, const QWidget *owner)
{
    const QWidget *top = topOf(owner);
    if (top && !top->isVisible())
        top = nullptr;
    const QScreen *screen = screenOf(window, top);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window, top);
    // move() places the frame, not the content, so the frame is added before centring. Without a
    // visible owner the area takes its place.
    const QRect placed = placeWithin(window->size().grownBy(frame), top ? top->frameGeometry() : area, area);
    window->move(placed.topLeft());
}

void keepOnScreen(QWidget *window)
{
    if (!window->isVisible() || !window->screen())
        return;
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (area.contains(frame))
        return;
    // As its own owner the frame starts from where it is and is only pushed back as far as it
    // sticks out.
    window->move(placeWithin(frame.size(), frame, area).topLeft());
}

int roomOnScreen(const QWidget *window, const QWidget *owner)
{
    const QWidget *top = topOf(owner);
    const QScreen *screen = screenOf(window, top);
    // Without a screen there is no limit. Otherwise a free height of 1040 with margins of 30 and 2
    // leaves 1008.
    if (!screen)
        return QWIDGETSIZE_MAX;
    const QMargins frame = frameOf(window, top);
    return screen->availableGeometry().height() - frame.top() - frame.bottom();
}

} // namespace pelvanor
