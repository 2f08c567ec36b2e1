#include "Pelvanor/UI/SettingsView.h"

#include "Pelvanor/UI/AppearanceSettings.h"
#include "Pelvanor/UI/FilmDataSettings.h"
#include "Pelvanor/UI/GeneralSettings.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/WindowBehavior.h"
#include "Pelvanor/model/AppModel.h"

#include <QTabBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pelvanor {

SettingsView::SettingsView(AppModel &model, ThemeStore &themes, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(u"settings"_s);
    setWindowTitle(u"Einstellungen"_s);
    // A dialog kind of window, so the window manager may be told whose it is; its size follows its
    // pages, so there is nothing to maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A tab bar over the pages, of which only the shown one is visible, rather than a tab widget:
    // a tab widget is as tall as its tallest page, while this window takes the size of the page shown.
    m_tabs = new QTabBar(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(true);
    layout->setSpacing(0);
    layout->addWidget(m_tabs, 0, Qt::AlignHCenter);

    m_general = new GeneralSettings(model.context());
    m_filmData = new FilmDataSettings(model.context(), model.facts());
    m_appearance = new AppearanceSettings(themes);
    QWidget *const pages[] = {m_general, m_filmData, m_appearance};
    for (SettingsTab tab : allSettingsTabs) {
        auto *form = new FitsContent(QWIDGETSIZE_MAX);
        form->setFixedWidth(pageWidth);
        form->setWidget(pages[int(tab)]);
        layout->addWidget(form);
        m_pages.append(form);
        m_tabs->addTab(Symbols::icon(symbol(tab)), label(tab));
    }
    new WindowHook(m_tabs);

    showTab();
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // Only the user's choice is written back; showing the model's tab is no choice.
        Browsing &browsing = m_model.browsing();
        if (index >= 0 && index < int(std::size(allSettingsTabs)) && allSettingsTabs[index] != browsing.settingsTab())
            browsing.setSettingsTab(allSettingsTabs[index]);
        showPage();
    });
    connect(&m_model.browsing(), &Browsing::settingsTabChanged, this, &SettingsView::showTab);
}

namespace {

struct TabLook {
    QString label;
    QString symbol;
};

TabLook look(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return {u"Allgemein"_s, u"gearshape"_s};
    case SettingsTab::filmData:
        return {u"Filmdaten"_s, u"photo.on.rectangle"_s};
    case SettingsTab::appearance:
        return {u"Darstellung"_s, u"paintpalette"_s};
    }
    // Reached only by a value outside the enumeration; label and symbol are then empty.
    return {};
}

} // namespace

QString SettingsView::label(SettingsTab tab)
{
    return look(tab).label;
}

QString SettingsView::symbol(SettingsTab tab)
{
    return look(tab).symbol;
}

void SettingsView::showTab()
{
    m_tabs->setCurrentIndex(int(m_model.browsing().settingsTab()));
    showPage();
}

void SettingsView::fitHeight(int room)
{
    const int left = room - m_tabs->sizeHint().height();
    for (QWidget *page : std::as_const(m_pages))
        static_cast<FitsContent *>(page)->setMax(std::max(left, 120));
}

void SettingsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A taller page grows the window downwards, maybe past the screen's edge.
    keepOnScreen(this);
}

QWidget *SettingsView::page(SettingsTab tab) const
{
    return m_pages.value(int(tab));
}

void SettingsView::showPage()
{
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages.at(i)->setVisible(i == m_tabs->currentIndex());
}

} // namespace pelvanor
