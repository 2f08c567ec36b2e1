// The filing sheet, the shrink alert, the sorting sheet and the film chooser as the main window
// shows them for the model's offers, reached from the menu and the downloads screen's actions,
// down to the engine: files really land in a temporary library.
#include "WindowFixture.h"

#include "Pelvanor/UI/DownloadActions.h"
#include "Pelvanor/UI/DownloadWork.h"
#include "Pelvanor/UI/FilingSheet.h"
#include "Pelvanor/UI/FilmChooser.h"
#include "Pelvanor/UI/SortSheet.h"
#include "Pelvanor/media/SortItem.h"

#include "PelvanorKit/Format.h"

#include "support/FakeHttpServer.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Shares the ways to wait for a sheet to close and to run a command of a single download. The
// tests start from the menu or from such a command and follow the offer to its result in the model
// or on disk.
class OfferSheetsTest : public WindowTest {
protected:
    // Every web service at a local server that knows nothing: look-ups end at once, empty.
    void SetUp() override { ctx.context.endpoints = Endpoints::allAt(server.url()); }

    // Sheets and alerts go away after the click that ends them, so tests wait for this before they
    // open the next one.
    bool closed()
    {
        return waitUntil([&] { return !window->presenter()->shown(); });
    }
    Command command(DownloadRecord *r, const QString &label)
    {
        // Labels are compared whole, so a command that opens a dialog must be asked for with its "
        // …" at the end. The commands are fetched anew on each call and reflect the record's state
        // at that time.
        for (const Command &c : DownloadActions::commands(*model, DownloadWork::of(*model), r)) {
            if (c.label == label)
                return c;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so an empty
        // Command is returned after it.
        ADD_FAILURE() << "no command " << label.toStdString();
        return {};
    }

    // Counts requests by path, which the tag tests read. As a member it exists before SetUp()
    // passes its address on, and so before build() creates the model.
    FakeHttpServer server;
};

TEST_F(OfferSheetsTest, FilingFromTheMenuMovesTheFileIntoTheLibrary)
{
    AppModel &m = build();
    open(m);
    DownloadRecord *r = recordOf(film(u"a"_s, u"Der Film"_s), DownloadState::done, true);
    // A disabled action ignores its shortcut, so the key press has to wait until the finished
    // record has enabled the command.
    ASSERT_TRUE(waitUntil([&] { return window->commands()->action(MenuCommands::Command::fileDownloads)->isEnabled(); }));

    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_J);
    FilingSheet *sheet = shown<FilingSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), u"Diesen Film in Jellyfin ablegen?"_s);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);
    // Return alone has to confirm, which makes filing the sheet's default choice.
    QTest::keyClick(sheet, Qt::Key_Return);

    const QString target = filmsFolder() + u"/Der Film/Der Film.mp4"_s;
    // Filing goes on after the sheet is confirmed. The record's filed mark is awaited first, and
    // the path and the file are checked after it.
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    // The record must follow its file: "Der Film" goes into a folder of the same name, and the
    // path changes from the download folder to there.
    EXPECT_EQ(r->filePath(), target);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(closed());
    EXPECT_FALSE(m.offers().filingOffer());
}

TEST_F(OfferSheetsTest, AddingTagsFromTheMenuAsksTheEngineForEachUntaggedFilm)
{
    AppModel &m = build();
    open(m);
    DownloadRecord *a = recordOf(film(u"a"_s, u"Erster"_s), DownloadState::done, true);
    DownloadRecord *b = recordOf(film(u"b"_s, u"Zweiter"_s), DownloadState::done, true);
    ASSERT_TRUE(waitUntil([&] { return window->commands()->action(MenuCommands::Command::addTags)->isEnabled(); }));
    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_I);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);
    // The media library does not answer here: the engine tried each and left its note.
    ASSERT_TRUE(waitUntil([&] {
        // Jobs are kept per record and kind. Waiting for both notes proves that the second film is
        // tried even though the first one found nothing.
        return m.downloads()->job(a->uuid(), Job::Kind::tags).note.has_value() && m.downloads()->job(b->uuid(), Job::Kind::tags).note.has_value();
    }));
    // A lower bound, one query for each film, because a single look-up may ask more than once.
    EXPECT_GE(server.count(u"/api/query"_s), 2);
}

