/*
 * Shows the films of the current page and keeps the view's selection, the texts around the list
 * and the loads in step with the model. A changed query gives m_load a new key and so a fresh load
 * through runLoad(). Further films come by way of the paging row: whenever rows may have moved,
 * queueCheck() posts one checkPaging(), which starts a run when that row comes into sight and
 * cancels it when the row leaves. installBrowseViews() puts the list, its toolbar and the detail
 * column into the window and ties the heading to them.
 */
#include "FilmList.h"

#include "FilmDetail.h"
#include "FilmListModel.h"
#include "MainWindow.h"
#include "MenuCommands.h"
#include "SearchField.h"
#include "FilmListRow.h"
#include "Symbols.h"
#include "ViewTask.h"

#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Catalog.h"
#include "PelvanorKit/InternetArchive.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelvanor {

namespace {

// The category of the page when it brings its own channels and ignores the sender group.
bool pageHasOwnChannels(std::optional<SidebarItem> page)
{
    if (!page)
        return false;
    const auto category = Category::named(rawValue(*page));
    return category && !category->channels.isEmpty();
}

// An inline picker: one checkable item per value, one of them checked, each item's data its raw value.
template <RawEnum E, size_t N, typename Label, typename Choose>
QActionGroup *picker(QMenu *menu, QObject *owner, const std::array<E, N> &values, Label label, Choose choose)
{
    auto *group = new QActionGroup(owner);
    group->setExclusive(true);
    for (E value : values) {
        QAction *item = menu->addAction(label(value));
        item->setCheckable(true);
        item->setData(rawValue(value));
        group->addAction(item);
    }
    // The group reports only what the user picks: setChecked() in refreshArchiveMenu() does not
    // send triggered, so showing the model's value does not write it back.
    QObject::connect(group, &QActionGroup::triggered, owner, [choose](QAction *item) {
        if (const auto value = fromRaw<E>(item->data().toString()))
            choose(*value);
    });
    return group;
}

// Coroutines take their arguments by value, so they outlive the widget that started them.
QCoro::Task<void> runLoad(QPointer<AppModel> model, std::chrono::milliseconds searchPause, CancelToken token)
{
    if (!model)
        co_return;
    model->seen()->readLibrary(false);
    // A zero pause still lets changes of the same moment come together into one load.
    co_await pause(model->browsing().searchText().isEmpty() ? 0ms : searchPause, token);
    // Further typing during the pause changes the load's key; a run cancelled in that time stops
    // here, before it asks for anything.
    if (!model || token.isCancelled())
        co_return;
    co_await model->reload(token);
}

QCoro::Task<void> runPaging(QPointer<AppModel> model, CancelToken token, QPointer<FilmList> list, quint64 run,
                            std::function<void(quint64)> ended)
{
    if (model)
        co_await model->loadMore(token);
    // The callback holds the list's bare address, so it may be called only while the list still
    // exists.
    if (list)
        ended(run);
}

QCoro::Task<void> runSeries(QPointer<AppModel> model, Film film)
{
    if (model)
        co_await model->findSeries(std::move(film));
}

} // namespace

// ---- FilmListView ----

FilmListView::FilmListView(QWidget *parent) : QListView(parent) {}

// The signal is sent after the base class has done its work, so a listener finds the rows at their
// new places. The two overrides below do the same.
void FilmListView::updateGeometries()
{
    QListView::updateGeometries();
    Q_EMIT moved();
}

void FilmListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    Q_EMIT moved();
}

void FilmListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    Q_EMIT moved();
}

// ---- FilmList ----

