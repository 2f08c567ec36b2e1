/*
 * Builds the settings page and passes values between its controls and the stored settings. The
 * constructor creates the sections, connects the controls and then calls reload(), which fills
 * them from the settings; showEvent() repeats that whenever the page is shown. A user's change is
 * written straight to m_settings, with no apply step. The folder rows show the path that Prefs
 * gives rather than the stored text, so they are drawn again from there after a change. The
 * library folders are LibraryRow records in m_libraries, which the choose, clear and show methods
 * share.
 */
#include "Pelvanor/UI/GeneralSettings.h"

#include "Pelvanor/UI/MenuCommands.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Film.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// Upper limit for the path text of a library row; the download folder's label gets no such limit.
constexpr int libraryPathWidth = 232;

QCheckBox *toggle(const QString &text, const QString &help = {})
{
    auto *box = new QCheckBox(text);
    box->setToolTip(help);
    return box;
}

// The choice whose value is `value`; -1 (no choice shown) for any other value.
void select(QComboBox *picker, const QVariant &value)
{
    picker->setCurrentIndex(picker->findData(value));
}

} // namespace

// The controls are connected through signals that fire on user action (activated, clicked), so the
// setCurrentIndex() and setChecked() calls in reload() write nothing back. With
// currentIndexChanged or toggled, merely showing the page could store a value.
GeneralSettings::GeneralSettings(const AppContext &context, QWidget *parent)
    : SettingsForm(parent), m_app(context), m_settings(context.settings()), m_ffmpeg(context.ffmpeg)
{
    // Downloads
    SettingsSection *downloads = addSection(u"Downloads"_s);
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_folder = new ElidedLabel(Tone::secondary);
        m_folder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_chooseFolder = new QPushButton(u"Wählen …"_s);
        // The stretch of 1 gives the label the spare width and leaves the button at the right
        // edge.
        row->addWidget(m_folder, 1);
        row->addWidget(m_chooseFolder);
        downloads->addRow(u"Zielordner"_s, row);
        connect(m_chooseFolder, &QPushButton::clicked, this, &GeneralSettings::chooseFolder);
    }
    m_quality = new QComboBox;
    // The label is what the user reads, the item data is what gets stored. reload() finds the
    // entry by its data, so the order and wording of the entries can change without touching
    // stored values.
    for (Quality q : allQualities)
        m_quality->addItem(title(q), rawValue(q));
    downloads->addRow(u"Qualität"_s, m_quality);
    connect(m_quality, &QComboBox::activated, this,
            [this](int index) { m_settings.setValue<Setting::downloadQuality>(m_quality->itemData(index).toString()); });
    downloads->addNote(u"Gibt es eine Sendung nicht in dieser Qualität, lädt Pelvanor die nächstbeste."_s);

    m_parallel = new QComboBox;
    // The bounds 1 and 4 are repeated in reload(), which selects nothing outside them, so change
    // both together. n = 1 gives "1 Datei", n = 3 gives "3 Dateien" with 3 as its data.
    for (int n = 1; n <= 4; ++n)
        m_parallel->addItem(n == 1 ? u"1 Datei"_s : QString::number(n) + u" Dateien"_s, n);
    m_parallel->setToolTip(u"Mehr als zwei bremst bei den meisten Sendern, statt zu beschleunigen."_s);
    downloads->addRow(u"Gleichzeitig laden"_s, m_parallel);
    connect(m_parallel, &QComboBox::activated, this,
            [this](int index) { m_settings.setValue<Setting::downloadParallel>(m_parallel->itemData(index).toInt()); });

    m_writeTags = toggle(u"Titel, Beschreibung und Titelbild in die Datei schreiben"_s,
                         u"Nach dem Laden trägt Pelvanor die Angaben der Mediathek in die Datei ein und holt das Bild "
                         "von der Seite des Senders. Der Film wird dabei nicht neu kodiert."_s);
    downloads->addWidget(m_writeTags);
    connect(m_writeTags, &QCheckBox::clicked, this, [this](bool on) { m_settings.setValue<Setting::downloadWriteTags>(on); });
    downloads->addNote(u"Die geladenen Dateien sind für den privaten Gebrauch gedacht. Weitergeben, ins Netz stellen "
                       "oder öffentlich vorführen ist ohne Erlaubnis der Rechteinhaber nicht erlaubt. Im Internet "
                       "Archive ist die Rechtelage je Land verschieden."_s);

    // Größe
    SettingsSection *size = addSection(u"Größe"_s);
    m_shrink = toggle(u"Nach dem Laden in HEVC umrechnen"_s,
                      u"Der Rechner rechnet jeden fertigen Film um. Ton, Angaben und Titelbild bleiben, wie sie sind."_s);
    size->addWidget(m_shrink);
    connect(m_shrink, &QCheckBox::clicked, this, [this](bool on) { m_settings.setValue<Setting::downloadShrink>(on); });
    size->addNote(u"Etwa halb so groß bei gleichem Bild. Dauert pro Spielfilm rund eine Viertelstunde. iPhone, iPad, "
                  "Apple TV und Jellyfin spielen HEVC ab, ältere Fernseher nicht immer."_s);

    // Jellyfin
    SettingsSection *jellyfin = addSection(u"Jellyfin"_s);
    // libraryRow() builds and registers a row but leaves it unfilled. Filling it here would fail,
    // because showLibrary() uses m_autoFile for the movie row and that box is created further
    // down.
    libraryRow(jellyfin, u"Ordner für Filme"_s, Setting::libraryMovies);
    libraryRow(jellyfin, u"Ordner für Serien"_s, Setting::librarySeries);
    m_autoFile = toggle(u"Nach dem Laden automatisch ablegen"_s,
                        u"Jeder fertige Download wandert von selbst in die Bibliothek, nach dem Eintragen der Angaben "
                        "und dem Umrechnen. Ohne Vorschau."_s);
    jellyfin->addWidget(m_autoFile);
    connect(m_autoFile, &QCheckBox::clicked, this, [this](bool on) { m_settings.setValue<Setting::libraryAuto>(on); });
    libraryRow(jellyfin, u"Eingangsordner"_s, Setting::libraryInbox);
    // The shortcut text comes from MenuCommands, so the note follows the key the command has
    // there.
    jellyfin->addNote(u"„In Jellyfin ablegen“ verschiebt geladene Filme in diese Ordner: Filme als „Titel (Jahr)/Titel "
                      "(Jahr).mp4“, Folgen als „Serie/Season 01/Serie - S01E02 - Folge.mp4“. „Eingangsordner "
                      "einsortieren“ ("_s
                      + MenuCommands::keysText(MenuCommands::shortcut(MenuCommands::Command::sortInbox))
                      + u") macht dasselbe mit Filmen, die von woanders kommen. Vorher zeigt Pelvanor jeden neuen "
                        "Namen."_s);

    // Streams: ffmpeg is looked up once per run, so the row changes only after a restart.
    SettingsSection *streams = addSection(u"Streams"_s);
    // The row and its note depend on whether m_ffmpeg holds a value; the value itself is not
    // shown.
    streams->addRow(u"ORF, SRF und Teile von ARTE"_s,
                    new ToneLabel(m_ffmpeg ? u"ffmpeg gefunden"_s : u"ffmpeg fehlt"_s, Tone::secondary));
    streams->addNote(m_ffmpeg ? u"Diese Sender liefern Filme als Stream in Stücken. Pelvanor setzt sie mit ffmpeg zu "
                                "einer MP4-Datei zusammen, ohne neu zu kodieren."_s
                              : u"Diese Sender liefern Filme als Stream in Stücken. Zum Zusammensetzen braucht Pelvanor "
                                "das Programm ffmpeg, zum Beispiel über die Paketverwaltung: sudo apt install ffmpeg. "
                                "Ohne es bleiben diese Sendungen ausgeblendet."_s);

    // Liste
    SettingsSection *list = addSection(u"Liste"_s);
    m_hideAccess = toggle(u"Hörfassungen und Gebärdensprache ausblenden"_s);
    list->addWidget(m_hideAccess);
    connect(m_hideAccess, &QCheckBox::clicked, this, [this](bool on) { m_settings.setValue<Setting::hideAccessVersions>(on); });

    // Must come last: it uses the folder label, both pickers, the four switches and the library
    // rows.
    reload();
}

