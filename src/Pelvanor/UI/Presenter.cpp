#include "Presenter.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace pelvanor {

Presenter::Presenter(QWidget *window) : QObject(window), m_window(window) {}

int Presenter::add(Question question)
{
    m_questions.append(std::move(question));
    return int(m_questions.size()) - 1;
}

void Presenter::refresh(int index)
{
    const std::optional<QString> id = m_questions[index].pending();
    if (m_shown && m_shownIndex == index) {
        if (id == m_shownID)
            return;
        // The model cleared or replaced the value itself: close without clearing it again.
        QDialog *old = m_shown;
        m_shown = nullptr;
        m_shownIndex = -1;
        old->disconnect(this);
        // Not close(): a message box without an escape button refuses that.
        old->hide();
        old->deleteLater();
        if (id)
            m_waiting.prepend(index);
        scheduleNext();
        return;
    }
    if (!id) {
        m_waiting.removeAll(index);
        return;
    }
    if (!m_waiting.contains(index))
        m_waiting.append(index);
    scheduleNext();
}

void Presenter::scheduleNext()
{
    // A turn of the event loop lets a closing dialog go before the next one opens.
    if (m_nextScheduled)
        return;
    m_nextScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_nextScheduled = false;
        showNext();
    }, Qt::QueuedConnection);
}

void Presenter::showNext()
{
    if (m_shown || !m_window)
        return;
    while (!m_waiting.isEmpty()) {
        const int index = m_waiting.takeFirst();
        const Question &question = m_questions[index];
        const std::optional<QString> id = question.pending();
        if (!id)
            continue;
        QDialog *dialog = question.build(m_window);
        if (!dialog)
            continue;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // Every question bears the name of the window it belongs to; its own heading says the rest.
        dialog->setWindowTitle(m_window->window()->windowTitle());
        m_shown = dialog;
        m_shownIndex = index;
        m_shownID = *id;
        connect(dialog, &QDialog::finished, this, [this, dialog] { finished(dialog); });
        dialog->open();
        Q_EMIT dialogShown(dialog);
        return;
    }
}

void Presenter::finished(QDialog *dialog)
{
    if (dialog != m_shown)
        return;
    const int index = m_shownIndex;
    const QString id = m_shownID;
    m_shown = nullptr;
    m_shownIndex = -1;
    // A value the button's action replaced stays; it is shown next.
    if (m_questions[index].pending() == id)
        m_questions[index].clear();
    else
        refresh(index);
    scheduleNext();
}

namespace {

// A message box that keeps to its buttons' roles: the button box makes its first accepting button
// the default when it is shown, so without a primary button that is taken back again (Return then
// presses nothing, and the keyboard rests on the cancelling button). Its message gets a reading
// width rather than the box's narrowest.
class Alert : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    bool hasPrimary = false;

protected:
    void showEvent(QShowEvent *event) override
    {
        if (auto *message = findChild<QLabel *>(u"qt_msgbox_informativelabel"_s))
            message->setMinimumWidth(readingWidth());
        QMessageBox::showEvent(event);
        if (hasPrimary)
            return;
        for (QAbstractButton *b : buttons()) {
            if (auto *push = qobject_cast<QPushButton *>(b))
                push->setDefault(false);
        }
        if (QAbstractButton *cancel = escapeButton())
            cancel->setFocus(Qt::OtherFocusReason);
    }

private:
    // About sixty characters a line, never wider than the screen allows.
    int readingWidth() const
    {
        const int wanted = fontMetrics().averageCharWidth() * 60;
        const QScreen *on = screen();
        return on ? std::min(wanted, on->availableGeometry().width() - 120) : wanted;
    }
};

} // namespace

QMessageBox *makeAlert(QWidget *window, const QString &title, const QString &message, const QList<AlertButton> &buttons)
{
    auto *box = new Alert(window);
    box->setIcon(QMessageBox::NoIcon);
    // Plain text throughout: titles and messages carry film titles from the network.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    if (auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s)) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    if (auto *label = box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s))
        label->setTextFormat(Qt::PlainText);
    QList<std::pair<QAbstractButton *, std::function<void()>>> actions;
    bool hasCancel = false;
    for (const AlertButton &b : buttons) {
        const auto role = b.role == AlertButton::Role::cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        QPushButton *button = box->addButton(b.label, role);
        button->setAutoDefault(false);
        if (b.role == AlertButton::Role::primary) {
            box->setDefaultButton(button);
            box->hasPrimary = true;
        }
        if (b.role == AlertButton::Role::cancel) {
            box->setEscapeButton(button);
            hasCancel = true;
        }
        actions.append({button, b.action});
    }
    // A lone button only acknowledges: Return and Escape both take it.
    if (!hasCancel && buttons.size() == 1) {
        box->setEscapeButton(box->buttons().constFirst());
        box->setDefaultButton(qobject_cast<QPushButton *>(box->buttons().constFirst()));
        box->hasPrimary = true;
    }
    // buttonClicked comes before the box closes, so an action runs before the value is cleared.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [actions](QAbstractButton *clicked) {
        for (const auto &[button, action] : actions) {
            if (button == clicked && action)
                action();
        }
    });
    return box;
}

} // namespace pelvanor
