#pragma once

#include "Pelvanor/model/SettingsTab.h"
#include "Pelvanor/model/SidebarItem.h"
#include "Pelvanor/store/AppContext.h"

#include "PelvanorKit/Catalog.h"

#include <optional>

#include <QObject>
#include <QString>

namespace pelvanor {

// What the user browses: the page shown, the film source, the broadcaster group, the search words
// and the reload count, which together name the film list, and the tab the settings window shows.
// Lives on the GUI thread; each change signal fires only when the value really changes.
//
// The four stored choices (page, archive, senders, tab) act at every assignment, also of the value
// they hold: a page of the other archive switches the archive, a new archive shows its first page
// unless an own page or a page of it is shown, and archive, senders and tab are written to the
// settings when the context stores browsing choices.
class Browsing : public QObject {
    Q_OBJECT

public:
    // Reads "senders" and "settings.tab" (always) and, when the context stores browsing choices,
    // restores the stored archive with its first page.
    explicit Browsing(AppContext context, QObject *parent = nullptr);

    // The page shown. A catalogue page of the other archive switches the archive too.
    std::optional<SidebarItem> sidebar() const { return m_sidebar; }
    void setSidebar(std::optional<SidebarItem> page);
    // The film source. A new one is stored (see above) and, unless an own page or a page of it
    // is shown, its first page is shown.
    Archive archive() const { return m_archive; }
    void setArchive(Archive archive);
    // Stored at every assignment (see above).
    SenderGroup senders() const { return m_senders; }
    void setSenders(SenderGroup senders);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    qint64 reloadCount() const { return m_reloadCount; }
    void setReloadCount(qint64 count);
    // Stored at every assignment (see above).
    SettingsTab settingsTab() const { return m_settingsTab; }
    void setSettingsTab(SettingsTab tab);

    // The film list's identity: page id, senders, search text and reload count joined by "|".
    QString queryKey() const;

Q_SIGNALS:
    void sidebarChanged();
    void archiveChanged();
    void sendersChanged();
    void searchTextChanged();
    void reloadCountChanged();
    void settingsTabChanged();

private:
    void storeChoice(Setting setting, const QString &value);

    AppContext m_context;
    std::optional<SidebarItem> m_sidebar = SidebarItem::spielfilme;
    Archive m_archive = Archive::mediathek;
    SenderGroup m_senders = SenderGroup::both;
    QString m_searchText;
    qint64 m_reloadCount = 0;
    SettingsTab m_settingsTab = SettingsTab::general;
};

} // namespace pelvanor
