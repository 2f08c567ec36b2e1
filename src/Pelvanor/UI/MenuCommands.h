#pragma once

#include "Pelvanor/model/SidebarItem.h"

#include <functional>

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;

namespace pelvanor {

class AppModel;
class DownloadManager;
class DownloadRecord;

// The main window's menu commands: the "Datei" menu with the twelve commands on the model and its
// download engine (one separator after "Liste neu laden"), then the settings and quitting; "Ansicht"
// with the sidebar and the toolbar; "Kategorie" with one command per page (Strg+1 …), the "Archiv"
// choice and "Archiv wechseln".
//
// Titles and enabled states follow the model's signals (coalesced to one refresh per event-loop
// turn), so a shortcut obeys them whether its menu was ever opened or not; each command checks its
// condition once more when it fires. The commands keep no state of their own: the tasks that
// commands 2, 7 and 8 start are not kept.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        loadSelection,      // "Auswahl laden"
        loadSeries,         // "Ganze Reihe laden …"
        reloadList,         // "Liste neu laden"
        openDownloadFolder, // "Download-Ordner öffnen"
        cleanUpList,        // "Download-Liste aufräumen"
        forgetHistory,      // "Lade-Verlauf vergessen"
        writePosters,       // "Filmplakate eintragen"
        addTags,            // "Angaben nachtragen"
        fileDownloads,      // "Geladene/Ausgewählte Filme in Jellyfin ablegen …"
        sortInbox,          // "Eingangsordner einsortieren …"
        sortOthers,         // "Andere Filme einsortieren …"
        shrinkDownloads,    // "Geladene/Ausgewählte Filme kleiner machen …"
    };

    // Window-level actions that live in the menus but belong to the window and the application.
    struct WindowActions {
        QAction *toggleSidebar = nullptr; // "Ansicht"
        QAction *toggleToolbar = nullptr; // "Ansicht"
        std::function<void()> openSettings; // "Einstellungen …"
        std::function<void()> quit;         // "Beenden"
    };

    MenuCommands(AppModel &model, QMenuBar *bar, WindowActions window, QObject *parent = nullptr);

    // The keys of a command; none for one that has no shortcut.
    static QKeySequence shortcut(Command command);
    // Keys as the desktop's menus write them, whatever texts Qt has loaded: "Strg+Umschalt+J". Hints
    // elsewhere in the windows name shortcuts this way.
    static QString keysText(const QKeySequence &keys);

    QAction *action(Command command) const { return m_actions.value(command); }
    // The "Kategorie" menu's page commands, in order (Strg+1 first).
    const QList<QAction *> &pageActions() const { return m_pageActions; }
    // The "Archiv" choice's entries, in the order of the archives.
    QList<QAction *> archiveActions() const;
    QAction *switchArchiveAction() const { return m_switchArchive; }
    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *categoryMenu() const { return m_categoryMenu; }

    // Works out every title and enabled state now.
    void refresh();
    // The part that reads no record: selection, page, memory and token.
    void refreshChoices();
    // The part that walks the records (and looks for their files).
    void refreshRecords();

    // Whether a command may run now, by the same rules as its enabled state.
    bool allowed(Command command) const;

    // True on the download or library page.
    bool ownPageShown() const;

private:
    QAction *add(QMenu *menu, Command command, const QString &title);
    void run(Command command);
    void buildPages();
    void schedule(bool records);
    bool anyRemovable() const;
    // Whether a record of the batch source passes the engine's test.
    bool anyInBatch(const std::function<bool(const DownloadRecord *)> &passes) const;

    AppModel &m_model;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_categoryMenu = nullptr;
    QMenu *m_archiveMenu = nullptr;
    QAction *m_pagesEnd = nullptr; // the separator after the page commands
    QHash<Command, QAction *> m_actions;
    QList<QAction *> m_pageActions;
    QActionGroup *m_archiveGroup = nullptr;
    QAction *m_switchArchive = nullptr;
    bool m_choicesDirty = false;
    bool m_recordsDirty = false;
    bool m_scheduled = false;
};

inline size_t qHash(MenuCommands::Command command, size_t seed = 0) { return ::qHash(int(command), seed); }

} // namespace pelvanor
