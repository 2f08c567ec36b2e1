#pragma once

#include <functional>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace pelvanor::test {

// Turns the event loop until `done` holds or the time is up; gives whether it holds.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10'000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Turns the event loop for a while (to show that something does not happen).
inline void spinFor(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

} // namespace pelvanor::test
