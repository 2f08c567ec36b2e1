/*
 * Drives the menu commands through a real window and checks their texts, shortcuts, enabled states
 * and effects. A test builds an AppModel, opens the window on it, then changes the model directly
 * and watches the QActions that MenuCommands hands out. Enabled states arrive after the change, so
 * tests wait for one action to switch before they read others or press keys. Effects are read back
 * from the model and from the lists the fixtures fill, such as the enqueued films or the offered
 * records. The batch tests add listeners that record each offer when it is made.
 */
#include "Pelvanor/UI/MenuCommands.h"

#include "WindowFixture.h"

#include "Pelvanor/UI/DownloadList.h"
#include "Pelvanor/UI/GeneralSettings.h"
#include "Pelvanor/memory/FilmFacts.h"

#include <QAction>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QTranslator>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

using Command = MenuCommands::Command;

class MenuCommandsTest : public WindowTest {
protected:
    QAction *action(Command c) { return window->commands()->action(c); }
    // Enabled states follow one event-loop turn after the change.
    bool becomes(Command c, bool enabled)
    {
        // The condition is also met when the action already has the wanted state. A wait therefore
        // shows a change only if the opposite state was established before it.
        return waitUntil([&] { return action(c)->isEnabled() == enabled; });
    }

    // Gives one string per page in menu order, such as "Krimis Ctrl+3". toString() without an
    // argument uses the portable format, so the expected "Ctrl" holds whatever translation is
    // installed.
    QStringList pageTitles()
    {
        QStringList out;
        for (QAction *a : window->commands()->pageActions())
            out.append(a->text() + u' ' + a->shortcut().toString());
        return out;
    }
};

TEST_F(MenuCommandsTest, TheFileMenuHoldsTheTwelveCommandsWithOneSeparatorAfterReloading)
{
    open(build());
    QStringList items;
    // Collecting stops after the shrink command, so entries further down the menu are not
    // compared. That command's text is the stop mark: if it is reworded here but not in the menu,
    // the loop runs to the end of the menu.
    for (QAction *a : window->commands()->fileMenu()->actions()) {
        // A command without a shortcut is listed by its text alone, with no trailing space, as
        // with "Lade-Verlauf vergessen".
        items.append(a->isSeparator() ? u"—"_s : a->text() + (a->shortcut().isEmpty() ? u""_s : u" "_s + a->shortcut().toString()));
        if (a->text() == u"Geladene Filme kleiner machen …"_s)
            break;
    }
    EXPECT_EQ(items, (QStringList{u"Auswahl laden Ctrl+D"_s, u"Ganze Reihe laden … Ctrl+Shift+D"_s,
                                  u"Liste neu laden Ctrl+R"_s, u"—"_s, u"Download-Ordner öffnen Ctrl+Shift+O"_s,
                                  u"Download-Liste aufräumen"_s, u"Lade-Verlauf vergessen"_s, u"Filmplakate eintragen"_s,
                                  u"Angaben nachtragen Ctrl+Shift+I"_s, u"Geladene Filme in Jellyfin ablegen … Ctrl+Shift+J"_s,
                                  u"Eingangsordner einsortieren … Ctrl+Shift+E"_s,
                                  u"Andere Filme einsortieren … Ctrl+Alt+Shift+E"_s,
                                  u"Geladene Filme kleiner machen … Ctrl+Shift+K"_s}));
    // These two commands change lists the user cannot easily restore, and the tooltips say what
    // goes away.
    EXPECT_EQ(action(Command::cleanUpList)->toolTip(),
              u"Fehlgeschlagene Downloads und Einträge ohne Datei aus der Liste nehmen"_s);
    EXPECT_EQ(action(Command::forgetHistory)->toolTip(),
              u"Pelvanor warnt dann nicht mehr vor Filmen, die du früher geladen hast"_s);
}

