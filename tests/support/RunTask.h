#pragma once

#include <optional>

#include <QCoro/QCoroTask>

namespace pelvanor::test {

namespace detail {
template <typename T>
QCoro::Task<void> store(QCoro::Task<T> task, std::optional<T> &out)
{
    out.emplace(co_await std::move(task));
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

} // namespace pelvanor::test
