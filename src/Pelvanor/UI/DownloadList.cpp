/*
 * Shows one page of the download store as a tree with a heading, a search field and buttons, and
 * keeps the tree's selection equal to the model's. Changes of the entries arrive between
 * aboutToUpdate and entriesChanged; m_syncing is set in that span, so that rows going away are not
 * taken for a choice by the user. entriesChanged then recounts, redraws heading, buttons and empty
 * state, and selects again from the model. The tree reports clicks through selectFromView, the
 * model its changes through selectFromModel. Engine progress takes a shorter path that touches
 * just the subtitle and the filing button.
 */
#include "Pelvanor/UI/DownloadList.h"

#include "Pelvanor/UI/DownloadEntries.h"
#include "Pelvanor/UI/DownloadParts.h"
#include "Pelvanor/UI/DownloadRowPainter.h"
#include "Pelvanor/UI/MenuCommands.h"
#include "Pelvanor/UI/SearchField.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Format.h"

#include <algorithm>

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pelvanor {

// ---- the tree ----

DownloadListView::DownloadListView(QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The user cannot fold a stage, and nothing here gives a handle to open one again;
    // DownloadList therefore expands new sections itself.
    setItemsExpandable(false);
    // Heights differ from row to row, since titles wrap and an entry draws one line per version.
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Row by row: only the rows on screen are measured, however long the list.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Without tracking, move events would come only while a button is held, and mouseMoveEvent
    // could not follow the hover.
    setMouseTracking(true);
    setIndentation(0);
    setAnimated(false);
    setFrameShape(QFrame::NoFrame);
    setAcceptDrops(false); // the list takes drops as a whole
}

// Takes a position in viewport coordinates and gives the header index only when it lies on the
// button itself. The rectangle comes from the row painter's own buttonRect with the same label and
// font, so a change to one of these must reach both drawing and hit test. A header with an empty
// label has no button.
QModelIndex DownloadListView::headerButtonAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !index.data(DownloadEntries::HeaderRole).toBool())
        return {};
    const QString label = index.data(DownloadEntries::ButtonRole).toString();
    if (label.isEmpty() || !DownloadRowPainter::buttonRect(visualRect(index), label, font()).contains(pos))
        return {};
    return index;
}

// Asks the model for the button at the moment of the press rather than relying on what was last
// painted, so a command that has become disabled meanwhile does not run. Headers are top-level
// rows, which is why the row number serves as the section number.
void DownloadListView::pressHeaderButton(const QModelIndex &index)
{
    auto *entries = qobject_cast<DownloadEntries *>(model());
    if (!entries || !index.isValid() || !entries->headerAt(index))
        return;
    if (const std::optional<Command> button = entries->headerButton(index.row()); button && button->enabled && button->action)
        button->action();
}

