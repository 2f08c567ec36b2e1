#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace pelvanor {

// Shows a window's pending questions, the model's optional values (offers, error texts, flags), as
// window-modal dialogs, one at a time: a value that appears while another dialog is open waits in
// line and comes after it has closed. Closing a dialog (any button, Escape, the close button)
// clears the model's value, unless the model has meanwhile replaced it with another one, which is
// then shown anew; a value the model clears itself closes its dialog without further ado.
//
// Each question is a small interface over the model:
//     presenter.watch(offers, &Offers::repeatOfferChanged, {
//         [offers] { return idOf(offers->repeatOffer()); },                 // nothing while none is held
//         [model](QWidget *window) { return repeatAlert(window, *model); },
//         [offers] { offers->setRepeatOffer(std::nullopt); },
//     });
class Presenter : public QObject {
    Q_OBJECT
public:
    struct Question {
        // The identity of the value the model holds now (an offer's id, "1" for a set flag);
        // nothing while it holds none.
        std::function<std::optional<QString>()> pending;
        // Makes the dialog for the value held now, parented to the window; its buttons act on that
        // value. The presenter makes it window-modal, gives it the window's title, deletes it on
        // close and opens it.
        std::function<QDialog *(QWidget *window)> build;
        // Empties the model's value.
        std::function<void()> clear;
    };

    explicit Presenter(QWidget *window);

    // Adds a question, shown whenever `changed` finds a value; it is looked at once right away.
    template <typename Sender, typename Signal>
    void watch(const Sender *sender, Signal changed, Question question)
    {
        const int index = add(std::move(question));
        connect(sender, changed, this, [this, index] { refresh(index); });
        refresh(index);
    }
    int add(Question question);
    // Looks at one question's value again.
    void refresh(int index);

    // The dialog open now, or nothing.
    QDialog *shown() const { return m_shown; }

Q_SIGNALS:
    void dialogShown(QDialog *dialog);

private:
    void showNext();
    void scheduleNext();
    void finished(QDialog *dialog);

    QPointer<QWidget> m_window;
    QList<Question> m_questions;
    QList<int> m_waiting;
    QPointer<QDialog> m_shown;
    int m_shownIndex = -1;
    QString m_shownID;
    bool m_nextScheduled = false;
};

// One button of an alert.
struct AlertButton {
    enum class Role {
        normal,  // no keyboard shortcut
        primary, // the default button: Return
        cancel,  // Escape and the window's close button
    };
    QString label;
    Role role = Role::normal;
    std::function<void()> action; // may be empty
};

// A message box with a bold title, a message at a reading width and the buttons in the given order;
// a button's action runs before the box closes. No button is the default unless one is `primary`
// (or it is the only button); without one the cancelling button holds the keyboard.
QMessageBox *makeAlert(QWidget *window, const QString &title, const QString &message, const QList<AlertButton> &buttons);

} // namespace pelvanor