TEST_F(MenuCommandsTest, HintsNameShortcutsAsTheMenusWriteThem)
{
    AppModel &m = build();
    open(m);
    EXPECT_EQ(MenuCommands::keysText(MenuCommands::shortcut(Command::fileDownloads)), u"Strg+Umschalt+J"_s);
    // The modifier order is fixed as Strg, Alt, Umschalt, whatever order the shortcut was declared
    // in.
    EXPECT_EQ(MenuCommands::keysText(MenuCommands::shortcut(Command::sortOthers)), u"Strg+Alt+Umschalt+E"_s);
    EXPECT_EQ(MenuCommands::keysText(MenuCommands::shortcut(Command::reloadList)), u"Strg+R"_s);
    // The menus, with Qt's German texts as the program loads them, write the same.
    QTranslator german;
    // Where Qt's German translation is not installed the comparison is skipped, and only the
    // literal checks above cover the wording.
    if (german.load(u"qtbase_de"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&german);
        for (QAction *a : window->commands()->fileMenu()->actions()) {
            if (!a->shortcut().isEmpty()) {
                // NativeText is the format that takes modifier names from the installed
                // translation; the portable format would give "Ctrl+R" where keysText() gives
                // "Strg+R".
                EXPECT_EQ(a->shortcut().toString(QKeySequence::NativeText), MenuCommands::keysText(a->shortcut()))
                    << a->text().toStdString();
            }
        }
        // Removed before the widgets below are built, so their hints have to read "Strg" and
        // "Umschalt" without help from this translator.
        QCoreApplication::removeTranslator(&german);
    }

    // The hints elsewhere: the downloads page's buttons and empty state, the settings' note.
    const auto texts = [](const QWidget &w) {
        // Joins label texts and child tooltips at any depth into one string, so a hint is found
        // wherever it sits. The line breaks keep a searched phrase from matching across two
        // widgets. The tooltip of the passed widget itself is not included.
        QStringList out;
        for (const QLabel *label : w.findChildren<QLabel *>())
            out.append(label->text());
        for (const QWidget *child : w.findChildren<QWidget *>())
            out.append(child->toolTip());
        return out.join(u'\n');
    };
    DownloadList downloads(m, DownloadWork::of(m), false);
    const QString page = texts(downloads);
    EXPECT_TRUE(page.contains(u"in Jellyfin ablegen (Strg+Umschalt+J)."_s)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"im Dateimanager öffnen (Strg+Umschalt+O)"_s));
    EXPECT_TRUE(page.contains(u"drücke Strg+D. Strg+Umschalt+D lädt die ganze Reihe."_s));
    GeneralSettings general(m.context());
    EXPECT_TRUE(texts(general).contains(u"„Eingangsordner einsortieren“ (Strg+Umschalt+E) macht"_s));
    // Guards against the other spelling: a hint written by hand as "Strg-D" instead of "Strg+D"
    // fails here on either page.
    for (const QString &text : {page, texts(general)})
        EXPECT_FALSE(text.contains(u"Umschalt-"_s) || text.contains(u"Strg-"_s));
}

TEST_F(MenuCommandsTest, AnOwnPageDisablesTheListCommandsAndTheirShortcuts)
{
    AppModel &m = build();
    open(m);
    const Film a = film(u"a"_s, u"Tatort: Kalte Spur"_s, u"Kommissarin Brandt"_s);
    listFilms({a});
    m.selection().setSelectedFilms({u"a"_s});
    // Only loadSelection is awaited. The two checks after it read at once and so expect the three
    // actions to be refreshed together.
    ASSERT_TRUE(becomes(Command::loadSelection, true));
    EXPECT_TRUE(action(Command::loadSeries)->isEnabled());
    EXPECT_TRUE(action(Command::reloadList)->isEnabled());

    // Both own pages are tried with film "a" still selected, so it is the page and not a missing
    // selection that disables the commands.
    for (SidebarItem own : {SidebarItem::downloads, SidebarItem::library}) {
        m.browsing().setSidebar(own);
        ASSERT_TRUE(becomes(Command::loadSelection, false));
        EXPECT_FALSE(action(Command::loadSeries)->isEnabled());
        EXPECT_FALSE(action(Command::reloadList)->isEnabled());
        // The shortcuts obey though the menu was never opened.
        press(Qt::ControlModifier | Qt::Key_D);
        press(Qt::ControlModifier | Qt::Key_R);
        EXPECT_TRUE(enqueued.isEmpty());
        // The counter must still be 0 here, because the last lines of this test expect exactly 1
        // after a single permitted reload.
        EXPECT_EQ(m.browsing().reloadCount(), 0);
    }

    // No page at all: the selection can be loaded.
    m.browsing().setSidebar(std::nullopt);
    // The selection made before the loop has to survive the page changes: "a" is enqueued below
    // without being selected again.
    ASSERT_TRUE(becomes(Command::loadSelection, true));
    press(Qt::ControlModifier | Qt::Key_D);
    ASSERT_EQ(enqueued.size(), 1);
    EXPECT_EQ(enqueued.first().film.id, u"a"_s);
    press(Qt::ControlModifier | Qt::Key_R);
    EXPECT_EQ(m.browsing().reloadCount(), 1);
}

