/*
 * Supplies sample films, catalogue answers and download records, all built from the fixed tables
 * below. The catalogue functions and the inserted records of parts A and C share films(), so their
 * film ids agree. requested() decides whether the catalogue and the broadcast look-up are
 * replaced; insertIfRequested() applies a narrower test of its own and writes only into an empty
 * store. After the records are saved, finished ones without a file get an empty one.
 */
#include "Pelvanor/seed/SeedData.h"

#include "Pelvanor/developer/SelfTestFlags.h"
#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/Store.h"

#include "PelvanorKit/Lookup.h"
#include "PelvanorKit/Series.h"
#include "PelvanorKit/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// Holds pointers to literals so that the table can be constexpr; makeFilms() turns them into
// strings.
struct Row {
    const char16_t *channel;
    const char16_t *topic;
    const char16_t *title;
    int minutes;
};

// The order matters: insert() takes the first four rows by index, and a row's position goes into
// its film's id, date and links. The rows whose topic equals seriesTopic make up the sample
// series.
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
        // Each row is a day older than the one before: row 2 gets 1797000000 - 172800 =
        // 1796827200.
        f.timestamp = 1797000000 - qint64(n) * 86400;
        f.duration = qint64(row.minutes) * 60;
        // Counts 21 million bytes a minute, so 92 minutes give 1,932,000,000. The cast must come
        // before the multiplication: 118 minutes give 2,478,000,000, which is more than a 32-bit
        // int holds.
        f.size = qint64(row.minutes) * 21'000'000;
        f.website = seedHost + u"/film/"_s + number;
        f.video = seedHost + u"/film"_s + number + u"_sd.mp4"_s;
        f.videoLow = seedHost + u"/film"_s + number + u"_low.mp4"_s;
        // Rows 0, 3, 6, 9 and 12 stay without an HD link, so the samples cover both cases.
        if (n % 3 != 0)
            f.videoHD = seedHost + u"/film"_s + number + u"_hd.mp4"_s;
        films.append(f);
        ++n;
    }
    return films;
}

struct Extra {
    const char16_t *title;
    bool filed;
    qint64 bytes;
};

constexpr Extra extraRows[] = {
    {u"James Bond 007 - Goldfinger - Spielfilm, Großbritannien 1964", false, 2'410'000'000},
    {u"James Bond 007 - Goldfinger (Englisch)", false, 2'441'000'000},
    {u"Sturm über Amrum (2018)", true, 2'472'000'000},
};

// Must match the topic in filmRows exactly, since insert() finds the episodes by comparing the
// two.
const QString seriesTopic = u"Kommissarin Brandt"_s;

QString inFolder(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

// The store takes over the record; the returned pointer is for setting the remaining fields.
DownloadRecord *add(ModelContext &store, const Film &film, const QString &quality, const QString &path)
{
    return store.insert(std::make_unique<DownloadRecord>(film.id, film.title, film.channel, film.topic, film.video,
                                                         quality, path));
}

// An empty file for every finished record whose file is not there. Never through a link: a name
// that exists in any form is left alone.
void makeFiles(ModelContext &store)
{
    for (const DownloadRecord *record : store.fetch()) {
        if (record->state() != DownloadState::done || QFileInfo::exists(record->filePath()))
            continue;
        // Opening a file creates no folders, and the series folder or the filed film's folder may
        // not exist yet.
        QDir().mkpath(QFileInfo(record->filePath()).path());
        QFile file(record->filePath());
        // exists() follows links and so reports a link with a lost target as missing. NewOnly
        // still fails on such a name, so nothing is created at the target.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.close();
    }
}

bool probeRequested(const QStringList &arguments)
{
    // Each argument is passed on in a list of its own, so that one without the prefix cannot make
    // the answer true.
    return std::any_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        return argument.startsWith(u"--probe-") && SelfTest::requested(QStringList{argument});
    });
}

// The catalogue's answers. Coroutines of their own, so that what they use is copied into their
// frames: the catalogue's functions only call them.
QCoro::Task<Result<FilmPage>> mediathekPage(FilmQuery query, Streams streams)
{
    QList<Film> kept;
    for (const Film &film : films()) {
        if (query.matchesLikeServer(film) && query.keep(film, true, streams))
            kept.append(film);
    }
    // Fewer than a page: the list ends here.
    co_return FilmPage{kept, kept.size(), kept.size()};
}

QCoro::Task<Result<FilmPage>> archivePage(Shelf shelf, QString search)
{
    // Each word must occur somewhere in the title, in any order and even inside a longer word:
    // "street" and "mid" both fit "Midnight on Harbor Street (1951)". Without words all_of is true
    // and the whole shelf is kept.
    const QStringList words = Text::words(Text::lower(search));
    QList<Film> kept;
    for (const Film &film : archiveFilms(shelf)) {
        const QString title = Text::lower(film.title);
        if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return title.contains(w); }))
            kept.append(film);
    }
    co_return FilmPage{kept, kept.size(), kept.size()};
}

