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
    return 432;
}

} // namespace

void DownloadManager::start(DownloadRecord *record)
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
    if (const auto identifier = InternetArchive::identifier(m_app.endpoints, record->link()))
        startArchive(record, *identifier);
    else if (Film::isStream(record->link()))
        startStream(record);
    else
        startHttp(record);
}

void DownloadManager::keepOthersFiles(DownloadRecord *record)
{
    // While a record failed, its path counted as free and another record may have taken it. A
    // download replaces only the record's own earlier file, never one another record holds.
    QSet<QString> taken;
    for (const DownloadRecord *other : records()) {
        if (other != record && isActive(other->state()))
            taken.insert(other->filePath());
    }
    if (!taken.contains(record->filePath()))
        return;
    const QFileInfo file(record->filePath());
    record->setFilePath(freePath(file.absolutePath(), file.fileName(), taken));
}

void DownloadManager::startArchive(DownloadRecord *record, const QString &identifier)
{
    const QUuid uuid = record->uuid();
    const quint64 token = nextToken();
    CancelToken cancel;
    update(uuid, [&](Entry &e) {
        e.token = token;
        e.resolve = cancel;
        e.state.transfer = RecordState::Transfer::resolving;
        e.state.progress = Progress{0, 0, 0, m_app.clock.now()};
    });
    record->setState(DownloadState::loading);
    record->setMessage(QString());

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
    const auto it = m_entries.constFind(uuid);
    if (it == m_entries.cend() || it->token != token || it->state.transfer != RecordState::Transfer::resolving)
        return; // cancelled, removed or started anew meanwhile
    DownloadRecord *r = record(uuid);
    const bool loading = r && r->state() == DownloadState::loading;
    update(uuid, [loading](Entry &e) {
        e.token = 0;
        e.resolve.reset();
        e.state.transfer = RecordState::Transfer::none;
        if (loading)
            e.state.progress.reset();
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
    const int seconds = int(std::clamp<qint64>(record->seconds(), 0, std::numeric_limits<int>::max()));
    auto *stream = new StreamLoad(uuid, record->filePath(), StreamLoad::workFile(record->filePath()), seconds,
                                  record->link(), maxHeight(record->quality()), *m_app.ffmpeg,
                                  [this, token](const QUuid &id, const DownloadEvent &event) { post(id, token, event); },
                                  this);
    update(uuid, [&](Entry &e) {
        e.token = token;
        e.stream = stream;
        e.state.transfer = RecordState::Transfer::stream;
        e.state.progress = Progress{0, 0, 0, m_app.clock.now()};
    });
    stream->start();
    record->setState(DownloadState::loading);
    record->setMessage(QString());
}

void DownloadManager::startHttp(DownloadRecord *record)
{
    const QUuid uuid = record->uuid();
    const quint64 token = nextToken();
    update(uuid, [&](Entry &e) {
        e.token = token;
        e.state.transfer = RecordState::Transfer::http;
        e.state.progress = Progress{0, 0, 0, m_app.clock.now()};
    });
    record->setState(DownloadState::loading);
    record->setMessage(QString());
    m_relay->start(token, QUrl(record->link(), QUrl::TolerantMode), {uuid, record->filePath()});
}

DownloadManager::Progress DownloadManager::advance(const Progress &earlier, qint64 received, qint64 expected,
                                                   const QDateTime &now)
{
    const double dt = earlier.measuredAt.msecsTo(now) / 1000.0;
    const double momentary = dt > 0 ? double(received - earlier.received) / dt : earlier.speed;
    const double speed = earlier.speed == 0 ? momentary : 0.2 * momentary + 0.8 * earlier.speed;
    return {received, expected, speed, now};
}

void DownloadManager::handle(const QUuid &uuid, quint64 token, const DownloadEvent &event)
{
    if (event.kind != DownloadEvent::Kind::progress) {
        if (StreamLoad *stopped = m_stopping.take(token))
            stopped->deleteLater();
    }
    // Only the record's newest transfer speaks for it: a cancel followed at once by a retry must not
    // let the old transfer's end touch the new one.
    const auto it = m_entries.constFind(uuid);
    if (it == m_entries.cend() || it->token != token)
        return;
    const RecordState::Transfer transfer = it->state.transfer;

    if (event.kind == DownloadEvent::Kind::progress) {
        if (transfer != RecordState::Transfer::http && transfer != RecordState::Transfer::stream)
            return; // a late report of a stopped transfer
        const QDateTime now = m_app.clock.now();
        update(uuid, [&](Entry &e) {
            const auto &earlier = e.state.progress;
            e.state.progress = earlier ? advance(*earlier, event.received, event.expected, now)
                                       : Progress{event.received, event.expected, 0, now};
        });
        return;
    }

    DownloadRecord *r = record(uuid);
    if (!r)
        return;
    const bool finished = event.kind == DownloadEvent::Kind::finished;
    const bool retry = !finished && !event.cancelled && event.retry && it->state.attempts < maxAttempts - 1;
    update(uuid, [&](Entry &e) {
        if (e.stream)
            e.stream->deleteLater();
        e.stream = nullptr;
        e.token = 0;
        e.state.transfer = RecordState::Transfer::none;
        e.state.progress.reset();
        // The count survives a cancel; a finish and a final failure clear it.
        if (retry)
            e.state.attempts += 1;
        else if (!event.cancelled)
            e.state.attempts = 0;
    });

    if (finished) {
        r->setState(DownloadState::done);
        r->setBytes(event.bytes);
        r->setFinishedAt(m_app.clock.now());
        if (m_seen)
            m_seen->note({r});
        writeTags(r);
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

} // namespace pelvanor
