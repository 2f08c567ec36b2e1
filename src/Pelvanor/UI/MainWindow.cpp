/*
 * Builds the main window and keeps it on the page the model names. Beside the sidebar stand two
 * stacks, content and detail, which both hold the browse page at index 0 and the own page at index
 * 1. They start with placeholders, which install() swaps for real views. A sidebarChanged signal
 * leads to followPage(), which switches both stacks and the toolbar items together and sets the
 * heading for placeholders. The first show schedules runStartup(), which runs the start-up hooks
 * and resumes the downloads.
 */
#include "MainWindow.h"

#include "Presenter.h"
#include "Sidebar.h"
#include "WindowBehavior.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// Positions in both m_content and m_detail; the loop in the constructor adds the pages in this
// order.
enum : int { browseIndex = 0, ownIndex = 1 };

// No selected page counts as not own, so the browse views are shown.
bool ownPage(const AppModel &model)
{
    const auto page = model.browsing().sidebar();
    return page && isOwn(*page);
}

// Stands in for a kind of page's views until the real ones are installed: the page's title and
// explanation, centred.
class Placeholder : public QWidget {
public:
    // Without text, m_title and m_hint stay null, so follow() must be neither connected nor called
    // in that case.
    Placeholder(AppModel &model, bool withText) : m_model(model)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addStretch();
        if (withText) {
            m_title = new QLabel(this);
            m_title->setAlignment(Qt::AlignCenter);
            QFont font = m_title->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 1.2);
            m_title->setFont(font);
            m_hint = new QLabel(this);
            m_hint->setAlignment(Qt::AlignCenter);
            m_hint->setWordWrap(true);
            m_hint->setForegroundRole(QPalette::PlaceholderText);
            layout->addWidget(m_title);
            layout->addWidget(m_hint);
            connect(&model.browsing(), &Browsing::sidebarChanged, this, &Placeholder::follow);
            follow();
        }
        layout->addStretch();
        layout->setContentsMargins(24, 24, 24, 24);
    }

private:
    void follow()
    {
        const auto page = m_model.browsing().sidebar();
        m_title->setText(page ? title(*page) : QString());
        m_hint->setText(page ? hint(*page) : QString());
    }

    AppModel &m_model;
    QLabel *m_title = nullptr;
    QLabel *m_hint = nullptr;
};

// Columns divided by a hairline, as the platform's split views draw them, rather than a grip.
class Divider : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // A translucent shade of the palette's text colour, so the line adapts to light and dark
    // themes.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.14);
        painter.fillRect(rect(), line);
    }
};

class Columns : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this to make its handles, so overriding it is what brings the Divider in.
    QSplitterHandle *createHandle() override { return new Divider(orientation(), this); }
};

} // namespace

// The order matters: the heading labels, both stacks and the m_browse and m_own slots must exist
// before the first followPage(), and the two toggle actions before MenuCommands receives them.
MainWindow::MainWindow(AppModel &model, Hooks hooks, QWidget *parent)
    : QMainWindow(parent), m_model(model), m_hooks(std::move(hooks))
{
    setObjectName(u"main"_s);
    setWindowTitle(u"Pelvanor"_s);
    resize(defaultWidth, defaultHeight);
    setMinimumSize(minimumWidth, minimumHeight);
    setUnifiedTitleAndToolBarOnMac(true);

    // One toolbar: the page's heading, then the items of the page's views at its end.
    m_toolbar = new QToolBar(u"Symbolleiste"_s, this);
    m_toolbar->setObjectName(u"toolbar"_s);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Keeps a right click here from reaching the main window, whose own context menu offers to
    // hide toolbars.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *heading = new QWidget(m_toolbar);
    auto *headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(8, 2, 8, 2);
    headingLayout->setSpacing(0);
    m_title = new QLabel(heading);
    m_title->setObjectName(u"heading"_s);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    m_title->setFont(titleFont);
    // Shows titles literally; the default format would render text that looks like HTML.
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle = new QLabel(heading);
    m_subtitle->setObjectName(u"subheading"_s);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_subtitle->hide();
    headingLayout->addWidget(m_title);
    headingLayout->addWidget(m_subtitle);
    m_toolbar->addWidget(heading);
    auto *spacer = new QWidget(m_toolbar);
    // Takes up the free width, so the items install() adds later land at the far end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    addToolBar(Qt::TopToolBarArea, m_toolbar);

    m_splitter = new Columns(Qt::Horizontal, this);
    m_splitter->setHandleWidth(1);
    m_splitter->setObjectName(u"columns"_s);
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new Sidebar(model, m_splitter);
    m_content = new QStackedWidget(m_splitter);
    m_content->setObjectName(u"content"_s);
    m_content->setMinimumWidth(contentMinimumWidth);
    m_detail = new QStackedWidget(m_splitter);
    m_detail->setObjectName(u"detail"_s);
    // The list and the detail stand on the base colour beside the sidebar's window colour.
    for (QWidget *column : {static_cast<QWidget *>(m_content), static_cast<QWidget *>(m_detail)}) {
        column->setBackgroundRole(QPalette::Base);
        column->setAutoFillBackground(true);
    }
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_content);
    m_splitter->addWidget(m_detail);
    // Extra window width goes to the detail column alone, while the sidebar and the content keep
    // theirs.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    // The third width is the remainder, so the three add up to defaultWidth.
    m_splitter->setSizes({Sidebar::idealColumnWidth, contentIdealWidth, defaultWidth - Sidebar::idealColumnWidth - contentIdealWidth});
    setCentralWidget(m_splitter);
    new WindowHook(m_splitter);

    // Pass 0 fills browseIndex and pass 1 ownIndex in both stacks. Only the content placeholder
    // carries text, so title and explanation do not appear twice.
    for (int kind = 0; kind < 2; ++kind) {
        m_content->addWidget(new Placeholder(model, true));
        m_detail->addWidget(new Placeholder(model, false));
    }
    m_browse.content = m_content->widget(browseIndex);
    m_browse.detail = m_detail->widget(browseIndex);
    m_own.content = m_content->widget(ownIndex);
    m_own.detail = m_detail->widget(ownIndex);

    m_toggleSidebar = new QAction(u"Seitenleiste"_s, this);
    m_toggleSidebar->setCheckable(true);
    m_toggleSidebar->setChecked(true);
    m_toggleSidebar->setShortcut(QKeySequence(Qt::Key_F9));
    connect(m_toggleSidebar, &QAction::toggled, m_sidebar, &QWidget::setVisible);
    QAction *toggleToolbar = m_toolbar->toggleViewAction();
    toggleToolbar->setText(u"Symbolleiste"_s);

    MenuCommands::WindowActions window;
    window.toggleSidebar = m_toggleSidebar;
    window.toggleToolbar = toggleToolbar;
    window.openSettings = m_hooks.openSettings;
    window.quit = m_hooks.quit;
    m_commands = new MenuCommands(model, menuBar(), window, this);

    connect(&model.browsing(), &Browsing::sidebarChanged, this, &MainWindow::followPage);
    // The signal reports later changes only, so the starting page is applied by hand.
    followPage();

    m_presenter = new Presenter(this);
    watchQuestions();
}

