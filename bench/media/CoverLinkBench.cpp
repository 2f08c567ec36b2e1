// Finding the cover link in programme pages: an ordinary page, and pages of 1 MB built so that a
// backtracking pattern would take quadratic time. The time should grow with the page's length only.
#include "Pelvanor/media/Tagger.h"

#include <benchmark/benchmark.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

const QString real = u"<meta content=\"/echt.jpg\" property=\"og:image\">"_s;

// About `bytes` long, of `piece` repeated inside one tag that never closes before the real one.
QString hostile(const QString &opening, const QString &piece, qsizetype bytes)
{
    return opening + piece.repeated(bytes / piece.size()) + u"'>"_s + real;
}

QString ordinary()
{
    QString page = u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tatort</title>"_s;
    for (int i = 0; i < 40; ++i)
        page += u"<meta name=\"x-%1\" content=\"Wert %1\">"_s.arg(i);
    page += u"<meta property=\"og:image\" content=\"https://images.example/bild.jpg?w=1920&amp;h=1080\">"_s;
    page += u"</head><body>"_s + u"<div class=\"teaser\"><a href=\"/video/1\">Der Fall</a></div>\n"_s.repeated(6000);
    return page + u"</body></html>"_s;
}

void measure(benchmark::State &state, const QString &page)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Tagger::coverLink(page));
    state.SetBytesProcessed(qint64(state.iterations()) * page.size() * 2);
}

void OrdinaryPage(benchmark::State &state)
{
    measure(state, ordinary());
}
void TagsInsideOneTag(benchmark::State &state)
{
    measure(state, hostile(QString(), u"<meta "_s, state.range(0)));
}
void AttributesWithoutAContent(benchmark::State &state)
{
    measure(state, hostile(u"<meta "_s, u"property='og:image' "_s, state.range(0)));
}
void ContentsWithoutTheAttribute(benchmark::State &state)
{
    measure(state, hostile(u"<meta "_s, u"content='/x.jpg' "_s, state.range(0)));
}
void ContentWhoseTextRunsOn(benchmark::State &state)
{
    measure(state, hostile(u"<meta content='"_s, u"a>b "_s, state.range(0)));
}

} // namespace

BENCHMARK(OrdinaryPage)->Unit(benchmark::kMillisecond);
BENCHMARK(TagsInsideOneTag)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(AttributesWithoutAContent)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(ContentsWithoutTheAttribute)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(ContentWhoseTextRunsOn)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