FilmList::FilmList(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_rows(new FilmListModel(model, this)), m_view(new FilmListView(this)),
      m_delegate(new FilmRow(m_view, m_rows)), m_empty(new EmptyContent(this)),
      m_settings(new SettingsWatch(model.context().settingsPath, this))
{
    // setModel() gives the view its selection model and connects the view to resets, so it has to
    // come before the connects below.
    m_view->setModel(m_rows);
    m_view->setItemDelegate(m_delegate);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setAccessibleName(u"Sendungen"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *stack = new QGridLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_view, 0, 0);
    stack->addWidget(m_empty, 0, 0); // laid over the list
    column->addLayout(stack, 1);

    buildToolbar();

    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FilmList::viewSelectionChanged);
    connect(&model.selection(), &Selection::selectedFilmsChanged, this, &FilmList::modelSelectionChanged);
    // A reset clears the view's selection without selectionChanged, so the model's selection stays
    // as it was and is put back on the new rows here.
    connect(m_rows, &QAbstractItemModel::modelReset, this, &FilmList::modelSelectionChanged);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The signal brings only an index; the middle of its row leads through the same rule as
        // the context menu. For the paging row the list is empty and nothing loads.
        const QList<Film> chosen = films(actedOn(m_view->visualRect(index).center()));
        if (!chosen.isEmpty())
            m_model.download(chosen);
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, &FilmList::showContextMenu);
    connect(m_empty, &EmptyContent::clicked, this, &FilmList::reloadAgain);

    // The paging row: looked at whenever rows may have moved, and after every load, once the
    // model's changes of the moment are done (a reload passes through states no one should see).
    connect(m_view, &FilmListView::moved, this, [this] { queueCheck(false); });
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, [this] { queueCheck(false); });
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, [this] { queueCheck(false); });
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] { queueCheck(false); });
    // Only the end of a load makes a page due; its start merely has the row looked at again.
    connect(&model.paging(), &Paging::isLoadingChanged, this, [this] { queueCheck(!m_model.paging().isLoading()); });
    m_spin.setInterval(Spinner::frameMs);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinFrame = (m_spinFrame + 1) % Spinner::frames;
        m_delegate->setSpinnerFrame(m_spinFrame);
        if (const QModelIndex paging = m_rows->pagingIndex(); paging.isValid())
            m_view->viewport()->update(m_view->visualRect(paging));
    });

    const Browsing *browsing = &model.browsing();
    const Paging *paging = &model.paging();
    // The refreshes of the placeholder, the heading and the menu are tied to the signals of what
    // they read. One that starts to read something new needs that signal added here, or its text
    // goes stale.
    for (auto signal : {&Paging::filmsChanged, &Paging::isLoadingChanged, &Paging::errorTextChanged})
        connect(paging, signal, this, &FilmList::refreshEmpty);
    for (auto signal : {&Browsing::searchTextChanged, &Browsing::archiveChanged, &Browsing::sidebarChanged})
        connect(browsing, signal, this, &FilmList::refreshEmpty);
    for (auto signal : {&Paging::filmsChanged, &Paging::totalChanged, &Paging::reachedEndChanged})
        connect(paging, signal, this, &FilmList::refreshHeader);
    for (auto signal : {&Browsing::sidebarChanged, &Browsing::archiveChanged, &Browsing::sendersChanged})
        connect(browsing, signal, this, &FilmList::refreshHeader);
    for (auto signal : {&Browsing::archiveChanged, &Browsing::sendersChanged, &Browsing::sidebarChanged})
        connect(browsing, signal, this, &FilmList::refreshArchiveMenu);
    for (auto signal : {&Browsing::sidebarChanged, &Browsing::sendersChanged, &Browsing::searchTextChanged,
                        &Browsing::reloadCountChanged})
        connect(browsing, signal, this, &FilmList::refreshIdentity);
    connect(m_settings, &SettingsWatch::changed, this, &FilmList::refreshIdentity);

    m_load = new ViewTask(this, [model = QPointer<AppModel>(&model), this](CancelToken token) {
        return runLoad(model, m_searchPause, std::move(token));
    }, loadKey());

    refreshEmpty();
    refreshHeader();
    refreshArchiveMenu();
    modelSelectionChanged();
}

FilmList::~FilmList()
{
    stopPaging();
    // The toolbar items live in the window's toolbar once placed there, and go with the list.
    if (m_toolbar && m_toolbar->parent() != this)
        delete m_toolbar;
}

