#include "Pelvanor/UI/Application.h"
#include "Pelvanor/UI/Grid.h"
#include "Pelvanor/UI/SettingsView.h"

#include "Pelvanor/model/AppModel.h"

#include "store/TestContext.h"

#include <QApplication>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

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
    tabs->setCurrentIndex(2);
    EXPECT_EQ(first->browsing().settingsTab(), SettingsTab::appearance);
    app.openSettings();
    EXPECT_EQ(app.settingsWindow(), settings);

    QTimer::singleShot(0, &app, [&app] { app.finish(1); });
    EXPECT_EQ(app.exec(), 1);
    EXPECT_EQ(app.exitStatus(0), 1);
}

TEST(ApplicationTest, TheGridLiesOverTheMainWindowOnlyWhenAskedFor)
{
    for (const bool overlay : {false, true}) {
        TestContext ctx;
        ctx.testMode();
        ctx.context.grid = overlay;
        Application app(ctx.context);
        app.show();
        EXPECT_EQ(app.mainWindow()->findChildren<GridOverlay *>().size(), overlay ? 1 : 0);
    }
    GridProbes::overrideSwitches(std::nullopt);
}

} // namespace
