#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <QString>

#include <QCoro/QCoroTask>

class QThread;
class QThreadPool;

// The one way the program runs work off the GUI thread.
//
// - files(): file and short CPU work: filing moves, tag writes, media reads, folder listings,
//   covers. A pool of `fileThreads`: the work waits on disks, so a few threads keep a slow carry to
//   another drive from holding up a tag write or a library scan, and a few more would only make
//   one disk seek between them.
// - encoding(): the re-encoding of a film, long and CPU-bound. A lane of `encodingThreads` of its
//   own: one film at a time (the encoder spreads one film over every core itself), and a film that
//   takes an hour never takes a file thread.
// - Thread: a thread of its own for a long-lived loop, which would hold a pool thread for good
//   (the download relay's transfer loops, the encoding of a long film's later half).
// - Child processes take no thread at all: Process::run (Platform/Process.h) awaits them on the
//   caller's event loop.
//
// files() and encoding() resume the awaiting coroutine on its own thread, through that thread's
// event loop, with the work's result. The work must not throw (errors are values) and must own
// what it uses. Pass it as a named closure: g++ 12 destroys a closure temporary inside a co_await
// expression twice. When the core application ends, both pools first finish what they hold, as
// Qt's global pool does: the owner of a long job cancels it before.
namespace pelvanor::Executor {

inline constexpr int fileThreads = 4;
inline constexpr int encodingThreads = 1;

namespace detail {

QThreadPool &filePool();
QThreadPool &encodingPool();

// Runs `job` on `pool`, then `resume` on the calling thread through its event loop.
void handOff(QThreadPool &pool, std::function<void()> job, std::function<void()> resume);

// The work and its result, kept in the awaiting coroutine's frame until it goes on.
template <typename Work, typename T>
struct State {
    explicit State(Work w) : work(std::move(w)) {}
    Work work;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
};

// Copyable, since g++ 12 copies an awaiter that a coroutine awaits by name.
template <typename Work, typename T>
class HandOff {
public:
    HandOff(QThreadPool &pool, State<Work, T> &state) : m_pool(&pool), m_state(&state) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        handOff(
            *m_pool,
            [state = m_state] {
                if constexpr (std::is_void_v<T>)
                    state->work();
                else
                    state->result.emplace(state->work());
            },
            [awaiting] { awaiting.resume(); });
    }
    T await_resume()
    {
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->result);
    }

private:
    QThreadPool *m_pool;
    State<Work, T> *m_state;
};

template <typename T, typename Work>
QCoro::Task<T> run(QThreadPool &pool, Work work)
{
    State<Work, T> state(std::move(work));
    HandOff<Work, T> handOff(pool, state);
    if constexpr (std::is_void_v<T>)
        co_await handOff;
    else
        co_return co_await handOff;
}

} // namespace detail

template <typename Work, typename T = std::invoke_result_t<Work &>>
QCoro::Task<T> files(Work work)
{
    return detail::run<T>(detail::filePool(), std::move(work));
}

template <typename Work, typename T = std::invoke_result_t<Work &>>
QCoro::Task<T> encoding(Work work)
{
    return detail::run<T>(detail::encodingPool(), std::move(work));
}

// A named thread that runs `loop` from construction; destruction waits until `loop` returns, so
// the owner makes it return first.
class Thread {
public:
    Thread(const QString &name, std::function<void()> loop);
    ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

private:
    std::unique_ptr<QThread> m_thread;
};

} // namespace pelvanor::Executor
