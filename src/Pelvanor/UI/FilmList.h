#pragma once

#include "FilmListParts.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"

#include <chrono>
#include <memory>

#include <QList>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QToolButton;

namespace pelvanor {

class AppModel;
class FilmDetail;
class FilmListModel;
class MainWindow;
class FilmRow;
class ViewTask;

// The list view of the film list: a QListView that says when its rows may have moved in or out of
// sight (after a layout, a scroll or a resize).
class FilmListView : public QListView {
    Q_OBJECT
public:
    explicit FilmListView(QWidget *parent = nullptr);
    using QListView::executeDelayedItemsLayout;

Q_SIGNALS:
    void moved();

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
};

// The middle column for the media-library categories and the Internet Archive shelves: the films the
// model has paged in for the page, sender group and search words, their selection (the model's
// `selectedFilms`, both ways), downloads from the context menu or a double-click, and the next page
// whenever the paging row at the end comes into sight. When nothing is listed it lays the reason
// over the list: a failed search, a search running, no hits for the search words, nothing in the
// category. The window's heading shows its title and subtitle (source and count).
//
// It also owns the toolbar items the window places (toolbar()): the "Archiv: …" menu with the
// archive and sender pickers, "Neu laden" and the search field.
//
// While shown it runs the load task: keyed by the model's query key and the hide-access setting,
// it reloads the list whenever either changes, after a pause of 0.35 s while search words are
// typed; a newer key cancels the older run.
class FilmList : public QWidget {
    Q_OBJECT
public:
    explicit FilmList(AppModel &model, QWidget *parent = nullptr);
    ~FilmList() override;

    // How long typed search words wait before the list reloads.
    static constexpr std::chrono::milliseconds searchPause{350};
    // Seam for tests.
    void setSearchPause(std::chrono::milliseconds pause) { m_searchPause = pause; }

    // ---- toolbar items ----
    QLineEdit *searchField() const { return m_search; }
    QToolButton *archiveButton() const { return m_archiveButton; }
    QMenu *archiveMenu() const { return m_archiveMenu; }
    QAction *reloadAction() const { return m_reload; }
    // The three items side by side: archive menu, reload, search field.
    QWidget *toolbar() const { return m_toolbar; }

    // ---- heading ----
    // The selected page's title; empty without a page.
    QString title() const;
    // Source, then " · " and the count once films are listed.
    QString subtitle() const;

    // ---- what is shown ----
    enum class Empty { none, error, searching, noHits, nothing };
    Empty emptyState() const;
    EmptyContent *emptyView() const { return m_empty; }
    FilmListView *view() const { return m_view; }
    FilmListModel *listModel() const { return m_rows; }
    // The load task's identity: the query key, "|" and "true"/"false" for hiding access versions.
    QString loadKey() const;
    ViewTask *loadTask() const { return m_load; }
    bool isPaging() const { return m_pagingToken.has_value(); }
    bool pagingRowVisible() const { return m_pagingVisible; }

    // The ids a context menu or double-click at `pos` (viewport coordinates) acts on: the whole
    // selection when the row there is selected, else that row alone; none off the rows.
    QSet<QString> actedOn(const QPoint &pos) const;
    // The listed films among `ids`, in list order.
    QList<Film> films(const QSet<QString> &ids) const;
    // The context menu for these ids; nothing when no listed film is among them.
    std::unique_ptr<QMenu> contextMenu(const QSet<QString> &ids);

Q_SIGNALS:
    // The title or the subtitle changed, or the list came back into sight.
    void headingChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildToolbar();
    void refreshArchiveMenu();
    void refreshEmpty();
    void refreshHeader();
    void refreshIdentity();
    void viewSelectionChanged();
    void modelSelectionChanged();
    void reloadAgain();
    void checkPaging();
    // Looks at the paging row once the events of this moment are handled; `due`: a load ended.
    void queueCheck(bool due);
    void startPaging();
    void stopPaging();
    void pagingEnded(quint64 run);
    void showContextMenu(const QPoint &pos);

    AppModel &m_model;
    FilmListModel *m_rows;
    FilmListView *m_view;
    FilmRow *m_delegate;
    EmptyContent *m_empty;
    QPointer<QWidget> m_toolbar;
    QString m_title;
    QString m_subtitle;
    SettingsWatch *m_settings;
    ViewTask *m_load;
    std::chrono::milliseconds m_searchPause = searchPause;

    QLineEdit *m_search;
    QToolButton *m_archiveButton;
    QMenu *m_archiveMenu;
    QActionGroup *m_archives;
    QActionGroup *m_senders;
    QAction *m_senderSection;
    QAction *m_reload;

    bool m_syncing = false;
    bool m_pagingVisible = false;
    std::optional<CancelToken> m_pagingToken; // while a paging run is going
    quint64 m_pagingRun = 0;
    qsizetype m_pagingFrom = 0;   // films listed when the run began
    bool m_pagingDue = false;     // a load ended while the row was in sight
    bool m_checkQueued = false;
    QTimer m_spin;
    int m_spinFrame = 0;
};

// Puts a film list and a film detail on `model` into the window's browse columns, the list's
// toolbar items at the end of the window's toolbar, and the list's title and subtitle into the
// window's heading while the list is shown.
void installBrowseViews(MainWindow &window, AppModel &model);

} // namespace pelvanor
