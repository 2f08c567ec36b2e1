/*
 * Runs the settings section for the TMDb token: entering, checking, storing and removing it.
 * save() tests the token's form and starts checkAndStore(), a coroutine that asks TMDb, writes to
 * the keyring, sets the flag in FilmFacts and reports back through a callback. That flag decides
 * which rows showState() shows; without a FilmFacts the page stays in its entry state. The token
 * itself is never read back from the keyring for display, and typed text is cleared once it is
 * stored or the window closes.
 */
#include "Pelvanor/UI/FilmDataSettings.h"

#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/Secrets.h"

#include "PelvanorKit/TMDB.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

const QString websiteHost = u"www.themoviedb.org"_s;

const QString malformedNote =
    u"Das sieht nicht nach dem langen „API Read Access Token“ aus. Der kurze „API Key“ passt hier nicht."_s;
const QString refusedNote = u"TMDb lehnt dieses Token ab. Bitte noch einmal von der API-Seite kopieren."_s;
const QString acceptedNote = u"TMDb nimmt das Token an."_s;
const QString unverifiedNote = u"Gesichert. TMDb ist gerade nicht erreichbar, die Prüfung steht noch aus."_s;
const QString notStoredNote = u"Der Schlüsselbund hat das Token nicht angenommen."_s;
const QString notRemovedNote = u"Der Schlüsselbund hat das Token nicht entfernt. Es bleibt gesichert."_s;

// A keyring failure's note, with the reason when the keyring cannot be reached at all.
QString withProblem(const QString &note, const AppContext &context)
{
    const auto problem = Secrets::problem(context);
    return problem ? note + u' ' + *problem : note;
}

// The check and the store, on the GUI thread. It goes on when the page closes: the token is
// stored and the flag set all the same, and only the note needs the page.
QCoro::Task<void> checkAndStore(AppContext context, QPointer<FilmFacts> facts, QString token,
                                std::function<void(const QString &note, bool stored)> done)
{
    // The answer has three values: true for accepted, false for refused, none when TMDb gave no
    // verdict. Comparing with false matches only a refusal, whereas !accepted would also throw
    // away a token that merely could not be checked. The parameters are taken by value because the
    // caller has long returned when this wait ends.
    const std::optional<bool> accepted = co_await TMDB::check(context.endpoints, token);
    if (accepted == false) {
        done(refusedNote, false);
        co_return;
    }
    if (!Secrets::setTMDBToken(context, token)) {
        done(withProblem(notStoredNote, context), false);
        co_return;
    }
    // The flag follows the successful store, so it does not announce a token the keyring turned
    // down. FilmFacts may have been destroyed during the wait.
    if (facts)
        facts->setHasToken(true);
    // Tests whether there was an answer, not what it was: a refusal has already left above, so an
    // answer here means accepted. Without one, the token is still reported as stored, with the
    // note that the check is pending.
    done(accepted ? acceptedNote : unverifiedNote, true);
}

} // namespace

FilmDataSettings::FilmDataSettings(const AppContext &context, FilmFacts *facts, QWidget *parent)
    : SettingsForm(parent), m_context(context), m_facts(facts),
      m_openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    SettingsSection *section = addSection(u"Plakate und Filmdaten"_s);

    // Stored: the keyring holds a token.
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new ToneLabel(u"Im Schlüsselbund gesichert"_s, Tone::secondary));
        m_remove = new QPushButton(u"Entfernen"_s);
        row->addWidget(m_remove);
        m_stored = section->addRow(u"TMDb-Zugriffstoken"_s, row);
        connect(m_remove, &QPushButton::clicked, this, &FilmDataSettings::remove);
    }

    // Entering: the masked field and its buttons.
    m_field = new QLineEdit;
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(u"API Read Access Token"_s);
    m_field->setAccessibleName(u"TMDb-Zugriffstoken"_s);
    m_field->setMinimumWidth(240);
    m_entry = section->addRow(u"TMDb-Zugriffstoken"_s, m_field);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Return in the field does not pass through the Save button, so its disabled state does
        // not stop a second check; this test does.
        if (!m_checking)
            save();
    });
    connect(m_field, &QLineEdit::textChanged, this, &FilmDataSettings::showState);
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_save = new QPushButton(u"Sichern"_s);
        m_fetch = new QPushButton(u"Token bei TMDb holen …"_s);
        m_progress = new QProgressBar;
        // An empty range makes the bar a busy indicator without a percentage, as the length of the
        // check is unknown.
        m_progress->setRange(0, 0);
        m_progress->setTextVisible(false);
        m_progress->setFixedSize(48, 8);
        m_progress->setAccessibleName(u"Prüft das Token"_s);
        row->addWidget(m_save);
        row->addWidget(m_fetch);
        row->addWidget(m_progress);
        m_buttons = section->addLayout(row);
        connect(m_save, &QPushButton::clicked, this, &FilmDataSettings::save);
        connect(m_fetch, &QPushButton::clicked, this, [this] { m_openURL(tokenPage()); });
    }

    m_noteLabel = section->addNote(QString());
    section->addNote(u"Mit dem Token zeigt Pelvanor zu einem ausgewählten Film das offizielle Plakat, Originaltitel, "
                     "Jahr und IMDb-Nummer, schreibt das Plakat beim Laden als Titelbild in die Datei und benennt den "
                     "Ordner so, dass Jellyfin den Film sicher erkennt. Das Konto bei "_s
                     + websiteHost
                     + u" ist kostenlos; das Token steht dort unter Einstellungen > API als „API Read Access Token“."_s);
    section->addNote(u"Pelvanor fragt TMDb nur nach dem Film, den du gerade ausgewählt oder geladen hast, und schickt "
                     "dabei dessen Titel. Fernsehfilme und Dokus, die TMDb nicht kennt, behalten das Bild des Senders."_s);
    section->addNote(u"Dieses Produkt nutzt die TMDB API, ist aber nicht von TMDB unterstützt oder zertifiziert."_s);

    if (m_facts)
        connect(m_facts, &FilmFacts::hasTokenChanged, this, &FilmDataSettings::showState);
    setNote(QString());
    showState();
}

