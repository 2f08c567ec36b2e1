#pragma once

#include <memory>
#include <type_traits>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace pelvanor {

// Runs `work` on the global thread pool and resumes the awaiting coroutine on its own thread with
// the result. `work` must own everything it uses: it may outlive the awaiting frame's locals.
// Pass a named closure: g++ 12 destroys a closure temporary inside a co_await expression twice.
template <typename Work, typename T = std::invoke_result_t<Work>>
QCoro::Task<T> offThread(Work work)
{
    // QThreadPool takes copyable functions only, hence the shared promise.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->start();
        promise->addResult(work());
        promise->finish();
    });
    co_return co_await future;
}

} // namespace pelvanor