void DownloadListView::mousePressEvent(QMouseEvent *event)
{
    // A right click chooses its row as the film list does (a row within the selection keeps the
    // selection), so the detail shows what the menu acts on; on a stage header it changes nothing.
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid() || index.data(DownloadEntries::HeaderRole).toBool()) {
            event->accept();
            return;
        }
    }
    if (event->button() == Qt::LeftButton) {
        // The button is tested before the tree sees the click; passed on, the press could change
        // the selection or the current row as well.
        if (const QModelIndex header = headerButtonAt(event->position().toPoint()); header.isValid()) {
            event->accept();
            pressHeaderButton(header);
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void DownloadListView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // Titles wrap at the new width: the rows measure themselves again.
    if (viewport()->width() != m_measuredWidth) {
        m_measuredWidth = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

void DownloadListView::mouseMoveEvent(QMouseEvent *event)
{
    QTreeView::mouseMoveEvent(event);
    // The whole viewport is repainted because the button the pointer has just left must lose its
    // hover look too, not just the one it enters.
    viewport()->update(); // the header buttons' hover
}

bool DownloadListView::viewportEvent(QEvent *event)
{
    // Tooltips are answered entirely here: returning true keeps the tree's own tooltip handling
    // out. An empty text, off a button or on one without help, takes down a tip that is still
    // showing.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex header = headerButtonAt(help->pos());
        const QString text = header.isValid() ? header.data(DownloadEntries::ButtonHelpRole).toString() : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QTreeView::viewportEvent(event);
}

// The shortcut needs the role list to be exactly PaintRole. An empty list, which in Qt means that
// anything may have changed, or PaintRole together with another role goes the full way and has the
// rows measured again.
void DownloadListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // Even the item view's own update measures each row of the range to find its place on
    // screen; the rows hold no editors to update.
    if (roles == QList<int>{DownloadEntries::PaintRole})
        viewport()->update();
    else
        QTreeView::dataChanged(topLeft, bottomRight, roles);
}

QItemSelectionModel::SelectionFlags DownloadListView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // The view asks for this command before it changes the selection, so selectFromView can read
    // m_cleared when the change is reported. A plain click carries Clear and gives true, a Ctrl
    // click toggles and gives false. NoUpdate changes no selection, so it must not overwrite the
    // last answer.
    const QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    if (flags != QItemSelectionModel::NoUpdate)
        m_cleared = flags.testFlag(QItemSelectionModel::Clear);
    return flags;
}

// ---- the page's tools ----

namespace {

// The menu command's keys, as the menu writes them.
QString keysOf(MenuCommands::Command command)
{
    return MenuCommands::keysText(MenuCommands::shortcut(command));
}

// The search field and the page's buttons, each button with its title beside its symbol; where the
// toolbar cannot give the row the room for the titles, the buttons show their symbols alone (their
// tooltips still say what they do). Asks for the room of the titles, takes less when it must.
class ToolRow : public QWidget {
public:
    using QWidget::QWidget;

    void setButtons(QList<QToolButton *> buttons)
    {
        m_buttons = std::move(buttons);
        measure();
    }

    // Both hints are corrected to come out the same whether titles are showing or not; otherwise
    // switching would change the hint, and the changed hint could switch back. With titles worth
    // 200, a layout asking for 700 with them asks for 500 without, and 500 + 200 is 700 again. The
    // minimum goes the other way: 460 - 200 with titles, 260 without.
    QSize sizeHint() const override { return QWidget::sizeHint() + QSize(m_titled ? 0 : m_titles, 0); }
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint() - QSize(m_titled ? m_titles : 0, 0); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            measure();
    }

private:
    // The room the titles take beside the symbols.
    void measure()
    {
        // Each button is put into both styles just long enough to read its size hint, then gets
        // its former style back. A button 120 wide with its title and 28 without adds 92 to
        // m_titles.
        int titled = 0;
        int bare = 0;
        for (QToolButton *b : std::as_const(m_buttons)) {
            const Qt::ToolButtonStyle was = b->toolButtonStyle();
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            titled += b->sizeHint().width();
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            bare += b->sizeHint().width();
            b->setToolButtonStyle(was);
        }
        m_titles = titled - bare;
        updateGeometry();
        fit();
    }
    void fit()
    {
        // Calls the base class's hint on purpose, as the override has already taken the titles
        // off. With 260 for the bare row and 200 for titles, a width of 460 shows the titles and
        // 459 the symbols alone.
        const int bare = QWidget::minimumSizeHint().width() - (m_titled ? m_titles : 0);
        const bool titled = width() >= bare + m_titles;
        // Ends the circle of style change, new layout, resize and fit: without a change of mode
        // nothing is touched.
        if (titled == m_titled)
            return;
        // Set before the buttons change, so that a size hint asked for meanwhile is corrected for
        // the new mode.
        m_titled = titled;
        for (QToolButton *b : std::as_const(m_buttons))
            b->setToolButtonStyle(titled ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        updateGeometry();
    }

    QList<QToolButton *> m_buttons;
    int m_titles = 0;
    bool m_titled = true;
};

} // namespace

// ---- the list ----

QString DownloadList::subtitle(bool archive, const QList<Stock::Entry> &entries, int loading, int waiting, double speed,
                               bool folderMissing)
{
    return subtitle(archive, DownloadEntries::PageCounts::of(entries), loading, waiting, speed, folderMissing);
}

QString DownloadList::subtitle(bool archive, const DownloadEntries::PageCounts &counts, int loading, int waiting,
                               double speed, bool folderMissing)
{
    // A page without entries has no subtitle at all, whatever the other arguments say.
    if (counts.entries == 0)
        return {};
    if (archive)
        return counts.entries == 1 ? u"1 Film"_s : QString::number(counts.entries) + u" Filme"_s;
    const qsizetype original = counts.original;
    const qsizetype shrunk = counts.shrunk;
    // The order of the appends is the order on screen. With 2 loading at a speed of 800, 1 waiting
    // and 3 original the text is "2 laden · 1 warten · 3 in Originalgröße"; the speed is left out
    // because it is not above 1000.
    QStringList parts;
    if (folderMissing)
        parts.append(u"Download-Ordner nicht erreichbar"_s);
    if (loading >= 1) {
        parts.append(speed > 1000 ? QString::number(loading) + u" laden mit "_s + Format::bytes(qint64(speed)) + u"/s"_s
                                  : QString::number(loading) + u" laden"_s);
    }
    if (waiting >= 1)
        parts.append(QString::number(waiting) + u" warten"_s);
    if (original >= 1)
        parts.append(QString::number(original) + u" in Originalgröße"_s);
    if (shrunk >= 1)
        parts.append(QString::number(shrunk) + u" verkleinert"_s);
    return parts.join(u" · "_s);
}

DownloadList::DownloadList(AppModel &model, DownloadWork work, bool archive, QWidget *parent)
    : QWidget(parent), m_model(&model), m_work(std::move(work)), m_archive(archive)
{
    setObjectName(archive ? u"libraryList"_s : u"downloadList"_s);
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Needs the layout above, to which it adds the bar, and must come before the connections
    // below, which use the search field it creates.
    buildBar();

    m_entries = new DownloadEntries(model, m_work, archive, this);
    m_view = new DownloadListView(this);
    m_view->setItemDelegate(new DownloadRowPainter(m_view));
    m_view->setModel(m_entries);
    m_view->expandAll();
    layout->addWidget(m_view, 1);

    // The empty state is a child of the viewport and in no layout, so it is placed by hand: the
    // event filter below follows the viewport's resizes.
    m_empty = DownloadParts::emptyState(u"arrow.down.circle"_s, {}, {}, m_view->viewport(), &m_emptyTitle,
                                        &m_emptyText, &m_emptyIcon);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_view->viewport()->installEventFilter(this);

    // Removing rows can change the view's selection. Until entriesChanged clears the flag,
    // selectFromView ignores this, so the model keeps its choice.
    connect(m_entries, &DownloadEntries::aboutToUpdate, this, [this] { m_syncing = true; });
    connect(m_entries, &DownloadEntries::entriesChanged, this, &DownloadList::entriesChanged);
    connect(m_entries, &QAbstractItemModel::rowsInserted, m_view, [this](const QModelIndex &parent) {
        // An invalid parent means new top-level rows, hence possibly a new stage header, which
        // starts collapsed and which the user could not open. Entries put under an existing header
        // need nothing.
        if (!parent.isValid())
            m_view->expandAll();
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DownloadList::selectFromView);
    connect(&model.selection(), &Selection::selectedEntriesChanged, this, &DownloadList::selectFromModel);
    connect(m_view, &QWidget::customContextMenuRequested, this, &DownloadList::showContextMenu);
    // Progress and the engine's work: the speed, and whether something can be filed.
    connect(model.downloads(), &DownloadManager::recordsChanged, this, [this] {
        // The false leaves out the check for removable entries, which may ask about missing files
        // record by record; the full check runs when the entries change.
        updateSubtitle();
        updateButtons(false);
    });
    connect(m_search, &QLineEdit::textChanged, m_entries, &DownloadEntries::setSearch);

    // The connections bring later changes only, so the first state is filled in here. The count
    // comes first because the subtitle reads its results.
    countRecords();
    updateSubtitle();
    updateButtons();
    updateEmptyState();
    selectFromModel();
}

void DownloadList::buildBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"downloadListBar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new QLabel(m_archive ? u"In Jellyfin"_s : u"Downloads"_s, bar);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(font().pointSizeF() * 1.15);
    m_title->setFont(bold);
    m_subtitle = DownloadParts::secondaryLabel({}, bar);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);

    // The search field and the buttons: beside the titles, or in the window's toolbar.
    auto *toolRow = new ToolRow(bar);
    m_tools = toolRow;
    auto *tools = new QHBoxLayout(m_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(8);
    // At the end, also when the window's toolbar gives the tools more room than they take.
    tools->addStretch(1);
    row->addWidget(m_tools);

    m_search = new SearchField(m_archive ? u"Im Archiv suchen"_s : u"In den Downloads suchen"_s, m_tools);
    m_search->setObjectName(u"downloadSearch"_s);
    // Narrower at the least than the buttons need for their titles.
    m_search->setMinimumWidth(160);
    m_search->setMaximumWidth(std::max(240, m_search->sizeHint().width()));
    // The stretch of 100 against the 1 at the start gives the field nearly all spare width until
    // it reaches its maximum.
    tools->addWidget(m_search, 100); // grows to its widest before the room at the start does

    // The order of the calls matters: updateButtons addresses the buttons by their place in
    // m_buttons. On the downloads page 0 files and 2 clears the list, on the library page 0 opens
    // the folder.
    const auto addButton = [&](const QString &title, const QString &symbol, const QString &help,
                               std::function<void()> action) {
        auto *button = new QToolButton(m_tools);
        button->setText(title);
        button->setIcon(Symbols::icon(symbol));
        button->setToolTip(help);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, std::move(action));
        tools->addWidget(button);
        m_buttons.append(button);
    };
    AppModel *model = m_model.data();
    if (m_archive) {
        addButton(u"Jellyfin-Ordner öffnen"_s, u"folder"_s, u"Den Ordner der Filmbibliothek im Dateimanager öffnen"_s,
                  [model] {
                      const auto folder = Prefs::movies(model->context());
                      if (folder && model->context().desktop.openFolder)
                          model->context().desktop.openFolder(*folder);
                  });
    } else {
        addButton(u"Alle in Jellyfin ablegen"_s, u"tray.and.arrow.down"_s,
                  u"Alle fertigen Filme im Download-Ordner in Jellyfin ablegen ("_s
                      + keysOf(MenuCommands::Command::fileDownloads)
                      + u"). Aus dem Download-Ordner verschwinden sie dabei."_s,
                  [this] {
                      // The records are gathered at the click, not when the button was enabled, so
                      // the question covers what can be filed now. If nothing is left, no question
                      // is raised.
                      QList<DownloadRecord *> fileable;
                      for (DownloadRecord *r : m_model->downloads()->records()) {
                          if (m_work.canFile && m_work.canFile(r))
                              fileable.append(r);
                      }
                      if (!fileable.isEmpty() && m_work.offerFiling)
                          m_work.offerFiling(fileable);
                  });
        addButton(u"Ordner öffnen"_s, u"folder"_s,
                  u"Den Download-Ordner im Dateimanager öffnen ("_s + keysOf(MenuCommands::Command::openDownloadFolder)
                      + u")"_s,
                  [model] { model->downloads()->openFolder(); });
        addButton(u"Liste aufräumen"_s, u"eraser"_s,
                  u"Fehlgeschlagene Downloads und Einträge ohne Datei aus der Liste nehmen. Filme im Ordner und das Archiv bleiben."_s,
                  [model] { model->downloads()->removeFinished(); });
    }
    // Comes after the last button is added, as the titles' width is measured over this list.
    toolRow->setButtons(m_buttons);
    static_cast<QVBoxLayout *>(layout())->addWidget(bar);
    m_bar = bar;
}

