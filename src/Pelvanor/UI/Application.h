#pragma once

#include "MainWindow.h"

#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/AppContext.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>

namespace pelvanor {

class Themed;
class ThemeStore;

// The application: the one model, made on first use (the store is opened then, and a store that
// cannot be opened ends the program before any window shows), the accent palette on every window,
// the main window and the settings window. The settings window has no parent, so it counts as a
// window of its own: the program ends when the last window closes, also when the main window was
// closed first. While the main window is open the window manager knows the settings window as the
// main window's (it opens centred over it, wholly on the screen, sized to its page up to the
// screen's height). The process ends with the self-test's status when one ran, else 0.
//
// Make it after the QApplication, then show() and exec().
class Application : public QObject {
    Q_OBJECT
public:
    // Makes the settings window's content (parentless; the application shows and keeps it).
    using SettingsFactory = std::function<QWidget *(AppModel &model, ThemeStore &theme)>;

    // The developer modes and the sample content, which the composition root puts in; empty ones do
    // nothing. The self-test ends the program with finish().
    struct DeveloperModes {
        // What the engine and the model are built with besides the context: the sample films in
        // place of the services.
        std::function<DownloadManager::Collaborators(const AppContext &)> engine;
        std::function<AppModel::Services(const AppContext &)> services;
        // Once the main window is made, before it shows: the grid overlay.
        std::function<void(MainWindow &)> windowMade;
        // The main window's start-up steps (see MainWindow::Hooks).
        std::function<void(AppModel &)> sampleRecords;
        std::function<void(AppModel &, Application &)> selfTest;
        std::function<void(AppModel &, Application &)> snapshot;
    };

    explicit Application(AppContext context, QObject *parent = nullptr);
    ~Application() override;

    const AppContext &context() const { return m_context; }
    // The one model; the first call opens the store and builds it.
    AppModel &model();
    ThemeStore &themeStore() const { return *m_themeStore; }
    Themed &themed() const { return *m_themed; }

    void setSettingsFactory(SettingsFactory factory) { m_settingsFactory = std::move(factory); }
    // Before the first model() or show().
    void setDeveloperModes(DeveloperModes modes) { m_modes = std::move(modes); }

    // Makes and shows the main window (once).
    void show();
    MainWindow *mainWindow() const { return m_main.get(); }
    // Shows the settings window, made at its first opening, in front; a closed one opens again
    // centred over the main window.
    void openSettings();
    QWidget *settingsWindow() const { return m_settings.get(); }

    // Brings the main window to the front and gives it the keyboard, out of the task bar when it was
    // minimised (a second start on the store asks for it). With the main window closed, the settings
    // window, which then is the only one.
    void bringToFront();

    // Ends the program with this status (the self-test's end).
    void finish(int status);
    // The status the process ends with: the self-test's, when finish() gave one, else `eventLoop`'s.
    int exitStatus(int eventLoop) const { return m_status.value_or(eventLoop); }
    // Runs the event loop until the last window closed or finish(); gives the process's status.
    int exec();

    // The program's settings window (SettingsView).
    static QWidget *makeSettings(AppModel &model, ThemeStore &theme);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppContext m_context;
    std::unique_ptr<ThemeStore> m_themeStore;
    std::unique_ptr<Themed> m_themed;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<QWidget> m_settings;
    SettingsFactory m_settingsFactory = &Application::makeSettings;
    DeveloperModes m_modes;
    std::optional<int> m_status;
};

} // namespace pelvanor
