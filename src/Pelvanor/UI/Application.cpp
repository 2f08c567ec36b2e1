#include "Application.h"

#include "Symbols.h"
#include "Theme.h"
#include "Themed.h"
#include "WindowBehavior.h"
#include "WindowRegistry.h"

#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/Store.h"

#include <QApplication>
#include <QBoxLayout>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// A tab's label and symbol.
std::pair<QString, QString> tabFace(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return {u"Allgemein"_s, u"gearshape"_s};
    case SettingsTab::filmData:
        return {u"Filmdaten"_s, u"photo.on.rectangle"_s};
    case SettingsTab::appearance:
        return {u"Darstellung"_s, u"paintpalette"_s};
    }
    return {};
}

} // namespace

Application::Application(AppContext context, QObject *parent) : QObject(parent), m_context(std::move(context))
{
    Symbols::install();
    m_themeStore = std::make_unique<ThemeStore>(m_context);
    m_themed = std::make_unique<Themed>(*m_themeStore);
    // Closing the main window while the settings window is open keeps the program running.
    QApplication::setQuitOnLastWindowClosed(true);
}

Application::~Application()
{
    // Windows first: they hold the model by reference.
    m_settings.reset();
    m_main.reset();
    m_model.reset();
}

AppModel &Application::model()
{
    if (!m_model)
        m_model = std::make_unique<AppModel>(Store::makeContainer(m_context), m_context);
    return *m_model;
}

void Application::show()
{
    if (!m_main) {
        AppModel &appModel = model();
        MainWindow::Hooks hooks;
        hooks.openSettings = [this] { openSettings(); };
        hooks.quit = [] { QApplication::closeAllWindows(); };
        if (m_modes.selfTest)
            hooks.selfTest = [this](AppModel &m) { m_modes.selfTest(m, *this); };
        if (m_modes.snapshot)
            hooks.snapshot = [this](AppModel &m) { m_modes.snapshot(m, *this); };
        hooks.commands = m_commandHooks;
        m_main = std::make_unique<MainWindow>(appModel, std::move(hooks));
    }
    m_main->show();
}

void Application::openSettings()
{
    if (!m_settings) {
        m_settings.reset(m_settingsFactory(model(), *m_themeStore));
        WindowRegistry::add(m_settings.get(), WindowRegistry::Kind::window);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void Application::finish(int status)
{
    m_status = status;
    QApplication::closeAllWindows();
    QCoreApplication::exit(status);
}

int Application::exec()
{
    return exitStatus(QApplication::exec());
}

QWidget *Application::emptySettings(AppModel &model, ThemeStore &theme)
{
    Q_UNUSED(theme)
    auto *window = new QWidget;
    window->setObjectName(u"settings"_s);
    window->setWindowTitle(u"Einstellungen"_s);
    auto *layout = new QVBoxLayout(window);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *tabs = new QTabWidget(window);
    tabs->setDocumentMode(true);
    for (SettingsTab tab : allSettingsTabs) {
        auto *page = new QWidget(tabs);
        page->setFixedSize(520, 160);
        const auto [label, symbol] = tabFace(tab);
        tabs->addTab(page, Symbols::icon(symbol), label);
    }
    layout->addWidget(tabs);
    new WindowHook(tabs);
    AppModel *m = &model;
    tabs->setCurrentIndex(int(model.settingsTab()));
    QObject::connect(tabs, &QTabWidget::currentChanged, window, [m](int index) {
        if (index >= 0 && index < int(std::size(allSettingsTabs)))
            m->setSettingsTab(allSettingsTabs[index]);
    });
    QObject::connect(m, &AppModel::settingsTabChanged, tabs, [m, tabs] { tabs->setCurrentIndex(int(m->settingsTab())); });
    return window;
}

} // namespace pelvanor
