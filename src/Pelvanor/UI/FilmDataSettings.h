#pragma once

#include "Pelvanor/UI/SettingsForm.h"
#include "Pelvanor/store/AppContext.h"

#include <functional>

#include <QPointer>
#include <QString>
#include <QUrl>

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace pelvanor {

class FilmFacts;

// The TMDb token page: enters the user's read-access token, checks it at TMDb, keeps it in the
// keyring and removes it again. Whether a token is stored is the film facts' flag, which this page
// alone changes after start-up. The token lives only in the keyring: the field is masked and
// emptied once the token is stored, and the text goes nowhere else.
//
// States: stored (the flag is set: "Im Schlüsselbund gesichert" and "Entfernen"), entering (field
// and buttons) and checking (a check runs: "Sichern" and Return do nothing, so a late answer
// cannot contradict a token stored meanwhile).
class FilmDataSettings : public SettingsForm {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl &)>;

    FilmDataSettings(const AppContext &context, FilmFacts *facts, QWidget *parent = nullptr);

    // Opens links in the browser; tests put a recorder in.
    void setOpenURL(OpenURL open) { m_openURL = std::move(open); }

    // The TMDb website's page that lists the user's API keys and tokens.
    static QUrl tokenPage();

    // The view state. It lasts while the window is open: closing it empties the field and the note.
    QString typed() const;
    QString note() const { return m_note; }
    bool checking() const { return m_checking; }

Q_SIGNALS:
    // A check ended, with its note shown.
    void checked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Checks and stores the token in the field (the "Sichern" button and Return).
    void save();
    void remove();
    void setNote(const QString &note);
    void setChecking(bool checking);
    void showState();
    bool hasToken() const;

    AppContext m_context;
    QPointer<FilmFacts> m_facts;
    QPointer<QWidget> m_window;
    OpenURL m_openURL;
    QString m_note;
    bool m_checking = false;

    QWidget *m_stored = nullptr;
    QWidget *m_entry = nullptr;
    QWidget *m_buttons = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_fetch = nullptr;
    QProgressBar *m_progress = nullptr;
    ToneLabel *m_noteLabel = nullptr;
};

} // namespace pelvanor