TEST_F(OfferSheetsTest, TheDownloadActionsReachTheEngine)
{
    AppModel &m = build();
    open(m);
    DownloadRecord *r = recordOf(film(u"a"_s, u"Der Film"_s), DownloadState::done, true);

    command(r, u"Angaben nachtragen"_s).action();
    // The media library does not answer here: the engine tried and left its note.
    ASSERT_TRUE(waitUntil([&] { return m.downloads()->job(r->uuid(), Job::Kind::tags).note.has_value(); }));
    EXPECT_GE(server.count(u"/api/query"_s), 1);

    command(r, u"Kleiner machen …"_s).action();
    // Checked with no wait: the offer is in the model as soon as the action returns, and the alert
    // follows from it.
    ASSERT_TRUE(m.offers().shrinkOffer());
    EXPECT_EQ(m.offers().shrinkOffer()->alive(), QList<DownloadRecord *>{r});
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    button(box, u"Abbrechen"_s)->click();
    ASSERT_TRUE(closed());
    // Cancelling must clear the offer and leave the queue alone. The same record is then still
    // free to be filed below.
    EXPECT_FALSE(m.offers().shrinkOffer());
    EXPECT_FALSE(m.downloads()->shrinkQueue().isShrinking(r));

    command(r, u"In Jellyfin ablegen …"_s).action();
    FilingSheet *sheet = shown<FilingSheet>();
    ASSERT_TRUE(sheet);
    sheet->confirmButton()->click();
    // The button takes the same way as the Return key in the menu test and must end with the same
    // file in the library.
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    EXPECT_TRUE(QFile::exists(filmsFolder() + u"/Der Film/Der Film.mp4"_s));
}

TEST_F(OfferSheetsTest, TheShrinkAlertNamesTheFilmAndQueuesIt)
{
    AppModel &m = build(true); // a test store re-encodes nothing: the record stays queued
    open(m);
    DownloadRecord *r = recordOf(film(u"a"_s, u"Der Film"_s), DownloadState::done, true);
    r->setBytes(2'000'000'000);
    ASSERT_TRUE(waitUntil([&] { return window->commands()->action(MenuCommands::Command::shrinkDownloads)->isEnabled(); }));

    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K);
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"„Der Film“ kleiner machen?"_s);
    // Compared with the formatter's own text instead of a fixed string. This has to happen while
    // the alert is open, because the offer is empty once it is answered and could not be
    // dereferenced.
    EXPECT_EQ(box->informativeText(), Format::offer(*m.offers().shrinkOffer()));
    EXPECT_EQ(labels(box), (QStringList{u"Kleiner machen"_s, u"Abbrechen"_s}));
    button(box, u"Kleiner machen"_s)->click();
    // The record joins the queue within the click, so no wait is needed; only the closing of the
    // alert comes later.
    EXPECT_TRUE(m.downloads()->shrinkQueue().isShrinking(r));
    EXPECT_TRUE(closed());
    EXPECT_FALSE(m.offers().shrinkOffer());
}

TEST_F(OfferSheetsTest, TheInboxIsSortedIntoTheLibrary)
{
    const QString inbox = ctx.path(u"Eingang"_s);
    ASSERT_TRUE(writeFile(inbox + u"/Film (2019).mkv"_s, "film"));
    // The inbox has to be in the settings before build() so that the model starts with it.
    writeSettings({{Setting::libraryInbox, inbox}});
    AppModel &m = build();
    open(m);

    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_E);
    SortSheet *sheet = shown<SortSheet>();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->rows().size(), 1);
    // The file name is split into its parts: "Film (2019).mkv" gives the title "Film" and the year
    // "2019", which are put together again for the folder and file name in the library.
    EXPECT_EQ(sheet->rows().first()->titleField()->text(), u"Film"_s);
    EXPECT_EQ(sheet->rows().first()->yearField()->text(), u"2019"_s);
    QTest::keyClick(sheet, Qt::Key_Return);

    const QString target = filmsFolder() + u"/Film (2019)/Film (2019).mkv"_s;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }));
    // The film is moved and not copied, so nothing is left in the inbox to be sorted a second
    // time.
    EXPECT_FALSE(QFile::exists(inbox + u"/Film (2019).mkv"_s));
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);
    ASSERT_TRUE(closed());
    EXPECT_FALSE(m.offers().sortOffer());
    const QList<DownloadRecord *> records = m.downloads()->records();
    // A sorted film never was a download, yet it gets a record of its own, recognisable by the
    // channel "Einsortiert".
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first()->channel(), u"Einsortiert"_s);
    // The file can be in place before its record is marked as filed, so this is awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] { return records.first()->filed(); }));
}

