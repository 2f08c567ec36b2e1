/*
 * Ties a coroutine to a widget's visibility. The event filter and setIdentity() decide when to
 * call start() and cancel(), and each start makes a fresh token and a new run number. Cancelling
 * only sets the token; the work itself must notice it and stop.
 */
#include "ViewTask.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace pelvanor {

namespace {

// Parameters are copied into the coroutine frame, so the work outlives its ViewTask safely.
QCoro::Task<void> runWork(ViewTask::Work work, CancelToken token, QPointer<ViewTask> owner, quint64 run,
                          std::function<void(quint64)> ended)
{
    // The callback holds a bare pointer to the ViewTask, so the guard must be checked after the
    // wait and before the call.
    co_await work(token);
    if (owner)
        ended(run);
}

} // namespace

ViewTask::ViewTask(QWidget *view, Work work, QVariant identity)
    : QObject(view), m_view(view), m_work(std::move(work)), m_identity(std::move(identity))
{
    view->installEventFilter(this);
    // A widget that is already visible sends no further Show event, so the first run starts here.
    if (view->isVisible()) {
        m_appeared = true;
        start();
    }
}

ViewTask::~ViewTask()
{
    cancel();
}

void ViewTask::setIdentity(const QVariant &identity)
{
    if (identity == m_identity)
        return;
    m_identity = identity;
    if (m_appeared) {
        cancel();
        start();
    }
}

bool ViewTask::eventFilter(QObject *watched, QEvent *event)
{
    // Spontaneous events are the window being minimised and restored: the view stays where it is.
    if (watched == m_view && !event->spontaneous()) {
        if (event->type() == QEvent::Show && !m_appeared) {
            m_appeared = true;
            start();
        } else if (event->type() == QEvent::Hide && m_appeared) {
            m_appeared = false;
            cancel();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ViewTask::start()
{
    m_token = CancelToken();
    m_running = true;
    const quint64 run = ++m_run;
    runWork(m_work, m_token, this, run, [this](quint64 ended) {
        // If run 1 is cancelled and run 2 started, the late end of run 1 compares 1 with 2 and
        // leaves m_running set.
        if (ended == m_run)
            m_running = false;
    });
}

void ViewTask::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    m_token.cancel();
}

} // namespace pelvanor
