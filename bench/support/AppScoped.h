// Fixtures holding widgets must go while the application still exists: a function-local static
// would be destroyed after main() returned, when the QApplication is gone.
#pragma once

#include <functional>

namespace pelvanor::bench {

// Runs `cleanup` once the benchmarks are done, before the application goes (WidgetsMain).
void beforeAppEnds(std::function<void()> cleanup);

// One T, made on first use and deleted once the benchmarks are done.
template <typename T>
T &appScoped()
{
    static T *made = nullptr;
    if (!made) {
        made = new T;
        beforeAppEnds([] {
            delete made;
            made = nullptr;
        });
    }
    return *made;
}

} // namespace pelvanor::bench
