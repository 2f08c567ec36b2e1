// The probes on a film file named on the command line: tags, the cover inside, re-encoding and
// sorting into a library. They call the media work directly, so the offline test mode does not hold
// them back, and touch no record.
#include "Pelvanor/selftest/Probes.h"

#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/model/AppModel.h"

#include "Platform/Thumbnails.h"

#include <cmath>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelvanor::SelfTest::Probes {

QString durationText(std::chrono::nanoseconds duration)
{
    QString text = QString::number(double(duration.count()) / 1e9, 'f', 9);
    while (text.endsWith(u'0') && !text.endsWith(u".0"_s))
        text.chop(1);
    return text + u" seconds"_s;
}

QString quoted(const QString &text)
{
    QString out = u"\""_s;
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c == u'\n')
            out += u"\\n"_s;
        else if (c == u'\r')
            out += u"\\r"_s;
        else if (c == u'\t')
            out += u"\\t"_s;
        else if (c.unicode() < 0x20)
            out += u"\\u{%1}"_s.arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    return out + u'"';
}

QString describe(const Shrinker::Outcome &outcome)
{
    switch (outcome.kind) {
    case Shrinker::Outcome::Kind::Shrunk:
        return u"shrunk(from: %1, to: %2)"_s.arg(outcome.from).arg(outcome.to);
    case Shrinker::Outcome::Kind::Kept:
        return u"kept("_s + quoted(outcome.text) + u')';
    case Shrinker::Outcome::Kind::Failed:
        return u"failed("_s + quoted(outcome.text) + u')';
    }
    return {};
}

void TenthSteps::report(double fraction)
{
    if (!std::isfinite(fraction))
        return;
    // A share of 0.3 is 30 percent, whatever the last bit of 0.3 × 100 says.
    printUpTo(int(std::floor(std::min(fraction, 1.0) * 100 + 1e-9)));
}

void TenthSteps::complete()
{
    if (started())
        printUpTo(100);
}

void TenthSteps::printUpTo(int percent)
{
    int printed = m_printed.load();
    while (printed + 10 <= percent) {
        // Whoever moves the mark prints its line; a loser reads the new mark and goes on from there.
        if (m_printed.compare_exchange_weak(printed, printed + 10)) {
            printed += 10;
            say(u"PROBE %1 %"_s.arg(printed));
        }
    }
}

namespace {

// Whether the re-encoding ran through the whole film (it may still have kept the file).
bool ranToTheEnd(const Shrinker::Outcome &outcome)
{
    switch (outcome.kind) {
    case Shrinker::Outcome::Kind::Shrunk:
        return true;
    case Shrinker::Outcome::Kind::Kept:
        return !outcome.text.startsWith(u"Abgebrochen"_s);
    case Shrinker::Outcome::Kind::Failed:
        return false;
    }
    return false;
}

// The re-encoder takes only the types it can write back; for any other film it would blame a
// missing file.
std::optional<Shrinker::Outcome> refusedType(const QString &film)
{
    const QFileInfo info(film);
    if (!info.isFile() || Tagger::taggable(film))
        return std::nullopt;
    return Shrinker::Outcome::failed(u"Nur MP4-, M4V- und MOV-Dateien lassen sich kleiner machen."_s);
}

} // namespace

QCoro::Task<void> tag(AppModel &model, const QStringList &arguments)
{
    TagInfo info;
    info.title = u"Kalte Spur"_s;
    info.show = u"Kommissarin Brandt"_s;
    info.channel = u"ZDF"_s;
    info.summary = u"Eine Probe für die Angaben in der Datei."_s;
    info.date = QDateTime::currentDateTimeUtc();
    info.season = 2;
    info.episode = 1;
    info.website = arguments.at(1);
    const Endpoints &endpoints = model.context().endpoints;
    const QString film = arguments.at(0);
    const Tagger::Outcome outcome = co_await Tagger::tag(endpoints, film, info, false);
    if (outcome == Tagger::Outcome::untouched) {
        say(u"PROBE not tagged"_s);
        finish(1);
    } else {
        say(u"PROBE tagged"_s);
        finish(0);
    }
}

QCoro::Task<void> cover(AppModel &, const QStringList &arguments)
{
    const QString film = arguments.at(0);
    const std::optional<QImage> picture = co_await Tagger::coverInFile(film);
    if (picture && !picture->isNull()) {
        say(u"PROBE cover %1x%2"_s.arg(picture->width()).arg(picture->height()));
        finish(0);
    } else {
        say(u"PROBE no cover"_s);
        finish(1);
    }
}

QCoro::Task<void> shrink(AppModel &, const QStringList &arguments, bool cancel)
{
    const auto started = std::chrono::steady_clock::now();
    const QString film = arguments.at(0);
    auto steps = std::make_shared<TenthSteps>();
    const CancelToken stop;
    Shrinker::Outcome outcome;
    if (const auto refused = refusedType(film)) {
        if (cancel)
            co_await sleep(2s);
        outcome = *refused;
    } else {
        // The re-encoding starts here and runs on while the probe sleeps.
        QCoro::Task<Shrinker::Outcome> work =
            Shrinker::shrink(film, [steps](double fraction) { steps->report(fraction); }, stop);
        if (cancel) {
            co_await sleep(2s);
            stop.cancel();
        }
        outcome = co_await std::move(work);
    }
    if (ranToTheEnd(outcome))
        steps->complete();
    say(u"PROBE "_s + describe(outcome) + u" in "_s + durationText(std::chrono::steady_clock::now() - started));
    finish(outcome.kind == Shrinker::Outcome::Kind::Shrunk ? 0 : 1);
}

QCoro::Task<void> sort(AppModel &model, const QStringList &arguments)
{
    const QString source = arguments.at(0);
    const QString folder = QDir(arguments.at(1)).filePath(u"Tödliche Probe (1981)"_s);
    const QString plain = QFileInfo(source).dir().filePath(u"probe-plain.mp4"_s);

    // A copy that cannot be made (the name is taken) leaves what lies there for the second run.
    QFile::copy(source, plain);
    // Its own icon: file managers show a file's thumbnail as its icon.
    if (const QIcon icon = QIcon::fromTheme(u"video-x-generic"_s); !icon.isNull())
        Thumbnails::write(plain, icon.pixmap(256).toImage());

    const QString ffmpeg = model.context().ffmpeg.value_or(QString());
    const QString english = folder + u"/Tödliche Probe (1981) - Englisch.mp4"_s;
    const QString title = u"Tödliche Probe"_s;
    const Sorter::Placed tagged = co_await Sorter::place(source, english, title, 1981, true, ffmpeg);
    // No ffmpeg: carried as it is.
    const QString untouched = folder + u"/Tödliche Probe (1981).mp4"_s;
    const QString none;
    const Sorter::Placed unchanged = co_await Sorter::place(plain, untouched, none, std::nullopt, false, none);
    say(u"PROBE mit Angaben: "_s + tagged.failure.value_or(u"ok"_s) + u" | unverändert: "_s
        + unchanged.failure.value_or(u"ok"_s));
    finish(!tagged.failure && !unchanged.failure ? 0 : 1);
}

} // namespace pelvanor::SelfTest::Probes
