/*
 * Builds the window's menus, ties their entries to the model and keeps titles and enabled states
 * current. A command's action leads to run(), which asks allowed() again before it acts; the same
 * allowed() decides the enabled state. Model signals go through schedule(), which marks what is
 * out of date and queues a single refresh. That refresh has two halves, so that changes which
 * touch no record avoid the walk over the records. Page and archive entries bypass run() and set
 * the browsing state directly, and a change of archive rebuilds the page entries.
 */
#include "MenuCommands.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/ModelContext.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// Lets a started task go: a task nobody holds runs on to its end and then frees itself.
void launch(QCoro::Task<void> task)
{
    Q_UNUSED(task)
}

// The parameters are taken by value so that they live in the coroutine's frame after run() has
// returned. Each wait may let the engine or a record be destroyed, which nulls its QPointer, so
// both are tested anew in every round. Awaiting inside the loop keeps the tagging to one record at
// a time.
QCoro::Task<void> addTagsInTurn(QList<QPointer<DownloadRecord>> records, QPointer<DownloadManager> engine)
{
    for (const QPointer<DownloadRecord> &record : records) {
        // A record removed while an earlier one was tagged is skipped.
        if (!engine)
            co_return;
        if (record)
            co_await engine->afterDownload().addTags(record.data());
    }
}

QKeySequence keys(QKeyCombination combination)
{
    return QKeySequence(combination);
}

} // namespace

// The order matters: buildPages() needs the separator and the archive group, and refresh() looks
// up every command in m_actions without a null test, so all twelve must have been added before it
// runs.
MenuCommands::MenuCommands(AppModel &model, QMenuBar *bar, WindowActions window, QObject *parent)
    : QObject(parent), m_model(model)
{
    using C = Command;
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;

    m_fileMenu = bar->addMenu(u"&Datei"_s);
    m_fileMenu->setToolTipsVisible(true);
    add(m_fileMenu, C::loadSelection, u"Auswahl laden"_s);
    add(m_fileMenu, C::loadSeries, u"Ganze Reihe laden …"_s);
    add(m_fileMenu, C::reloadList, u"Liste neu laden"_s);
    m_fileMenu->addSeparator();
    add(m_fileMenu, C::openDownloadFolder, u"Download-Ordner öffnen"_s);
    add(m_fileMenu, C::cleanUpList, u"Download-Liste aufräumen"_s)
        ->setToolTip(u"Fehlgeschlagene Downloads und Einträge ohne Datei aus der Liste nehmen"_s);
    add(m_fileMenu, C::forgetHistory, u"Lade-Verlauf vergessen"_s)
        ->setToolTip(u"Pelvanor warnt dann nicht mehr vor Filmen, die du früher geladen hast"_s);
    add(m_fileMenu, C::writePosters, u"Filmplakate eintragen"_s);
    add(m_fileMenu, C::addTags, u"Angaben nachtragen"_s);
    add(m_fileMenu, C::fileDownloads, u"Geladene Filme in Jellyfin ablegen …"_s);
    add(m_fileMenu, C::sortInbox, u"Eingangsordner einsortieren …"_s);
    add(m_fileMenu, C::sortOthers, u"Andere Filme einsortieren …"_s);
    add(m_fileMenu, C::shrinkDownloads, u"Geladene Filme kleiner machen …"_s);
    m_fileMenu->addSeparator();
    if (window.openSettings) {
        QAction *settings = m_fileMenu->addAction(u"Einstellungen …"_s, this, window.openSettings);
        settings->setShortcut(QKeySequence::Preferences);
        // Without this, Qt may move an entry with such a text into the application menu on macOS.
        settings->setMenuRole(QAction::NoRole);
        // Not every platform defines a standard key for preferences. The shortcut is then empty
        // and Strg+, takes its place.
        if (settings->shortcut().isEmpty())
            settings->setShortcut(keys(ctrl | Qt::Key_Comma));
    }
    if (window.quit) {
        QAction *quit = m_fileMenu->addAction(u"Beenden"_s, this, window.quit);
        quit->setShortcut(QKeySequence::Quit);
        quit->setMenuRole(QAction::NoRole);
    }

    QMenu *view = bar->addMenu(u"&Ansicht"_s);
    if (window.toggleSidebar)
        view->addAction(window.toggleSidebar);
    if (window.toggleToolbar)
        view->addAction(window.toggleToolbar);

    m_categoryMenu = bar->addMenu(u"&Kategorie"_s);
    // This separator is the fixed point before which buildPages() inserts, so rebuilt pages stay
    // above the archive entries.
    m_pagesEnd = m_categoryMenu->addSeparator();
    m_archiveMenu = m_categoryMenu->addMenu(u"Archiv"_s);
    m_archiveGroup = new QActionGroup(this);
    m_archiveGroup->setExclusive(true);
    for (Archive archive : allArchives) {
        QAction *entry = m_archiveMenu->addAction(title(archive));
        entry->setCheckable(true);
        entry->setData(rawValue(archive));
        m_archiveGroup->addAction(entry);
        // Connected to triggered rather than toggled: the setChecked() calls in buildPages() do
        // not emit it, so matching the check marks to the model does not set the archive again.
        connect(entry, &QAction::triggered, this, [this, archive] { m_model.browsing().setArchive(archive); });
    }
    m_switchArchive = m_categoryMenu->addAction(u"Archiv wechseln"_s);
    m_switchArchive->setShortcut(keys(ctrl | shift | Qt::Key_A));
    connect(m_switchArchive, &QAction::triggered, this, [this] {
        Browsing &browsing = m_model.browsing();
        // From mediathek it goes to internetArchive, from anything else back to mediathek.
        browsing.setArchive(browsing.archive() == Archive::mediathek ? Archive::internetArchive : Archive::mediathek);
    });
    buildPages();

    // Everything a title or an enabled state reads.
    const auto choices = [this] { schedule(false); };
    const auto all = [this] { schedule(true); };
    // The page and the selected entries can change the batch, which the titles and states of the
    // record commands depend on, so both halves are refreshed.
    connect(&model.browsing(), &Browsing::sidebarChanged, this, all);
    connect(&model.selection(), &Selection::selectedEntriesChanged, this, all);
    connect(&model.selection(), &Selection::selectedFilmsChanged, this, choices);
    connect(&model.paging(), &Paging::filmsChanged, this, choices);
    connect(&model.browsing(), &Browsing::archiveChanged, this, [this] {
        buildPages();
        schedule(false);
    });
    connect(model.facts(), &FilmFacts::hasTokenChanged, this, choices);
    connect(model.seen(), &SeenStore::entriesChanged, this, choices);
    connect(model.downloads(), &DownloadManager::recordsChanged, this, all);
    connect(model.downloads()->context(), &ModelContext::changed, this, all);
    // Files come and go without telling: look again when the menu opens.
    connect(m_fileMenu, &QMenu::aboutToShow, this, &MenuCommands::refresh);
    // The first refresh is direct, so the states are right before any signal arrives.
    refresh();
}