void FilmDataSettings::showEvent(QShowEvent *event)
{
    SettingsForm::showEvent(event);
    // The window is looked up on show because the page may not have been placed in one when it was
    // constructed. If it has moved to another window, the filter moves along; for the same window
    // nothing is installed again.
    if (window() == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window();
    m_window->installEventFilter(this);
}

bool FilmDataSettings::eventFilter(QObject *watched, QEvent *event)
{
    // The window closes: what was typed goes with it, and a check still running ends without a note.
    if (watched == m_window && event->type() == QEvent::Hide && !m_window->isVisible()) {
        // A minimised window receives a Hide event as well but still counts as visible, so the
        // typed text survives minimising.
        m_field->clear();
        setNote(QString());
    }
    return SettingsForm::eventFilter(watched, event);
}

QUrl FilmDataSettings::tokenPage()
{
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(websiteHost);
    url.setPath(u"/settings/api"_s);
    return url;
}

QString FilmDataSettings::typed() const
{
    return m_field->text();
}

bool FilmDataSettings::hasToken() const
{
    return m_facts && m_facts->hasToken();
}

void FilmDataSettings::save()
{
    const QString token = m_field->text().trimmed();
    // Text of the wrong form, such as the short API key, stops here and is not sent to TMDb. The
    // trimming above removes spaces and line breaks that copying tends to bring along.
    if (!TMDB::isToken(token)) {
        setNote(malformedNote);
        return;
    }
    // Both calls must precede checkAndStore(): if the check finished without waiting, the callback
    // would run first, and these lines would then bring the progress bar back and wipe the
    // result's note.
    setChecking(true);
    setNote(QString());
    const QPointer<FilmDataSettings> page(this);
    // The returned task is dropped on purpose of no one awaiting it: a QCoro task starts at once
    // and runs on without its handle. The guarded pointer lets the callback notice a page that has
    // been deleted meanwhile.
    checkAndStore(m_context, m_facts, token, [page](const QString &note, bool stored) {
        if (!page)
            return;
        // Stored: the token leaves the page too.
        if (stored)
            page->m_field->clear();
        page->setChecking(false);
        // A note set while the window is closed would greet the user at the next opening, long
        // after the check. checked() is emitted either way.
        if (page->window()->isVisible())
            page->setNote(note);
        Q_EMIT page->checked();
    });
}

void FilmDataSettings::remove()
{
    // A keyring the run may not write stays as it is, and the page still forgets the token.
    if (Secrets::mayWrite(m_context) && !Secrets::setTMDBToken(m_context, std::nullopt)) {
        // The flag is left alone on failure, so the page goes on showing the token as stored,
        // which it still is.
        setNote(withProblem(notRemovedNote, m_context));
        return;
    }
    if (m_facts)
        m_facts->setHasToken(false);
    setNote(QString());
}

void FilmDataSettings::setNote(const QString &note)
{
    m_note = note;
    m_noteLabel->setText(note);
    // Hides the label's whole row, so an empty note leaves no gap in the section.
    m_noteLabel->parentWidget()->setVisible(!note.isEmpty());
}

void FilmDataSettings::setChecking(bool checking)
{
    m_checking = checking;
    showState();
}

void FilmDataSettings::showState()
{
    const bool stored = hasToken();
    m_stored->setVisible(stored);
    m_entry->setVisible(!stored);
    m_buttons->setVisible(!stored);
    // Spaces alone leave Save disabled, since the text is trimmed here as it is in save(). This
    // runs on each change of the field, the flag or m_checking.
    m_save->setEnabled(!m_checking && !m_field->text().trimmed().isEmpty());
    m_progress->setVisible(m_checking);
}

} // namespace pelvanor
