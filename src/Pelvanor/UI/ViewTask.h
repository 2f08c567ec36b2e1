#pragma once

#include "PelvanorKit/Http.h"

#include <functional>

#include <QObject>
#include <QVariant>

#include <QCoro/QCoroTask>

class QWidget;

namespace pelvanor {

// Background work bound to a widget and an identity value (a list's query, the shown film's id):
// it starts when the widget is shown (not when a minimised window comes back), and a change of identity while it is shown cancels the
// running work and starts it anew; hiding the widget cancels it, showing it again starts it again.
// The work gets the run's CancelToken: hand it to every request or process it starts, and check
// isCancelled() after each co_await, changing nothing once it is set.
//
// The work is copied into each run, so it may capture what it needs by value; a run can outlive
// the ViewTask and must not reach back into the widget without a guard (QPointer).
class ViewTask : public QObject {
    Q_OBJECT
public:
    using Work = std::function<QCoro::Task<void>(CancelToken token)>;

    // Belongs to `view`.
    ViewTask(QWidget *view, Work work, QVariant identity = {});
    ~ViewTask() override;

    QVariant identity() const { return m_identity; }
    // A different value cancels the running work and, while the widget is shown, starts it anew.
    void setIdentity(const QVariant &identity);

    bool isRunning() const { return m_running; }
    // The token of the latest run.
    CancelToken token() const { return m_token; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();
    void cancel();

    QWidget *m_view;
    Work m_work;
    QVariant m_identity;
    CancelToken m_token;
    quint64 m_run = 0;
    bool m_appeared = false;
    bool m_running = false;
};

} // namespace pelvanor