QKeySequence MenuCommands::shortcut(Command command)
{
    using C = Command;
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;
    constexpr auto alt = Qt::AltModifier;
    switch (command) {
    case C::loadSelection: return keys(ctrl | Qt::Key_D);
    case C::loadSeries: return keys(ctrl | shift | Qt::Key_D);
    case C::reloadList: return keys(ctrl | Qt::Key_R);
    case C::openDownloadFolder: return keys(ctrl | shift | Qt::Key_O);
    case C::addTags: return keys(ctrl | shift | Qt::Key_I);
    case C::fileDownloads: return keys(ctrl | shift | Qt::Key_J);
    case C::sortInbox: return keys(ctrl | shift | Qt::Key_E);
    case C::sortOthers: return keys(ctrl | alt | shift | Qt::Key_E);
    case C::shrinkDownloads: return keys(ctrl | shift | Qt::Key_K);
    // These commands have no keys. They get the empty sequence below, which add() does not set.
    case C::cleanUpList:
    case C::forgetHistory:
    case C::writePosters:
        break;
    }
    return {};
}

QString MenuCommands::keysText(const QKeySequence &keys)
{
    // Qt's portable text has the desktop's order (Strg, Alt, Umschalt) and the English names.
    QStringList parts;
    // A sequence may hold several combinations, pressed one after the other; each is translated by
    // itself and they are joined with commas. Ctrl+Alt+Shift+E becomes "Strg+Alt+Umschalt+E", and
    // an empty sequence gives an empty text.
    for (int i = 0; i < keys.count(); ++i) {
        QString text = QKeySequence(keys[i]).toString(QKeySequence::PortableText);
        text.replace(u"Ctrl+"_s, u"Strg+"_s).replace(u"Shift+"_s, u"Umschalt+"_s);
        parts.append(text);
    }
    return parts.join(u", "_s);
}

