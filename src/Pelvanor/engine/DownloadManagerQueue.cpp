// The queue: creation of the engine, enqueueing with free file names, the pump and the badge.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/engine/FilingJournal.h"
#include "Pelvanor/engine/StreamLoad.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/store/Logging.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Library.h"
#include "PelvanorKit/Series.h"
#include "Platform/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace pelvanor {

namespace {

// An unset or zero setting gives 2 parallel downloads; anything else is held between 1 and 4, so
// -3 becomes 1 and 9 becomes 4.
int parallelLimit(const AppContext &app)
{
    const qint64 value = app.settings().integer(QStringLiteral("download.parallel")).value_or(0);
    if (value == 0)
        return 2;
    if (value <= 1)
        return 1;
    return int(std::min<qint64>(value, 4));
}

} // namespace

DownloadManager::DownloadManager(const AppContext &app, ModelContext *context, QObject *parent)
    : QObject(parent), m_app(app), m_context(context)
{
    // The relay holds the engine only through this sink, which queues onto the GUI thread and
    // drops events once the engine is gone.
    QPointer<DownloadManager> self(this);
    m_relay = std::make_unique<DownloadRelay>([self](const QUuid &uuid, quint64 token, const DownloadEvent &event) {
        QMetaObject::invokeMethod(
            self.data(), [self, uuid, token, event] {
                // Checked again on delivery: the engine can be destroyed while the event waits in
                // the queue.
                if (self)
                    self->handle(uuid, token, event);
            },
            Qt::QueuedConnection);
    });
    // Shared, because the filing jobs on other threads hold their own reference and may outlast
    // the engine.
    m_journal = std::make_shared<FilingJournal>(m_app.storePath() + QStringLiteral(".ablage.json"));
    // Runs from the event loop, so settling interrupted moves begins only after the constructor
    // has returned.
    QTimer::singleShot(0, this, [this] { recoverMoves(); });
}

DownloadManager::~DownloadManager()
{
    // A re-encoding would go on without anyone to take its outcome; cancelled, it leaves the film
    // as it was and removes its work file.
    if (m_shrinkRun)
        m_shrinkRun->cancel();
}

QList<DownloadRecord *> DownloadManager::records() const
{
    return m_context->fetch();
}

// Searches a fresh fetch. Code that resumes after a wait looks its record up again this way, since
// the record may have been removed meanwhile; null then means it is gone.
DownloadRecord *DownloadManager::record(const QUuid &uuid) const
{
    for (DownloadRecord *r : records()) {
        if (r->uuid() == uuid)
            return r;
    }
    return nullptr;
}

FilmFacts *DownloadManager::facts() const
{
    return m_facts;
}

SeenStore *DownloadManager::seen() const
{
    return m_seen;
}

void DownloadManager::setFacts(FilmFacts *facts)
{
    m_facts = facts;
    Q_EMIT factsChanged();
}

void DownloadManager::setSeen(SeenStore *seen)
{
    m_seen = seen;
    Q_EMIT seenChanged();
}

void DownloadManager::save()
{
    // A failed save keeps the change in the context for the next one.
    m_context->saveOrLog("after a download event");
}

quint64 DownloadManager::nextToken()
{
    return m_nextToken++;
}

// Hands an event to handle() through the event loop, never directly, so the caller finishes its
// own changes first.
void DownloadManager::post(const QUuid &uuid, quint64 token, const DownloadEvent &event)
{
    QPointer<DownloadManager> self(this);
    QMetaObject::invokeMethod(
        this, [self, uuid, token, event] {
            if (self)
                self->handle(uuid, token, event);
        },
        Qt::QueuedConnection);
}

