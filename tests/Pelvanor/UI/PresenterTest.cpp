/*
 * Drives a Presenter with a small model of two optional strings and checks that its questions come
 * up as window-modal dialogs, one after the other. A test writes a value through a setter, whose
 * signal the presenter watches, then spins the event loop until the expected dialog is shown or
 * gone. The answer flows back into the model: the button's action and the clearing closure write
 * to one log, so their order can be checked. The alert tests at the end call makeAlert directly
 * and look at button roles, text format and the size of the message.
 */
#include "Pelvanor/UI/Presenter.h"

#include "support/Wait.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Two pending values of a model, each reported by its own signal, as the model's offers are.
class FakeModel : public QObject {
    Q_OBJECT
public:
    std::optional<QString> first, second;
    // Filled by the closures of question() in the order they run, so it shows both what came first
    // and what never ran.
    QStringList log;

    // Emits even when the new value equals the old one, which lets a test tell the presenter the
    // same value twice.
    void setFirst(std::optional<QString> v)
    {
        first = v;
        Q_EMIT firstChanged();
    }
    void setSecond(std::optional<QString> v)
    {
        second = v;
        Q_EMIT secondChanged();
    }

Q_SIGNALS:
    void firstChanged();
    void secondChanged();
};

class PresenterTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(600, 400);
        window.show();
        // A fatal failure in SetUp() skips the test body, so no test goes on without a window on
        // screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        presenter.watch(&model, &FakeModel::firstChanged, question(&FakeModel::first, &FakeModel::setFirst, u"Erste"_s));
        presenter.watch(&model, &FakeModel::secondChanged, question(&FakeModel::second, &FakeModel::setSecond, u"Zweite"_s));
    }

    // Builds the closures for one value: read it, make the dialog for it, clear it. The member
    // pointers let the same code serve both values, for example &FakeModel::first with setFirst
    // and the title "Erste".
    Presenter::Question question(std::optional<QString> FakeModel::*value,
                                 void (FakeModel::*set)(std::optional<QString>), const QString &title)
    {
        // The closures outlive this call, so they copy a pointer to the fixture's model instead of
        // referring to a local.
        FakeModel *m = &model;
        return {
            [m, value] { return m->*value; },
            [m, value, title](QWidget *parent) {
                // Follows the optional without a check, so the dialog may be made only while the
                // value is set. The copy keeps the text for the button, whatever the model holds
                // by then.
                const QString shown = *(m->*value);
                return makeAlert(parent, title, shown,
                                 {{u"Laden"_s, AlertButton::Role::primary, [m, title, shown] { m->log << title + u" laden "_s + shown; }},
                                  {u"Abbrechen"_s, AlertButton::Role::cancel, {}}});
            },
            [m, set, title] {
                // Logged before the setter emits its signal, so whatever that signal sets off
                // lands later in the log.
                m->log << title + u" geleert"_s;
                (m->*set)(std::nullopt);
            },
        };
    }

    // Deleted, or at least hidden on its way out (deletion waits for an outer event loop).
    static bool closed(const QPointer<QDialog> &dialog) { return !dialog || !dialog->isVisible(); }

    // Empty when nothing is shown or when the dialog is no message box.
    QString shownTitle() const
    {
        auto *box = qobject_cast<QMessageBox *>(presenter.shown());
        return box ? box->text() : QString();
    }

    bool waitForShown(const QString &title)
    {
        // The title is compared first: a match with one of the titles used here means a box
        // exists, so shown() is not followed while it is null.
        return waitUntil([&] { return shownTitle() == title && presenter.shown()->isVisible(); }, 3000);
    }

    // Needs a shown dialog. Returns right after the click, because the click may close the dialog
    // that owns the remaining buttons.
    void press(const QString &label)
    {
        for (QPushButton *b : presenter.shown()->findChildren<QPushButton *>()) {
            if (b->text() == label) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    // Members are destroyed in reverse order, so the presenter goes before the model it watches
    // and the window it was given.
    QWidget window;
    FakeModel model;
    Presenter presenter{&window};
};

} // namespace

TEST_F(PresenterTest, SecondAlertComesAfterTheFirstHasClosed)
{
    model.setFirst(u"a"_s);
    ASSERT_TRUE(waitForShown(u"Erste"_s));
    EXPECT_EQ(presenter.shown()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(presenter.shown()->parentWidget(), &window);

    model.setSecond(u"b"_s);
    spinFor(50); // one at a time: the second waits
    EXPECT_EQ(shownTitle(), u"Erste"_s);

    // The dialog may be deleted while the loop spins; QPointer then turns null, where a plain
    // pointer would dangle.
    QPointer<QDialog> first = presenter.shown();
    press(u"Laden"_s);
    ASSERT_TRUE(waitForShown(u"Zweite"_s));
    EXPECT_TRUE(waitUntil([&] { return closed(first); }, 3000));
    EXPECT_EQ(model.first, std::nullopt);
    // The button acts on the value shown, before the value is cleared.
    EXPECT_EQ(model.log, (QStringList{u"Erste laden a"_s, u"Erste geleert"_s}));

    // Escape lands on the cancel button, which has no action of its own. The value is cleared all
    // the same, so cancelling ends the question too.
    QTest::keyClick(presenter.shown(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !presenter.shown(); }, 3000));
    EXPECT_EQ(model.second, std::nullopt);
    EXPECT_EQ(model.log.last(), u"Zweite geleert"_s);
}

