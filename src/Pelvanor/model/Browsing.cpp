/*
 * Holds the browsing choices, announces their changes and writes the stored ones to the settings.
 * Page and archive follow each other: setSidebar() and setArchive() call one another, and this
 * ends because each assigns its member before the call, so the other finds nothing left to change.
 */
#include "Pelvanor/model/Browsing.h"

#include "Pelvanor/store/Settings.h"

using namespace Qt::StringLiterals;

namespace pelvanor {

Browsing::Browsing(AppContext context, QObject *parent) : QObject(parent), m_context(std::move(context))
{
    // Goes through the member, as the parameter has been moved from. Senders and tab are then set
    // directly, so reading them neither emits nor writes.
    const Settings stored = m_context.settings();
    m_senders = stored.choice<SenderGroup>(Setting::senders);
    m_settingsTab = stored.choice<SettingsTab>(Setting::settingsTab);

    // The only assignment while the model is built that acts as one; without stored choices the
    // first page stays.
    if (m_context.storesBrowsing) {
        if (const Archive archive = stored.choice<Archive>(Setting::archive); archive != m_archive)
            setArchive(archive);
    }
}

void Browsing::storeChoice(Setting setting, const QString &value)
{
    if (m_context.storesBrowsing)
        m_context.settings().setValue(setting, value);
}

void Browsing::setSidebar(std::optional<SidebarItem> page)
{
    if (page != m_sidebar) {
        m_sidebar = page;
        Q_EMIT sidebarChanged();
    }
    if (!page)
        return;
    // Checked even when the page stayed the same. The qualified name is needed because the member
    // archive() hides the free function.
    if (const auto archive = pelvanor::archive(*page); archive && *archive != m_archive)
        setArchive(*archive);
}

void Browsing::setArchive(Archive archive)
{
    if (archive == m_archive)
        return; // nothing stored, the page stays
    m_archive = archive;
    Q_EMIT archiveChanged();
    storeChoice(Setting::archive, rawValue(archive));
    // When setSidebar() caused the switch, its page already belongs to the new archive and stays.
    // An archive without pages leaves no page shown.
    if (m_sidebar && (isOwn(*m_sidebar) || pelvanor::archive(*m_sidebar) == archive))
        return;
    const QList<SidebarItem> pages = pelvanor::pages(archive);
    setSidebar(pages.isEmpty() ? std::nullopt : std::optional(pages.first()));
}

void Browsing::setSenders(SenderGroup senders)
{
    if (senders != m_senders) {
        m_senders = senders;
        Q_EMIT sendersChanged();
    }
    storeChoice(Setting::senders, rawValue(senders));
}

void Browsing::setSettingsTab(SettingsTab tab)
{
    if (tab != m_settingsTab) {
        m_settingsTab = tab;
        Q_EMIT settingsTabChanged();
    }
    storeChoice(Setting::settingsTab, rawValue(tab));
}

void Browsing::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

void Browsing::setReloadCount(qint64 count)
{
    if (count == m_reloadCount)
        return;
    m_reloadCount = count;
    Q_EMIT reloadCountChanged();
}

// Raising the reload count from 0 to 1 changes the end of the key from "|0" to "|1", so the same
// page and search count as a new list.
QString Browsing::queryKey() const
{
    const QString page = m_sidebar ? rawValue(*m_sidebar) : QString();
    return page + u'|' + rawValue(m_senders) + u'|' + m_searchText + u'|' + QString::number(m_reloadCount);
}

} // namespace pelvanor