QWidget *DownloadList::detachTools()
{
    m_bar->hide();
    // The tools leave the list's ownership, but the list goes on enabling the buttons and reading
    // the search text through its pointers. The caller must therefore keep the widget alive as
    // long as the list is in use. The labels stay in the hidden bar and still hold the heading's
    // texts.
    m_tools->setParent(nullptr);
    return m_tools;
}

QString DownloadList::headingTitle() const
{
    return m_title->text();
}

QString DownloadList::headingSubtitle() const
{
    return m_subtitle->text();
}

QString DownloadList::emptyTitle() const
{
    // isHidden() looks at the widget's own flag, so the title is also given while the window
    // around it is not shown yet.
    return m_empty->isVisible() || !m_empty->isHidden() ? m_emptyTitle->text() : QString();
}

void DownloadList::countRecords()
{
    m_loading = m_waiting = 0;
    if (m_archive)
        return;
    const QHash<DownloadState, int> &states = m_model->selection().stateCounts();
    // A state without a record may be absent from the hash; value() then gives 0.
    m_loading = states.value(DownloadState::loading);
    m_waiting = states.value(DownloadState::waiting);
}

void DownloadList::updateSubtitle()
{
    // The folder is reported missing only when some entry is past loading. Testing the page first
    // spares the library page the look at the disk.
    const bool folderMissing = !m_archive && !QFileInfo(Prefs::folder(m_model->context())).isDir()
        && !m_entries->pageCounts().allLoading;
    const QString text = subtitle(m_archive, m_entries->pageCounts(), m_loading, m_waiting,
                                  m_model->downloads()->transfers().totalSpeed(), folderMissing);
    // Engine changes call this again and again; headingChanged goes out only when the text really
    // differs.
    if (text == m_subtitle->text())
        return;
    m_subtitle->setText(text);
    m_subtitle->setVisible(!text.isEmpty());
    Q_EMIT headingChanged();
}