void FilmList::buildToolbar()
{
    m_search = new SearchField(u"Titel oder Thema"_s, this);
    m_search->setMinimumWidth(180);
    m_search->setText(m_model.browsing().searchText());
    // Field and model follow each other. Each side writes only a differing text, which ends the
    // round after one step and keeps setText() from moving the cursor while the user types.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text != m_model.browsing().searchText())
            m_model.browsing().setSearchText(text);
    });
    connect(&m_model.browsing(), &Browsing::searchTextChanged, this, [this] {
        if (m_search->text() != m_model.browsing().searchText())
            m_search->setText(m_model.browsing().searchText());
    });

    m_archiveMenu = new QMenu(this);
    m_archiveMenu->addSection(u"Archiv"_s);
    // The free title() needs its namespace here, as FilmList::title() hides it inside the class.
    m_archives = picker(m_archiveMenu, this, allArchives,
                        [](Archive a) { return pelvanor::title(a) + u": "_s + detailText(a); },
                        [this](Archive a) { m_model.browsing().setArchive(a); });
    m_senderSection = m_archiveMenu->addSection(u"Sender"_s);
    m_senders = picker(m_archiveMenu, this, allSenderGroups, [](SenderGroup g) { return pelvanor::title(g); },
                       [this](SenderGroup g) { m_model.browsing().setSenders(g); });

    m_archiveButton = new QToolButton(this);
    m_archiveButton->setMenu(m_archiveMenu);
    m_archiveButton->setPopupMode(QToolButton::InstantPopup);
    m_archiveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_archiveButton->setToolTip(u"Archiv wechseln und Sender wählen"_s);

    m_reload = new QAction(Symbols::icon(u"arrow.clockwise"_s), u"Neu laden"_s, this);
    m_reload->setToolTip(u"Liste neu laden ("_s
                         + MenuCommands::keysText(MenuCommands::shortcut(MenuCommands::Command::reloadList)) + u')');
    connect(m_reload, &QAction::triggered, this, &FilmList::reloadAgain);
    auto *reload = new QToolButton(this);
    reload->setDefaultAction(m_reload);
    reload->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reload->setAutoRaise(true);

    // The items side by side, for the end of the window's toolbar.
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(u"filmListToolbar"_s);
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(6);
    m_archiveButton->setAutoRaise(true);
    for (QWidget *w : {static_cast<QWidget *>(m_archiveButton), static_cast<QWidget *>(reload),
                       static_cast<QWidget *>(m_search)}) {
        w->setParent(m_toolbar);
        w->show();
        row->addWidget(w);
    }
    // Hidden until the window places it, or it would lie over the list as a loose child.
    m_toolbar->hide();
}

void FilmList::refreshArchiveMenu()
{
    const Archive archive = m_model.browsing().archive();
    m_archiveButton->setText(u"Archiv: "_s + pelvanor::title(archive));
    m_archiveButton->setIcon(
        Symbols::icon(archive == Archive::internetArchive ? u"building.columns"_s : u"tv"_s));
    for (QAction *item : m_archives->actions())
        item->setChecked(item->data().toString() == rawValue(archive));

    const bool mediathek = archive == Archive::mediathek;
    // On a page with its own channels the sender choice has no effect; the items stay visible with
    // the choice checked but cannot be picked.
    const bool enabled = !pageHasOwnChannels(m_model.browsing().sidebar());
    m_senderSection->setVisible(mediathek);
    for (QAction *item : m_senders->actions()) {
        item->setVisible(mediathek);
        item->setEnabled(enabled);
        item->setChecked(item->data().toString() == rawValue(m_model.browsing().senders()));
    }
}

QString FilmList::title() const
{
    const auto page = m_model.browsing().sidebar();
    return page ? pelvanor::title(*page) : QString();
}

// The source, then the count. In a German locale 50 of 1234 films read "50 von 1.234"; with the
// end reached only the count stands, with "Sendung" for exactly one. A total from
// Paging::offsetLimit upward is not given as a number of its own.
QString FilmList::subtitle() const
{
    QString source;
    if (m_model.browsing().archive() == Archive::internetArchive)
        source = u"Internet Archive"_s;
    else if (pageHasOwnChannels(m_model.browsing().sidebar()))
        source = u"KiKA und ZDFtivi"_s;
    else
        source = pelvanor::title(m_model.browsing().senders());

    const qsizetype count = m_model.paging().films().size();
    if (count == 0)
        return source;
    // The user's own digit grouping; the German "10.000" of the capped count is a fixed text.
    const QLocale locale;
    QString text = source + u" · "_s + locale.toString(qint64(count));
    if (m_model.paging().reachedEnd())
        text += count == 1 ? u" Sendung"_s : u" Sendungen"_s;
    else if (m_model.paging().total() < Paging::offsetLimit)
        text += u" von "_s + locale.toString(m_model.paging().total());
    else
        text += u" von über 10.000"_s;
    return text;
}

void FilmList::refreshHeader()
{
    const QString t = title();
    const QString sub = subtitle();
    // One reload can send several of the signals tied to this; the window hears only of a heading
    // that differs.
    if (t == m_title && sub == m_subtitle)
        return;
    m_title = t;
    m_subtitle = sub;
    Q_EMIT headingChanged();
}

// The order decides. Films on screen win over an error, so a failed further page leaves the list
// standing; an error wins over a running load, and missing hits are reported only when nothing is
// loading any more.
FilmList::Empty FilmList::emptyState() const
{
    if (!m_model.paging().films().isEmpty())
        return Empty::none;
    if (m_model.paging().errorText())
        return Empty::error;
    if (m_model.paging().isLoading())
        return Empty::searching;
    if (!m_model.browsing().searchText().isEmpty())
        return Empty::noHits;
    return Empty::nothing;
}

