// Reading and keying very long titles: the time per byte must stay flat from 1 KB to 1 MB (the
// fitted complexity is printed as "BigO"). Each title mixes accents and umlauts, which need
// normalising, with bracket groups that are cut out, dashes, commas and colons next to non-ASCII
// letters, and starts and ends on long runs of en dashes that tidying strips one by one.
#include "PelvanorKit/Library.h"
#include "PelvanorKit/Seen.h"

#include <benchmark/benchmark.h>

using namespace pelvanor;

namespace {

QString title(qsizetype bytes)
{
    static const QString piece = QStringLiteral("Öl–Straße: Café, Müller (OmU) – Ä\u0308 [x] (2019) ");
    QString out;
    while (out.toUtf8().size() < bytes / 8)
        out += QStringLiteral("– ");
    while (out.toUtf8().size() < bytes * 3 / 4)
        out += piece;
    out += u'Ö';
    while (out.toUtf8().size() < bytes)
        out += QStringLiteral(" –");
    return out;
}

void libraryName(benchmark::State &state)
{
    const QString text = title(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Library::name(text));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void seenKey(benchmark::State &state)
{
    const QString text = title(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Seen::key(text, QString()));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(libraryName)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(seenKey)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