TEST_F(MenuCommandsTest, TheSeriesCommandNeedsExactlyOneEpisodeOfASeries)
{
    AppModel &m = build();
    open(m);
    listFilms({film(u"a"_s, u"Folge 1"_s, u"Kommissarin Brandt"_s),
               film(u"b"_s, u"Folge 2"_s, u"Kommissarin Brandt"_s)});
    m.selection().setSelectedFilms({u"a"_s, u"b"_s});
    // Waiting for loadSelection shows that the selection of two films has reached the actions.
    // Without it, the next line could read the state from before the selection and pass for the
    // wrong reason.
    ASSERT_TRUE(becomes(Command::loadSelection, true));
    EXPECT_FALSE(action(Command::loadSeries)->isEnabled());
    m.selection().setSelectedFilms({u"a"_s});
    EXPECT_TRUE(becomes(Command::loadSeries, true));
}

TEST_F(MenuCommandsTest, PageShortcutsFollowTheArchive)
{
    AppModel &m = build();
    open(m);
    // Numbers follow the position in the list: seven catalogue pages take 1 to 7, then the two own
    // pages take 8 and 9.
    EXPECT_EQ(pageTitles(), (QStringList{u"Spielfilme Ctrl+1"_s, u"In Spielfilmlänge Ctrl+2"_s, u"Krimis Ctrl+3"_s,
                                         u"Serien Ctrl+4"_s, u"Dokus Ctrl+5"_s, u"Kinderfilme Ctrl+6"_s,
                                         u"Alle Sendungen Ctrl+7"_s, u"Downloads Ctrl+8"_s, u"In Jellyfin Ctrl+9"_s}));
    press(Qt::ControlModifier | Qt::Key_3);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::krimi);
    press(Qt::ControlModifier | Qt::Key_9);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::library);

    m.browsing().setArchive(Archive::internetArchive);
    // With five catalogue pages the own pages move up, so Downloads goes from Ctrl+8 to Ctrl+6.
    // The titles are read with no wait after setArchive(), so the page actions have to be up to
    // date when that call returns.
    EXPECT_EQ(pageTitles(), (QStringList{u"Spielfilme Ctrl+1"_s, u"Film Noir Ctrl+2"_s, u"Sci-Fi und Horror Ctrl+3"_s,
                                         u"Komödien Ctrl+4"_s, u"Fernsehklassiker Ctrl+5"_s, u"Downloads Ctrl+6"_s,
                                         u"In Jellyfin Ctrl+7"_s}));
    press(Qt::ControlModifier | Qt::Key_2);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::iaNoir);
    // Strg+8 and Strg+9 name no page on the Internet Archive.
    press(Qt::ControlModifier | Qt::Key_8);
    press(Qt::ControlModifier | Qt::Key_9);
    // Still the page chosen with Strg+2: a number past the end of the list must neither move the
    // page nor keep its meaning from the other archive.
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::iaNoir);
    press(Qt::ControlModifier | Qt::Key_6);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);
}

TEST_F(MenuCommandsTest, SwitchingTheArchiveKeepsAnOwnPageAndMovesACataloguePage)
{
    AppModel &m = build();
    open(m);
    // The list is fetched once and its pointers are used after each switch, so the same two
    // actions must stay alive and only change their checked state.
    const QList<QAction *> choice = window->commands()->archiveActions();
    ASSERT_EQ(choice.size(), 2);
    EXPECT_EQ(choice[0]->text(), u"Mediatheken"_s);
    EXPECT_EQ(choice[1]->text(), u"Internet Archive"_s);
    EXPECT_TRUE(choice[0]->isChecked());

    m.browsing().setSidebar(SidebarItem::krimi);
    // The shortcut toggles: this press goes to the Internet Archive and the next one comes back to
    // the Mediatheken.
    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_A);
    EXPECT_EQ(m.browsing().archive(), Archive::internetArchive);
    // The krimi page belongs to the archive just left, so the switch lands on iaFilme instead.
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::iaFilme);
    EXPECT_TRUE(choice[1]->isChecked());

    m.browsing().setSidebar(SidebarItem::downloads);
    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_A);
    EXPECT_EQ(m.browsing().archive(), Archive::mediathek);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);

    // Choosing the archive by its menu entry must follow the same page rule as the shortcut.
    choice[1]->trigger();
    EXPECT_EQ(m.browsing().archive(), Archive::internetArchive);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);
}