void FilmList::refreshEmpty()
{
    const Empty state = emptyState();
    const bool archive = m_model.browsing().archive() == Archive::internetArchive;
    EmptyContent::Content c;
    switch (state) {
    case Empty::none:
        break;
    case Empty::error:
        c.symbol = u"wifi.exclamationmark"_s;
        c.label = u"Die Suche ist nicht erreichbar"_s;
        c.description = *m_model.paging().errorText();
        c.button = u"Noch einmal versuchen"_s;
        break;
    case Empty::searching:
        c.busy = true;
        c.label = archive ? u"Internet Archive wird durchsucht"_s : u"Mediathek wird durchsucht"_s;
        break;
    case Empty::noHits:
        c.symbol = u"magnifyingglass"_s;
        c.label = u"Keine Treffer für „%1“"_s.arg(m_model.browsing().searchText());
        c.description = u"Prüfe die Schreibweise oder suche mit anderen Wörtern."_s;
        break;
    case Empty::nothing: {
        const auto page = m_model.browsing().sidebar();
        c.symbol = page ? symbol(*page) : u"film"_s;
        c.label = u"Keine Sendungen"_s;
        c.description = archive ? u"In dieser Sammlung steht nichts."_s
                                : u"Für diese Sender steht in der Kategorie nichts in der Liste."_s;
        break;
    }
    }
    m_empty->setContent(c);
    m_empty->setVisible(state != Empty::none);
}

// Query and setting are joined in one text, the query key followed by |true or |false. A settings
// change that leaves the access versions as they were gives the same key again.
QString FilmList::loadKey() const
{
    const bool hide = Prefs::hideAccessVersions(m_model.context());
    return m_model.browsing().queryKey() + u'|' + (hide ? u"true"_s : u"false"_s);
}

void FilmList::refreshIdentity()
{
    m_load->setIdentity(loadKey());
}

// Only raises a counter: reloadCountChanged leads to refreshIdentity(), so a reload by hand takes
// the same path as a changed query and not a second one beside it.
void FilmList::reloadAgain()
{
    m_model.browsing().setReloadCount(m_model.browsing().reloadCount() + 1);
}

// ---- selection ----

void FilmList::viewSelectionChanged()
{
    // Set while modelSelectionChanged() writes to the view; that change came from the model and
    // must not go back.
    if (m_syncing)
        return;
    m_model.selection().setSelectedFilms(m_rows->ids(m_view->selectionModel()->selection()));
}

void FilmList::modelSelectionChanged()
{
    QItemSelectionModel *selection = m_view->selectionModel();
    const QSet<QString> &wanted = m_model.selection().selectedFilms();
    if (m_rows->ids(selection->selection()) == wanted)
        return;
    // The wanted set can name films that have no row. With a and b wanted and only a listed, the
    // view selects a; without the flag that would come back as the model's selection, and b would
    // be lost.
    m_syncing = true;
    selection->select(m_rows->selection(wanted), QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

// ---- context menu and double-click ----

QSet<QString> FilmList::actedOn(const QPoint &pos) const
{
    // A click on a selected row means the whole selection, on an unselected row that row alone,
    // and on empty space or the paging row nothing.
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid() || index.data(FilmListModel::PagingRole).toBool())
        return {};
    if (m_view->selectionModel()->isSelected(index))
        return m_model.selection().selectedFilms();
    return {index.data(FilmListModel::FilmIdRole).toString()};
}

// Goes through the loaded films and not through the set, so the result has the list's order, in
// which the films are handed to download(), and ids without a loaded film drop out.
QList<Film> FilmList::films(const QSet<QString> &ids) const
{
    QList<Film> out;
    if (ids.isEmpty())
        return out;
    for (const Film &f : m_model.paging().films()) {
        if (ids.contains(f.id))
            out.append(f);
    }
    return out;
}

// Null when none of the ids is a loaded film. The films are copied into the actions, so a reload
// while the menu is open does not change what a click loads.
std::unique_ptr<QMenu> FilmList::contextMenu(const QSet<QString> &ids)
{
    const QList<Film> chosen = films(ids);
    if (chosen.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    const QString load = chosen.size() == 1 ? u"Laden"_s : u"%1 Sendungen laden"_s.arg(chosen.size());
    QAction *loadItem = menu->addAction(Symbols::icon(u"arrow.down.circle"_s), load);
    const QPointer<AppModel> model(&m_model);
    connect(loadItem, &QAction::triggered, this, [model, chosen] {
        if (model)
            model->download(chosen);
    });
    if (chosen.size() == 1 && chosen.first().hasSeriesTopic()) {
        const Film film = chosen.first();
        QAction *series =
            menu->addAction(Symbols::icon(u"square.stack"_s), u"Alles von „%1“ laden …"_s.arg(film.topic));
        connect(series, &QAction::triggered, this, [model, film] { runSeries(model, film); });
    }
    return menu;
}

void FilmList::showContextMenu(const QPoint &pos)
{
    std::unique_ptr<QMenu> menu = contextMenu(actedOn(pos));
    if (menu)
        menu->exec(m_view->viewport()->mapToGlobal(pos));
}

// ---- paging ----

void FilmList::checkPaging()
{
    const QModelIndex paging = m_rows->pagingIndex();
    bool visible = false;
    if (paging.isValid() && isVisible()) {
        // Rows just inserted or removed may not be laid out yet, and visualRect() could answer for
        // the old places.
        m_view->executeDelayedItemsLayout();
        visible = m_view->visualRect(paging).intersects(m_view->viewport()->rect());
    }
    // Coming into sight starts a run even after an error; this is how a failed page gets its
    // second try. Leaving cancels the run. A due mark from before is dropped, as the start answers
    // it.
    if (visible != m_pagingVisible) {
        m_pagingVisible = visible;
        m_pagingDue = false;
        if (visible) {
            m_spin.start();
            startPaging();
        } else {
            m_spin.stop();
            stopPaging();
        }
        return;
    }
    // Still in sight after a load: the films that came did not push it away, so the next page is
    // due now. A failed load waits until the row comes into sight again.
    if (visible && m_pagingDue && !isPaging() && !m_model.paging().isLoading() && !m_model.paging().errorText()) {
        m_pagingDue = false;
        startPaging();
    }
}

void FilmList::queueCheck(bool due)
{
    // A due mark stays until a check uses or drops it, even if later calls say false. Calls made
    // close together share one posted check, which sees the state they leave behind.
    m_pagingDue = m_pagingDue || due;
    if (m_checkQueued)
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_checkQueued = false;
        checkPaging();
    }, Qt::QueuedConnection);
}

