// The offline script's last stretch: sorting a film in from elsewhere, the two archives, the
// download queue, a whole series, an old download without its film, free file names; then the
// summary.
#include "Pelvanor/selftest/Offline.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/seed/SeedData.h"

#include "PelvanorKit/InternetArchive.h"
#include "Platform/Files.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace pelvanor::SelfTest::Offline {

namespace {

// Serves as the topic to look for in the seed films, as the name of the series' download folder
// and as the show name expected after completing a record.
const QString brandt = u"Kommissarin Brandt"_s;

// Gives the first seed film of the series whose title contains the mark, such as "E03", in the
// order of the seed list. Callers skip their part of the script when there is none.
std::optional<Film> seedEpisode(const QString &mark)
{
    for (const Film &film : SeedData::films()) {
        if (film.topic == brandt && film.title.contains(mark))
            return film;
    }
    return std::nullopt;
}

// True for an empty list as well, so a caller that needs records has to check the count beside it,
// as the series check does with its size of 4.
bool allIn(const QList<DownloadRecord *> &records, DownloadState state)
{
    return std::all_of(records.begin(), records.end(), [state](const DownloadRecord *r) { return r->state() == state; });
}

// Compares by uuid rather than by address, so the record is recognised by its identity alone.
bool lists(const QList<DownloadRecord *> &records, const DownloadRecord *record)
{
    return std::any_of(records.begin(), records.end(),
                       [record](const DownloadRecord *r) { return r->uuid() == record->uuid(); });
}

// Whether `complete` found the film; an error counts as not found.
QCoro::Task<std::optional<bool>> completed(DownloadManager &engine, DownloadRecord *record)
{
    const Result<bool> found = co_await engine.afterDownload().complete(record);
    if (!found)
        co_return std::nullopt;
    co_return *found;
}

const QString inbox = Places::library + u"/import"_s;
const QString sortingSource =
    inbox + u"/James Bond 007 - In tödlicher Mission - Spielfilm, Großbritannien 1981 (Englisch).mp4"_s;
const QString sortingTarget = Places::films
    + u"/James Bond 007 - In tödlicher Mission (1982)/James Bond 007 - In tödlicher Mission (1982) - Englisch.mp4"_s;

// A film and a text file in the inbox are offered for sorting as the sorting sheet shows them; the
// film's row, its year edited, goes to the engine, and the sheet closes.
void sortIn(Script &s)
{
    QDir().mkpath(inbox);
    writeFile(sortingSource, "film");
    writeFile(inbox + u"/notes.txt"_s, QByteArray());

    s.model.offerSorting({inbox});
    const SortOffer *offer = s.model.offers().sortOffer();
    const QList<SortItem *> rows = offer ? offer->items() : QList<SortItem *>();
    check(u"Einsortieren reads title, year, and version from the file name"_s,
          rows.size() == 1 && rows.first()->title() == u"James Bond 007 - In tödlicher Mission"_s
              && rows.first()->year() == u"1981"_s && rows.first()->version() == u"Englisch"_s);

    if (!rows.isEmpty())
        rows.first()->setYear(u"1982"_s);
    s.engine.filing().sort(rows);
    s.model.offers().setSortOffer(nullptr);
}

// Whether the film stands under its edited name, has left the inbox, and is listed as filed there.
bool sortedIn(const Script &s)
{
    const QList<DownloadRecord *> records = s.engine.records();
    return exists(sortingTarget) && !exists(sortingSource)
        && std::any_of(records.begin(), records.end(),
                       [](const DownloadRecord *r) { return r->filePath() == sortingTarget && r->filed(); });
}

// Sorting a film in from elsewhere, up to the film listed at its new place; then its record goes,
// the film stays in the library.
QCoro::Task<void> sorting(Script &s)
{
    sortIn(s);
    const std::function<bool()> done = [&s] { return sortedIn(s); };
    co_await poll(done);
    check(u"Einsortieren moves the film under the edited name and lists it"_s,
          sortedIn(s) && s.model.offers().sortOffer() == nullptr);
    for (DownloadRecord *r : s.engine.records()) {
        if (r->channel() == Sorting::channel)
            s.engine.remove(r);
    }
}

QCoro::Task<void> archives(Script &s)
{
    AppModel &model = s.model;
    model.browsing().setArchive(Archive::internetArchive);
    co_await s.reload();
    const QList<Film> shelf = model.paging().films();
    check(u"switching the archive opens its first shelf with its films"_s,
          model.browsing().sidebar() == SidebarItem::iaFilme && shelf.size() == 5
              && std::all_of(shelf.begin(), shelf.end(),
                             [](const Film &f) { return f.channel == InternetArchive::channel; }));

    model.browsing().setSearchText(u"harbor"_s);
    co_await s.reload();
    check(u"search in the Internet Archive narrows the shelf"_s, model.paging().films().size() == 1);

    model.browsing().setSearchText(QString());
    model.browsing().setSidebar(SidebarItem::downloads);
    model.browsing().setArchive(Archive::mediathek);
    check(u"the download list stays open when the archive changes"_s,
          model.browsing().sidebar() == SidebarItem::downloads && model.browsing().archive() == Archive::mediathek);

    model.browsing().setSidebar(SidebarItem::iaNoir);
    check(u"opening a shelf switches to its archive"_s, model.browsing().archive() == Archive::internetArchive);

    model.browsing().setArchive(Archive::mediathek);
    check(u"switching back opens Spielfilme"_s, model.browsing().sidebar() == SidebarItem::spielfilme);

    model.browsing().setSidebar(SidebarItem::spielfilme);
    co_await s.reload();
}

// Gives the queue film, the first of the "Spielfilme" page; none ends the run.
std::optional<Film> queue(Script &s)
{
    AppModel &model = s.model;
    DownloadManager &engine = s.engine;
    const QList<Film> films = model.paging().films();
    check(u"Spielfilme leaves out the Tatort"_s,
          std::none_of(films.begin(), films.end(), [](const Film &f) { return f.topic == u"Tatort"_s; }));
    if (films.isEmpty()) {
        // Without a film to queue the rest of the script has nothing to work on.
        check(u"Spielfilme offers a film to queue"_s, false, u"0"_s);
        summarize();
        return std::nullopt;
    }
    const Film film = films.first();

    const qsizetype before = engine.records().size();
    DownloadRecord *queued = engine.enqueue(film, Quality::hd, QString());
    check(u"Laden adds one download"_s, engine.records().size() == before + 1);
    const std::optional<Quality> best = film.bestQuality(Quality::hd, model.context().streams());
    check(u"the nearest quality is taken"_s, queued ? best && queued->quality() == rawValue(*best) : !best);
    const QString path = queued ? queued->filePath() : QString();
    check(u"the file goes to the test folder"_s, path.startsWith(Places::downloads + u'/'), path);
    check(u"the same film is not queued twice"_s, engine.enqueue(film, Quality::hd, QString()) == nullptr);

    const QString cancelled = u"Abbrechen marks it cancelled"_s, again = u"Noch einmal laden queues it again"_s,
                  removed = u"Aus der Liste nehmen removes it"_s;
    if (!queued) {
        cannotRun({cancelled, again, removed}, u"no download was queued"_s);
        return film;
    }
    engine.cancel(queued);
    check(cancelled, queued->state() == DownloadState::cancelled);
    engine.retry(queued);
    check(again, queued->state() == DownloadState::waiting);
    engine.remove(queued);
    check(removed, engine.records().size() == before);
    return film;
}

// The episode of the sample series whose whole series is loaded, with no record of the series left
// from before; none when the sample films hold no such episode.
std::optional<Film> seriesStart(Script &s, const Film &queueFilm)
{
    const std::optional<Film> episode = seedEpisode(u"E03"_s);
    if (!episode) {
        // One failed check in place of the six of the series, which have nothing to work on.
        check(u"the sample films hold a whole series"_s, false, u"no third episode of "_s + brandt);
        return std::nullopt;
    }
    for (DownloadRecord *r : recordsOfGroup(s.engine.records(), episode->topic))
        s.engine.remove(r);
    check(u"an episode's topic names a series"_s, episode->hasSeriesTopic() && !queueFilm.hasSeriesTopic());
    return episode;
}

// The series offer lists every episode in order; accepted, it queues them as one group in a folder of
// their own, which can be cancelled and queued again as a whole; then the records go.
void seriesQueued(Script &s, const QString &topic)
{
    AppModel &model = s.model;
    DownloadManager &engine = s.engine;
    const std::optional<SeriesOffer> offer = model.offers().seriesOffer();
    QStringList marks;
    if (offer) {
        for (const Film &film : offer->films)
            marks.append(film.title.chopped(1).right(3));
    }
    check(u"Ganze Reihe laden finds every episode in order"_s,
          offer && marks == QStringList({u"E01"_s, u"E02"_s, u"E03"_s, u"E04"_s}));
    if (offer) {
        model.accept(*offer);
        model.offers().setSeriesOffer(std::nullopt);
    }

    const QList<DownloadRecord *> listed = recordsOfGroup(engine.records(), topic);
    check(u"the series is queued as one group"_s, listed.size() == 4 && allIn(listed, DownloadState::waiting));
    const QString folder = Places::downloads + u'/' + brandt + u'/';
    check(u"its files go into a folder of its own"_s,
          std::all_of(listed.begin(), listed.end(),
                      [&](const DownloadRecord *r) { return r->filePath().startsWith(folder); }),
          listed.isEmpty() ? QString() : listed.first()->filePath());

    engine.cancelAll(topic);
    check(u"Alle abbrechen stops the whole series"_s, allIn(listed, DownloadState::cancelled));
    engine.retryAll(topic);
    check(u"Offene noch einmal laden queues them again"_s, allIn(listed, DownloadState::waiting));
    for (DownloadRecord *r : listed)
        engine.remove(r);
}

QCoro::Task<void> wholeSeries(Script &s, const Film &queueFilm)
{
    const std::optional<Film> episode = seriesStart(s, queueFilm);
    if (!episode)
        co_return;
    // The task gets a variable of its own before it is awaited, for the reason given in
    // Script::reload().
    QCoro::Task<void> search = s.model.findSeries(*episode);
    co_await std::move(search);
    seriesQueued(s, episode->topic);
}

// An old download, without its film id and without its file, which can get its tags.
DownloadRecord *oldRecord(Script &s, const Film &old)
{
    auto made = std::make_unique<DownloadRecord>(QString(), old.title, old.channel, old.topic, old.video, u"sd"_s,
                                                 Places::downloads + u"/alt.mp4"_s);
    made->setState(DownloadState::done);
    DownloadRecord *r = s.store.insert(std::move(made));
    check(u"an old download can get its tags"_s, s.engine.afterDownload().canAddTags(r) && lists(s.engine.afterDownload().untagged(), r));
    return r;
}

// The old download, with its file back in place (only a file that is there can be re-encoded; a
// test store re-encodes nothing, so any bytes do), goes into the re-encoding queue once and out
// again; then it is made a film that no longer exists.
void shrinkQueue(Script &s, DownloadRecord *r)
{
    DownloadManager &engine = s.engine;
    Offline::writeFile(r->filePath(), "film");
    check(u"a finished film can be made smaller"_s, engine.shrinkQueue().canShrink(r) && lists(engine.shrinkQueue().shrinkable(), r));
    engine.shrinkQueue().shrink({r});
    check(u"Kleiner machen puts it in line once"_s,
          engine.shrinkQueue().isShrinking(r) && !engine.shrinkQueue().canShrink(r) && !engine.afterDownload().canAddTags(r));
    engine.shrinkQueue().cancelShrink(r);
    check(u"Umrechnen abbrechen takes it out of the line"_s, !engine.shrinkQueue().isShrinking(r) && engine.shrinkQueue().canShrink(r));
    QFile::remove(r->filePath());

    r->setTitle(u"Gibt es nicht"_s);
    r->setWebsite(QString());
}

QCoro::Task<void> oldDownload(Script &s)
{
    const std::optional<Film> old = seedEpisode(u"E02"_s);
    if (!old) {
        // One failed check in place of the eight of the old download.
        check(u"the sample films hold the old download's film"_s, false, u"no second episode of "_s + brandt);
        co_return;
    }
    DownloadManager &engine = s.engine;
    DownloadRecord *r = oldRecord(s, *old);

    co_await engine.afterDownload().addTags(r);
    const std::optional<QString> note = engine.job(r->uuid(), Job::Kind::tags).note;
    check(u"a missing file is named, not searched for"_s, note && note->contains(u"Datei"_s) && r->website().isEmpty());

    const std::optional<bool> found = co_await completed(engine, r);
    check(u"Angaben nachtragen finds the film again"_s,
          found == true && r->website() == old->website && r->summary() == old->description);
    check(u"it keeps series and episode"_s, r->showName() == brandt && r->season() == 2 && r->episode() == 2,
          u"%1 %2 %3"_s.arg(r->showName()).arg(r->season()).arg(r->episode()));

    shrinkQueue(s, r);
    const std::optional<bool> gone = co_await completed(engine, r);
    check(u"a film that left the Mediathek is not found"_s, gone == false);
    engine.remove(r);
}

void freeNames(Script &s)
{
    check(u"a taken file name gets a number"_s,
          Files::freePath(s.downloads, u"A.mp4"_s, {Places::downloads + u"/A.mp4"_s})
              == Places::downloads + u"/A 2.mp4"_s);
}

} // namespace

// Sorting and the archives come before the queue, which needs the page archives() leaves loaded.
// The queue film is also the counterexample without a series topic in wholeSeries().
QCoro::Task<void> sortingArchiveQueueSeries(Script &s)
{
    co_await sorting(s);
    co_await archives(s);
    const std::optional<Film> queueFilm = queue(s);
    if (!queueFilm)
        co_return;
    co_await wholeSeries(s, *queueFilm);
    co_await oldDownload(s);
    freeNames(s);
    summarize();
}

} // namespace pelvanor::SelfTest::Offline