TEST_F(MenuCommandsTest, StoringATokenEnablesPostersWithoutARestart)
{
    AppModel &m = build();
    open(m);
    EXPECT_FALSE(action(Command::writePosters)->isEnabled());
    m.facts()->setHasToken(true);
    ASSERT_TRUE(becomes(Command::writePosters, true));
    // Starts from a catalogue page so that the move to the downloads page below can only come from
    // the command.
    m.browsing().setSidebar(SidebarItem::krimi);
    action(Command::writePosters)->trigger();
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);
    // The reverse way counts too: removing the token closes the command again while the window
    // stays open.
    m.facts()->setHasToken(false);
    EXPECT_TRUE(becomes(Command::writePosters, false));
}

TEST_F(MenuCommandsTest, ForgettingTheHistoryIsPossibleOnlyWhileItHoldsSomething)
{
    AppModel &m = build(true); // a test run starts with an empty memory
    open(m);
    EXPECT_FALSE(action(Command::forgetHistory)->isEnabled());
    DownloadRecord *r = recordOf(film(u"a"_s, u"Kalte Spur"_s), DownloadState::done);
    m.seen()->note({r});
    ASSERT_TRUE(becomes(Command::forgetHistory, true));
    action(Command::forgetHistory)->trigger();
    // Read right after the trigger, so forgetting happens within the call and asks no question
    // first. Only the enabled state follows later.
    EXPECT_TRUE(m.seen()->entries().isEmpty());
    EXPECT_TRUE(becomes(Command::forgetHistory, false));
}

TEST_F(MenuCommandsTest, CleaningUpNeedsAFailedRecordOrOneWithoutItsFile)
{
    AppModel &m = build(true);
    open(m);
    // A finished record whose file exists gives nothing to clean up, so the command stays disabled
    // with this record alone.
    recordOf(film(u"a"_s, u"Mit Datei"_s), DownloadState::done, true);
    ASSERT_TRUE(becomes(Command::cleanUpList, false));
    DownloadRecord *gone = recordOf(film(u"b"_s, u"Ohne Datei"_s), DownloadState::done);
    ASSERT_TRUE(becomes(Command::cleanUpList, true));
    action(Command::cleanUpList)->trigger();
    // Of the two records only the one without a file is taken out; "Mit Datei" remains, which
    // leaves nothing more to clean up.
    EXPECT_EQ(m.downloads()->records().size(), 1);
    EXPECT_TRUE(becomes(Command::cleanUpList, false));
    Q_UNUSED(gone)
}

// The batch commands on the engine's rules: "Ablegbar" records are finished with their file, the
// others are re-encoded already and without a file, so neither filed nor re-encoded.
class BatchCommandsTest : public MenuCommandsTest {
protected:
    // Notes what each offer holds when its signal arrives, since the offer may be gone by the time
    // a test looks. Call it after build() and before the command under test, or the offer is
    // missed.
    void watch(AppModel &m)
    {
        QObject::connect(&m.offers(), &Offers::filingOfferChanged, [this, &m] {
            // The signal can also mean that the offer was cleared. Returning here keeps the last
            // recorded offer readable after that.
            if (!m.offers().filingOffer())
                return;
            offered.clear();
            for (const FilingPlan &p : m.offers().filingOffer()->plans)
                offered.append(p.record.data());
            // Taken while the offer is being made, so it shows which page the user was on when the
            // sheet was due, not where the window ended up.
            pageWhenOffered = m.browsing().sidebar();
        });
        QObject::connect(&m.offers(), &Offers::shrinkOfferChanged, [this, &m] {
            if (m.offers().shrinkOffer())
                shrinkOffered = m.offers().shrinkOffer()->alive();
        });
    }
    // Makes a record that no batch command accepts: without a file it cannot be filed, and being
    // marked as shrunk it is not re-encoded again.
    DownloadRecord *fixed(const QString &id, const QString &title)
    {
        DownloadRecord *r = recordOf(film(id, title), DownloadState::done);
        r->setShrunk(true);
        return r;
    }

    QList<DownloadRecord *> offered, shrinkOffered;
    std::optional<SidebarItem> pageWhenOffered;
};

