/*
 * Runs whole Application objects in test mode and checks how the model, the main window and the
 * settings window are tied together. The model is made once, on first request, and both windows
 * work on it, so a tab chosen in one place shows in the other. Window tests wait until a window is
 * exposed before they measure it. Replacement services are handed over before the model is first
 * asked for, and counters in their callbacks show how often each was used.
 */
#include "Pelvanor/UI/Application.h"
#include "Pelvanor/UI/FilmList.h"
#include "Pelvanor/UI/SettingsView.h"
#include "Pelvanor/UI/WindowBehavior.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/StoreContainer.h"

#include "store/TestContext.h"

#include "support/RunTask.h"
#include "support/Wait.h"

#include <QApplication>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QWindow>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Follows one application from its first model request to its exit status.
TEST(ApplicationTest, OneModelTheSettingsWindowOfItsOwnAndTheSelfTestsStatus)
{
    TestContext ctx;
    ctx.testMode();
    Application app(ctx.context);
    AppModel *first = &app.model();
    EXPECT_EQ(&app.model(), first);
    app.show();
    ASSERT_TRUE(app.mainWindow());
    EXPECT_EQ(&app.mainWindow()->model(), first);

    // Set before the window is opened: the new window has to take its tab from the model, here
    // index 1.
    first->browsing().setSettingsTab(SettingsTab::filmData);
    app.openSettings();
    QWidget *settings = app.settingsWindow();
    ASSERT_TRUE(settings);
    // A window of its own: no parent, so closing the main window alone does not end the program.
    EXPECT_EQ(settings->parentWidget(), nullptr);
    EXPECT_TRUE(settings->isVisible());
    auto *view = qobject_cast<SettingsView *>(settings);
    ASSERT_TRUE(view);
    QTabBar *tabs = view->tabs();
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // The other direction: a tab picked in the window is written back to the model.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(first->browsing().settingsTab(), SettingsTab::appearance);
    // Opening again must bring back the same window, not make a second one.
    app.openSettings();
    EXPECT_EQ(app.settingsWindow(), settings);

    // A timer of zero fires only once the event loop runs, so finish() is called inside exec() and
    // can end it.
    QTimer::singleShot(0, &app, [&app] { app.finish(1); });
    EXPECT_EQ(app.exec(), 1);
    // The status given to finish() wins over the 0 passed in here.
    EXPECT_EQ(app.exitStatus(0), 1);
}

TEST(ApplicationTest, TheSettingsWindowOpensOverTheMainWindowWhollyOnTheScreen)
{
    TestContext ctx;
    ctx.testMode();
    Application app(ctx.context);
    app.show();
    MainWindow *main = app.mainWindow();
    main->resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
    // Frame geometry and native window relations can be relied on only after the window system has
    // shown the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    app.model().browsing().setSettingsTab(SettingsTab::general);
    app.openSettings();
    auto *settings = qobject_cast<SettingsView *>(app.settingsWindow());
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));

    // The window manager knows it as the main window's; its size is its page's, nothing to maximise.
    ASSERT_TRUE(settings->windowHandle());
    EXPECT_EQ(settings->windowHandle()->transientParent(), main->windowHandle());
    EXPECT_FALSE(settings->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(settings->minimumSize(), settings->maximumSize());

    // Centred over the main window, as far as the screen lets it, and wholly on the screen.
    const QRect area = settings->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(settings->frameGeometry()));
    // Only the horizontal centre is compared, as the screen's height may push the window up or
    // down. One pixel is allowed for halving odd widths.
    EXPECT_LE(std::abs(settings->frameGeometry().center().x() - main->frameGeometry().center().x()), 1);
    // The general page takes what the screen leaves it, and only beyond that scrolls.
    auto *general = static_cast<FitsContent *>(settings->page(SettingsTab::general));
    // Stops the test before the optional is dereferenced below.
    ASSERT_TRUE(general->measured());
    // The height of the title bar and borders, which the window's own height leaves out.
    const int frame = settings->frameGeometry().height() - settings->height();
    // With 1000 pixels of screen, a frame of 30 and tabs of 40, a page measuring 1200 gets 930,
    // while one measuring 500 keeps its 500.
    EXPECT_EQ(general->height(), std::min(*general->measured(), area.height() - frame - settings->tabs()->height()));

    // Once the main window is closed, the settings window is one of its own (quitting counts it).
    main->close();
    EXPECT_EQ(settings->windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(settings->isVisible());
}

// A free coroutine that refers to nothing outside itself. A capturing lambda written as a
// coroutine would reach its captures through the lambda object, which may be gone when it resumes;
// the lambdas below therefore count first and then call this.
QCoro::Task<Result<FilmPage>> noFilms()
{
    co_return FilmPage{};
}

// A successful search that found nothing: the result holds a value, and that value is an empty
// optional.
QCoro::Task<Result<std::optional<Film>>> noBroadcast()
{
    co_return std::optional<Film>();
}

TEST(ApplicationTest, WhatTheRootPutsInMeetsTheModelAndTheMainWindowOnce)
{
    TestContext ctx;
    ctx.testMode();
    Application app(ctx.context);
    Application::DeveloperModes modes;
    int models = 0, windows = 0, pages = 0;
    // Both start as the opposite of what is expected, so a windowMade callback that never ran
    // would fail the test.
    bool shownAlready = true, viewsIn = false;
    int engines = 0, finds = 0;
    modes.engine = [&](const AppContext &context) {
        ++engines;
        EXPECT_EQ(context.storeFile, ctx.path(u"test.store"_s));
        DownloadManager::Collaborators collaborators;
        collaborators.broadcast = [&finds](QString, QString, QString, QString) {
            ++finds;
            return noBroadcast();
        };
        return collaborators;
    };
    modes.services = [&](const AppContext &) {
        ++models;
        Catalogue catalogue;
        catalogue.mediathek = [&pages](FilmQuery, bool, CancelToken) {
            ++pages;
            return noFilms();
        };
        catalogue.archive = [&pages](Shelf, QString, int, int, CancelToken) {
            ++pages;
            return noFilms();
        };
        return AppModel::Services{catalogue};
    };
    modes.windowMade = [&](MainWindow &window) {
        ++windows;
        shownAlready = window.isVisible();
        viewsIn = qobject_cast<FilmList *>(window.contentView()) != nullptr;
    };
    // Has to come before the first model() call, which builds the engine and the model from these
    // callbacks.
    app.setDeveloperModes(std::move(modes));
    AppModel &model = app.model();
    EXPECT_EQ(&app.model(), &model);
    EXPECT_EQ(engines, 1);
    EXPECT_EQ(models, 1);
    // The engine completes records through the finder put in.
    DownloadRecord *record = model.container()->mainContext()->insert(std::make_unique<DownloadRecord>(
        u"x"_s, u"X"_s, u"ZDF"_s, u"Filme"_s, QString(), u"hd"_s, u"/tmp/Pelvanor-downloads/x.mp4"_s));
    // The finder answers with no film, so completing the record reports false; the count below
    // proves that it was asked.
    EXPECT_FALSE(runTask(model.downloads()->afterDownload().complete(record)).value());
    EXPECT_EQ(finds, 1);
    app.show();
    app.show();
    EXPECT_EQ(models, 1);
    EXPECT_EQ(windows, 1);
    // The callback saw the window before it was visible but with its film list already in place.
    EXPECT_FALSE(shownAlready);
    EXPECT_TRUE(viewsIn);
    // The film list pages through the catalogue put in.
    EXPECT_TRUE(waitUntil([&] { return pages > 0; }));
}

} // namespace