// The stored text, which can differ from the path in the row, since reload() shows
// Prefs::folder().
QString GeneralSettings::folder() const
{
    return m_settings.value<Setting::downloadFolder>();
}

QString GeneralSettings::quality() const
{
    return m_settings.value<Setting::downloadQuality>();
}

bool GeneralSettings::writeTags() const
{
    return m_settings.value<Setting::downloadWriteTags>();
}

// Returned as stored, without a range check, so a caller can get a number the picker does not
// offer.
qint64 GeneralSettings::parallel() const
{
    return m_settings.value<Setting::downloadParallel>();
}

bool GeneralSettings::shrink() const
{
    return m_settings.value<Setting::downloadShrink>();
}

bool GeneralSettings::hideAccess() const
{
    return m_settings.value<Setting::hideAccessVersions>();
}

// Like series() and inbox(), this gives the stored text; usedLibrary() gives the folder the row
// shows.
QString GeneralSettings::movies() const
{
    return m_settings.value<Setting::libraryMovies>();
}

QString GeneralSettings::series() const
{
    return m_settings.value<Setting::librarySeries>();
}

QString GeneralSettings::inbox() const
{
    return m_settings.value<Setting::libraryInbox>();
}

bool GeneralSettings::autoFile() const
{
    return m_settings.value<Setting::libraryAuto>();
}

void GeneralSettings::reload()
{
    m_folder->setText(withTilde(Prefs::folder(m_app)));
    select(m_quality, quality());
    const qint64 files = parallel();
    // A stored 3 selects "3 Dateien". A stored 0 or 9 becomes an empty QVariant, matches no entry
    // and leaves the picker blank, while the setting keeps its value. The range is tested before
    // the cast to int, so a very large number cannot be cut down to one that happens to fit.
    select(m_parallel, files >= 1 && files <= 4 ? QVariant(int(files)) : QVariant());
    m_writeTags->setChecked(writeTags());
    m_shrink->setChecked(shrink());
    m_hideAccess->setChecked(hideAccess());
    m_autoFile->setChecked(autoFile());
    for (LibraryRow &row : m_libraries)
        showLibrary(row);
}