TEST_F(BatchCommandsTest, ABatchChoiceNamesTheChosenFilmsAndActsOnThemOnly)
{
    AppModel &m = build(true);
    open(m);
    watch(m);
    DownloadRecord *a = recordOf(film(u"a"_s, u"Ablegbar Eins"_s), DownloadState::done, true);
    DownloadRecord *b = fixed(u"b"_s, u"Fest Zwei"_s);
    DownloadRecord *c = fixed(u"c"_s, u"Fest Drei"_s);
    ASSERT_TRUE(becomes(Command::fileDownloads, true));
    EXPECT_EQ(action(Command::fileDownloads)->text(), u"Geladene Filme in Jellyfin ablegen …"_s);

    // Two chosen that cannot be filed: disabled, though another one could be.
    m.browsing().setSidebar(SidebarItem::downloads);
    // Two chosen records make a batch, so "a" no longer counts although it could be filed, and
    // both commands change their wording to "Ausgewählte".
    m.selection().select({b, c});
    ASSERT_TRUE(becomes(Command::fileDownloads, false));
    EXPECT_EQ(action(Command::fileDownloads)->text(), u"Ausgewählte Filme in Jellyfin ablegen …"_s);
    EXPECT_EQ(action(Command::shrinkDownloads)->text(), u"Ausgewählte Filme kleiner machen …"_s);
    EXPECT_FALSE(action(Command::shrinkDownloads)->isEnabled());

    m.selection().select({a, b});
    ASSERT_TRUE(becomes(Command::fileDownloads, true));
    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_J);
    // "b" was chosen too but cannot be filed, so the offer leaves it out instead of refusing the
    // whole batch.
    EXPECT_EQ(offered, (QList<DownloadRecord *>{a}));
    EXPECT_EQ(pageWhenOffered, SidebarItem::downloads);
    m.offers().setFilingOffer(std::nullopt);

    // One chosen is no batch: every record counts.
    m.selection().select({c});
    // Waits for the text because the enabled state is no signal here: it is true for the choice of
    // "a" and "b" and stays true for "c" alone.
    ASSERT_TRUE(waitUntil([&] { return action(Command::fileDownloads)->text().startsWith(u"Geladene"_s); }));
    EXPECT_TRUE(action(Command::fileDownloads)->isEnabled());
    // Clearing the filing offer closes its sheet a little later. The next shortcut has to wait
    // until the window shows nothing in front of it.
    ASSERT_TRUE(waitUntil([&] { return !window->presenter()->shown(); }));
    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K);
    // "c" is the chosen record, yet "a" is offered: with a single choice the command looks at all
    // records and finds the only one that can be re-encoded.
    EXPECT_EQ(shrinkOffered, (QList<DownloadRecord *>{a}));
}

TEST_F(BatchCommandsTest, TheLibraryPageIsNeverABatchChoice)
{
    AppModel &m = build(true);
    open(m);
    DownloadRecord *a = recordOf(film(u"a"_s, u"Ablegbar Eins"_s), DownloadState::done, true);
    DownloadRecord *b = recordOf(film(u"b"_s, u"Fest Zwei"_s), DownloadState::done, true);
    a->setFiled(true);
    b->setFiled(true);
    m.browsing().setSidebar(SidebarItem::library);
    m.selection().select({a, b});
    // Makes sure that two records really are chosen, so the "Geladene" wording below is due to the
    // library page and not to an empty selection.
    ASSERT_EQ(m.selection().chosenDownloads().size(), 2);
    ASSERT_TRUE(becomes(Command::shrinkDownloads, true));
    // Both records are filed already, so nothing is left to file, while their existing files can
    // still be re-encoded.
    EXPECT_FALSE(action(Command::fileDownloads)->isEnabled());
    EXPECT_EQ(action(Command::fileDownloads)->text(), u"Geladene Filme in Jellyfin ablegen …"_s);
    EXPECT_EQ(action(Command::shrinkDownloads)->text(), u"Geladene Filme kleiner machen …"_s);
}

TEST_F(MenuCommandsTest, WithoutDownloadsOnlyTheSortingCommandsAreOpen)
{
    open(build());
    // The command's number is printed on failure, since the line alone does not tell which round
    // of the loop failed.
    for (Command c : {Command::addTags, Command::fileDownloads, Command::shrinkDownloads})
        EXPECT_FALSE(action(c)->isEnabled()) << int(c);
    // These three work on folders and not on records, so an empty download list does not disable
    // them.
    for (Command c : {Command::openDownloadFolder, Command::sortInbox, Command::sortOthers})
        EXPECT_TRUE(action(c)->isEnabled()) << int(c);
}

} // namespace
