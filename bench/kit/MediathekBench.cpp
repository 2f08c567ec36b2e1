// Decoding and filtering one page of 1,000 films, and the share of it that is JSON parsing.
#include "PelvanorKit/Mediathek.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace pelvanor;

namespace {

// Times the decoding of a film page as a whole and then its parts: JSON parsing, reading rows into
// films, filtering them and listing their usable links. All the benchmarks work on the same 1,000
// invented rows, which are generated once and kept as compact JSON. The parts prepare their input
// before the loop, so their times can be set against that of DecodeAndFilter. The rows mix
// ordinary values with the irregular ones a decoder has to cope with.
QByteArray answer(int rows)
{
    static const char *channels[] = {"ARD", "ZDF", "ARTE.DE", "NDR", "ORF", "SRF", "KiKA", "WDR"};
    static const char *topics[] = {"Tatort", "Fernsehfilm der Woche", "Sport im Osten", "Kino", "Filme",
                                   "Herzkino", "Talkshow", "Dokumentation"};
    QJsonArray results;
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        // The channel changes with each row and the topic after every eight, so all 64 pairs
        // occur. Row 55 is channel 7 (WDR) with topic 6 (Talkshow), and as a multiple of both 5
        // and 11 it has a null size and an empty string for its duration.
        QJsonObject row{
            {QStringLiteral("channel"), QString::fromLatin1(channels[i % 8])},
            {QStringLiteral("topic"), QString::fromLatin1(topics[(i / 8) % 8])},
            {QStringLiteral("title"), QStringLiteral("Folge %1: Der Fall im Hörsaal%2").arg(n, i % 17 == 0 ? QStringLiteral(" (Audiodeskription)") : QString())},
            {QStringLiteral("description"), QStringLiteral("Eine lange Beschreibung der Sendung mit Umlauten äöü und mehr Text, die oft abgeschnitten ist.\n.....")},
            {QStringLiteral("timestamp"), 1735682400 - i * 3600},
            {QStringLiteral("size"), i % 5 == 0 ? QJsonValue() : QJsonValue(qint64(1048576) * (500 + i))},
            {QStringLiteral("url_website"), QStringLiteral("https://www.ardmediathek.de/video/sendung/%1").arg(n)},
            {QStringLiteral("url_subtitle"), QString()},
            {QStringLiteral("url_video"), QStringLiteral("https://pdvideosdaserste-a.akamaihd.net/int/2025/%1_1280x720.mp4").arg(n)},
            {QStringLiteral("url_video_low"), QStringLiteral("https://pdvideosdaserste-a.akamaihd.net/int/2025/%1_640x360.mp4").arg(n)},
            {QStringLiteral("url_video_hd"), QStringLiteral("https://pdvideosdaserste-a.akamaihd.net/int/2025/%1_1920x1080.mp4").arg(n)},
            {QStringLiteral("filmlisteTimestamp"), QStringLiteral("1735700000")},
            {QStringLiteral("id"), QStringLiteral("Gf8X2pq5rJd3yKcG1w0dL+e9hTzQmA/u7sVbN4o%1=").arg(n)},
        };
        row.insert(QStringLiteral("duration"), i % 11 == 0 ? QJsonValue(QString()) : QJsonValue(3600 + i));
        results.append(row);
    }
    const QJsonObject root{
        {QStringLiteral("result"),
         QJsonObject{{QStringLiteral("results"), results},
                     {QStringLiteral("queryInfo"), QJsonObject{{QStringLiteral("totalResults"), 81234},
                                                               {QStringLiteral("searchEngineTime"), QStringLiteral("4.39")}}}}},
        {QStringLiteral("err"), QJsonValue()},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

const QByteArray &page()
{
    // Built at the first call and then shared, so every benchmark reads identical bytes.
    static const QByteArray data = answer(1000);
    return data;
}

void ParseJsonOnly(benchmark::State &state)
{
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(page());
        benchmark::DoNotOptimize(doc);
    }
    // Counts the 1,000 rows of each pass, which adds a films-per-second figure to the time.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(ParseJsonOnly)->Unit(benchmark::kMillisecond);

void DecodeAndFilter(benchmark::State &state)
{
    // The category is dereferenced unchecked, so the name has to be a known one. The final 1000
    // matches the number of rows in the page.
    const FilmQuery query{QString(), *Category::named(QStringLiteral("spielfilme")), SenderGroup::both, 0, 1000};
    for (auto _ : state) {
        auto result = Mediathek::decode(page(), query, true, Streams::NotLoadable);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(DecodeAndFilter)->Unit(benchmark::kMillisecond);

void ReadFilmsOnly(benchmark::State &state)
{
    // Parsing happens once before the loop, which leaves only the conversion of each row into a
    // Film on the clock.
    const QJsonArray rows = QJsonDocument::fromJson(page()).object().value(QStringLiteral("result")).toObject().value(QStringLiteral("results")).toArray();
    for (auto _ : state) {
        for (const auto &row : rows) {
            Film f = Film::fromJson(row.toObject());
            benchmark::DoNotOptimize(f);
        }
    }
}
BENCHMARK(ReadFilmsOnly)->Unit(benchmark::kMillisecond);

void FilterOnly(benchmark::State &state)
{
    // The query and the arguments to keep must stay the same as in DecodeAndFilter, or the two
    // times no longer describe the same work.
    const FilmQuery query{QString(), *Category::named(QStringLiteral("spielfilme")), SenderGroup::both, 0, 1000};
    const QList<Film> films = *Mediathek::films(page());
    for (auto _ : state) {
        int kept = 0;
        for (const auto &f : films)
            kept += query.keep(f, true, Streams::NotLoadable);
        // Handing over the count keeps the compiler from dropping the filter calls as unused.
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(FilterOnly)->Unit(benchmark::kMillisecond);

void UsableLinksOnly(benchmark::State &state)
{
    // The films are decoded beforehand, so the loop measures only how the links of each one are
    // sorted out.
    const QList<Film> films = *Mediathek::films(page());
    for (auto _ : state) {
        int n = 0;
        for (const auto &f : films)
            n += int(f.qualities(Streams::NotLoadable).size());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(UsableLinksOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
