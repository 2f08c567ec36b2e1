#include "Application.h"

#include "DownloadPages.h"
#include "FilmList.h"
#include "SettingsView.h"
#include "Symbols.h"
#include "Theme.h"
#include "Themed.h"
#include "WindowBehavior.h"

#include "Pelvanor/model/AppModel.h"

#include <QApplication>
#include <QLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace pelvanor {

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
    // The theme objects follow after this body, as members in reverse order of declaration:
    // m_themed before the store it was built on.
    m_model.reset();
}

AppModel &Application::model()
{
    if (!m_model) {
        auto engine = m_modes.engine ? m_modes.engine(m_context) : DownloadManager::Collaborators();
        auto services = m_modes.services ? m_modes.services(m_context) : AppModel::Services();
        m_model = std::make_unique<AppModel>(AppCore::open(m_context, std::move(engine)), std::move(services));
    }
    return *m_model;
}

void Application::show()
{
    if (!m_main) {
        AppModel &appModel = model();
        MainWindow::Hooks hooks;
        hooks.openSettings = [this] { openSettings(); };
        hooks.quit = [] { QApplication::closeAllWindows(); };
        hooks.sampleRecords = m_modes.sampleRecords;
        if (m_modes.selfTest)
            hooks.selfTest = [this](AppModel &m) { m_modes.selfTest(m, *this); };
        if (m_modes.snapshot)
            hooks.snapshot = [this](AppModel &m) { m_modes.snapshot(m, *this); };
        m_main = std::make_unique<MainWindow>(appModel, std::move(hooks));
        m_main->installEventFilter(this);
        installBrowseViews(*m_main, appModel);
        DownloadPages::install(*m_main, DownloadWork::of(appModel));
        if (m_modes.windowMade)
            m_modes.windowMade(*m_main);
    }
    m_main->show();
}

void Application::openSettings()
{
    if (!m_settings) {
        m_settings.reset(m_settingsFactory(model(), *m_themeStore));
    }
    if (!m_settings->isVisible()) {
        QWidget *owner = m_main && m_main->isVisible() ? m_main.get() : nullptr;
        // The window manager learns whose window it is: it keeps it over the main window. A
        // window with an owner does not count for quitting, so that goes when the owner closes.
        m_settings->winId();
        if (QWindow *handle = m_settings->windowHandle())
            handle->setTransientParent(owner ? owner->windowHandle() : nullptr);
        if (auto *view = qobject_cast<SettingsView *>(m_settings.get()))
            view->fitHeight(roomOnScreen(m_settings.get(), owner));
        // Its size is known before it shows, so it opens wholly on the screen.
        if (QLayout *layout = m_settings->layout())
            layout->activate();
        placeOver(m_settings.get(), owner);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void Application::bringToFront()
{
    QWidget *window = m_main && m_main->isVisible() ? static_cast<QWidget *>(m_main.get()) : m_settings.get();
    if (!window || !window->isVisible())
        return;
    // Out of the task bar as it was before, maximised or not.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    // The settings window outlives a closed main window as a window of its own (see above).
    if (watched == m_main.get() && event->type() == QEvent::Close && m_settings && m_settings->windowHandle())
        m_settings->windowHandle()->setTransientParent(nullptr);
    return QObject::eventFilter(watched, event);
}

void Application::finish(int status)
{
    // Stored before the windows close: closing the last one can end the loop with 0, and
    // exitStatus() then still gives this status.
    m_status = status;
    QApplication::closeAllWindows();
    QCoreApplication::exit(status);
}

int Application::exec()
{
    return exitStatus(QApplication::exec());
}

QWidget *Application::makeSettings(AppModel &model, ThemeStore &theme)
{
    return new SettingsView(model, theme);
}

} // namespace pelvanor
