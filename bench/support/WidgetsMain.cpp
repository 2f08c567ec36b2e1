// The main of benchmarks that draw widgets: a QApplication on the offscreen platform unless told
// otherwise.
#include "AppScoped.h"

#include <QApplication>
#include <QList>

#include <benchmark/benchmark.h>

namespace {

QList<std::function<void()>> &cleanups()
{
    static QList<std::function<void()>> list;
    return list;
}

} // namespace

void pelvanor::bench::beforeAppEnds(std::function<void()> cleanup)
{
    cleanups().append(std::move(cleanup));
}

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The last made goes first, as statics would.
    while (!cleanups().isEmpty())
        cleanups().takeLast()();
    return 0;
}
