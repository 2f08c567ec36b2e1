#pragma once

#include "Pelvanor/UI/SettingsTab.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/store/AppContext.h"

#include <QObject>
#include <QPointer>

namespace pelvanor {

// What the settings window needs of the application model: the start-up context, the film facts
// (whose "token stored" flag the token page reads and sets) and the shown tab. The names are the
// model's, so the window binds to the model itself once that is at hand.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const AppContext &context() const = 0;
    virtual FilmFacts *facts() const = 0;
    virtual SettingsTab settingsTab() const = 0;
    // Tells observers only of a real change.
    virtual void setSettingsTab(SettingsTab tab) = 0;

    bool testMode() const { return context().isTestMode(); }

Q_SIGNALS:
    void settingsTabChanged();
};

// The model's part for the settings window on its own: the tab starts from "settings.tab"
// ("general" for anything else) and every choice is stored there, except in test mode.
class SettingsStandIn : public SettingsModel {
    Q_OBJECT
public:
    SettingsStandIn(AppContext context, FilmFacts *facts, QObject *parent = nullptr);

    const AppContext &context() const override { return m_context; }
    FilmFacts *facts() const override { return m_facts; }
    SettingsTab settingsTab() const override { return m_tab; }
    void setSettingsTab(SettingsTab tab) override;

private:
    AppContext m_context;
    QPointer<FilmFacts> m_facts;
    SettingsTab m_tab = SettingsTab::general;
};

} // namespace pelvanor
