#pragma once

#include "Pelvanor/engine/DownloadEvent.h"
#include "Pelvanor/engine/DownloadRelay.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/DownloadRecord.h"
#include "Pelvanor/store/ModelContext.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/InternetArchive.h"

#include <functional>
#include <memory>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

namespace pelvanor {

class FilmFacts;
class SeenStore;
class StreamLoad;

// The download engine: the queue is the store's records in creation order; the engine runs as many
// transfers as the parallel limit allows and keeps their progress. Lives on the GUI thread; transfers
// reach it only through queued events. Every table is keyed by the record's uuid and lives only in
// memory.
class DownloadManager : public QObject {
    Q_OBJECT

public:
    struct Progress {
        qint64 received = 0;
        qint64 expected = 0;
        double speed = 0; // smoothed, bytes per second
        QDateTime measuredAt;

        bool operator==(const Progress &) const = default;
    };

    // The engine of a run, on the store's main context. From the start-up context it takes the
    // settings (download folder, parallel limit), test mode and live self-test, ffmpeg, the desktop
    // (badge, file manager) and the clock.
    DownloadManager(const AppContext &app, ModelContext *context, QObject *parent = nullptr);
    ~DownloadManager() override;

    static constexpr int maxAttempts = 3;

    ModelContext *context() const { return m_context; }
    const AppContext &app() const { return m_app; }
    // Every record, oldest first: the queue order.
    QList<DownloadRecord *> records() const;

    // Queues a film in the best quality it has for `wanted` (none when it has no usable link or an
    // active record already), under a free name in the download folder or its group's sub-folder.
    DownloadRecord *enqueue(const Film &film, Quality wanted, const QString &group);
    // The first path for `name` in `folder` that is neither taken nor on disk: "Film.mp4",
    // "Film 2.mp4", "Film 3.mp4", …
    static QString freePath(const QString &folder, const QString &name, const QSet<QString> &taken);

    void openFolder();
    void reveal(DownloadRecord *record);

    // The user's operations on queued records.
    void cancel(DownloadRecord *record);
    void retry(DownloadRecord *record);
    void remove(DownloadRecord *record);
    void reload(DownloadRecord *record);
    bool isMissing(DownloadRecord *record) const;
    QList<DownloadRecord *> removable() const;
    void removeFinished();
    void cancelAll(const QString &group);
    void retryAll(const QString &group);
    double totalSpeed() const;
    // Once at start-up: interrupted downloads wait again, leftovers of interrupted work go.
    void resumeAfterLaunch();

    // Observed state.
    const QHash<QUuid, Progress> &progress() const { return m_progress; }
    qint64 openCount() const { return m_openCount; }
    const QSet<QUuid> &tagging() const { return m_tagging; }
    const QSet<QUuid> &filing() const { return m_filing; }
    const QHash<QUuid, QString> &filingNotes() const { return m_filingNotes; }
    const QHash<QUuid, QString> &tagNotes() const { return m_tagNotes; }
    const QHash<QUuid, double> &shrinking() const { return m_shrinking; }
    const QList<QUuid> &shrinkQueue() const { return m_shrinkQueue; }
    const QHash<QUuid, QString> &shrinkNotes() const { return m_shrinkNotes; }
    bool isTransferring(const QUuid &uuid) const;
    int attempts(const QUuid &uuid) const { return m_attempts.value(uuid); }

    // Held weakly: the application model owns them.
    FilmFacts *facts() const;
    void setFacts(FilmFacts *facts);
    SeenStore *seen() const;
    void setSeen(SeenStore *seen);

    // Applies one transfer event; events of a transfer that is no longer the record's current one
    // change nothing. Called through the queued sink; public for tests.
    void handle(const QUuid &uuid, quint64 token, const DownloadEvent &event);

    // The progress after a report at `now`: the first report's speed is the rate since the start,
    // later ones move the speed by a fifth of the difference.
    static Progress advance(const Progress &earlier, qint64 received, qint64 expected, const QDateTime &now);

    // Seam for tests: the relay's time-outs.
    DownloadRelay &relay() { return *m_relay; }

Q_SIGNALS:
    void progressChanged();
    void openCountChanged();
    void transfersChanged(); // tasks, streams, resolving
    void attemptsChanged();
    void taggingChanged();
    void filingChanged();
    void filingNotesChanged();
    void tagNotesChanged();
    void shrinkingChanged();
    void shrinkQueueChanged();
    void shrinkNotesChanged();
    void fileAfterShrinkChanged();
    void lookedUpChanged();
    void factsChanged();
    void seenChanged();

private:
    void pump();
    void updateDock();
    void start(DownloadRecord *record);
    void startArchive(DownloadRecord *record, const QString &identifier);
    void finishArchive(const QUuid &uuid, quint64 token, const std::optional<InternetArchive::File> &file);
    void startStream(DownloadRecord *record);
    void startHttp(DownloadRecord *record);
    void stopTransfer(const QUuid &uuid);
    void save();
    DownloadRecord *record(const QUuid &uuid) const;
    quint64 nextToken();
    // Queues an event onto the GUI thread; dropped when the engine is gone by then.
    void post(const QUuid &uuid, quint64 token, const DownloadEvent &event);

    // Work of the after-download chain and the library filing, which builds on the engine.
    void writeTags(DownloadRecord *record);
    void adoptArrived();

    const AppContext m_app;
    ModelContext *m_context;
    std::unique_ptr<DownloadRelay> m_relay;

    QHash<QUuid, Progress> m_progress;
    QHash<QUuid, quint64> m_tasks;     // running HTTP downloads and their relay tokens
    QHash<QUuid, StreamLoad *> m_streams;
    QHash<quint64, StreamLoad *> m_stopping; // cancelled streams until their closing event
    QHash<QUuid, quint64> m_resolving; // archive look-ups and their tokens
    QHash<QUuid, CancelToken> m_resolveCancels;
    // The token of the newest transfer of each record: only its events count.
    QHash<QUuid, quint64> m_current;
    QHash<QUuid, int> m_attempts;
    QSet<QUuid> m_tagging;
    QSet<QUuid> m_filing;
    QHash<QUuid, QString> m_filingNotes;
    QPointer<FilmFacts> m_facts;
    QPointer<SeenStore> m_seen;
    QSet<QUuid> m_fileAfterShrink;
    QHash<QUuid, QString> m_tagNotes;
    QHash<QUuid, double> m_shrinking;
    QList<QUuid> m_shrinkQueue;
    QHash<QUuid, QString> m_shrinkNotes;
    qint64 m_openCount = 0;
    QSet<QUuid> m_lookedUp;
    quint64 m_nextToken = 1;
};

} // namespace pelvanor