void DownloadList::updateButtons(bool withRemovable)
{
    DownloadManager *downloads = m_model->downloads();
    if (m_archive) {
        m_buttons[0]->setEnabled(Prefs::movies(m_model->context()).has_value());
        return;
    }
    // The states first, and the disk last: the whole store is looked at every change.
    const QList<DownloadRecord *> records = downloads->records();
    const auto unfiledDone = [](DownloadRecord *r) { return !r->filed() && r->state() == DownloadState::done; };
    m_buttons[0]->setEnabled(m_work.canFile && std::any_of(records.begin(), records.end(), [&](DownloadRecord *r) {
                                 return unfiledDone(r) && m_work.canFile(r);
                             }));
    // The clearing button keeps the state it got from the last full check.
    if (!withRemovable)
        return;
    // By the states held, not by record: the counts follow every change (an unknown stored state
    // counts as failed).
    const QHash<DownloadState, int> &states = m_model->selection().stateCounts();
    // Asks for the key, not the number, so it relies on stateCounts() holding no state with a
    // count of 0. When it is true, the search for missing files below is skipped.
    const bool ended = states.contains(DownloadState::failed) || states.contains(DownloadState::cancelled);
    m_buttons[2]->setEnabled(ended || std::any_of(records.begin(), records.end(), [&](DownloadRecord *r) {
                                 return unfiledDone(r) && downloads->isMissing(r);
                             }));
}

