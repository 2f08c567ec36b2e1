// A memory of 50,000 loaded films: reading it at start-up, answering 10,000 look-ups of a film list
// (the first time a film is seen and again from the key cache), and the save after one download.
#include "Pelvanor/memory/SeenStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

constexpr int entryCount = 50'000;
constexpr int lookUpCount = 10'000;

const QString words[] = {
    u"Tödliche"_s, u"Stille"_s, u"Straße"_s, u"der"_s, u"Uhrmacherin"_s, u"von"_s,
    u"Graz"_s,     u"Kalte"_s,  u"Spur"_s,   u"Café"_s, u"Müller"_s,     u"Nacht"_s,
};

QString titleOf(int i)
{
    return words[i % 12] + u' ' + words[(i / 12) % 12] + u' ' + words[(i / 144) % 12] + u' ' + QString::number(i);
}

// Broadcast titles as the media libraries send them; every other one was loaded before (in its
// German version, under a title with other notes).
QList<Film> films(int round)
{
    static const QString tails[] = {QString(), u" - Spielfilm, Österreich 2019"_s, u" (2019)"_s,
                                    u", Deutschland 2020"_s, u" (Englisch)"_s};
    QList<Film> out;
    out.reserve(lookUpCount);
    for (int i = 0; i < lookUpCount; ++i) {
        Film f;
        f.id = QString::number(round) + u'-' + QString::number(i);
        f.channel = u"ZDF"_s;
        f.topic = u"Spielfilm"_s;
        const bool loaded = i % 2 == 0;
        f.title = loaded ? titleOf(i * 5) + tails[i % 4] : titleOf(entryCount + i) + tails[i % 5];
        out.append(f);
    }
    return out;
}

struct Fixture {
    QTemporaryDir folder{u"/tmp/pelvanor-bench-XXXXXX"_s};
    QString path = folder.filePath(u"Pelvanor.store.geladen.json"_s);
    AppContext run; // outside test mode, the memory in the folder

    Fixture()
    {
        run.storeFile = folder.filePath(u"Pelvanor.store"_s);
        QList<Seen::Entry> entries;
        entries.reserve(entryCount);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
        for (int i = 0; i < entryCount; ++i) {
            const QString title = titleOf(i) + (i % 3 == 0 ? u" - Spielfilm, Deutschland 2020"_s : QString());
            entries.append({Seen::key(title), title, u"ARD"_s, start.addSecs(i * 600)});
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*Seen::encode(entries)) < 0)
            std::abort();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void LoadMemory50000(benchmark::State &state)
{
    const AppContext &run = fixture().run;
    for (auto _ : state) {
        SeenStore store(run);
        if (store.entries().size() != entryCount)
            state.SkipWithError("memory not read whole");
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}
BENCHMARK(LoadMemory50000)->Unit(benchmark::kMillisecond);

int answer(const SeenStore &store, const QList<Film> &list)
{
    int found = 0;
    for (const Film &film : list)
        found += store.duplicate(film).has_value();
    return found;
}

void LookUp10000NewFilms(benchmark::State &state)
{
    SeenStore store(fixture().run);
    int round = 0;
    QList<Film> list;
    for (auto _ : state) {
        state.PauseTiming();
        list = films(++round); // ids not seen yet: every key is computed; the last list goes here too
        state.ResumeTiming();
        if (answer(store, list) != lookUpCount / 2)
            state.SkipWithError("wrong answers");
    }
    state.SetItemsProcessed(state.iterations() * lookUpCount);
}
BENCHMARK(LookUp10000NewFilms)->Unit(benchmark::kMillisecond);

void LookUp10000KnownFilms(benchmark::State &state)
{
    SeenStore store(fixture().run);
    const QList<Film> list = films(0);
    answer(store, list);
    for (auto _ : state) {
        if (answer(store, list) != lookUpCount / 2)
            state.SkipWithError("wrong answers");
    }
    state.SetItemsProcessed(state.iterations() * lookUpCount);
}
BENCHMARK(LookUp10000KnownFilms)->Unit(benchmark::kMillisecond);

void NoteOneDownload(benchmark::State &state)
{
    QTemporaryDir folder(u"/tmp/pelvanor-bench-XXXXXX"_s);
    AppContext run;
    run.storeFile = folder.filePath(u"copy"_s);
    QFile::copy(fixture().path, run.memoryFile());
    SeenStore store(run);
    DownloadRecord record(u"id"_s, QString(), u"ARD"_s, u"Spielfilm"_s, u"https://a/v.mp4"_s, u"hd"_s, u"/tmp/v.mp4"_s);
    record.setState(DownloadState::done);
    int n = 0;
    for (auto _ : state) {
        record.setTitle(u"Neu geladen "_s + QString::number(++n)); // a new entry, so the file is written
        store.note({&record});
    }
}
BENCHMARK(NoteOneDownload)->Unit(benchmark::kMillisecond);

} // namespace