QAction *MenuCommands::add(QMenu *menu, Command command, const QString &title)
{
    QAction *action = menu->addAction(title);
    if (const QKeySequence keys = shortcut(command); !keys.isEmpty())
        action->setShortcut(keys);
    connect(action, &QAction::triggered, this, [this, command] { run(command); });
    // The refresh functions and action() find the action through this entry.
    m_actions.insert(command, action);
    return action;
}

void MenuCommands::buildPages()
{
    // Deleting a QAction also takes it out of its menu. The list must be emptied as well, or it
    // would keep dangling pointers.
    qDeleteAll(m_pageActions);
    m_pageActions.clear();
    QList<SidebarItem> list = pages(m_model.browsing().archive());
    // The two own pages follow the archive's pages, so their number keys depend on how many pages
    // the archive has: after seven, "Downloads" gets Strg+8 and the library Strg+9.
    list << SidebarItem::downloads << SidebarItem::library;
    for (int i = 0; i < list.size(); ++i) {
        const SidebarItem page = list.at(i);
        auto *action = new QAction(title(page), m_categoryMenu);
        // Index 0 gets Strg+1 and index 8 gets Strg+9. A tenth page has no shortcut, because the
        // key code after that of 9 is no longer a digit.
        if (i < 9)
            action->setShortcut(keys(Qt::ControlModifier | Qt::Key(Qt::Key_1 + i)));
        action->setData(rawValue(page));
        connect(action, &QAction::triggered, this, [this, page] { m_model.browsing().setSidebar(page); });
        m_categoryMenu->insertAction(m_pagesEnd, action);
        m_pageActions.append(action);
    }
    // The archive can also change through "Archiv wechseln" or elsewhere in the model, so the
    // check marks are set from the model's value.
    for (QAction *entry : m_archiveGroup->actions())
        entry->setChecked(entry->data().toString() == rawValue(m_model.browsing().archive()));
}

QList<QAction *> MenuCommands::archiveActions() const
{
    return m_archiveGroup->actions();
}

void MenuCommands::schedule(bool records)
{
    m_choicesDirty = true;
    // Once set, the flag stays until the records are refreshed: schedule(true) followed by two
    // calls of schedule(false) still leads to one refresh of both halves.
    m_recordsDirty = m_recordsDirty || records;
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the work, so a signal raised during the refresh can queue another turn.
        // The dirty flags are tested here because a direct refresh(), as when the menu opens, may
        // already have done the work.
        m_scheduled = false;
        if (m_recordsDirty)
            refreshRecords();
        if (m_choicesDirty)
            refreshChoices();
    }, Qt::QueuedConnection);
}

void MenuCommands::refresh()
{
    refreshRecords();
    refreshChoices();
}

void MenuCommands::refreshChoices()
{
    m_choicesDirty = false;
    using C = Command;
    // These eight commands and the four in refreshRecords() make up the whole enum. A new command
    // must join one of the two lists, or its enabled state is never updated.
    for (C command : {C::loadSelection, C::loadSeries, C::reloadList, C::openDownloadFolder, C::forgetHistory,
                      C::writePosters, C::sortInbox, C::sortOthers})
        m_actions.value(command)->setEnabled(allowed(command));
}

void MenuCommands::refreshRecords()
{
    m_recordsDirty = false;
    using C = Command;
    // The same batch question decides both titles, so they switch between "Ausgewählte" and
    // "Geladene" together.
    const bool batch = m_model.selection().batchIsChoice();
    m_actions.value(C::fileDownloads)
        ->setText(batch ? u"Ausgewählte Filme in Jellyfin ablegen …"_s : u"Geladene Filme in Jellyfin ablegen …"_s);
    m_actions.value(C::shrinkDownloads)
        ->setText(batch ? u"Ausgewählte Filme kleiner machen …"_s : u"Geladene Filme kleiner machen …"_s);
    for (C command : {C::cleanUpList, C::addTags, C::fileDownloads, C::shrinkDownloads})
        m_actions.value(command)->setEnabled(allowed(command));
}

// No chosen page counts as not being an own page, in line with the window showing the browse views
// then.
bool MenuCommands::ownPageShown() const
{
    const auto page = m_model.browsing().sidebar();
    return page && isOwn(*page);
}