QCoro::Task<Result<QList<Film>>> seriesOf(Film like, Streams streams)
{
    co_return Series::pick(films(), like, true, streams);
}

QCoro::Task<Result<std::optional<Film>>> broadcast(QString filmID, QString title, QString channel, QString topic)
{
    co_return Lookup::pick(films(), filmID, title, channel, topic);
}

} // namespace

const QList<Film> &films()
{
    // Built at the first call and kept until the program ends, so references to the list or its
    // films stay valid.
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
        // Every shelf gets the same five rows, so the shelf's id is needed to keep film ids apart
        // between shelves.
        f.id = u"ia-seed-"_s + shelf.id + u'-' + number;
        f.channel = InternetArchive::channel;
        f.topic = shelf.title;
        f.title = QString::fromUtf16(row.title);
        f.description = archiveDescription;
        f.duration = qint64(row.minutes) * 60;
        f.website = archiveHost + u"/details/seed"_s + number;
        // The video link is the details page itself, not a media file.
        f.video = f.website;
        films.append(f);
        ++n;
    }
    return films;
}

bool requested(const DeveloperSwitches &switches)
{
    // The test store is required in either case, and a live run overrules both the seed and the
    // self-test switch.
    return switches.testStore && !switches.live && (switches.seed || switches.selfTest);
}

Catalogue catalogue(Streams streams)
{
    Catalogue c;
    c.mediathek = [streams](FilmQuery query, bool, CancelToken) { return mediathekPage(std::move(query), streams); };
    // The unnamed arguments are ignored: each call answers with the complete filtered list.
    c.archive = [](Shelf shelf, QString search, int, int, CancelToken) {
        return archivePage(std::move(shelf), std::move(search));
    };
    c.series = [streams](Film like, bool, CancelToken) { return seriesOf(std::move(like), streams); };
    return c;
}

AfterDownload::FindBroadcast broadcastFinder()
{
    return &broadcast;
}

DownloadManager::Collaborators engineIfRequested(const DeveloperSwitches &switches)
{
    // Without a request this goes back as constructed, with no broadcast look-up set here.
    DownloadManager::Collaborators engine;
    if (requested(switches))
        engine.broadcast = broadcastFinder();
    return engine;
}

AppModel::Services servicesIfRequested(const DeveloperSwitches &switches, const AppContext &context)
{
    AppModel::Services services;
    // The streams are read once, here, and copied into the catalogue's functions.
    if (requested(switches))
        services.catalogue = catalogue(context.streams());
    return services;
}

