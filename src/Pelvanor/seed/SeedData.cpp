#include "Pelvanor/seed/SeedData.h"

using namespace Qt::StringLiterals;

namespace pelvanor::SeedData {

namespace {

// Placeholder host of the sample broadcasts' links.
const QString seedHost = u"https://media.example.org"_s;
// The sample archive films point at real-looking details pages of the archive's own host.
const QString archiveHost = u"https://archive.org"_s;

const QString filmDescription =
    u"Eine Tierärztin kehrt nach Jahren in ihr Heimatdorf zurück und findet den Hof ihrer Eltern kurz vor dem "
    u"Verkauf. Zwischen Sturmflut und alten Geschichten muss sie entscheiden, was bleibt."_s;
const QString archiveDescription =
    u"A night clerk finds a suitcase nobody claims and a name he should not know. By morning, half the town is "
    u"looking for him."_s;

struct Row {
    const char16_t *channel;
    const char16_t *topic;
    const char16_t *title;
    int minutes;
};

constexpr Row filmRows[] = {
    {u"ZDF", u"Filme", u"Das Haus am Deich", 92},
    {u"ARD", u"Filme in der ARD", u"Ein Sommer ohne Fahrplan und mit sehr vielen Umwegen durch halb Europa", 104},
    {u"3Sat", u"Spielfilm", u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019", 118},
    {u"ZDFneo", u"Spielfilme", u"Nachtzug nach Norden", 87},
    {u"ARD", u"Tatort", u"Stille Wasser", 89},
    {u"WDR", u"Fernsehfilm", u"Der letzte Sonntag", 90},
    {u"KiKA", u"Filme", u"Die Reise zum Leuchtturm", 78},
    {u"ZDF", u"Dokus", u"Wälder im Wandel", 44},
    {u"ARD", u"Serien im Ersten", u"Hafenstraße 9 (S01/E01)", 48},
    {u"ZDF", u"Kommissarin Brandt", u"Kalte Spur (S02/E01)", 59},
    {u"ZDF", u"Kommissarin Brandt", u"Der zweite Mann (S02/E02)", 58},
    {u"ZDF", u"Kommissarin Brandt", u"Am Ende der Nacht (S02/E03)", 61},
    {u"ZDF", u"Kommissarin Brandt", u"Hochwasser (S02/E04)", 60},
};

struct ArchiveRow {
    const char16_t *title;
    int minutes;
};

constexpr ArchiveRow archiveRows[] = {
    {u"The Lighthouse Keeper's Daughter (1948)", 84},
    {u"Midnight on Harbor Street (1951)", 77},
    {u"A Stranger Calls at Noon (1946)", 92},
    {u"The Long Road to Santa Rosa (1939)", 101},
    {u"Two Tickets to Tomorrow (1954)", 69},
};

QList<Film> makeFilms()
{
    QList<Film> films;
    int n = 0;
    for (const Row &row : filmRows) {
        const QString number = QString::number(n);
        Film f;
        f.id = u"seed-"_s + number;
        f.channel = QString::fromUtf16(row.channel);
        f.topic = QString::fromUtf16(row.topic);
        f.title = QString::fromUtf16(row.title);
        f.description = filmDescription;
        f.timestamp = 1797000000 - qint64(n) * 86400;
        f.duration = qint64(row.minutes) * 60;
        f.size = qint64(row.minutes) * 21'000'000;
        f.website = seedHost + u"/film/"_s + number;
        f.video = seedHost + u"/film"_s + number + u"_sd.mp4"_s;
        f.videoLow = seedHost + u"/film"_s + number + u"_low.mp4"_s;
        if (n % 3 != 0)
            f.videoHD = seedHost + u"/film"_s + number + u"_hd.mp4"_s;
        films.append(f);
        ++n;
    }
    return films;
}

} // namespace

const QList<Film> &films()
{
    static const QList<Film> films = makeFilms();
    return films;
}

QList<Film> archiveFilms(const Shelf &shelf)
{
    QList<Film> films;
    int n = 0;
    for (const ArchiveRow &row : archiveRows) {
        const QString number = QString::number(n);
        Film f;
        f.id = u"ia-seed-"_s + shelf.id + u'-' + number;
        f.channel = InternetArchive::channel;
        f.topic = shelf.title;
        f.title = QString::fromUtf16(row.title);
        f.description = archiveDescription;
        f.duration = qint64(row.minutes) * 60;
        f.website = archiveHost + u"/details/seed"_s + number;
        f.video = f.website;
        films.append(f);
        ++n;
    }
    return films;
}

} // namespace pelvanor::SeedData
