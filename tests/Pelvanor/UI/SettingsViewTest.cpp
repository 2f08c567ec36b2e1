/*
 * Opens the real settings window over a settings file of the test's own and checks which tab it
 * shows, what it stores and how tall it gets. A test first puts settings into the context, then
 * calls open(), which builds the model and theme store from them and shows the view. Tab changes
 * are then followed in both directions, between the tab bar and the model's browsing state, with
 * the stored text as a third witness. Sizes settle in the event loop, so those checks wait for a
 * condition first.
 */
#include "Pelvanor/UI/FilmDataSettings.h"
#include "Pelvanor/UI/GeneralSettings.h"
#include "Pelvanor/UI/SettingsView.h"
#include "Pelvanor/UI/WindowBehavior.h"

#include "SettingsFixture.h"
#include "support/Wait.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

class SettingsViewTest : public SettingsFixture {
protected:
    // Reads the context as it stands, so settings and test mode have to be set before the call.
    std::unique_ptr<SettingsView> open()
    {
        make();
        // A failed ASSERT in make() returns from make() alone, so the model can still be null here
        // and must not be followed.
        if (!model)
            return nullptr;
        auto view = std::make_unique<SettingsView>(*model, *themes);
        view->show();
        return view;
    }
    // What the settings file holds, which in test mode differs from the tab the model is on.
    std::optional<QString> storedTab() const { return app.storedText(Setting::settingsTab); }
    static int formHeight(SettingsView &view, SettingsTab tab)
    {
        // The cast is unchecked and relies on the page being a FitsContent.
        return static_cast<FitsContent *>(view.page(tab))->height();
    }
};

} // namespace

TEST_F(SettingsViewTest, ThreeTabsInOrderOpenOnTheTabShownLast)
{
    app.use({{Setting::settingsTab, u"filmData"_s}});
    auto view = open();
    EXPECT_TRUE(view->isWindow());
    EXPECT_EQ(view->parentWidget(), nullptr);
    QStringList labels;
    for (int i = 0; i < view->tabs()->count(); ++i) {
        labels.append(view->tabs()->tabText(i));
        EXPECT_FALSE(view->tabs()->tabIcon(i).isNull()) << i;
    }
    EXPECT_EQ(labels, (QStringList{u"Allgemein"_s, u"Filmdaten"_s, u"Darstellung"_s}));
    EXPECT_EQ(view->tabs()->currentIndex(), 1);
    EXPECT_TRUE(view->page(SettingsTab::filmData)->isVisible());
    EXPECT_FALSE(view->page(SettingsTab::general)->isVisible());

    // Three files that name no tab: wrong capital letter, a number instead of text, no entry at
    // all. Each one opens on the first tab.
    for (const QByteArray &junk : {settingsFile({{Setting::settingsTab, u"Appearance"_s}}),
                                   settingsFile({{Setting::settingsTab, 3}}), QByteArray("{}")}) {
        app.use(junk);
        EXPECT_EQ(open()->tabs()->currentIndex(), 0) << junk.toStdString();
    }
}

TEST_F(SettingsViewTest, TheTabFollowsTheModelBothWays)
{
    auto view = open();
    // Made after the window is open, so signals from opening it are not counted.
    QSignalSpy told(&model->browsing(), &Browsing::settingsTabChanged);
    view->tabs()->setCurrentIndex(2);
    EXPECT_EQ(model->browsing().settingsTab(), SettingsTab::appearance);
    EXPECT_EQ(storedTab(), u"appearance"_s);
    // Exactly one: the model's answer to the tab bar must not come back as a second change.
    EXPECT_EQ(told.count(), 1);

    // Others open the window on a chosen page.
    model->browsing().setSettingsTab(SettingsTab::general);
    EXPECT_EQ(view->tabs()->currentIndex(), 0);
    EXPECT_TRUE(view->page(SettingsTab::general)->isVisible());
    EXPECT_EQ(storedTab(), u"general"_s);
}

TEST_F(SettingsViewTest, TestModeDoesNotStoreTheTab)
{
    app.use({{Setting::settingsTab, u"appearance"_s}});
    app.testMode();
    auto view = open();
    EXPECT_EQ(view->tabs()->currentIndex(), 2); // read in test mode too
    view->tabs()->setCurrentIndex(1);
    EXPECT_EQ(model->browsing().settingsTab(), SettingsTab::filmData);
    // The model has moved to the film data page, while the file still has the text put in above.
    EXPECT_EQ(storedTab(), u"appearance"_s);
}

TEST_F(SettingsViewTest, PagesAre520WideAndTheWindowFitsThePageShownUpToTheRoomGiven)
{
    auto view = open();
    for (SettingsTab tab : allSettingsTabs)
        EXPECT_EQ(view->page(tab)->width(), SettingsView::pageWidth) << rawValue(tab).toStdString();
    auto *general = static_cast<FitsContent *>(view->page(SettingsTab::general));
    // The page knows its natural height only after it has measured its content, and that value is
    // empty until then.
    ASSERT_TRUE(waitUntil([&] { return general->measured().has_value(); }));
    const int natural = *general->measured();
    const int tabs = view->tabs()->height();

    // With room for all of it the general page shows every section and does not scroll.
    view->fitHeight(natural + tabs + 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(waitUntil([&] { return formHeight(*view, SettingsTab::general) == natural; }));
    EXPECT_EQ(general->verticalScrollBar()->maximum(), 0);
    // The 50 spare pixels stay unused, because the height given is a limit and not a size to fill.
    EXPECT_EQ(view->height(), tabs + natural);

    // With less the window takes the room and the page scrolls.
    view->fitHeight(400);
    ASSERT_TRUE(waitUntil([&] { return view->height() == 400; }));
    // The tab bar keeps its height and the page gets the rest: with a bar of 40 pixels that would
    // be 360.
    EXPECT_EQ(formHeight(*view, SettingsTab::general), 400 - tabs);
    EXPECT_GT(general->verticalScrollBar()->maximum(), 0);
    const int tall = view->height();

    view->tabs()->setCurrentIndex(1);
    auto *token = static_cast<FitsContent *>(view->page(SettingsTab::filmData));
    // The measurement alone is not enough to wait for, as the window may shrink later than the
    // page is measured.
    ASSERT_TRUE(waitUntil([&] { return token->measured().has_value() && view->height() < tall; }));
    EXPECT_EQ(token->height(), *token->measured());
    EXPECT_EQ(view->height(), view->tabs()->height() + token->height());
}

TEST_F(SettingsViewTest, NoControlHoldsTheFocusWhenTheWindowOpens)
{
    app.use({{Setting::settingsTab, u"filmData"_s}});
    auto view = open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Activating a window can hand the focus to its first control, so this waits until the window
    // itself or nothing holds it.
    ASSERT_TRUE(waitUntil([&] { return view->focusWidget() == view.get() || view->focusWidget() == nullptr; }, 3000));
    EXPECT_FALSE(view->filmData()->findChild<QLineEdit *>()->hasFocus());
}
