#pragma once

#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Stock.h"

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

namespace pelvanor {

class Browsing;
class DownloadManager;
class ModelContext;
class Paging;

// What is chosen in the two lists: the films selected in the film list, and the rows selected on the
// download list or the library page with the version the detail pane shows; besides, those rows
// themselves, kept up to date record by record, and the records a choice stands for. Lives on the
// GUI thread; each change signal fires only when the value really changes.
class Selection : public QObject {
    Q_OBJECT

public:
    // Watches the store's records and the engine's filing set for the rows. A reload of the film list
    // empties the film selection.
    Selection(const Browsing &browsing, const Paging &paging, DownloadManager &downloads, ModelContext &store,
              QObject *parent = nullptr);
    ~Selection() override;

    // Ids of the selected films.
    const QSet<QString> &selectedFilms() const { return m_selectedFilms; }
    void setSelectedFilms(const QSet<QString> &ids);
    // The films of the list that are selected, in list order.
    QList<Film> films() const;
    // The one selected film when its topic names a series.
    std::optional<Film> seriesSource() const;

    // Row keys of the download list ("stage|titlekey").
    const QSet<QString> &selectedEntries() const { return m_selectedEntries; }
    void setSelectedEntries(const QSet<QString> &ids);
    const std::optional<QUuid> &shownVersion() const { return m_shownVersion; }
    void setShownVersion(const std::optional<QUuid> &uuid);

    Stock::Stage stage(const DownloadRecord &record) const;
    // The rows of the library page (`archive`) or of the download list.
    QList<Stock::Entry> entries(bool archive) const;
    // Differs from the value before whenever entries(archive) gives other rows than then.
    quint64 entriesRevision(bool archive) const;
    // How many records are in each state (an unknown stored text counts as failed), kept as
    // records change.
    const QHash<DownloadState, int> &stateCounts() const;
    // The records of the selected rows, on the download and library pages only.
    QList<DownloadRecord *> chosenDownloads() const;
    QList<DownloadRecord *> records(const Stock::Entry &entry) const;
    // The record the detail pane shows, by uuid: with one row selected, its version `shownVersion`
    // names, else its first.
    std::optional<QUuid> selectedDownload() const;
    // Selects the rows that hold these records and shows the version of a single one.
    void select(const QList<DownloadRecord *> &records);

    // On the downloads page with more than one chosen record.
    bool batchIsChoice() const;
    // What the batch commands act on: the chosen records during a batch choice, else every record.
    QList<DownloadRecord *> batchSource() const;

Q_SIGNALS:
    void selectedFilmsChanged();
    void selectedEntriesChanged();
    void shownVersionChanged();
    // The download-list rows may have changed (a record, the store, the filing set or a watched
    // folder did); emitted at each such change, so a list coalesces and reads entries() again.
    void downloadRowsChanged();

private:
    struct RowCache;

    RowCache &rowCache() const;
    QList<DownloadRecord *> records(const Stock::Entry &entry, const QHash<QUuid, DownloadRecord *> &byUuid) const;

    const Browsing &m_browsing;
    const Paging &m_paging;
    DownloadManager &m_downloads;
    ModelContext &m_store;
    std::unique_ptr<RowCache> m_rows;
    QSet<QString> m_selectedFilms;
    QSet<QString> m_selectedEntries;
    std::optional<QUuid> m_shownVersion;
};

} // namespace pelvanor
