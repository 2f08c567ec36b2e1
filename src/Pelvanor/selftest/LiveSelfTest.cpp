// The live self-test: the program against the media-library service and the broadcasters' servers.
// Every category page finds films, a ZDF-only search stays on ZDF, paging adds films, a small file
// loads to its end, a real film reports progress and leaves nothing when cancelled, a dead link
// fails with a message. The film list's own load task loads the pages; the script changes what is
// shown and looks at the model and the engine between short sleeps.
#include "Pelvanor/selftest/Offline.h"
#include "Pelvanor/selftest/Script.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Catalog.h"
#include "PelvanorKit/Mediathek.h"

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelvanor::SelfTest {

namespace {

// The film ids of the script's own copies.
const QString smallID = u"selftest-small"_s;
const QString brokenID = u"selftest-broken"_s;
constexpr qint64 progressing = 500'000; // bytes

// After a change of page, sender group or search text: a pause, then the load, for at most 60 s.
QCoro::Task<void> settle(AppModel &model)
{
    co_await sleep(900ms);
    const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(60);
    while (model.paging().isLoading() && QDateTime::currentDateTimeUtc() < until)
        co_await sleep(200ms);
}

// Looks at once and after each 0.2 s sleep until `stop` holds or 30 s have passed.
QCoro::Task<void> waitUpTo30s(const std::function<bool()> &stop)
{
    const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(30);
    while (!stop() && QDateTime::currentDateTimeUtc() < until)
        co_await sleep(200ms);
}

// Until the download is done or failed (a state of no known name reads as failed), for at most
// 30 s; without a record the whole time.
QCoro::Task<void> waitForEnd(const QPointer<DownloadRecord> &record)
{
    const std::function<bool()> ended = [&record] {
        return record && (record->state() == DownloadState::done || record->state() == DownloadState::failed);
    };
    co_await waitUpTo30s(ended);
}

bool isRunning(const DownloadRecord *record)
{
    const DownloadState state = record->state();
    return state == DownloadState::waiting || state == DownloadState::loading;
}

QString channelsOf(const QList<Film> &films)
{
    QSet<QString> distinct;
    for (const Film &film : films)
        distinct.insert(film.channel);
    QStringList sorted(distinct.begin(), distinct.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(u',');
}

// A copy of `film` that loads `link` in standard quality only, under its own id.
Film copyLoading(const Film &film, const QString &id, const QString &link)
{
    Film copy = film;
    copy.id = id;
    copy.video = link;
    copy.videoLow.clear();
    copy.videoHD.clear();
    return copy;
}

// "/gibt-es-nicht.mp4" on the query service's host, with its scheme.
QString deadLinkOn(const Endpoints &endpoints)
{
    const QUrl service = Mediathek::endpoint(endpoints);
    QUrl dead;
    dead.setScheme(service.scheme());
    dead.setHost(service.host());
    dead.setPort(service.port());
    dead.setPath(u"/gibt-es-nicht.mp4"_s);
    return dead.toString(QUrl::FullyEncoded);
}

// Records an earlier run left behind under the script's own ids would make the engine refuse the
// copies of this run.
void removeOwnRecords(DownloadManager &engine)
{
    for (DownloadRecord *record : engine.records()) {
        if (record->filmID() == smallID || record->filmID() == brokenID)
            engine.remove(record);
    }
}

QCoro::Task<void> pagesFindFilms(AppModel &model)
{
    for (const SidebarItem page : categoryPages()) {
        model.browsing().setSidebar(page);
        co_await settle(model);
        const QList<Film> films = model.paging().films();
        check(title(page) + u" finds films"_s, films.size() > 19,
              u"%1 %2"_s.arg(films.size()).arg(model.paging().errorText().value_or(QString())));
        say(u"     %1 of %2: %3"_s.arg(films.size()).arg(model.paging().total()).arg(channelsOf(films)));
        for (const Film &film : films.mid(0, 3))
            say(u"     %1 | %2 | %3 | %4 Min."_s.arg(film.channel, film.topic, film.title).arg(film.minutes()));
    }
}

QCoro::Task<void> channelSearchAndPaging(AppModel &model)
{
    model.browsing().setSidebar(SidebarItem::spielfilme);
    model.browsing().setSenders(SenderGroup::zdf);
    model.browsing().setSearchText(u"der"_s);
    co_await settle(model);
    const QList<Film> films = model.paging().films();
    const QStringList &zdf = channels(SenderGroup::zdf);
    const bool onZdf = std::all_of(films.begin(), films.end(), [&](const Film &f) { return zdf.contains(f.channel); });
    check(u"search with ZDF only stays on ZDF channels"_s, !films.isEmpty() && onZdf,
          u"%1 films of %2"_s.arg(films.size()).arg(channelsOf(films)));

    const qsizetype noted = films.size();
    QCoro::Task<void> loading = model.loadMore();
    co_await std::move(loading);
    const Paging &paging = model.paging();
    check(u"more films load at the end of the list"_s, paging.films().size() > noted || paging.reachedEnd(),
          u"%1 -> %2"_s.arg(noted).arg(paging.films().size()));
}

QCoro::Task<void> smallDownload(AppModel &model, QList<QPointer<DownloadRecord>> &started)
{
    const QList<Film> films = model.paging().films();
    const auto withSubtitles =
        std::find_if(films.begin(), films.end(), [](const Film &f) { return !f.subtitle.isEmpty(); });
    if (withSubtitles == films.end()) {
        check(u"a film with subtitles exists for the small download"_s, false);
        co_return;
    }
    const QPointer<DownloadRecord> record = model.downloads()->enqueue(
        copyLoading(*withSubtitles, smallID, withSubtitles->subtitle), Quality::sd, QString());
    started.append(record);
    co_await waitForEnd(record);
    check(u"a small file downloads to the end"_s, record && record->state() == DownloadState::done,
          record ? record->message() : QString());
    const QString path = record ? record->filePath() : QString();
    check(u"the file is on disk"_s, Offline::exists(path), path);
    check(u"its size is recorded"_s, record && record->bytes() > 0);
    // The small file is the subtitle text under a film's name: it goes, and its record with it.
    if (record && record->state() == DownloadState::done) {
        model.downloads()->remove(record);
        QFile::remove(path);
    }
}

QCoro::Task<void> progressAndCancel(AppModel &model, QList<QPointer<DownloadRecord>> &started)
{
    const QString progressName = u"a film download reports progress"_s;
    const QString cancelName = u"cancelling stops it and leaves no file"_s;
    DownloadManager &engine = *model.downloads();
    if (model.paging().films().isEmpty()) {
        cannotRun({progressName, cancelName}, u"no film listed"_s);
        co_return;
    }
    const Film real = model.paging().films().first();
    // An earlier run on this store loaded the same film into the download folder it has just cleared:
    // the engine would refuse it again while that record says it is done.
    const QString folder = Prefs::folder(model.context()) + u'/';
    for (DownloadRecord *earlier : engine.records()) {
        if (earlier->filmID() == real.id && earlier->filePath().startsWith(folder))
            engine.remove(earlier);
    }
    const QPointer<DownloadRecord> record = engine.enqueue(real, Quality::low, QString());
    if (!record) {
        cannotRun({progressName, cancelName}, u"the engine does not queue "_s + real.title);
        co_return;
    }
    started.append(record);
    const QUuid uuid = record->uuid();
    const auto progress = [&engine, uuid] { return engine.job(uuid, Job::Kind::transfer).bytes.value_or(Job::Bytes{}); };
    const std::function<bool()> moving = [&] {
        return !record || progress().received > progressing || record->state() == DownloadState::failed;
    };
    co_await waitUpTo30s(moving);
    const Job::Bytes seen = progress();
    check(progressName, seen.received > progressing && seen.expected > 0,
          u"%1 of %2 %3"_s.arg(seen.received).arg(seen.expected).arg(record ? record->message() : QString()));
    say(u"     %1: %2 of %3 bytes"_s.arg(real.title).arg(seen.received).arg(seen.expected));

    if (record)
        engine.cancel(record);
    co_await sleep(1s);
    check(cancelName, record && record->state() == DownloadState::cancelled && !Offline::exists(record->filePath()));
}

QCoro::Task<void> deadLinkFails(AppModel &model, QList<QPointer<DownloadRecord>> &started)
{
    const QString name = u"a dead link fails with a message"_s;
    if (model.paging().films().isEmpty()) {
        // Nothing to copy the dead link into.
        check(name, false, u"no film listed"_s);
        co_return;
    }
    const Film dead = copyLoading(model.paging().films().first(), brokenID, deadLinkOn(model.context().endpoints));
    const QPointer<DownloadRecord> record = model.downloads()->enqueue(dead, Quality::sd, QString());
    started.append(record);
    co_await waitForEnd(record);
    check(name, record && record->state() == DownloadState::failed && !record->message().isEmpty(),
          record ? record->message() : QString());
}

} // namespace

QCoro::Task<void> runLive(AppModel &model)
{
    DownloadManager &engine = *model.downloads();
    Offline::removeTree(Prefs::folder(model.context()));
    removeOwnRecords(engine);

    co_await pagesFindFilms(model);
    co_await channelSearchAndPaging(model);
    QList<QPointer<DownloadRecord>> started;
    co_await smallDownload(model, started);
    co_await progressAndCancel(model, started);
    co_await deadLinkFails(model, started);

    // Nothing the script started goes on loading after it, nor at the store's next start.
    for (const QPointer<DownloadRecord> &record : std::as_const(started)) {
        if (record && isRunning(record))
            engine.cancel(record);
    }
    summarize();
}

} // namespace pelvanor::SelfTest
