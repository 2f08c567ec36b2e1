// The queue: enqueueing with free file names, the pump and the badge, starting transfers, the events
// they report, and the user's operations on queued records.
#include "Pelvanor/engine/TransferQueue.h"

#include "Pelvanor/engine/StreamLoad.h"
#include "Pelvanor/media/Shrinker.h"
#include "Pelvanor/media/WorkFiles.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/store/Logging.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Library.h"
#include "PelvanorKit/Series.h"
#include "Platform/Files.h"

#include <algorithm>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace pelvanor {

namespace {

int parallelLimit(const AppContext &app)
{
    const qint64 value = app.settings().value<Setting::downloadParallel>();
    if (value == 0)
        return 2;
    if (value <= 1)
        return 1;
    return int(std::min<qint64>(value, 4));
}

// Greatest picture height of a stream download, by the record's quality.
int maxHeight(const QString &quality)
{
    if (quality == u"hd")
        return 1080;
    if (quality == u"sd")
        return 720;
    return 432;
}

// Leftovers that cannot be removed stay for the next start; that is only worth a log line.
void removeLeftover(const QString &path)
{
    QFile file(path);
    if (!file.remove() && file.exists())
        qCWarning(lcEngine, "leftover %s cannot be removed: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
}

} // namespace

TransferQueue::MakeRelay TransferQueue::liveRelay()
{
    return [](DownloadRelay::Send send) { return std::make_unique<DownloadRelay>(std::move(send)); };
}

TransferQueue::TransferQueue(EngineContext &engine, const MakeRelay &makeRelay, QObject *parent)
    : JobSource(parent), m_engine(engine)
{
    // The relay holds the queue only through this sink, which queues onto the GUI thread and
    // drops events once the queue is gone.
    QPointer<TransferQueue> self(this);
    m_relay = (makeRelay ? makeRelay : liveRelay())([self](const QUuid &uuid, quint64 token, const DownloadEvent &event) {
        QMetaObject::invokeMethod(
            self.data(), [self, uuid, token, event] {
                if (self)
                    self->handle(uuid, token, event);
            },
            Qt::QueuedConnection);
    });
}

TransferQueue::~TransferQueue() = default;

template <typename Change>
void TransferQueue::update(const QUuid &uuid, Change &&change)
{
    const bool was = isTransferring(uuid);
    const bool changed = m_rows.update(uuid, std::forward<Change>(change));
    m_busy += int(isTransferring(uuid)) - int(was);
    if (changed)
        Q_EMIT this->changed(uuid);
}

void TransferQueue::forget(const QUuid &uuid)
{
    m_busy -= int(isTransferring(uuid));
    if (m_rows.erase(uuid))
        Q_EMIT changed(uuid);
}

Job TransferQueue::job(const QUuid &uuid) const
{
    const Entry &e = m_rows[uuid];
    Job job(Job::Kind::transfer);
    if (e.way == Way::none)
        return job;
    job.phase = Job::Phase::running;
    job.bytes = e.progress;
    if (e.progress && e.progress->expected >= 1)
        job.fraction = std::clamp(double(e.progress->received) / double(e.progress->expected), 0.0, 1.0);
    return job;
}

double TransferQueue::totalSpeed() const
{
    double sum = 0;
    for (const Entry &entry : m_rows) {
        if (entry.progress)
            sum += entry.progress->speed;
    }
    return sum;
}

void TransferQueue::save()
{
    // A failed save keeps the change in the context for the next one.
    m_engine.context->saveOrLog("after a download event");
}

void TransferQueue::post(const QUuid &uuid, quint64 token, const DownloadEvent &event)
{
    QPointer<TransferQueue> self(this);
    QMetaObject::invokeMethod(
        this, [self, uuid, token, event] {
            if (self)
                self->handle(uuid, token, event);
        },
        Qt::QueuedConnection);
}

DownloadRecord *TransferQueue::enqueue(const Film &film, Quality wanted, const QString &group)
{
    const AppContext &app = m_engine.app;
    const auto quality = film.bestQuality(wanted, app.streams());
    if (!quality)
        return nullptr;
    const QString link = film.link(*quality);

    const QList<DownloadRecord *> all = m_engine.records();
    QSet<QString> taken;
    for (DownloadRecord *r : all) {
        if (!isActive(r->state()))
            continue;
        if (r->filmID() == film.id)
            return nullptr;
        taken.insert(r->filePath());
    }

    QString folder = Prefs::folder(app);
    if (!group.isEmpty())
        folder = QDir(folder).filePath(FileName::safe(group, 80));
    const QString path = Files::freePath(folder, FileName::make(film, link), taken);

    auto made = std::make_unique<DownloadRecord>(film.id, film.title, film.channel, film.topic, link,
                                                 rawValue(*quality), path);
    DownloadRecord *r = made.get();
    r->setCreatedAt(app.clock.now());
    r->setGroup(group);
    r->setWebsite(film.website);
    r->setSummary(film.description);
    r->setBroadcastAt(film.date());
    r->setSeconds(film.duration);
    if (m_engine.facts) {
        if (const auto info = m_engine.facts->info(film)) {
            r->setImdb(info->imdb);
            r->setPoster(info->poster);
            // A year the broadcast title carries itself is never replaced.
            if (info->year && !Library::name(film.title).year)
                r->setFilmYear(*info->year);
        }
    }
    const auto episode = film.episode();
    if (episode) {
        r->setSeason(episode->season);
        r->setEpisode(episode->number);
    }
    if (group.isEmpty() && film.hasSeriesTopic() && episode)
        r->setShowName(film.topic);

    m_engine.context->insert(std::move(made));
    save();
    pump();
    return r;
}

QList<DownloadRecord *> TransferQueue::endedOf(const Film &film) const
{
    return m_engine.recordsWhere([&film](const DownloadRecord *r) {
        const DownloadState s = r->state();
        return (s == DownloadState::failed || s == DownloadState::cancelled) && r->filmID() == film.id;
    });
}

void TransferQueue::pump()
{
    // A run without work of its own (a test store's) starts no transfer.
    if (!m_engine.app.startsWork)
        return;
    for (DownloadRecord *r : m_engine.records()) {
        if (r->state() != DownloadState::waiting)
            continue;
        // Counted anew for each record: those started in this walk take their slots.
        if (m_busy < parallelLimit(m_engine.app))
            start(r);
    }
    updateDock();
}

void TransferQueue::updateDock()
{
    qint64 count = 0;
    for (DownloadRecord *r : m_engine.records()) {
        const DownloadState s = r->state();
        count += s == DownloadState::waiting || s == DownloadState::loading;
    }
    if (count != m_openCount) {
        m_openCount = count;
        Q_EMIT openCountChanged();
    }
    if (m_engine.app.desktop.setBadge)
        m_engine.app.desktop.setBadge(m_openCount);
}

void TransferQueue::start(DownloadRecord *record)
{
    if (!Link::parse(record->link())) {
        record->setState(DownloadState::failed);
        record->setMessage(QStringLiteral("Der Link ist ungültig."));
        return;
    }
    // A record without a usable path (an empty one from a damaged store) fails at once, so its slot
    // goes to the next record.
    if (!DownloadRelay::Target{record->uuid(), record->filePath()}.isUsable()) {
        record->setState(DownloadState::failed);
        record->setMessage(DownloadRelay::unusableTarget());
        return;
    }
    if (const auto made = Files::makeFolders(QFileInfo(record->filePath()).absolutePath()); !made) {
        record->setState(DownloadState::failed);
        record->setMessage(QStringLiteral("Der Zielordner lässt sich nicht anlegen: ") + made.error().message);
        return;
    }
    keepOthersFiles(record);
    if (const auto identifier = InternetArchive::identifier(m_engine.app.endpoints, record->link()))
        startArchive(record, *identifier);
    else if (Film::isStream(record->link()))
        startStream(record);
    else
        startHttp(record);
}

void TransferQueue::keepOthersFiles(DownloadRecord *record)
{
    // While a record failed, its path counted as free and another record may have taken it. A
    // download replaces only the record's own earlier file, never one another record holds.
    QSet<QString> taken;
    for (const DownloadRecord *other : m_engine.records()) {
        if (other != record && isActive(other->state()))
            taken.insert(other->filePath());
    }
    if (!taken.contains(record->filePath()))
        return;
    const QFileInfo file(record->filePath());
    record->setFilePath(Files::freePath(file.absolutePath(), file.fileName(), taken));
}

void TransferQueue::startArchive(DownloadRecord *record, const QString &identifier)
{
    const QUuid uuid = record->uuid();
    const quint64 token = m_nextToken++;
    CancelToken cancel;
    update(uuid, [&](Entry &e) {
        e.token = token;
        e.resolve = cancel;
        e.way = Way::resolving;
        e.progress = Progress{0, 0, 0, m_engine.app.clock.now()};
    });
    record->setState(DownloadState::loading);
    record->setMessage(QString());

    const Quality wanted = fromRaw<Quality>(record->quality()).value_or(Quality::hd);
    // Runs on; its result counts only while this look-up is still the record's.
    [](QPointer<TransferQueue> self, Endpoints endpoints, QUuid uuid, quint64 token, QString identifier,
       Quality wanted, CancelToken cancel) -> QCoro::Task<void> {
        const auto file = co_await InternetArchive::resolve(endpoints, identifier, wanted, cancel);
        if (!self)
            co_return;
        self->finishArchive(uuid, token, file.ok() ? std::optional(*file) : std::nullopt);
    }(QPointer(this), m_engine.app.endpoints, uuid, token, identifier, wanted, cancel);
}

void TransferQueue::finishArchive(const QUuid &uuid, quint64 token, const std::optional<InternetArchive::File> &file)
{
    const Entry &entry = m_rows[uuid];
    if (entry.token != token || entry.way != Way::resolving)
        return; // cancelled, removed or started anew meanwhile
    DownloadRecord *r = m_engine.record(uuid);
    const bool loading = r && r->state() == DownloadState::loading;
    update(uuid, [loading](Entry &e) {
        e.token = 0;
        e.resolve.reset();
        e.way = Way::none;
        if (loading)
            e.progress.reset();
    });
    if (!loading)
        return;
    if (!file) {
        r->setState(DownloadState::failed);
        r->setMessage(QStringLiteral(
            "Zu diesem Film liegt im Internet Archive keine MP4-Datei, oder das Archiv ist nicht erreichbar."));
    } else {
        r->setLink(file->url.toString(QUrl::FullyEncoded));
        if (r->seconds() == 0)
            r->setSeconds(file->seconds);
        r->setState(DownloadState::waiting);
    }
    save();
    pump();
}

void TransferQueue::startStream(DownloadRecord *record)
{
    const AppContext &app = m_engine.app;
    if (!app.ffmpeg) {
        record->setState(DownloadState::failed);
        record->setMessage(QStringLiteral(
            "Diese Sendung ist ein Stream. Zum Laden braucht Pelvanor das Programm ffmpeg auf dem Rechner."));
        return;
    }
    const QUuid uuid = record->uuid();
    const quint64 token = m_nextToken++;
    const int seconds = int(std::clamp<qint64>(record->seconds(), 0, std::numeric_limits<int>::max()));
    auto *stream = new StreamLoad(uuid, record->filePath(), StreamLoad::workFile(record->filePath()), seconds,
                                  record->link(), maxHeight(record->quality()), *app.ffmpeg,
                                  [this, token](const QUuid &id, const DownloadEvent &event) { post(id, token, event); },
                                  this);
    update(uuid, [&](Entry &e) {
        e.token = token;
        e.stream = stream;
        e.way = Way::stream;
        e.progress = Progress{0, 0, 0, app.clock.now()};
    });
    stream->start();
    record->setState(DownloadState::loading);
    record->setMessage(QString());
}

void TransferQueue::startHttp(DownloadRecord *record)
{
    const QUuid uuid = record->uuid();
    const quint64 token = m_nextToken++;
    update(uuid, [&](Entry &e) {
        e.token = token;
        e.way = Way::http;
        e.progress = Progress{0, 0, 0, m_engine.app.clock.now()};
    });
    record->setState(DownloadState::loading);
    record->setMessage(QString());
    m_relay->start(token, QUrl(record->link(), QUrl::TolerantMode), {uuid, record->filePath()});
}

TransferQueue::Progress TransferQueue::advance(const Progress &earlier, qint64 received, qint64 expected,
                                               const QDateTime &now)
{
    const double dt = earlier.measuredAt.msecsTo(now) / 1000.0;
    const double momentary = dt > 0 ? double(received - earlier.received) / dt : earlier.speed;
    const double speed = earlier.speed == 0 ? momentary : 0.2 * momentary + 0.8 * earlier.speed;
    return {received, expected, speed, now};
}

void TransferQueue::handle(const QUuid &uuid, quint64 token, const DownloadEvent &event)
{
    if (event.kind != DownloadEvent::Kind::progress) {
        if (StreamLoad *stopped = m_stopping.take(token))
            stopped->deleteLater();
    }
    // Only the record's newest transfer speaks for it: a cancel followed at once by a retry must not
    // let the old transfer's end touch the new one.
    if (!m_rows.contains(uuid) || m_rows[uuid].token != token)
        return;
    const Entry &entry = m_rows[uuid];
    const Way way = entry.way;

    if (event.kind == DownloadEvent::Kind::progress) {
        if (way != Way::http && way != Way::stream)
            return; // a late report of a stopped transfer
        const QDateTime now = m_engine.app.clock.now();
        update(uuid, [&](Entry &e) {
            const auto &earlier = e.progress;
            e.progress = earlier ? advance(*earlier, event.received, event.expected, now)
                                 : Progress{event.received, event.expected, 0, now};
        });
        return;
    }

    DownloadRecord *r = m_engine.record(uuid);
    if (!r)
        return;
    const bool finished = event.kind == DownloadEvent::Kind::finished;
    const bool retry = !finished && !event.cancelled && event.retry && entry.attempts < maxAttempts - 1;
    update(uuid, [&](Entry &e) {
        if (e.stream)
            e.stream->deleteLater();
        e.stream = nullptr;
        e.token = 0;
        e.way = Way::none;
        e.progress.reset();
        // The count survives a cancel; a finish and a final failure clear it.
        if (retry)
            e.attempts += 1;
        else if (!event.cancelled)
            e.attempts = 0;
    });

    if (finished) {
        r->setState(DownloadState::done);
        r->setBytes(event.bytes);
        r->setFinishedAt(m_engine.app.clock.now());
        if (m_engine.seen)
            m_engine.seen->note({r});
        Q_EMIT downloaded(r);
    } else if (event.cancelled) {
        if (r->state() == DownloadState::loading)
            r->setState(DownloadState::cancelled);
    } else if (!retry) {
        r->setState(DownloadState::failed);
        r->setMessage(event.message);
    } else {
        r->setState(DownloadState::waiting);
    }
    save();
    pump();
}

void TransferQueue::stop(const QUuid &uuid)
{
    if (!m_rows.contains(uuid))
        return;
    update(uuid, [this](Entry &e) {
        switch (e.way) {
        case Way::http:
            m_relay->cancel(e.token);
            break;
        case Way::stream:
            // Kept until its closing event, so it can remove its work file.
            m_stopping.insert(e.token, e.stream);
            e.stream->cancel();
            break;
        case Way::resolving:
            e.resolve->cancel();
            break;
        case Way::none:
            break;
        }
        // The stopped transfer's events no longer count; the retry count stays.
        e.token = 0;
        e.stream = nullptr;
        e.resolve.reset();
        e.way = Way::none;
        e.progress.reset();
    });
}

void TransferQueue::cancel(DownloadRecord *record)
{
    stop(record->uuid());
    const DownloadState state = record->state();
    if (state == DownloadState::waiting || state == DownloadState::loading)
        record->setState(DownloadState::cancelled);
    save();
    pump();
}

void TransferQueue::cancelAll(const QString &group)
{
    for (DownloadRecord *r : m_engine.records()) {
        const DownloadState state = r->state();
        if (r->group() == group && (state == DownloadState::waiting || state == DownloadState::loading)) {
            stop(r->uuid());
            r->setState(DownloadState::cancelled);
        }
    }
    save();
    pump();
}

void TransferQueue::retry(DownloadRecord *record)
{
    const DownloadState state = record->state();
    if (state != DownloadState::failed && state != DownloadState::cancelled)
        return;
    record->setState(DownloadState::waiting);
    record->setMessage(QString());
    save();
    pump();
}

void TransferQueue::retryAll(const QString &group)
{
    for (DownloadRecord *r : m_engine.records()) {
        const DownloadState state = r->state();
        if (r->group() == group && (state == DownloadState::failed || state == DownloadState::cancelled)) {
            r->setState(DownloadState::waiting);
            r->setMessage(QString());
        }
    }
    save();
    pump();
}

void TransferQueue::resumeAfterLaunch()
{
    removeLeftovers();
    for (DownloadRecord *r : m_engine.records()) {
        if (r->state() == DownloadState::loading)
            r->setState(DownloadState::waiting);
    }
    pump();
}

void TransferQueue::removeLeftovers()
{
    // What interrupted work leaves: the re-encoder's work file beside a finished film; the work
    // files of tagging and re-encoding directly in the download folder (a stream's ".laden.mp4"
    // stays: the record's next start writes it anew); the part files of HTTP downloads where
    // downloads are written: the download folder, its group folders, and the folders of records
    // that have not been filed (the download folder may have changed since). Folders of many films
    // are listed once instead of asking for each file.
    const QString downloads = QDir(Prefs::folder(m_engine.app)).absolutePath();
    Files::Lookup files;
    QSet<QString> partFolders{downloads};
    for (const QString &group : Files::folders(downloads).value_or(QStringList()))
        partFolders.insert(downloads + u'/' + group);
    QSet<QString> running;
    // The finished films by folder (absolute paths, as the program writes them; any other on its
    // own). Records in a row mostly share their folder: each is looked up once per run.
    QHash<QStringView, QList<const QString *>> finished;
    QList<const QString *> *finishedHere = nullptr;
    QStringView finishedFolder, partFolder;
    const QList<DownloadRecord *> records = m_engine.records();
    for (const DownloadRecord *r : records) {
        const QString &path = r->values().filePath;
        if (path.isEmpty())
            continue;
        const qsizetype slash = path.lastIndexOf(u'/');
        const bool plain = slash > 0 && QDir::isAbsolutePath(path);
        const QStringView folder = plain ? QStringView(path).left(slash) : QStringView();
        if (r->state() == DownloadState::done) {
            if (!plain) {
                for (const QString &work : Shrinker::works(path)) {
                    if (WorkFiles::leftOver(work))
                        removeLeftover(work);
                }
            } else {
                if (!finishedHere || folder != finishedFolder) {
                    finishedHere = &finished[folder];
                    finishedFolder = folder;
                }
                finishedHere->append(&path);
            }
        }
        if (!r->filed()) {
            if (!plain)
                partFolders.insert(QFileInfo(path).absolutePath());
            else if (folder != partFolder)
                partFolders.insert(folder.toString());
            partFolder = folder;
        }
        if (way(r->uuid()) == Way::http)
            running.insert(DownloadRelay::partPath(path));
    }
    const auto removeIfLeft = [this](const QString &path) {
        if (WorkFiles::leftOver(path))
            removeLeftover(path);
    };
    for (auto f = finished.cbegin(); f != finished.cend(); ++f) {
        const QString folder = f.key().toString();
        // A folder of many films is listed once for the work files it holds, mostly none; in a
        // folder of a few, or one that cannot be listed, each film's is looked for where it would be.
        std::optional<QSet<QString>> works;
        if (f->size() >= 8) {
            if (const auto &listed = files.names(folder)) {
                works.emplace();
                for (const QString &name : *listed) {
                    if (WorkFiles::is(name, WorkFiles::shrinking))
                        works->insert(name);
                }
                if (works->isEmpty())
                    continue;
            }
        }
        for (const QString *path : *f) {
            for (const QString &work : Shrinker::works(*path)) {
                if (!works || works->contains(work.mid(folder.size() + 1)))
                    removeIfLeft(work);
            }
        }
    }
    // Names removed from here on stay in the listings; removing one again finds nothing.
    if (const auto &listed = files.names(downloads)) {
        for (const QString &name : *listed) {
            if (WorkFiles::is(name, WorkFiles::shrinking) || WorkFiles::is(name, WorkFiles::tagging))
                removeIfLeft(downloads + u'/' + name);
        }
    }
    static const QString partTail = QStringLiteral(".laden.part");
    for (const QString &folder : std::as_const(partFolders)) {
        const auto &listed = files.names(folder);
        if (!listed)
            continue;
        for (const QString &name : *listed) {
            // ".<name>.laden.part", nothing else.
            if (!name.startsWith(u'.') || !name.endsWith(partTail) || name.size() <= partTail.size() + 1)
                continue;
            const QString path = folder + u'/' + name;
            // Another instance of the program may be writing it.
            if (running.contains(path) || !WorkFiles::leftOver(path))
                continue;
            removeLeftover(path);
        }
    }
}

} // namespace pelvanor