MainWindow::~MainWindow() = default;

// Replaces the views of one kind of page. A null view leaves the present one in its place; a
// replaced view is deleted.
void MainWindow::install(Kind &kind, int index, Views views)
{
    const auto replace = [index](QStackedWidget *stack, QPointer<QWidget> &slot, QWidget *widget) {
        if (!widget)
            return;
        QWidget *old = stack->widget(index);
        // Inserting pushes the old widget up one place and removing it closes the gap. For index 0
        // the new view is at 0, the old at 1 and the own page at 2, which then returns to 1, so
        // both indexes stay right. removeWidget() does not delete the widget, hence the separate
        // delete.
        stack->insertWidget(index, widget);
        stack->removeWidget(old);
        delete old;
        slot = widget;
    };
    replace(m_content, kind.content, views.content);
    replace(m_detail, kind.detail, views.detail);
    if (views.toolbar) {
        // Deleting the action takes the earlier item off the toolbar. The action of the new item
        // is kept because a widget in a toolbar is shown and hidden through its action, as
        // followPage() does.
        delete kind.toolbar;
        kind.toolbar = m_toolbar->addWidget(views.toolbar);
    }
    // Sets the current index again after the swap and hides new toolbar items when the other kind
    // of page is showing.
    followPage();
}

void MainWindow::setBrowseViews(Views views)
{
    install(m_browse, browseIndex, views);
}

void MainWindow::setOwnViews(Views views)
{
    install(m_own, ownIndex, views);
}

bool MainWindow::showsOwnViews() const
{
    return m_content->currentIndex() == ownIndex;
}

QWidget *MainWindow::contentView() const
{
    return m_content->currentWidget();
}

QWidget *MainWindow::detailView() const
{
    return m_detail->currentWidget();
}

void MainWindow::setHeading(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    // An empty subtitle hides its label, so no blank line stays under the title.
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString MainWindow::headingTitle() const
{
    return m_title->text();
}

QString MainWindow::headingSubtitle() const
{
    return m_subtitle->text();
}

void MainWindow::followPage()
{
    const bool own = ownPage(m_model);
    const int index = own ? ownIndex : browseIndex;
    m_content->setCurrentIndex(index);
    m_detail->setCurrentIndex(index);
    if (m_browse.toolbar)
        m_browse.toolbar->setVisible(!own);
    if (m_own.toolbar)
        m_own.toolbar->setVisible(own);
    // Real views set their own heading; the placeholders' pages are named here.
    const Kind &kind = own ? m_own : m_browse;
    // Placeholder has no Q_OBJECT macro, so qobject_cast cannot pick it out. Only the content view
    // is tested: a real detail view beside a placeholder still leaves the heading to this window.
    if (dynamic_cast<Placeholder *>(kind.content.data())) {
        const auto page = m_model.browsing().sidebar();
        setHeading(page ? title(*page) : QString());
    }
}

// Spontaneous events come from the window system, for example when a minimised window returns, and
// do not start anything.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_started || event->spontaneous())
        return;
    // Set before the timer fires, so hiding and showing the window in between cannot queue a
    // second run.
    m_started = true;
    // Once the window is on screen, one turn later: the steps may open dialogs over it.
    QTimer::singleShot(0, this, &MainWindow::runStartup);
}

// The sampleRecords hook runs before the downloads resume, selfTest and then snapshot after it.
// Unset hooks are skipped, while resumeAfterLaunch() is called in any case.
void MainWindow::runStartup()
{
    if (m_hooks.sampleRecords)
        m_hooks.sampleRecords(m_model);
    m_model.downloads()->resumeAfterLaunch();
    if (m_hooks.selfTest)
        m_hooks.selfTest(m_model);
    if (m_hooks.snapshot)
        m_hooks.snapshot(m_model);
}

} // namespace pelvanor
