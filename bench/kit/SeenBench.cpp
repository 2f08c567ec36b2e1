// The library index of a films folder with 10,000 folders, and 100,000 memory keys of broadcasts,
// with the share of the keys that reading the titles takes.
#include "PelvanorKit/Library.h"
#include "PelvanorKit/Seen.h"

#include <benchmark/benchmark.h>

using namespace pelvanor;

namespace {

// Times the building of a library index from folder listings, and the making of memory keys from
// broadcast titles. Two more benchmarks run Library::name and Seen::plain alone over the same
// 100,000 films, so their times can be set against that of the full key. All input is generated
// from a running number before the loops start, which makes it the same in every run.
const QString words[] = {
    QStringLiteral("Tödliche"), QStringLiteral("Stille"), QStringLiteral("Straße"),  QStringLiteral("der"),
    QStringLiteral("Uhrmacherin"), QStringLiteral("von"), QStringLiteral("Graz"),   QStringLiteral("Kalte"),
    QStringLiteral("Spur"),     QStringLiteral("Café"),   QStringLiteral("Müller"), QStringLiteral("Nacht"),
};

// The digits of the number in base 12 pick the words: 1000 gives words 4, 11 and 6, so
// "Uhrmacherin Nacht Graz 1000". Three words allow only 1,728 combinations, and the number at the
// end keeps longer lists distinct.
QString titleOf(int i)
{
    return words[i % 12] + u' ' + words[(i / 12) % 12] + u' ' + words[(i / 144) % 12] + u' ' + QString::number(i);
}

QHash<QString, QStringList> folders(int count)
{
    QHash<QString, QStringList> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Every third folder also gets an id padded to seven digits: for folder 3 it is
        // "tt0100003".
        const QString name = Library::folder(titleOf(i), 1950 + i % 70,
                                             i % 3 == 0 ? QStringLiteral("tt%1").arg(100000 + i, 7, 10, QLatin1Char('0')) : QString());
        // Each folder has a film and a cover. Every fourth adds an English version and every tenth
        // a hidden file, so folder 20 has four entries.
        QStringList entries{name + QStringLiteral(".mp4"), QStringLiteral("cover.jpg")};
        if (i % 4 == 0)
            entries.append(name + QStringLiteral(" - Englisch.mkv"));
        if (i % 10 == 0)
            entries.append(QStringLiteral(".") + name + QStringLiteral(".mp4"));
        out.insert(name, entries);
    }
    return out;
}

QList<Film> films(int count)
{
    static const QString tails[] = {
        QString(), QStringLiteral(" - Spielfilm, Österreich 2019"), QStringLiteral(" (Englisch)"),
        QStringLiteral(" (S02/E%1)"), QStringLiteral(" (2019) (OmU)"), QStringLiteral(", Deutschland 2020"),
    };
    static const QString topics[] = {QStringLiteral("Spielfilm"), QStringLiteral("Kommissarin Brandt"),
                                     QStringLiteral("Tatort"), QStringLiteral("Filme im Ersten")};
    QList<Film> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        Film f;
        f.id = QString::number(i);
        f.channel = QStringLiteral("ZDF");
        f.topic = topics[i % 4];
        // A copy, because the episode number is filled in below. Only the tail with a placeholder
        // goes through arg, which would print a warning for the others. Film 99 becomes
        // "(S02/E20)", and the numbers run from 1 to 20.
        QString tail = tails[i % 6];
        if (tail.contains(u'%'))
            tail = tail.arg(i % 20 + 1);
        f.title = titleOf(i) + tail;
        out.append(f);
    }
    return out;
}

void BuildIndex10000Folders(benchmark::State &state)
{
    const auto input = folders(10000);
    for (auto _ : state) {
        auto index = Seen::index(input);
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BuildIndex10000Folders)->Unit(benchmark::kMillisecond);

void MemoryKeys100000Films(benchmark::State &state)
{
    const auto input = films(100000);
    for (auto _ : state) {
        for (const auto &f : input) {
            QString key = Seen::key(f);
            // Marks each key as used, so the compiler cannot leave out the work of making it.
            benchmark::DoNotOptimize(key);
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(MemoryKeys100000Films)->Unit(benchmark::kMillisecond);

void ReadTitlesOnly100000(benchmark::State &state)
{
    const auto input = films(100000);
    for (auto _ : state) {
        for (const auto &f : input) {
            auto name = Library::name(f.title);
            benchmark::DoNotOptimize(name);
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(ReadTitlesOnly100000)->Unit(benchmark::kMillisecond);

void ReduceTitlesOnly100000(benchmark::State &state)
{
    const auto input = films(100000);
    for (auto _ : state) {
        for (const auto &f : input) {
            QString reduced = Seen::plain(f.title);
            benchmark::DoNotOptimize(reduced);
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(ReduceTitlesOnly100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