// A fresh read makes values appear that changed while the page was hidden; the constructor's
// reload() alone would leave the old ones standing.
void GeneralSettings::showEvent(QShowEvent *event)
{
    SettingsForm::showEvent(event);
    reload();
}

// A cancelled chooser returns nothing and leaves the setting and the row as they are. After a
// choice the row is filled through reload() and not with the chosen text, because it has to show
// what Prefs gives.
void GeneralSettings::chooseFolder()
{
    if (const auto chosen = m_chooser(this, u"Zielordner"_s, Prefs::folder(m_app))) {
        m_settings.setValue<Setting::downloadFolder>(*chosen);
        reload();
    }
}

// Builds one row and appends its record to m_libraries. The setting must hold text:
// chooseLibrary() and showLibrary() take it out with std::get<QString>, which throws for another
// type.
void GeneralSettings::libraryRow(SettingsSection *section, const QString &title, Setting setting)
{
    LibraryRow row{setting, title};
    auto *layout = new QHBoxLayout;
    layout->setSpacing(8);
    row.path = new ElidedLabel(Tone::secondary);
    row.path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.path->setMaximumTextWidth(libraryPathWidth);
    row.choose = new QPushButton(u"Wählen …"_s);
    // Without it a chosen folder could never be given up again.
    row.clear = new QToolButton;
    row.clear->setIcon(Symbols::icon(u"xmark.circle"_s));
    row.clear->setAutoRaise(true);
    row.clear->setToolTip(u"Nicht mehr verwenden"_s);
    // The button has an icon and no text, so assistive technology needs a name for it.
    row.clear->setAccessibleName(u"Nicht mehr verwenden"_s);
    layout->addWidget(row.path, 1);
    layout->addWidget(row.clear);
    layout->addWidget(row.choose);
    section->addRow(title, layout);

    // The lambdas keep an index rather than a reference to the row, because a later append() can
    // move the list's elements. The three calls in the constructor give the indexes 0, 1 and 2,
    // which stay valid because rows are not removed or reordered.
    const qsizetype index = m_libraries.size();
    m_libraries.append(row);
    connect(row.choose, &QPushButton::clicked, this, [this, index] { chooseLibrary(m_libraries[index]); });
    connect(row.clear, &QToolButton::clicked, this, [this, index] { clearLibrary(m_libraries[index]); });
}

// Starts in the stored folder, not in the one usedLibrary() gives, so the chooser can open
// elsewhere than the row shows. Cancelling changes nothing.
void GeneralSettings::chooseLibrary(LibraryRow &row)
{
    const QString stored = std::get<QString>(m_settings.value(row.setting));
    if (const auto chosen = m_chooser(this, row.title, stored)) {
        m_settings.setValue(row.setting, *chosen);
        showLibrary(row);
    }
}

// Removes the setting instead of storing an empty text, so that reading it gives the default
// again.
void GeneralSettings::clearLibrary(LibraryRow &row)
{
    m_settings.remove(row.setting);
    showLibrary(row);
}

// A setting other than the movie and series folders falls through to the inbox, so a further kind
// of library row needs its own branch here.
std::optional<QString> GeneralSettings::usedLibrary(Setting setting) const
{
    if (setting == Setting::libraryMovies)
        return Prefs::movies(m_app);
    if (setting == Setting::librarySeries)
        return Prefs::series(m_app);
    return Prefs::inbox(m_app);
}

// The text and tooltip follow the folder in use, the clear button follows the stored one. With a
// folder in use but nothing stored, the path is shown and the button hidden, as there is nothing
// to remove.
void GeneralSettings::showLibrary(LibraryRow &row)
{
    const QString stored = std::get<QString>(m_settings.value(row.setting));
    const std::optional<QString> used = usedLibrary(row.setting);
    row.path->setText(used ? withTilde(*used) : u"Nicht gewählt"_s);
    row.path->setToolTip(used.value_or(QString()));
    row.clear->setVisible(!stored.isEmpty());
    // Automatic filing can be switched only while a movie folder is in use; the series and inbox
    // rows have no say in it. Disabling the box leaves its tick and the stored value alone.
    if (row.setting == Setting::libraryMovies)
        m_autoFile->setEnabled(used.has_value());
}

// Blocks in exec() until the panel closes. Its signature matches FolderChooser, which lets it be
// the default of m_chooser.
std::optional<QString> GeneralSettings::choosePanel(QWidget *parent, const QString &title, const QString &start)
{
    QFileDialog panel(parent, title, start);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, u"Wählen"_s);
    panel.setLabelText(QFileDialog::Reject, u"Abbrechen"_s);
    // An accepted panel without a selection counts as cancelled, which also keeps constFirst() off
    // an empty list.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

} // namespace pelvanor
