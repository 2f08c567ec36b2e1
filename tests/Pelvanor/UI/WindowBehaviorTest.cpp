/*
 * Checks, with real windows, that a WindowHook takes the focus off the first field on opening and
 * reopening but not on a mere window switch, and that a FitsContent grows with its content up to a
 * limit. Focus and layout changes arrive through the event loop, so the tests wait for a state
 * before they check it. placeWithin is plain geometry and is checked from a table without a
 * window.
 */
#include "Pelvanor/UI/WindowBehavior.h"

#include "support/Wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;

namespace {

// A window whose first control is a text field, as the settings window's token page has.
struct FieldWindow {
    FieldWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(new QLineEdit);
        hook = new WindowHook(field);
    }

    // ASSERT_TRUE needs a void function and leaves only this one on failure, so a test goes on to
    // settled() even when the window never became active.
    void open()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The hook clears a turn after showing and after activation: wait until the window holds the
    // focus itself, then let the other turn pass too.
    bool settled()
    {
        const bool cleared = waitUntil([this] { return window.focusWidget() == &window; }, 3000);
        spinFor(20);
        // Asked again after the pause, since a focus that came back to the field meanwhile would
        // otherwise pass.
        return cleared && window.focusWidget() == &window;
    }

    QWidget window;
    QLineEdit *field = new QLineEdit;
    WindowHook *hook = nullptr;
};

QWidget *contentOfHeight(int height)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    // Without margins the content is exactly as high as its block, which the tests compare with.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *block = new QLabel(QStringLiteral("Inhalt"));
    block->setFixedHeight(height);
    layout->addWidget(block);
    return content;
}

} // namespace

TEST(WindowHookTest, OpeningLeavesTheFirstFieldWithoutFocus)
{
    FieldWindow w;
    w.open();
    ASSERT_TRUE(w.settled());
    EXPECT_FALSE(w.field->hasFocus());
    EXPECT_FALSE(w.hook->reopened());
}

TEST(WindowHookTest, ReopeningClearsOnceAndSwitchingWindowsKeepsFocus)
{
    FieldWindow w;
    w.open();
    ASSERT_TRUE(w.settled());

    // Switching to another window and back keeps the focus the user gave.
    w.field->setFocus();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    // Gives a late clearing time to happen; without the wait the next check could pass too early.
    spinFor(50);
    EXPECT_EQ(w.window.focusWidget(), w.field);

    // Closing and opening again clears it when the window becomes active.
    w.window.close();
    // True from the closing until the clearing after the next activation.
    EXPECT_TRUE(w.hook->reopened());
    w.open();
    ASSERT_TRUE(w.settled());
    EXPECT_FALSE(w.hook->reopened());
    EXPECT_FALSE(w.field->hasFocus());
}

TEST(FitsContentTest, HeightFollowsTheContentUpToTheMaximum)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *small = new FitsContent(640);
    EXPECT_FALSE(small->measured());
    small->setWidget(contentOfHeight(300));
    auto *large = new FitsContent(640);
    large->setWidget(contentOfHeight(900));
    layout->addWidget(small);
    layout->addWidget(large);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(small->measured(), 300);
    EXPECT_EQ(small->height(), 300);
    EXPECT_EQ(small->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(large->measured(), 900);
    EXPECT_EQ(large->height(), 640);
    EXPECT_GT(large->verticalScrollBar()->maximum(), 0);

    // Rows that appear later make the form grow.
    auto *row = new QLabel(QStringLiteral("Neue Zeile"));
    row->setFixedHeight(100);
    small->widget()->layout()->addWidget(row);
    // The new row reaches the measured height only once the event loop has redone the layout.
    ASSERT_TRUE(waitUntil([&] { return small->measured() > 300; }, 3000));
    EXPECT_EQ(small->height(), *small->measured());
    // At least 300 + 100; the layout's spacing between the rows may add to it.
    EXPECT_GE(*small->measured(), 400);
}

TEST(PlaceWithinTest, CentredOverTheOwnerAndMovedOnlyAsFarAsTheScreenNeeds)
{
    const QRect screen(0, 0, 1600, 1000);
    struct Case {
        const char *name;
        QSize size;
        QRect owner;
        QRect placed;
    };
    // Past the bottom: x is 200 + (1200 - 520) / 2 = 540, y is 400 + (760 - 900) / 2 = 330. That
    // would end at 1230, so y moves up to 1000 - 900 = 100. Taller than the screen: y would be
    // -120 and becomes 0, so the top stays visible and the bottom runs over.
    const Case cases[] = {
        {"centred", {520, 600}, {200, 100, 1200, 760}, {540, 180, 520, 600}},
        {"past the bottom", {520, 900}, {200, 400, 1200, 760}, {540, 100, 520, 900}},
        {"past the right", {520, 600}, {1300, 100, 900, 520}, {1080, 60, 520, 600}},
        {"owner off to the top left", {520, 600}, {-800, -500, 900, 520}, {0, 0, 520, 600}},
        {"taller than the screen", {520, 1200}, {200, 100, 1200, 760}, {540, 0, 520, 1200}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(placeWithin(c.size, c.owner, screen), c.placed) << c.name;
}
