/*
 * Keeps the chosen settings tab, reading it from the stored settings at construction and writing
 * it back on each change of tab.
 */
#include "Pelvanor/UI/SettingsModel.h"

#include "Pelvanor/memory/FilmFacts.h"

namespace pelvanor {

namespace {
const QString tabKey = QStringLiteral("settings.tab");
}

SettingsStandIn::SettingsStandIn(AppContext context, FilmFacts *facts, QObject *parent)
    : SettingsModel(parent), m_context(std::move(context)), m_facts(facts)
{
    // A missing or unknown stored value falls back to the general tab.
    m_tab = fromRaw<SettingsTab>(m_context.settings().text(tabKey).value_or(QString())).value_or(SettingsTab::general);
}

void SettingsStandIn::setSettingsTab(SettingsTab tab)
{
    const bool changed = tab != m_tab;
    m_tab = tab;
    // In test mode the tab changes in memory only.
    if (!m_context.isTestMode())
        m_context.settings().setText(tabKey, rawValue(tab));
    if (changed)
        Q_EMIT settingsTabChanged();
}

} // namespace pelvanor