TEST_F(PresenterTest, TheModelClearingOrReplacingItsValueClosesTheDialog)
{
    model.setFirst(u"a"_s);
    ASSERT_TRUE(waitForShown(u"Erste"_s));
    QPointer<QDialog> dialog = presenter.shown();

    // The same offer assigned again changes nothing.
    model.setFirst(u"a"_s);
    // Nothing is expected to happen, so there is no condition to wait for, just time for a wrong
    // reaction to show.
    spinFor(30);
    EXPECT_EQ(presenter.shown(), dialog);

    // A new offer replaces the shown one.
    model.setFirst(u"b"_s);
    // Both halves are needed: with the old dialog gone but no new one up yet, the next check would
    // follow a null pointer.
    ASSERT_TRUE(waitUntil([&] { return closed(dialog) && presenter.shown(); }, 3000));
    // Finds the label that QMessageBox makes for the informative text by the object name Qt gives
    // it.
    EXPECT_EQ(presenter.shown()->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s)->text(), u"b"_s);

    // Cleared by the model: the dialog goes, nobody clears twice.
    dialog = presenter.shown();
    model.setFirst(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return closed(dialog); }, 3000));
    EXPECT_FALSE(presenter.shown());
    EXPECT_FALSE(model.log.contains(u"Erste geleert"_s));
}

TEST(AlertTest, ButtonsRolesAndPlainText)
{
    QWidget window;
    bool acted = false;
    // Owned here although the window is the parent. Declared after the window, the box is deleted
    // first and leaves the parent's list of children, so it is not deleted twice.
    std::unique_ptr<QMessageBox> box(makeAlert(&window, u"„<b>Titel</b>“ kleiner machen?"_s, u"a & b"_s,
                                               {{u"Kleiner machen"_s, AlertButton::Role::primary, [&] { acted = true; }},
                                                {u"Abbrechen"_s, AlertButton::Role::cancel, {}}}));
    ASSERT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->defaultButton()->text(), u"Kleiner machen"_s);
    EXPECT_EQ(box->escapeButton()->text(), u"Abbrechen"_s);
    // As plain text the <b> in the title is shown as typed and does not turn the title bold.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->informativeText(), u"a & b"_s);
    box->defaultButton()->click();
    EXPECT_TRUE(acted);

    std::unique_ptr<QMessageBox> none(makeAlert(&window, u"T"_s, u"M"_s,
                                                {{u"Alle 2 noch einmal laden"_s, AlertButton::Role::normal, {}},
                                                 {u"Abbrechen"_s, AlertButton::Role::cancel, {}}}));
    // Without a primary button none is the default. autoDefault has to be off as well, or QDialog
    // would make a focused button the default and Enter would press it.
    EXPECT_EQ(none->defaultButton(), nullptr);
    for (QPushButton *b : none->findChildren<QPushButton *>())
        EXPECT_FALSE(b->autoDefault());
}

TEST(AlertTest, AMessageIsSetAtAReadingWidth)
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    const QString message = u"Pelvanor rechnet den Film in HEVC um: etwa halb so groß bei gleichem Bild. Das dauert "
                            "pro Spielfilm rund eine Viertelstunde. Ton, Angaben und Titelbild bleiben, wie sie sind; "
                            "die alte Datei wird danach ersetzt."_s;
    std::unique_ptr<QMessageBox> box(makeAlert(&window, u"„Kalte Spur“ kleiner machen?"_s, message,
                                               {{u"Kleiner machen"_s, AlertButton::Role::primary, {}},
                                                {u"Abbrechen"_s, AlertButton::Role::cancel, {}}}));
    box->show();
    // The label gets its final size when the box is laid out for showing, so measuring waits for
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    auto *label = box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s);
    ASSERT_TRUE(label);
    const QFontMetrics metrics(label->font());
    EXPECT_GE(label->width(), metrics.averageCharWidth() * 55);
    // Five lines at most, where the box's narrowest form took nine.
    EXPECT_LE(label->height(), metrics.lineSpacing() * 5 + 2) << label->width();
}

#include "PresenterTest.moc"