// Returns null, with nothing stored, if no quality is available or an active record already holds
// the same film. Inactive records neither block the film nor reserve their path.
DownloadRecord *DownloadManager::enqueue(const Film &film, Quality wanted, const QString &group)
{
    const auto quality = film.bestQuality(wanted, m_app.streams());
    if (!quality)
        return nullptr;
    const QString link = film.link(*quality);

    const QList<DownloadRecord *> all = records();
    QSet<QString> taken;
    for (DownloadRecord *r : all) {
        if (!isActive(r->state()))
            continue;
        if (r->filmID() == film.id)
            return nullptr;
        // An active record's file may not be on disk yet, so its path is reserved here; otherwise
        // two queued films with the same name could get one target.
        taken.insert(r->filePath());
    }

    QString folder = Prefs::folder(m_app);
    if (!group.isEmpty())
        folder = QDir(folder).filePath(FileName::safe(group, 80));
    const QString path = freePath(folder, FileName::make(film, link), taken);

    auto made = std::make_unique<DownloadRecord>(film.id, film.title, film.channel, film.topic, link,
                                                 rawValue(*quality), path);
    DownloadRecord *r = made.get();
    r->setCreatedAt(m_app.clock.now());
    r->setGroup(group);
    r->setWebsite(film.website);
    r->setSummary(film.description);
    r->setBroadcastAt(film.date());
    r->setSeconds(film.duration);
    if (m_facts) {
        if (const auto info = m_facts->info(film)) {
            r->setImdb(info->imdb);
            r->setPoster(info->poster);
            // A year the broadcast title carries itself is never replaced.
            if (info->year && !Library::name(film.title).year)
                r->setFilmYear(*info->year);
        }
    }
    // Filing later relies on these numbers: an episode of at least 1 together with a show name
    // sends the file to the series library instead of the films.
    const auto episode = film.episode();
    if (episode) {
        r->setSeason(episode->season);
        r->setEpisode(episode->number);
    }
    // A group already serves as the show name when filing, so the topic is stored only for
    // ungrouped episodes.
    if (group.isEmpty() && film.hasSeriesTopic() && episode)
        r->setShowName(film.topic);

    // The context takes ownership here; r was taken beforehand because made is empty after the
    // move.
    m_context->insert(std::move(made));
    save();
    pump();
    return r;
}

// Tries the plain name, then numbers from 2: if "Film.mp4" is taken or on disk, "Film 2.mp4"
// follows, then "Film 3.mp4". Nothing is created, so the path is free only at the moment of the
// check; planned paths must be passed in taken.
QString DownloadManager::freePath(const QString &folder, const QString &name, const QSet<QString> &taken)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place starts a hidden name, not an extension: ".film" becomes ".film 2".
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString ext = hasExtension ? name.mid(dot + 1) : QString();
    const QDir dir(folder);
    for (qint64 n = 1;; ++n) {
        QString candidate = name;
        if (n > 1)
            candidate = base + u' ' + QString::number(n) + (hasExtension ? u'.' + ext : QString());
        const QString path = dir.filePath(candidate);
        if (!taken.contains(path) && !Files::exists(path))
            return path;
    }
}

// Starts waiting records in fetch order while slots are free. Operations that queue, stop or
// remove a record call it after saving. A lowered limit stops no running download; it only holds
// back new starts.
void DownloadManager::pump()
{
    // A test store without the live self-test starts no work.
    if (!m_app.runsWork())
        return;
    for (DownloadRecord *r : records()) {
        if (r->stateRaw() != rawValue(DownloadState::waiting))
            continue;
        // Counted anew for each record: those started in this walk take their slots.
        if (m_busy < parallelLimit(m_app))
            start(r);
    }
    updateDock();
}

// Recounts waiting and loading records from the store, so no caller has to keep a tally. The
// signal is sent only on a change, the badge is set each time.
void DownloadManager::updateDock()
{
    qint64 count = 0;
    for (DownloadRecord *r : records()) {
        const DownloadState s = r->state();
        count += s == DownloadState::waiting || s == DownloadState::loading;
    }
    if (count != m_openCount) {
        m_openCount = count;
        Q_EMIT openCountChanged();
    }
    if (!m_app.isTestMode() && m_app.desktop.setBadge)
        m_app.desktop.setBadge(m_openCount);
}

void DownloadManager::openFolder()
{
    const QString folder = Prefs::folder(m_app);
    (void)Files::makeFolders(folder); // the file manager says what is wrong
    if (m_app.desktop.openFolder)
        m_app.desktop.openFolder(folder);
}

void DownloadManager::reveal(DownloadRecord *record)
{
    if (record && Files::exists(record->filePath())) {
        if (m_app.desktop.reveal)
            m_app.desktop.reveal(record->filePath());
        // An existing file ends the call even when the desktop offers no reveal function; the
        // folder is opened only for a null record or a file that is gone.
        return;
    }
    openFolder();
}

} // namespace pelvanor