void DownloadList::updateEmptyState()
{
    const bool empty = m_entries->shownCount() == 0;
    m_empty->setVisible(empty);
    if (!empty)
        return;
    QString symbol;
    // A search text takes precedence over the page: an empty result then says nothing about
    // whether the page itself is empty.
    if (!m_search->text().isEmpty()) {
        symbol = u"magnifyingglass"_s;
        m_emptyTitle->setText(u"Keine Ergebnisse für „"_s + m_search->text() + u"“"_s);
        m_emptyText->setText(u"Überprüfe die Schreibweise oder versuche es mit einer neuen Suche."_s);
    } else if (m_archive) {
        symbol = u"externaldrive.badge.checkmark"_s;
        m_emptyTitle->setText(u"Noch nichts in Jellyfin"_s);
        m_emptyText->setText(u"Filme, die du aus den Downloads in Jellyfin ablegst, stehen danach hier."_s);
    } else {
        symbol = u"arrow.down.circle"_s;
        m_emptyTitle->setText(u"Der Download-Ordner ist leer"_s);
        m_emptyText->setText(
            u"Wähle links eine Kategorie, dann eine Sendung, und drücke "_s + keysOf(MenuCommands::Command::loadSelection)
            + u". "_s + keysOf(MenuCommands::Command::loadSeries) + u" lädt die ganze Reihe."_s);
    }
    QColor tint = palette().color(QPalette::Text);
    tint.setAlphaF(0.45f);
    m_emptyIcon->setPixmap(Symbols::icon(symbol, tint).pixmap(44, 44));
    m_emptyText->setVisible(true);
    placeEmptyState();
}

void DownloadList::placeEmptyState()
{
    const QRect area = m_view->viewport()->rect();
    // At most 420 wide, with 20 left free on either side in a narrow view. A viewport of 600 gives
    // 420 from x = 89, one of 300 gives 260 from x = 19.
    const int width = std::min(area.width() - 40, 420);
    m_empty->setGeometry(QRect(area.center().x() - width / 2, 0, width, area.height()));
    m_empty->raise();
}

bool DownloadList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        placeEmptyState();
    return QWidget::eventFilter(watched, event);
}

void DownloadList::entriesChanged()
{
    // The guard goes first and the selection last: rows that have come back, say after the search
    // was cleared, are then selected again from the model's ids.
    m_syncing = false;
    countRecords();
    updateSubtitle();
    updateButtons();
    updateEmptyState();
    selectFromModel();
}

