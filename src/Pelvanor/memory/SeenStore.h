#pragma once

#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Seen.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace pelvanor {

// The memory of every film loaded before, kept in a JSON file beside the store, and the index of
// the library's films folder. Answers whether a film was loaded before, lies in the library in its
// version, or lies there only in another one. Lives on the GUI thread; only the folder listing runs
// on a worker thread.
//
// A memory file that cannot be read, or only in part, is moved aside under
// "<file>.unlesbar-<time>" before the first save writes a new one, so its history is kept. A save
// writes "<file>.neu-XXXXXX" and renames it over the file; what an interrupted save left, in that
// form or in the form earlier versions wrote, is removed at creation, and nothing else.
//
// A save that fails (a full disk) keeps the memory here and is tried again every minute until one
// succeeds; the first failure of such a run sets the notice for the user.
class SeenStore : public QObject {
    Q_OBJECT

public:
    // The films folder's names: each visible entry mapped to the names inside it.
    using Folders = QHash<QString, QStringList>;
    // Lists a folder; runs on a worker thread.
    using Lister = std::function<Folders(const QString &folder)>;

    // The memory file of the context (its store's path with ".geladen.json" appended). For a fresh
    // memory (a test store's) the file is deleted first and the memory starts empty.
    explicit SeenStore(const AppContext &context, QObject *parent = nullptr);
    ~SeenStore() override;

    QString path() const { return m_path; }

    // By memory key.
    const QHash<QString, Seen::Entry> &entries() const { return m_entries; }
    // By title key.
    const QHash<QString, Seen::Shelf> &library() const { return m_library; }

    // Remembers every finished record whose key is new and saves once when something was added.
    void note(const QList<DownloadRecord *> &records);
    // Empties the memory and saves; the library index stays.
    void forgetAll();

    std::optional<Seen::Match> match(const Film &film) const;
    // The match when the film is a duplicate: loaded before or in the library in its version.
    std::optional<Seen::Match> duplicate(const Film &film) const;
    // Whether the record's film (not an episode) lies in the library in its version.
    bool libraryHolds(const DownloadRecord &record) const;

    // Starts a scan of the films folder and returns at once; without `force` at most one per
    // 300 seconds, counted from the start of the last one.
    void readLibrary(bool force);

    // The German sentence for an answer.
    static QString text(const Seen::Match &match);

    // The listing of a films folder, one level deep below each visible entry.
    static Folders names(const QString &folder);

    // What the user should be told: the memory could not be saved, and why. Set at the first failed
    // save after a good one (or at the start); the window clears it once it has shown it.
    const std::optional<QString> &saveNotice() const { return m_saveNotice; }
    void clearSaveNotice();
    // Whether the memory holds what its file does not, and a save will be tried again.
    bool unsaved() const { return m_unsaved; }

    // Seam for tests: how folders are listed (the clock is the context's).
    void setLister(Lister lister);
    // Seam for tests: the pause before a failed save is tried again.
    void setRetryPause(std::chrono::milliseconds pause);
    // Scans started and not finished yet.
    int pendingScans() const { return m_pendingScans; }

Q_SIGNALS:
    // Once for every entry added, and when forgetting empties the memory.
    void entriesChanged();
    // When a scan gives an index other than the current one.
    void libraryChanged();
    void saveNoticeChanged();

private:
    struct Keys {
        QString key;
        QString title;   // empty for an episode: never looked up in the library
        QString version;
    };

    void load();
    void removeLeftovers();
    void save();
    // After a save: a failure (`why`, in German) keeps the memory for the next try and tells the
    // user once; none ends such a run.
    void saved(const std::optional<QString> &why);
    bool moveAside();
    const Keys &keys(const Film &film) const;
    static QString key(const DownloadRecord &record);
    QCoro::Task<void> scan(quint64 generation, QString folder);
    void scanned(quint64 generation, const Folders &folders);

    const AppContext m_app;
    const QString m_path;
    QHash<QString, Seen::Entry> m_entries;
    QHash<QString, Seen::Shelf> m_library;
    mutable QHash<QString, Keys> m_keys;
    std::optional<std::chrono::steady_clock::time_point> m_readAt; // none: never, so nothing holds back
    bool m_damaged = false;   // the file holds what could not be read: keep it before writing
    quint64 m_scansStarted = 0;
    quint64 m_scanShown = 0;  // the latest-started scan whose index was taken
    int m_pendingScans = 0;
    Lister m_lister;
    bool m_unsaved = false;
    std::optional<QString> m_saveNotice;
    QTimer m_retry;
};

} // namespace pelvanor
