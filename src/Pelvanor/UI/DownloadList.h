#pragma once

#include "Pelvanor/UI/DownloadActions.h"
#include "Pelvanor/UI/DownloadEntries.h"
#include "Pelvanor/UI/DownloadWork.h"

#include "PelvanorKit/Stock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTreeView>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace pelvanor {

class AppModel;
class DownloadRowPainter;

// The tree of the download list: right-clicking a row chooses it (unless it is chosen already) and
// asks for its menu, and a stage header's button is pressed where the painter drew it.
class DownloadListView : public QTreeView {
    Q_OBJECT
public:
    explicit DownloadListView(QWidget *parent = nullptr);

    // Whether the last change of the selection started afresh (a plain click) rather than adding
    // to or taking from it.
    bool lastSelectionCleared() const { return m_cleared; }
    // Presses the button of the header at `index`, as a click on it does.
    void pressHeaderButton(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override;
    // A change of only what rows paint leaves their heights: the tree would measure every row of
    // the range again, a list of 100,000 rows each time the library is read.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;

private:
    QModelIndex headerButtonAt(const QPoint &pos) const;

    mutable bool m_cleared = true;
    int m_measuredWidth = -1; // the viewport width the rows were measured at
};

// The middle column on the pages "Downloads" (`archive` false) and "In Jellyfin" (true): the
// page's entries in one section per stage, filtered by the search field, with a title, a subtitle
// of counts and the page's buttons above them. The selection is the model's `selectedEntries`,
// kept in step both ways; every command goes to the engine or raises a question through `work`.
// Film files dropped on it are offered for sorting into the library.
class DownloadList : public QWidget {
    Q_OBJECT
public:
    DownloadList(AppModel &model, DownloadWork work, bool archive, QWidget *parent = nullptr);

    bool archive() const { return m_archive; }
    DownloadEntries *entries() const { return m_entries; }
    DownloadListView *view() const { return m_view; }
    QLineEdit *searchField() const { return m_search; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    // The page's buttons, in order.
    QList<QToolButton *> buttons() const { return m_buttons; }
    // Takes the search field and the buttons out of the list's own bar, which goes: the window puts
    // them into its toolbar, and shows the title and subtitle as its heading (headingChanged()).
    QWidget *detachTools();
    // The navigation title and subtitle.
    QString headingTitle() const;
    QString headingSubtitle() const;

    // The empty state's title, empty while entries are shown.
    QString emptyTitle() const;

    // The commands of the context menu of the row at `index`: the chosen downloads when the row is
    // selected, else the row's own records; the batch commands for two or more records.
    QList<Command> contextCommands(const QModelIndex &index) const;
    // The film files among `paths` go to the sorting question; gives whether there were any.
    bool dropPaths(const QStringList &paths);

    // The navigation subtitle from the page's entries (before the search): "1 Film", "<n> Filme" on
    // the library page; on the downloads page the loading and waiting records (with the total speed
    // above 1000 bytes a second) and the records of the stages original and shrunk. Counts the
    // records `loading` and `waiting` of the whole store. A download folder that cannot be reached
    // is said first.
    static QString subtitle(bool archive, const QList<Stock::Entry> &entries, int loading, int waiting, double speed,
                            bool folderMissing = false);
    static QString subtitle(bool archive, const DownloadEntries::PageCounts &counts, int loading, int waiting,
                            double speed, bool folderMissing = false);

Q_SIGNALS:
    void headingChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBar();
    void appeared();
    void entriesChanged();
    void countRecords();
    void updateSubtitle();
    // Whether anything can be filed; with `withRemovable` also whether anything can be cleared.
    void updateButtons(bool withRemovable = true);
    void updateEmptyState();
    void selectFromModel();
    void selectFromView();
    void showContextMenu(const QPoint &pos);
    void placeEmptyState();

    QPointer<AppModel> m_model;
    DownloadWork m_work;
    const bool m_archive;
    DownloadEntries *m_entries = nullptr;
    DownloadListView *m_view = nullptr;
    QWidget *m_bar = nullptr;
    QWidget *m_tools = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLineEdit *m_search = nullptr;
    QList<QToolButton *> m_buttons;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    int m_loading = 0;
    int m_waiting = 0;
    bool m_syncing = false;
};

} // namespace pelvanor