void insert(ModelContext &store, const QString &downloads, const QString &filmsLibrary, const QDateTime &now)
{
    const QList<Film> &samples = films();

    // A: two finished downloads, a failed one and one still waiting, an hour apart.
    for (int n = 0; n < 4; ++n) {
        const Film &film = samples.at(n);
        DownloadRecord *r = add(store, film, u"sd"_s, inFolder(downloads, FileName::make(film, film.video)));
        // The record with n = 3 takes neither branch and keeps the state it was created with.
        if (n < 2) {
            r->setState(DownloadState::done);
            r->setBytes(film.size);
        } else if (n == 2) {
            r->setState(DownloadState::failed);
            r->setMessage(u"Der Sender antwortet mit Fehler 404. Der Link ist vermutlich abgelaufen."_s);
        }
        // Counts back from now: n = 0 is stamped now, n = 3 three hours earlier.
        r->setCreatedAt(now.addSecs(-3600 * n));
        if (n == 0) {
            r->setTagged(true);
            r->setHasCover(true);
            r->setSummary(film.description);
        }
    }

    // B: two language versions of one film re-encoded in the download folder, a third film filed.
    for (int i = 0; i < int(std::size(extraRows)); ++i) {
        const Extra &row = extraRows[i];
        const QString title = QString::fromUtf16(row.title);
        // The folder name repeats the title of the one filed row; a second filed row would land in
        // the same folder.
        const QString folder = row.filed ? inFolder(filmsLibrary, u"Sturm über Amrum (2018)"_s) : downloads;
        auto made = std::make_unique<DownloadRecord>(u"seed-extra-%1"_s.arg(i), title, u"3Sat"_s, u"Filme"_s,
                                                     QString(), u"hd"_s,
                                                     inFolder(folder, FileName::safe(title, 150) + u".mp4"_s));
        DownloadRecord *r = store.insert(std::move(made));
        r->setState(DownloadState::done);
        r->setShrunk(true);
        r->setFiled(row.filed);
        r->setBytes(row.bytes);
        // One earlier size serves all three rows, which puts each at about half: 2.41 of 4.96
        // billion bytes is 49 percent.
        r->setBytesBefore(4'960'000'000);
        // Gives two, three and four days before now, which is older than all of part A.
        const QDateTime created = now.addSecs(-qint64(i + 2) * 86400);
        r->setCreatedAt(created);
        r->setFinishedAt(created);
        if (row.filed)
            r->setFiledAt(QDateTime::fromSecsSinceEpoch(1797000000, Qt::UTC));
    }

    // C: the series in its group folder, two episodes done and two waiting, the newest records of all.
    int j = 0;
    // The episodes lie beyond the four rows used in part A, so no film gets two records.
    for (const Film &film : samples) {
        if (film.topic != seriesTopic)
            continue;
        DownloadRecord *r = add(store, film, u"hd"_s,
                                inFolder(inFolder(downloads, seriesTopic), FileName::make(film, film.video)));
        r->setGroup(film.topic);
        if (j < 2) {
            r->setState(DownloadState::done);
            r->setBytes(film.size);
        }
        // Stamps lie 100, 110, 120 and 130 seconds after now, later than part A's newest and
        // rising in episode order. j counts only the episodes, not the skipped films.
        r->setCreatedAt(now.addSecs(100 + 10 * j));
        ++j;
    }

    // Failures are of no consequence here: what could not be stored is simply not there.
    (void)store.save();
    (void)store.save();
    // Has to come last, as it reads the records back from the store and acts only on those already
    // marked done.
    makeFiles(store);
}

void insertIfRequested(AppModel &model, const DeveloperSwitches &switches)
{
    const AppContext &context = model.context();
    // A seed asked for without a test store was refused (and said so) when the switches were read.
    if (!switches.seed || !switches.testStore)
        return;
    // A probe argument or a live run leaves the store unseeded even when the seed switch is set.
    if (switches.live || probeRequested(switches.arguments))
        return;
    ModelContext &store = *model.container()->mainContext();
    // Any record already there stops the seeding, so a second start on the same store adds no
    // duplicates.
    if (store.fetchCount() != 0)
        return;
    const QString films = Prefs::movies(context).value_or(QString());
    // The records' dates follow the context's clock, apart from the fixed filing date; the films'
    // own dates are fixed too.
    insert(store, Prefs::folder(context), films, context.clock.now());
}

} // namespace pelvanor::SeedData
