/*
 * Two window helpers driven by event filters. WindowHook watches its view for a change of parent
 * and the view's window for show, hide and activation, and moves the focus to the window through a
 * zero timer. FitsContent watches its content for layout requests and fixes its own height to the
 * measured one, capped at the maximum.
 */
#include "WindowBehavior.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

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
    // When the view is itself the window, its filter must stay, since it also reports the
    // ParentChange that leads back here.
    if (m_window && m_window != m_view)
        m_window->removeEventFilter(this);
    m_window = window;
    m_reopened = false;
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
    switch (event->type()) {
    case QEvent::Show:
        // m_shown is not reset on hide, so only the first show counts here; later openings go
        // through m_reopened.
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
    // The lambda copies the pointer, so a later bind() to another window does not redirect a clear
    // that is already pending.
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

void FitsContent::setWidget(QWidget *content)
{
    // The filter comes off first because QScrollArea::setWidget() deletes the previous content.
    // The new content must not be null, as it is used right away.
    if (widget())
        widget()->removeEventFilter(this);
    QScrollArea::setWidget(content);
    content->installEventFilter(this);
    measure();
}

bool FitsContent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &FitsContent::measure);
    return QScrollArea::eventFilter(watched, event);
}

void FitsContent::measure()
{
    QWidget *content = widget();
    if (!content)
        return;
    const int width = viewport()->width();
    const int natural = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                                                                  : content->sizeHint().height();
    // An invalid size hint (-1) is skipped, and so is an unchanged height, which avoids needless
    // resizing. With a maximum of 400 and a natural height of 650, m_height becomes 650 while the
    // area is fixed at 400 plus the frame.
    if (natural < 0 || std::abs(natural - m_height.value_or(0)) < 1)
        return;
    m_height = natural;
    setFixedHeight(std::min(m_max, natural) + 2 * frameWidth());
}

} // namespace pelvanor
