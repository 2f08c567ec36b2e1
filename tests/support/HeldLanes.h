#pragma once

#include "PelvanorKit/Executor.h"

#include <memory>
#include <vector>

#include <QSemaphore>

#include <QCoro/QCoroTask>

namespace pelvanor::test {

// Jobs that take threads of the executor's lanes and hold them until released (at the latest when
// it goes), each awaited then.
class HeldLanes {
public:
    ~HeldLanes() { release(); }

    // Takes `count` threads of the file pool, or of the encoding lane; true once they all run.
    bool holdFiles(int count) { return hold(count, true); }
    bool holdEncoding(int count) { return hold(count, false); }

    void release()
    {
        m_open->release(int(m_held.size()));
        for (QCoro::Task<void> &task : m_held)
            QCoro::waitFor(std::move(task));
        m_held.clear();
    }

private:
    bool hold(int count, bool files)
    {
        for (int i = 0; i < count; ++i) {
            auto job = [started = m_started, open = m_open] {
                started->release();
                open->acquire();
            };
            m_held.push_back(files ? Executor::files(std::move(job)) : Executor::encoding(std::move(job)));
        }
        return m_started->tryAcquire(count, 10'000);
    }

    std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_open = std::make_shared<QSemaphore>();
    std::vector<QCoro::Task<void>> m_held;
};

} // namespace pelvanor::test
