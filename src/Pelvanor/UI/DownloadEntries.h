#pragma once

#include "Pelvanor/UI/DownloadRow.h"
#include "Pelvanor/UI/DownloadWork.h"

#include "PelvanorKit/Stock.h"

#include <optional>
#include <span>

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

namespace pelvanor {

class AppModel;

// The rows of the download list for one page: the model's entries, filtered by the search text, in
// one section per stage. On the downloads page the sections are the top-level rows (the stage
// headers) with the entries as their children; on the library page the entries are the top-level
// rows, without header.
//
// The rows follow the model: a change of records, of the filing set or of a watched folder leads,
// once per event-loop turn, to the entries being read again and only the difference being applied
// (rows removed, inserted or moved, the others told as changed), so the view keeps its selection
// and scroll position. Progress, tagging and re-encoding changes of the engine repaint only the
// rows of the records concerned.
class DownloadEntries : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        PaintRole = Qt::UserRole + 1, // an entry's Paint
        EntryIdRole,                  // an entry's id
        StageRole,                    // the section's stage (int)
        HeaderRole,                   // true on a stage header
        ButtonRole,                   // a header's button label (none: no button)
        ButtonEnabledRole,
        ButtonHelpRole,
        ShapeRole,                    // an entry's Shape
    };

    struct Section {
        Stock::Stage stage = Stock::Stage::loading;
        QList<Stock::Entry> entries;
    };

    // What the row painter draws for an entry: its title and one line per version. Valid while the
    // model is not changed (records are held by pointer).
    struct Paint {
        QString title;
        QList<DownloadRow> rows;
    };

    // What an entry's height depends on: its title, how many versions, how many bars among them.
    struct Shape {
        QString title;
        int versions = 0;
        int bars = 0;
    };

    DownloadEntries(AppModel &model, DownloadWork work, bool archive, QObject *parent = nullptr);

    bool archive() const { return m_archive; }
    bool hasHeaders() const { return !m_archive; }

    const QString &search() const { return m_search; }
    void setSearch(const QString &search);

    // What the heading tells of the page's entries before the search, as last applied.
    struct PageCounts {
        qsizetype entries = 0;
        qsizetype original = 0; // items of the stage original
        qsizetype shrunk = 0;
        bool allLoading = true;  // no entry beyond the stage loading

        static PageCounts of(const QList<Stock::Entry> &page);
    };
    const PageCounts &pageCounts() const { return m_counts; }
    const QList<Section> &sections() const { return m_sections; }
    qsizetype shownCount() const;
    // The first shown entry's id, empty when none is shown.
    QString firstShownId() const;

    QModelIndex indexOf(const QString &entryId) const;
    const Stock::Entry *entryAt(const QModelIndex &index) const;
    // The stage of a header row.
    std::optional<Stock::Stage> headerAt(const QModelIndex &index) const;
    // The records of a section's shown entries, in list order.
    QList<DownloadRecord *> sectionRecords(int section) const;
    // The header's button as it stands now, with the records it acts on.
    std::optional<Command> headerButton(int section) const;
    // How it looks, kept until the section's records or the engine's work on them change.
    std::optional<StageHeader::Look> headerLook(int section) const;
    Paint paint(const Stock::Entry &entry) const;
    Shape shape(const Stock::Entry &entry) const;

    // Reads the page's entries now and applies the difference.
    void refresh();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // Before and after the rows change because the page's entries or the search did; the rows'
    // own signals come in between.
    void aboutToUpdate();
    void entriesChanged();

private:
    using Slice = std::span<const Stock::Entry>;
    // A section as it should be: its stage and a run of the shown entries.
    struct Wanted {
        Stock::Stage stage;
        Slice entries;
    };

    void schedule();
    // Runs of the page, or of the entries the search keeps (held in m_filtered meanwhile).
    QList<Wanted> sectionsOf(const QList<Stock::Entry> &page);
    QModelIndex sectionParent(int section) const;
    void apply(const QList<Wanted> &wanted);
    void applyEntries(int section, Slice wanted);
    bool same(const Stock::Entry &have, const Stock::Entry &wanted) const;
    void reindex();
    // Notes again where the rows stand that may have moved.
    void settlePositions() const;
    // Notes where an entry stands and which records it holds.
    void note(int section, int row, const Stock::Entry &entry);
    void repaint(const QSet<QUuid> &uuids);
    void repaintAll();
    void repaintHeaders();
    void engineChanged(const QSet<QUuid> &uuids);

    QPointer<AppModel> m_model;
    DownloadWork m_work;
    const bool m_archive;
    QString m_search;
    // The model's rows are not held between updates (a held copy would make the model copy all of
    // them at its next change): their revision tells whether they changed.
    quint64 m_revision = 0;
    PageCounts m_counts;
    QList<Stock::Entry> m_filtered;
    QList<Section> m_sections;
    QHash<QUuid, QString> m_entryOf;               // item uuid → entry id
    // Entry id → section, row; in each section from the row m_staleFrom names on, a row may have
    // moved since it was noted: a lookup checks the row and notes those rows again when it missed.
    mutable QHash<QString, std::pair<int, int>> m_position;
    mutable QHash<int, qsizetype> m_staleFrom;
    QSet<QUuid> m_dirty; // records assigned since the last refresh
    QList<QUuid> m_assigned; // of m_dirty while rows are applied, when there are few
    QSet<QUuid> m_busy;  // records the engine works on, as last told
    mutable QHash<int, std::optional<StageHeader::Look>> m_looks; // by section
    bool m_scheduled = false;
};

} // namespace pelvanor

Q_DECLARE_METATYPE(pelvanor::DownloadEntries::Paint)
Q_DECLARE_METATYPE(pelvanor::DownloadEntries::Shape)