void FilmList::startPaging()
{
    stopPaging();
    const quint64 run = ++m_pagingRun;
    CancelToken token;
    m_pagingToken = token;
    m_pagingFrom = m_model.paging().films().size();
    // Token, run number and film count are set before this call: the coroutine runs at once up to
    // its first wait and could even end within it.
    runPaging(QPointer<AppModel>(&m_model), token, QPointer<FilmList>(this), run,
              [this](quint64 ended) { pagingEnded(ended); });
}

void FilmList::pagingEnded(quint64 run)
{
    // Say run 3 is stopped, which moves the counter to 4, and run 5 replaces it. When 3 ends late,
    // 3 != 5 and it is ignored, so it cannot clear the token of 5.
    if (run != m_pagingRun || !m_pagingToken)
        return;
    m_pagingToken.reset();
    // Only a run that brought films makes the next one due at once: one that found a load running
    // waits for its end, and nothing repeats a run that brings nothing.
    queueCheck(m_model.paging().films().size() > m_pagingFrom);
}

void FilmList::stopPaging()
{
    if (!m_pagingToken)
        return;
    ++m_pagingRun;
    m_pagingToken->cancel();
    m_pagingToken.reset();
}

// ---- shown and hidden ----

void FilmList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; the
    // list was not switched away and goes on as it was.
    if (event->spontaneous())
        return;
    refreshIdentity();
    // Back in sight, the list names its page again in the window's heading.
    Q_EMIT headingChanged();
    queueCheck(false);
}

void FilmList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Reset so that the next check after showing again sees the row come into sight and starts a
    // new run.
    m_pagingVisible = false;
    m_spin.stop();
    stopPaging();
}

void FilmList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        m_view->viewport()->update();
    QWidget::changeEvent(event);
}

void installBrowseViews(MainWindow &window, AppModel &model)
{
    auto *list = new FilmList(model);
    auto *detail = new FilmDetail(model);
    window.setBrowseViews({list, detail, list->toolbar()});
    const QPointer<MainWindow> target(&window);
    // isVisibleTo() asks whether the list would show if the window did, so the heading can be set
    // before the window first appears.
    const auto heading = [target, list] {
        // While the own pages are shown, their views name the page.
        if (target && list->isVisibleTo(target))
            target->setHeading(list->title(), list->subtitle());
    };
    QObject::connect(list, &FilmList::headingChanged, &window, heading);
    // The list settled its heading in its constructor, before this connect, so the first one is
    // set by hand.
    heading();
}

} // namespace pelvanor