void DownloadList::selectFromModel()
{
    if (!m_model)
        return;
    const QSet<QString> &ids = m_model->selection().selectedEntries();
    QItemSelection selection;
    QModelIndex first;
    for (const QString &id : ids) {
        const QModelIndex at = m_entries->indexOf(id);
        // An id the search hides has no row. It is passed over here and stays chosen in the model.
        if (!at.isValid())
            continue;
        selection.select(at, at);
        // The set has no order, so the topmost row is found by its place in the view.
        if (!first.isValid() || m_view->visualRect(at).top() < m_view->visualRect(first).top())
            first = at;
    }
    QItemSelectionModel *sm = m_view->selectionModel();
    // When the view already shows the choice, nothing is set; this also ends the round trip after
    // selectFromView has written to the model.
    if (QItemSelection(sm->selection()) == selection)
        return;
    m_syncing = true;
    sm->select(selection, QItemSelectionModel::ClearAndSelect);
    // The current row, from which the keyboard moves on, is left alone while it is selected.
    // NoUpdate moves it without touching the selection just made.
    if (first.isValid() && !sm->isSelected(sm->currentIndex()))
        sm->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_syncing = false;
}

void DownloadList::selectFromView()
{
    if (m_syncing || !m_model)
        return;
    QSet<QString> ids;
    // With A and B chosen and B hidden by the search, a Ctrl click on C gives A, B and C, while a
    // plain click on C gives C alone.
    if (!m_view->lastSelectionCleared()) {
        // Entries the search hides stay chosen.
        for (const QString &id : m_model->selection().selectedEntries()) {
            if (!m_entries->indexOf(id).isValid())
                ids.insert(id);
        }
    }
    for (const QModelIndex &index : m_view->selectionModel()->selectedIndexes()) {
        if (const Stock::Entry *entry = m_entries->entryAt(index))
            ids.insert(entry->id);
    }
    m_syncing = true;
    m_model->selection().setSelectedEntries(ids);
    m_syncing = false;
}

QList<Command> DownloadList::contextCommands(const QModelIndex &index) const
{
    const Stock::Entry *entry = m_entries->entryAt(index);
    if (!entry || !m_model)
        return {};
    const QList<DownloadRecord *> records = m_model->selection().selectedEntries().contains(entry->id)
        ? m_model->selection().chosenDownloads()
        : m_model->selection().records(*entry);
    // The number of records decides, not of rows: a single entry with two versions gets the batch
    // commands too.
    if (records.size() >= 2)
        return DownloadBatchActions::commands(*m_model, m_work, records);
    if (records.size() == 1)
        return DownloadActions::commands(*m_model, m_work, records.first());
    return {};
}

void DownloadList::showContextMenu(const QPoint &pos)
{
    const QList<Command> commands = contextCommands(m_view->indexAt(pos));
    if (commands.isEmpty())
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this method and deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addCommands(menu, commands);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

bool DownloadList::dropPaths(const QStringList &paths)
{
    if (Sorter::films(paths).isEmpty())
        return false;
    // The films are looked for only to decide whether the drop counts; the question gets all paths
    // as they were dropped. The result is true even when no handler is set.
    if (m_work.offerSorting)
        m_work.offerSorting(paths);
    return true;
}

namespace {

QStringList localPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime)
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

void DownloadList::dragEnterEvent(QDragEnterEvent *event)
{
    // While dragging, it is enough that there are local files; whether films are among them is
    // settled on the drop.
    if (!localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void DownloadList::dragMoveEvent(QDragMoveEvent *event)
{
    if (!localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void DownloadList::dropEvent(QDropEvent *event)
{
    if (dropPaths(localPaths(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DownloadList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window
    // returns; they do not count as the page being opened.
    if (!event->spontaneous())
        appeared();
}

void DownloadList::appeared()
{
    if (!m_model)
        return;
    if (m_model->seen())
        m_model->seen()->readLibrary(false);
    // Entries are read now instead of at the next turn of the event loop, so that the first id
    // below belongs to the current rows.
    m_entries->refresh();
    const QString first = m_entries->firstShownId();
    if (first.isEmpty())
        return;
    // An existing choice is kept; the first entry is chosen only when no downloads are. With
    // nothing shown, the method has already returned, without taking the focus.
    if (m_model->selection().chosenDownloads().isEmpty())
        m_model->selection().setSelectedEntries({first});
    if (m_model->context().downloadsTakeFocus)
        m_view->setFocus(Qt::OtherFocusReason);
}

} // namespace pelvanor