TEST_F(OfferSheetsTest, TheChooserTakesFilesAndFoldersTogether)
{
    AppModel &m = build();
    open(m);
    const QString folder = ctx.path(u"Auswahl"_s);
    // Empty files are enough, because only names and places matter until the sheet is confirmed,
    // and this test cancels it.
    ASSERT_TRUE(writeFile(folder + u"/Einzeln (2001).mkv"_s, QByteArray()));
    ASSERT_TRUE(writeFile(folder + u"/Sammlung/Zwei (2002).mp4"_s, QByteArray()));
    ASSERT_TRUE(writeFile(folder + u"/Sammlung/Drei.avi"_s, QByteArray()));
    ASSERT_TRUE(writeFile(folder + u"/notizen.txt"_s, QByteArray()));

    press(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::Key_E);
    FilmChooser *chooser = nullptr;
    // The chooser is looked up again on every turn, since it may not exist yet after the key
    // press, and it counts only once it is visible.
    ASSERT_TRUE(waitUntil([&] {
        chooser = window->findChild<FilmChooser *>();
        return chooser && chooser->isVisible();
    }));
    EXPECT_EQ(chooser->findChild<QLabel *>(u"message"_s)->text(), u"Filmdateien oder einen Ordner mit Filmen wählen"_s);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), u"Einsortieren"_s);
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);

    chooser->setDirectory(folder);
    auto *names = chooser->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(names);
    // Several names in this field are each put in quotes, which keeps the space in "Einzeln
    // (2001).mkv" from splitting it.
    names->setText(u"\"Einzeln (2001).mkv\" \"Sammlung\""_s);
    EXPECT_EQ(chooser->chosenPaths(), (QStringList{folder + u"/Einzeln (2001).mkv"_s, folder + u"/Sammlung"_s}));
    // A chosen folder is taken, not opened.
    QPushButton *confirm = chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), u"Einsortieren"_s);
    EXPECT_TRUE(confirm->isEnabled());
    chooser->accept();

    SortSheet *sheet = shown<SortSheet>();
    ASSERT_TRUE(sheet);
    QStringList titles;
    for (SortRow *row : sheet->rows())
        titles.append(row->item()->title());
    // Sorted because the order of the rows is not what is tested. The single file gives one title
    // and the folder "Sammlung" gives two; notizen.txt lies beside them and was not chosen.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{u"Drei"_s, u"Einzeln"_s, u"Zwei"_s}));
    sheet->cancelButton()->click();
    ASSERT_TRUE(closed());
    EXPECT_FALSE(m.offers().sortOffer());
    // Records are made only when sorting is confirmed, so cancelling leaves the list as empty as
    // before.
    EXPECT_TRUE(m.downloads()->records().isEmpty());
}

TEST_F(OfferSheetsTest, WithoutAFilmsFolderTheWindowAsksForOneInstead)
{
    writeSettings();
    // Only the download folder is named here, which leaves the window without a films folder to
    // sort into.
    ctx.use({{Setting::downloadFolder, downloadFolder()}});
    AppModel &m = build();
    open(m);
    press(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::Key_E);
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Noch kein Jellyfin-Ordner gewählt"_s);
    // The question takes the chooser's place: the same shortcut must not open it before there is a
    // folder for the films.
    EXPECT_FALSE(window->findChild<FilmChooser *>());
    EXPECT_FALSE(m.offers().sortOffer());
}

} // namespace
