#pragma once

#include "support/Wait.h"

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace pelvanor::test {

namespace detail {
template <typename T>
QCoro::Task<void> store(QCoro::Task<T> task, std::optional<T> &out)
{
    out.emplace(co_await std::move(task));
}
template <typename T>
QCoro::Task<void> share(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(task));
}
} // namespace detail

// Runs a coroutine to its end inside a test, turning the Qt event loop meanwhile.
template <typename T>
T runTask(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(std::move(task));
    } else {
        std::optional<T> out;
        QCoro::waitFor(detail::store(std::move(task), out));
        return std::move(*out);
    }
}

// The same, giving up after `timeoutMs` (a task that may never end); none then.
template <typename T>
std::optional<T> runTaskFor(QCoro::Task<T> task, int timeoutMs = 10'000)
{
    auto out = std::make_shared<std::optional<T>>();
    detail::share(std::move(task), out);
    waitUntil([&] { return out->has_value(); }, timeoutMs);
    return *out;
}

} // namespace pelvanor::test
