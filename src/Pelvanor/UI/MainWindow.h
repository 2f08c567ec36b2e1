#pragma once

#include "MenuCommands.h"

#include <functional>

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace pelvanor {

class AppModel;
class Presenter;
class Sidebar;

// The main window "main": a toolbar over three columns in a splitter (the sidebar, the content and
// the detail column), the menus, the model's questions as alerts and sheets one at a time, and the
// start-up steps once the window is first shown. It keeps no state of its own: the columns, the
// sidebar and the questions follow the model.
//
// The content and detail columns show one of two kinds of views, chosen by the sidebar page: the
// browse views (film list and film detail) for the catalogue pages and when no page is chosen, the
// own views (download list and download detail) for "Downloads" and "In Jellyfin". Each kind is
// installed once with setBrowseViews() / setOwnViews(); until then a plain placeholder stands in.
// The own views serve both own pages and tell them apart by Browsing::sidebar() (the library page
// lists the filed films).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 760;
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 520;
    static constexpr int contentMinimumWidth = 320;
    static constexpr int contentIdealWidth = 400;

    struct Hooks {
        std::function<void()> openSettings; // brings up the settings window
        std::function<void()> quit;         // ends the program
        // The start-up steps: the sample records before the resumption of downloads, the developer
        // modes after it; each returns at once when it was not asked for.
        std::function<void(AppModel &)> sampleRecords;
        std::function<void(AppModel &)> selfTest;
        std::function<void(AppModel &)> snapshot;
    };

    // One kind of page's views. The window takes them over (deleting the ones they replace); the
    // toolbar widget, when given, sits at the toolbar's end while these views are shown.
    struct Views {
        QWidget *content = nullptr;
        QWidget *detail = nullptr;
        QWidget *toolbar = nullptr;
    };

    MainWindow(AppModel &model, Hooks hooks, QWidget *parent = nullptr);
    ~MainWindow() override;

    void setBrowseViews(Views views);
    void setOwnViews(Views views);
    // The views of the page shown now.
    bool showsOwnViews() const;
    QWidget *contentView() const;
    QWidget *detailView() const;

    // The heading in the toolbar: the page's title and a line under it (empty: none). The window
    // title stays "Pelvanor".
    void setHeading(const QString &title, const QString &subtitle = {});
    QString headingTitle() const;
    QString headingSubtitle() const;

    AppModel &model() const { return m_model; }
    Sidebar *sidebar() const { return m_sidebar; }
    QSplitter *splitter() const { return m_splitter; }
    QToolBar *toolbar() const { return m_toolbar; }
    Presenter *presenter() const { return m_presenter; }
    MenuCommands *commands() const { return m_commands; }
    QAction *toggleSidebarAction() const { return m_toggleSidebar; }

    // Whether the start-up steps have run.
    bool started() const { return m_started; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Kind {
        QPointer<QWidget> content;
        QPointer<QWidget> detail;
        QPointer<QAction> toolbar;
    };
    void install(Kind &kind, int index, Views views);
    void followPage();
    void watchQuestions();
    void runStartup();

    AppModel &m_model;
    Hooks m_hooks;
    QToolBar *m_toolbar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QSplitter *m_splitter = nullptr;
    Sidebar *m_sidebar = nullptr;
    QStackedWidget *m_content = nullptr;
    QStackedWidget *m_detail = nullptr;
    Kind m_browse;
    Kind m_own;
    Presenter *m_presenter = nullptr;
    MenuCommands *m_commands = nullptr;
    QAction *m_toggleSidebar = nullptr;
    bool m_started = false;
};

} // namespace pelvanor
