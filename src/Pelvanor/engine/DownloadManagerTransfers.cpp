// Starting a waiting record's transfer and applying the events transfers report.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/engine/StreamLoad.h"

#include "PelvanorKit/InternetArchive.h"
#include "Platform/Files.h"

#include <algorithm>
#include <limits>

#include <QFileInfo>

namespace pelvanor {

namespace {

// Greatest picture height of a stream download, by the record's quality.
int maxHeight(const QString &quality)
{
    if (quality == u"hd")
        return 1080;
    if (quality == u"sd")
        return 720;
    // Any other quality, an empty one included, gets the smallest picture.
    return 432;
}

} // namespace

// Picks the way to load by the kind of link. A bad link or a folder that cannot be made fails the
// record at once, with no transfer and no token.
void DownloadManager::start(DownloadRecord *record)
{
    if (!Link::parse(record->link())) {
        record->setState(DownloadState::failed);
        record->setMessage(QStringLiteral("Der Link ist ungültig."));
        return;
    }
    if (const auto made = Files::makeFolders(QFileInfo(record->filePath()).absolutePath()); !made) {
        record->setState(DownloadState::failed);
        record->setMessage(QStringLiteral("Der Zielordner lässt sich nicht anlegen: ") + made.error().message);
        return;
    }
    // Archive links are looked up first: finishArchive replaces the link with the file's own
    // address and sets the record back to waiting, to be started from that.
    if (const auto identifier = InternetArchive::identifier(m_app.endpoints, record->link()))
        startArchive(record, *identifier);
    else if (Film::isStream(record->link()))
        startStream(record);
    else
        startHttp(record);
}

void DownloadManager::startArchive(DownloadRecord *record, const QString &identifier)
{
    const QUuid uuid = record->uuid();
    const quint64 token = nextToken();
    // Token and cancel handle are stored before the look-up begins, because a QCoro task runs at
    // once up to its first wait.
    m_resolving.insert(uuid, token);
    CancelToken cancel;
    m_resolveCancels.insert(uuid, cancel);
    record->setState(DownloadState::loading);
    record->setMessage(QString());
    m_progress.insert(uuid, Progress{0, 0, 0, m_app.clock.now()});
    Q_EMIT transfersChanged();
    Q_EMIT progressChanged();

    // Passed as parameters rather than captured: the lambda object is gone after this statement,
    // while parameters live on in the coroutine.
    const Quality wanted = fromRaw<Quality>(record->quality()).value_or(Quality::hd);
    // Runs on; its result counts only while this look-up is still the record's.
    [](QPointer<DownloadManager> self, Endpoints endpoints, QUuid uuid, quint64 token, QString identifier,
       Quality wanted, CancelToken cancel) -> QCoro::Task<void> {
        const auto file = co_await InternetArchive::resolve(endpoints, identifier, wanted, cancel);
        if (!self)
            co_return;
        self->finishArchive(uuid, token, file.ok() ? std::optional(*file) : std::nullopt);
    }(QPointer(this), m_app.endpoints, uuid, token, identifier, wanted, cancel);
}

void DownloadManager::finishArchive(const QUuid &uuid, quint64 token, const std::optional<InternetArchive::File> &file)
{
    // If look-up 7 was replaced by look-up 8, the late result of 7 finds 8 here and is dropped
    // without touching the record.
    if (m_resolving.value(uuid) != token)
        return;
    m_resolving.remove(uuid);
    m_resolveCancels.remove(uuid);
    Q_EMIT transfersChanged();
    DownloadRecord *r = record(uuid);
    // A record that left the loading state during the look-up keeps its new state.
    if (!r || r->state() != DownloadState::loading)
        return;
    m_progress.remove(uuid);
    Q_EMIT progressChanged();
    if (!file) {
        r->setState(DownloadState::failed);
        r->setMessage(QStringLiteral(
            "Zu diesem Film liegt im Internet Archive keine MP4-Datei, oder das Archiv ist nicht erreichbar."));
    } else {
        r->setLink(file->url.toString(QUrl::FullyEncoded));
        // A length that is already known is kept; only 0 is filled in.
        if (r->seconds() == 0)
            r->setSeconds(file->seconds);
        r->setState(DownloadState::waiting);
    }
    save();
    pump();
}

void DownloadManager::startStream(DownloadRecord *record)
{
    if (!m_app.ffmpeg) {
        record->setState(DownloadState::failed);
        record->setMessage(QStringLiteral(
            "Diese Sendung ist ein Stream. Zum Laden braucht Pelvanor das Programm ffmpeg auf dem Rechner."));
        return;
    }
    const QUuid uuid = record->uuid();
    const quint64 token = nextToken();
    // The record's length is brought into the range of int: -5 becomes 0, and a value above
    // 2147483647 becomes 2147483647.
    const int seconds = int(std::clamp<qint64>(record->seconds(), 0, std::numeric_limits<int>::max()));
    auto *stream = new StreamLoad(uuid, record->filePath(), StreamLoad::workFile(record->filePath()), seconds,
                                  record->link(), maxHeight(record->quality()), *m_app.ffmpeg,
                                  [this, token](const QUuid &id, const DownloadEvent &event) { post(id, token, event); },
                                  this);
    // Set before start, so that an event reported straight away already carries the current token.
    m_current.insert(uuid, token);
    stream->start();
    m_streams.insert(uuid, stream);
    m_progress.insert(uuid, Progress{0, 0, 0, m_app.clock.now()});
    record->setState(DownloadState::loading);
    record->setMessage(QString());
    Q_EMIT transfersChanged();
    Q_EMIT progressChanged();
}

void DownloadManager::startHttp(DownloadRecord *record)
{
    const QUuid uuid = record->uuid();
    const quint64 token = nextToken();
    m_current.insert(uuid, token);
    m_tasks.insert(uuid, token);
    // The zero entry with the present time is the base from which advance measures the first
    // report.
    m_progress.insert(uuid, Progress{0, 0, 0, m_app.clock.now()});
    record->setState(DownloadState::loading);
    record->setMessage(QString());
    Q_EMIT transfersChanged();
    Q_EMIT progressChanged();
    m_relay->start(token, QUrl(record->link(), QUrl::TolerantMode),
                   uuid.toString(QUuid::WithoutBraces).toUpper() + u'\n' + record->filePath());
}

// Smooths the speed so the display does not jump. With an earlier speed of 1000000 and 600000 new
// bytes in 0.3 s, the momentary speed is 2000000 and the result 0.2 * 2000000 + 0.8 * 1000000 =
// 1200000. An earlier speed of 0 takes the momentary value as it is.
DownloadManager::Progress DownloadManager::advance(const Progress &earlier, qint64 received, qint64 expected,
                                                   const QDateTime &now)
{
    const double dt = earlier.measuredAt.msecsTo(now) / 1000.0;
    // With no time passed, or a clock set back, the earlier speed is kept instead of dividing by
    // zero or going negative.
    const double momentary = dt > 0 ? double(received - earlier.received) / dt : earlier.speed;
    const double speed = earlier.speed == 0 ? momentary : 0.2 * momentary + 0.8 * earlier.speed;
    return {received, expected, speed, now};
}

// Applies one event of a transfer to its record. Progress only updates the figures; any other kind
// ends the transfer, settles the record's state, saves and lets the next one start.
void DownloadManager::handle(const QUuid &uuid, quint64 token, const DownloadEvent &event)
{
    // Done before the token check, since a stopped stream is no longer the current transfer but
    // still has to be freed once its end arrives.
    if (event.kind != DownloadEvent::Kind::progress) {
        if (StreamLoad *stopped = m_stopping.take(token))
            stopped->deleteLater();
    }
    // Only the record's newest transfer speaks for it: a cancel followed at once by a retry must not
    // let the old transfer's end touch the new one.
    if (m_current.value(uuid) != token)
        return;

    if (event.kind == DownloadEvent::Kind::progress) {
        if (!m_tasks.contains(uuid) && !m_streams.contains(uuid))
            return; // a late report of a stopped transfer
        const QDateTime now = m_app.clock.now();
        const auto earlier = m_progress.constFind(uuid);
        m_progress.insert(uuid, earlier == m_progress.constEnd()
                                    ? Progress{event.received, event.expected, 0, now}
                                    : advance(*earlier, event.received, event.expected, now));
        Q_EMIT progressChanged();
        return;
    }

    DownloadRecord *r = record(uuid);
    if (!r)
        return;
    // The transfer is cleared from the tables before the state is settled, so pump at the end no
    // longer finds it there.
    m_current.remove(uuid);
    m_tasks.remove(uuid);
    if (StreamLoad *stream = m_streams.take(uuid))
        stream->deleteLater();
    m_progress.remove(uuid);
    Q_EMIT transfersChanged();
    Q_EMIT progressChanged();

    if (event.kind == DownloadEvent::Kind::finished) {
        if (m_attempts.remove(uuid))
            Q_EMIT attemptsChanged();
        r->setState(DownloadState::done);
        r->setBytes(event.bytes);
        r->setFinishedAt(m_app.clock.now());
        if (m_seen)
            m_seen->note({r});
        writeTags(r);
    } else if (event.cancelled) {
        // Only a loading record becomes cancelled; a state set in the meantime stands.
        if (r->state() == DownloadState::loading)
            r->setState(DownloadState::cancelled);
    } else if (!event.retry || m_attempts.value(uuid) >= maxAttempts - 1) {
        if (m_attempts.remove(uuid))
            Q_EMIT attemptsChanged();
        r->setState(DownloadState::failed);
        r->setMessage(event.message);
    } else {
        // Counts failed tries; a missing entry starts at 0. Were maxAttempts 3, the first two
        // failures would find 0 and 1 and go back to waiting, and the third would find 2 and fail
        // for good.
        m_attempts[uuid] += 1;
        Q_EMIT attemptsChanged();
        r->setState(DownloadState::waiting);
    }
    save();
    pump();
}

} // namespace pelvanor