bool MenuCommands::anyRemovable() const
{
    const QList<DownloadRecord *> records = m_model.downloads()->records();
    // The cheap test first: only finished records need a look at their file.
    for (DownloadRecord *r : records) {
        const DownloadState state = r->state();
        if (state == DownloadState::failed || state == DownloadState::cancelled)
            return true;
    }
    // Reached only when no record has failed or been cancelled; the first missing file ends the
    // search.
    for (DownloadRecord *r : records) {
        if (m_model.downloads()->isMissing(r))
            return true;
    }
    return false;
}

// An empty batch gives false, which disables the command. The search stops at the first record
// that passes.
bool MenuCommands::anyInBatch(const std::function<bool(const DownloadRecord *)> &passes) const
{
    const QList<DownloadRecord *> source = m_model.selection().batchSource();
    return std::any_of(source.begin(), source.end(), passes);
}

// Reads the model afresh and changes nothing, so it can serve both the menu states and the last
// check in run().
bool MenuCommands::allowed(Command command) const
{
    using C = Command;
    switch (command) {
    case C::loadSelection:
        return !m_model.selection().selectedFilms().isEmpty() && !ownPageShown();
    case C::loadSeries:
        return m_model.selection().seriesSource().has_value() && !ownPageShown();
    case C::reloadList:
        return !ownPageShown();
    case C::openDownloadFolder:
        return true;
    case C::cleanUpList:
        return anyRemovable();
    case C::forgetHistory:
        return !m_model.seen()->entries().isEmpty();
    case C::writePosters:
        return m_model.facts()->hasToken();
    case C::addTags:
        return m_model.downloads()->afterDownload().anyUntagged();
    case C::fileDownloads:
        // The reference captured here is used only during this call, so it cannot outlast the
        // engine's object.
        return anyInBatch([&filing = m_model.downloads()->filing()](const DownloadRecord *r) { return filing.canFile(r); });
    case C::sortInbox:
    case C::sortOthers:
        return true;
    case C::shrinkDownloads:
        return anyInBatch(
            [&shrinks = m_model.downloads()->shrinkQueue()](const DownloadRecord *r) { return shrinks.canShrink(r); });
    }
    return false;
}

void MenuCommands::run(Command command)
{
    // A shortcut may fire before the coalesced refresh has caught up.
    if (!allowed(command))
        return;
    using C = Command;
    DownloadManager *engine = m_model.downloads();
    switch (command) {
    case C::loadSelection:
        m_model.download(m_model.selection().films());
        break;
    case C::loadSeries:
        if (const auto film = m_model.selection().seriesSource())
            launch(m_model.findSeries(*film));
        break;
    case C::reloadList:
        // A count rather than a flag, so each run leaves a value that differs from the one before.
        m_model.browsing().setReloadCount(m_model.browsing().reloadCount() + 1);
        break;
    case C::openDownloadFolder:
        engine->openFolder();
        break;
    case C::cleanUpList:
        engine->removeFinished();
        break;
    case C::forgetHistory:
        m_model.seen()->forgetAll();
        break;
    case C::writePosters:
        m_model.browsing().setSidebar(SidebarItem::downloads);
        launch(engine->afterDownload().writePosters());
        break;
    case C::addTags: {
        m_model.browsing().setSidebar(SidebarItem::downloads);
        // The records that need tags now, once; each is tagged in turn.
        QList<QPointer<DownloadRecord>> records;
        // The list holds guarded pointers because the tagging goes on after this function returns,
        // while records may be removed.
        for (DownloadRecord *r : engine->afterDownload().untagged())
            records.append(r);
        launch(addTagsInTurn(std::move(records), engine));
        break;
    }
    case C::fileDownloads:
    case C::shrinkDownloads: {
        // The records are taken before the page changes, which may change the batch.
        const bool filing = command == C::fileDownloads;
        // The batch may mix records that qualify with others that do not, so the test from
        // allowed() is applied to each one. If three of five pass, the offer covers those three.
        QList<DownloadRecord *> records;
        for (DownloadRecord *r : m_model.selection().batchSource()) {
            if (filing ? engine->filing().canFile(r) : engine->shrinkQueue().canShrink(r))
                records.append(r);
        }
        m_model.browsing().setSidebar(SidebarItem::downloads);
        // Both branches only put an offer to the user; the work starts once the sheet or alert is
        // confirmed.
        if (command == C::fileDownloads)
            m_model.offerFiling(records);
        else
            m_model.offers().setShrinkOffer(ShrinkOffer::of(records));
        break;
    }
    case C::sortInbox:
        m_model.sortInbox();
        break;
    case C::sortOthers:
        m_model.chooseFilmsToSort();
        break;
    }
}

} // namespace pelvanor
