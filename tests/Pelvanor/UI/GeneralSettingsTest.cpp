/*
 * Checks the general settings page against a settings file on disk: what the page shows for given
 * contents, and what its controls write back. A test puts values into the file through the test
 * context, builds the page over it, works the real widgets and then reads the file again. The page
 * has to be built after the context is prepared, since it takes its values from there. Folder
 * dialogs are replaced by a function that returns a prepared answer and logs where it was asked to
 * start. Widgets are found by their text or by their position on the page, so a change to wording
 * or row order shows up here.
 */
#include "Pelvanor/UI/GeneralSettings.h"

#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/TestContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

class GeneralSettingsTest : public ::testing::Test {
protected:
    // The page over the settings file as it stands, with a chooser that answers `answer` and
    // records where it was asked to start.
    std::unique_ptr<GeneralSettings> page()
    {
        // The chooser looks at the answer when a button is clicked, not when the page is built, so
        // a test can change it in between.
        auto p = std::make_unique<GeneralSettings>(app.context);
        p->setFolderChooser([this](QWidget *, const QString &title, const QString &start) {
            asked.append(title + u" @ "_s + start);
            return answer;
        });
        return p;
    }

    // Parses the file afresh on each call, so it tells what was really written and not what the
    // page believes. The file has to exist, even if empty; contents that are no JSON object come
    // back as an empty object.
    QJsonObject stored() const
    {
        QFile file(app.context.settingsPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Needs the exact label. The failure names the missing text before null goes back to the
    // caller.
    static QCheckBox *toggle(GeneralSettings &p, const QString &text)
    {
        for (QCheckBox *box : p.findChildren<QCheckBox *>())
            if (box->text() == text)
                return box;
        ADD_FAILURE() << "no toggle " << text.toStdString();
        return nullptr;
    }
    // By position on the page: 0 is the quality, 1 the number of files loaded at once.
    static QComboBox *picker(GeneralSettings &p, int index) { return p.findChildren<QComboBox *>().at(index); }

    // What the library rows show, in order: films, series, inbox.
    static QStringList libraryTexts(GeneralSettings &p)
    {
        QStringList texts;
        const auto labels = p.findChildren<ElidedLabel *>();
        for (qsizetype i = 1; i < labels.size(); ++i) // the first is the download folder
            texts.append(labels.at(i)->text());
        return texts;
    }
    // In page order: 0 belongs to the download folder, 1 to the films folder.
    static QList<QPushButton *> chooseButtons(GeneralSettings &p)
    {
        QList<QPushButton *> buttons;
        for (QPushButton *b : p.findChildren<QPushButton *>())
            if (b->text() == u"Wählen …"_s)
                buttons.append(b);
        return buttons;
    }
    // Hidden buttons are found too, so the index does not depend on which folders are set. Index 0
    // belongs to the films row.
    static QList<QToolButton *> clearButtons(GeneralSettings &p) { return p.findChildren<QToolButton *>(); }

    TestContext app;
    // Empty stands for a cancelled dialog.
    std::optional<QString> answer;
    // One entry per dialog, as "title @ start"; nothing follows the @ when no start folder was
    // given.
    QStringList asked;
};

} // namespace

TEST_F(GeneralSettingsTest, WithNothingStoredShowsTheDefaults)
{
    auto p = page();
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    EXPECT_EQ(p->findChildren<ElidedLabel *>().at(0)->text(), withTilde(videos + u"/Pelvanor"_s));
    // The movies folder depends on the user's desktop settings, so the literal text is compared
    // only where it is the usual ~/Videos.
    if (videos == QDir::homePath() + u"/Videos"_s) {
        EXPECT_EQ(p->findChildren<ElidedLabel *>().at(0)->text(), u"~/Videos/Pelvanor"_s);
    }
    EXPECT_EQ(picker(*p, 0)->currentText(), u"HD"_s);
    EXPECT_EQ(picker(*p, 1)->currentText(), u"2 Dateien"_s);
    EXPECT_TRUE(toggle(*p, u"Titel, Beschreibung und Titelbild in die Datei schreiben"_s)->isChecked());
    EXPECT_FALSE(toggle(*p, u"Nach dem Laden in HEVC umrechnen"_s)->isChecked());
    EXPECT_EQ(libraryTexts(*p), (QStringList{u"Nicht gewählt"_s, u"Nicht gewählt"_s, u"Nicht gewählt"_s}));
    QCheckBox *autoFile = toggle(*p, u"Nach dem Laden automatisch ablegen"_s);
    EXPECT_FALSE(autoFile->isChecked());
    // With no folder chosen there is nowhere to file to, so the toggle is off and cannot be
    // switched on.
    EXPECT_FALSE(autoFile->isEnabled());
    EXPECT_TRUE(toggle(*p, u"Hörfassungen und Gebärdensprache ausblenden"_s)->isChecked());
    // The page is not shown in this test, so isVisible would be false for each widget; isHidden
    // tells whether the button itself was hidden.
    for (QToolButton *clear : clearButtons(*p))
        EXPECT_TRUE(clear->isHidden());

    QStringList qualities, counts;
    // Joins the shown text and the stored value, as in "Standard=sd", so a swap of either is
    // noticed.
    for (int i = 0; i < picker(*p, 0)->count(); ++i)
        qualities.append(picker(*p, 0)->itemText(i) + u'=' + picker(*p, 0)->itemData(i).toString());
    for (int i = 0; i < picker(*p, 1)->count(); ++i)
        counts.append(picker(*p, 1)->itemText(i));
    EXPECT_EQ(qualities, (QStringList{u"HD=hd"_s, u"Standard=sd"_s, u"Klein=low"_s}));
    EXPECT_EQ(counts, (QStringList{u"1 Datei"_s, u"2 Dateien"_s, u"3 Dateien"_s, u"4 Dateien"_s}));
    // Showing the page writes nothing.
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(GeneralSettingsTest, ControlsWriteTheTypesTheReadersExpect)
{
    auto p = page();
    // Emits the signal a pick by the user would send. Index 1 is the quality "sd", and index 2 is
    // three files, since the choices start at one.
    picker(*p, 0)->activated(1);
    picker(*p, 1)->activated(2);
    toggle(*p, u"Titel, Beschreibung und Titelbild in die Datei schreiben"_s)->click();
    toggle(*p, u"Nach dem Laden in HEVC umrechnen"_s)->click();
    toggle(*p, u"Hörfassungen und Gebärdensprache ausblenden"_s)->click();

    const QJsonObject s = stored();
    EXPECT_EQ(s.value(settingKey(Setting::downloadQuality)), QJsonValue(u"sd"_s));
    EXPECT_EQ(s.value(settingKey(Setting::downloadParallel)), QJsonValue(3));
    // JSON has a single number type, so this separates the number 3 from the text "3".
    EXPECT_TRUE(s.value(settingKey(Setting::downloadParallel)).isDouble());
    EXPECT_EQ(s.value(settingKey(Setting::downloadWriteTags)), QJsonValue(false));
    EXPECT_EQ(s.value(settingKey(Setting::downloadShrink)), QJsonValue(true));
    EXPECT_EQ(s.value(settingKey(Setting::hideAccessVersions)), QJsonValue(false));
    EXPECT_EQ(p->quality(), u"sd"_s);
    EXPECT_EQ(p->parallel(), 3);
}

// A value of the right type that no choice has leaves the picker empty, while a value of the wrong
// type counts as not stored and shows the default.
TEST_F(GeneralSettingsTest, ValuesNoChoiceHasLeaveThePickersEmpty)
{
    // The numbers are expected picker indices, with -1 for no choice. "low" is the third quality
    // and gives 2; 4 files give 3, and 7 gives -1. The text "3" has the wrong type, so the default
    // of two files applies, which is index 1.
    struct Case {
        const char *name;
        QJsonObject json;
        int quality;
        int parallel;
    } cases[] = {
        {"stored choices", settingsObject({{Setting::downloadQuality, u"low"_s}, {Setting::downloadParallel, 4}}), 2, 3},
        {"unknown quality, too many files",
         settingsObject({{Setting::downloadQuality, u"uhd"_s}, {Setting::downloadParallel, 7}}), -1, -1},
        {"quality in capitals, none at all",
         settingsObject({{Setting::downloadQuality, u"HD"_s}, {Setting::downloadParallel, 0}}), -1, -1},
        {"wrong types read as the defaults",
         settingsObject({{Setting::downloadQuality, 5}, {Setting::downloadParallel, u"3"_s}}), 0, 1},
        {"a fraction is no count", settingsObject({{Setting::downloadParallel, 2.5}}), 0, 1},
    };
    for (const Case &c : cases) {
        // Has to come before the page is built, which reads the file.
        app.use(QJsonDocument(c.json).toJson());
        auto p = page();
        EXPECT_EQ(picker(*p, 0)->currentIndex(), c.quality) << c.name;
        EXPECT_EQ(picker(*p, 1)->currentIndex(), c.parallel) << c.name;
        // Only a choice of the user writes.
        EXPECT_EQ(stored(), c.json) << c.name;
    }
}

TEST_F(GeneralSettingsTest, ChoosingAFilmsFolderEnablesAutomaticFilingAtOnceAndItCanBeGivenUpAgain)
{
    auto p = page();
    // Fetched once and used to the end, so the page must update its widgets in place and not build
    // new ones.
    QCheckBox *autoFile = toggle(*p, u"Nach dem Laden automatisch ablegen"_s);
    const QString movies = QDir::homePath() + u"/Filme"_s;

    // A cancelled chooser changes nothing.
    chooseButtons(*p).at(1)->click();
    // Nothing is stored yet, so the dialog gets an empty start.
    EXPECT_EQ(asked, QStringList{u"Ordner für Filme @ "_s});
    EXPECT_FALSE(stored().contains(settingKey(Setting::libraryMovies)));

    answer = movies;
    chooseButtons(*p).at(1)->click();
    // The file keeps the full path; only the row shortens the home folder to ~.
    EXPECT_EQ(stored().value(settingKey(Setting::libraryMovies)), QJsonValue(movies));
    EXPECT_EQ(libraryTexts(*p), (QStringList{u"~/Filme"_s, u"Nicht gewählt"_s, u"Nicht gewählt"_s}));
    EXPECT_EQ(p->findChildren<ElidedLabel *>().at(1)->toolTip(), movies);
    EXPECT_TRUE(autoFile->isEnabled());
    autoFile->click();
    EXPECT_EQ(stored().value(settingKey(Setting::libraryAuto)), QJsonValue(true));

    // The chooser starts in the stored folder next time.
    chooseButtons(*p).at(1)->click();
    EXPECT_EQ(asked.last(), u"Ordner für Filme @ "_s + movies);

    QToolButton *clear = clearButtons(*p).at(0);
    ASSERT_FALSE(clear->isHidden());
    EXPECT_EQ(clear->accessibleName(), u"Nicht mehr verwenden"_s);
    clear->click();
    // Giving up the folder removes the key and does not leave an empty text behind.
    EXPECT_FALSE(stored().contains(settingKey(Setting::libraryMovies)));
    EXPECT_EQ(libraryTexts(*p).at(0), u"Nicht gewählt"_s);
    EXPECT_TRUE(clear->isHidden());
    EXPECT_FALSE(autoFile->isEnabled());
}

TEST_F(GeneralSettingsTest, TheDownloadFolderChooserStartsWhereTheRowPoints)
{
    auto p = page();
    answer = u"/srv/nicht/da"_s; // a folder that does not exist is kept and shown as stored
    chooseButtons(*p).at(0)->click();
    // Unlike the library rows, this one always has a folder to start from: the default when none
    // is stored.
    EXPECT_EQ(asked, QStringList{u"Zielordner @ "_s + Prefs::defaultFolder()});
    EXPECT_EQ(stored().value(settingKey(Setting::downloadFolder)), QJsonValue(u"/srv/nicht/da"_s));
    EXPECT_EQ(p->findChildren<ElidedLabel *>().at(0)->text(), u"/srv/nicht/da"_s);
    chooseButtons(*p).at(0)->click();
    EXPECT_EQ(asked.last(), u"Zielordner @ /srv/nicht/da"_s);
}

TEST_F(GeneralSettingsTest, LongFolderPathsAreShortenedInTheMiddle)
{
    const QString series = QDir::homePath() + u"/Medien/Bibliothek/Serien und Mehrteiler aus den Mediatheken"_s;
    // Too long for the row even with the home folder shortened to ~.
    app.use({{Setting::librarySeries, series}});
    auto p = page();
    // The label needs a real width before it can shorten its text, so the page is sized and shown
    // first.
    p->resize(520, 900);
    p->show();
    ElidedLabel *row = p->findChildren<ElidedLabel *>().at(2);
    EXPECT_LE(row->width(), 232);
    const QString shown = row->shownText();
    EXPECT_TRUE(shown.startsWith(u"~/Medien"_s)) << shown.toStdString();
    // Both ends stay readable and the cut falls between them; the tooltip has the whole path.
    EXPECT_TRUE(shown.endsWith(u"Mediatheken"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
    EXPECT_EQ(row->toolTip(), series);
}

TEST_F(GeneralSettingsTest, TheStreamsRowSaysWhetherFfmpegWasFound)
{
    // The two pages are built around a change of the same context and compared afterwards, so a
    // page has to keep the state it was built with.
    app.context.ffmpeg = u"/usr/bin/ffmpeg"_s;
    auto found = page();
    app.context.ffmpeg.reset();
    auto missing = page();
    auto texts = [](GeneralSettings &p) {
        QStringList all;
        for (QLabel *label : p.findChildren<QLabel *>())
            all.append(label->text());
        // Joined with line breaks, so a phrase cannot come about from two neighbouring labels.
        return all.join(u'\n');
    };
    EXPECT_TRUE(texts(*found).contains(u"ffmpeg gefunden"_s));
    EXPECT_FALSE(texts(*found).contains(u"ffmpeg fehlt"_s));
    EXPECT_TRUE(texts(*missing).contains(u"ffmpeg fehlt"_s));
    EXPECT_TRUE(texts(*missing).contains(u"sudo apt install ffmpeg"_s));
    // The hint has to name the install command for this platform and not the one for macOS.
    EXPECT_FALSE(texts(*missing).contains(u"brew"_s));
}

// In test mode the folder rows show the fixed test folders instead of the stored ones, while other
// settings are still read from the user's file and written to it.
TEST_F(GeneralSettingsTest, TestModeShowsItsOwnFoldersAndStillChangesTheUsersSettings)
{
    app.use({{Setting::downloadFolder, u"/srv/downloads"_s},
             {Setting::libraryMovies, u"/srv/filme"_s},
             {Setting::libraryInbox, u"/srv/eingang"_s},
             {Setting::downloadWriteTags, false}});
    app.testMode();
    const FixedFolders fixed = app.testFolders();
    auto p = page();
    // The folders the files really go to.
    EXPECT_EQ(p->findChildren<ElidedLabel *>().at(0)->text(), fixed.downloads);
    // The inbox stays unset although one is stored, as the fixed folders cover only films and
    // series.
    EXPECT_EQ(libraryTexts(*p), (QStringList{fixed.library + u"/Filme"_s, fixed.library + u"/Serien"_s,
                                             u"Nicht gewählt"_s}));
    EXPECT_TRUE(toggle(*p, u"Nach dem Laden automatisch ablegen"_s)->isEnabled());
    chooseButtons(*p).at(0)->click();
    EXPECT_EQ(asked, QStringList{u"Zielordner @ "_s + fixed.downloads});
    EXPECT_FALSE(toggle(*p, u"Titel, Beschreibung und Titelbild in die Datei schreiben"_s)->isChecked());
    toggle(*p, u"Nach dem Laden in HEVC umrechnen"_s)->click();
    EXPECT_EQ(stored().value(settingKey(Setting::downloadShrink)), QJsonValue(true));
}

TEST_F(GeneralSettingsTest, ShowingThePageAgainReadsTheFileAgain)
{
    auto p = page();
    p->show();
    // Changes the file behind the open page; only the next show makes the page read it.
    app.use({{Setting::downloadWriteTags, false}, {Setting::libraryInbox, u"/srv/eingang"_s}});
    p->hide();
    p->show();
    EXPECT_FALSE(toggle(*p, u"Titel, Beschreibung und Titelbild in die Datei schreiben"_s)->isChecked());
    EXPECT_EQ(libraryTexts(*p).at(2), u"/srv/eingang"_s);
}
