// The download list: its rows under the item-model tester, the sections, the selection kept in step
// with the model, context menus, drops, stage header buttons and what it shows when empty.
#include "DownloadsFixture.h"

#include "Pelvanor/UI/DownloadEntries.h"
#include "Pelvanor/UI/DownloadList.h"
#include "Pelvanor/UI/DownloadPages.h"
#include "Pelvanor/UI/MainWindow.h"
#include "Pelvanor/UI/DownloadRowPainter.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/memory/SeenStore.h"

#include <functional>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace pelvanor::test {
namespace {

// Tests the download list from its row model up to the pages in the main window, using records
// planted in a test engine. The base class supplies the engine, the model and the planting. The
// helpers turn rows into text, find the row of a record and click on it through real mouse events.
// A typical test changes a record, lets the change settle and compares the rows, selection or
// labels with what the records now call for. One record is not always one row, because versions of
// the same film share an entry, so the tests find rows by entry id and not by record.
class DownloadListTest : public DownloadsTest {
protected:
    // Writes the rows as "stage:title" in the order shown, for example "loading:Gamma". One list
    // comparison then checks the section, the order and the search filter together. Header rows
    // are left out.
    QStringList shownTitles(const DownloadEntries &entries)
    {
        QStringList out;
        for (const auto &section : entries.sections()) {
            for (const Stock::Entry &e : section.entries)
                out.append(rawValue(e.stage) + u':' + e.title);
        }
        return out;
    }
    // An entry can hold several records, so the record's uuid is looked up among the items of each
    // entry. The filed flag decides whether the library's or the downloads' entries are searched.
    // The result is an empty string if no entry holds the record.
    QString idOf(const DownloadRecord *record)
    {
        for (const Stock::Entry &e : model->selection().entries(record->filed())) {
            if (e.items.contains(record->uuid()))
                return e.id;
        }
        return {};
    }
    // The size is set here so that the rows have the same room to be laid out in whatever size the
    // platform would choose.
    std::unique_ptr<DownloadList> makeList(bool archive = false)
    {
        auto list = std::make_unique<DownloadList>(*model, work, archive);
        list->resize(480, 640);
        return list;
    }
    void click(DownloadList &list, const QString &id, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect rect = list.view()->visualRect(list.entries()->indexOf(id));
        // A row that the search hides has no valid rectangle, and a click at its centre would land
        // somewhere else. A failed ASSERT leaves only this helper, so the calling test still runs
        // on to its own expectations.
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
};

TEST_F(DownloadListTest, RowsPassTheModelTesterThroughEveryKindOfChange)
{
    DownloadRecord *loading = plant(u"Alpha"_s, DownloadState::loading);
    DownloadRecord *done = plant(u"Beta"_s, DownloadState::done);
    plant(u"Gamma"_s, DownloadState::failed);
    DownloadEntries entries(*model, work, false);
    DownloadEntries library(*model, work, true);
    // Both testers are attached before the first change, because they check the signals as they
    // are emitted. Fatal mode stops at the first inconsistency, while the faulty call is still on
    // the stack.
    QAbstractItemModelTester tester(&entries, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester libraryTester(&library, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Both models are refreshed together, since filing a record takes it out of one and puts it
    // into the other.
    const auto refresh = [&] {
        settle();
        entries.refresh();
        library.refresh();
    };

    // A failed download stands in the loading section beside those still running. The top level
    // counts sections only, so these three entries give a row count of 2.
    EXPECT_EQ(shownTitles(entries), (QStringList{u"loading:Alpha"_s, u"loading:Gamma"_s, u"original:Beta"_s}));
    EXPECT_EQ(entries.rowCount(), 2);

    loading->setState(DownloadState::done); // moves to another section
    loading->setShrunk(true);
    // A finished record without its file would show as missing, as Beta does further down, so an
    // empty file is created at Alpha's path.
    QFile(loading->filePath()).open(QIODevice::WriteOnly);
    refresh();
    EXPECT_EQ(shownTitles(entries), (QStringList{u"loading:Gamma"_s, u"original:Beta"_s, u"shrunk:Alpha"_s}));

    ASSERT_TRUE(QFile::remove(done->filePath())); // found gone through the folder's watch
    // There is no refresh here on purpose: the model has to notice the removed file by itself, and
    // since that notice comes later the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return shownTitles(entries).contains(u"missing:Beta"_s); }));

    // The search ignores case, so "ALP" finds Alpha. A search without a hit takes the section
    // headers away too, which is why the row count then falls to 0.
    entries.setSearch(u"ALP"_s);
    EXPECT_EQ(shownTitles(entries), (QStringList{u"shrunk:Alpha"_s}));
    entries.setSearch(u"nichts"_s);
    EXPECT_EQ(entries.rowCount(), 0);
    entries.setSearch({});
    EXPECT_EQ(entries.shownCount(), 3);

    loading->setFiled(true);
    loading->setFiledAt(QDateTime::currentDateTimeUtc());
    refresh();
    EXPECT_EQ(shownTitles(library), (QStringList{u"filed:Alpha"_s}));
    EXPECT_EQ(library.rowCount(), 1); // no header rows on the library page
    EXPECT_FALSE(library.headerAt(library.index(0, 0)));

    for (DownloadRecord *r : engine().records())
        engine().remove(r);
    refresh();
    EXPECT_EQ(entries.rowCount(), 0);
    EXPECT_EQ(library.rowCount(), 0);
}

TEST_F(DownloadListTest, EveryRowIsFoundWhereItStandsAfterRowsMove)
{
    QList<DownloadRecord *> records;
    for (const QString &title : {u"Anna"_s, u"Bert"_s, u"Cleo"_s, u"Dora"_s, u"Emil"_s, u"Fritz"_s, u"Greta"_s})
        records.append(plant(title, DownloadState::done));
    DownloadEntries entries(*model, work, false);
    // Goes from the id to the index and back to the entry for every shown row. A stored position
    // that was not moved along with its row would lead to a neighbour or to nothing.
    const auto allFound = [&] {
        for (const DownloadEntries::Section &section : entries.sections()) {
            for (const Stock::Entry &e : section.entries) {
                const Stock::Entry *at = entries.entryAt(entries.indexOf(e.id));
                if (!at || at->id != e.id)
                    return false;
            }
        }
        return true;
    };
    // Rows leave a section at its top, middle and end, come back, and go for good.
    for (int i : {0, 3, 6, 1, 0, 3}) {
        // Each step flips the flag, so a repeated number brings the row back. After 0, 3, 6, 1, 0,
        // 3 only Bert and Greta are still shrunk, while Anna and Dora have left their section and
        // returned.
        records.at(i)->setShrunk(!records.at(i)->shrunk());
        settle();
        entries.refresh();
        ASSERT_TRUE(allFound()) << i;
    }
    // The id is read before the removal, because afterwards neither the record nor its entry is
    // there to ask.
    const QString gone = idOf(records.at(2));
    engine().remove(records.at(2));
    settle();
    entries.refresh();
    EXPECT_TRUE(allFound());
    EXPECT_FALSE(entries.indexOf(gone).isValid());
}

TEST_F(DownloadListTest, OnlyStagesWithShownEntriesHaveASection)
{
    plant(u"Kaputt"_s, DownloadState::failed);
    DownloadEntries entries(*model, work, false);
    ASSERT_EQ(entries.rowCount(), 1);
    // The failed record alone is enough to bring up the loading section, and the count in its
    // heading includes it.
    EXPECT_EQ(entries.headerAt(entries.index(0, 0)), Stock::Stage::loading);
    EXPECT_EQ(entries.index(0, 0).data().toString(), u"Wird geladen · 1"_s);
}

TEST_F(DownloadListTest, ProgressRepaintsOnlyTheRowOfItsRecord)
{
    plant(u"Alpha"_s, DownloadState::loading);
    DownloadRecord *beta = plant(u"Beta"_s, DownloadState::loading);
    plant(u"Gamma"_s, DownloadState::done);
    DownloadEntries entries(*model, work, false);
    QSignalSpy changed(&entries, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&entries, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&entries, &QAbstractItemModel::layoutChanged);
    // The signal is sent by hand without altering the record, so the model has to answer to the
    // uuid it is given and cannot rely on finding a difference.
    Q_EMIT engine().recordsChanged({beta->uuid()});
    ASSERT_EQ(changed.size(), 1);
    const QModelIndex at = changed[0][0].value<QModelIndex>();
    // The first two arguments of dataChanged are the top left and bottom right index. If they are
    // equal, exactly one row is repainted.
    EXPECT_EQ(at, changed[0][1].value<QModelIndex>());
    EXPECT_EQ(at, entries.indexOf(idOf(beta)));
    // A reset would cost the view its selection and current row, far too much for a progress step.
    EXPECT_EQ(reset.size() + layout.size(), 0);
}

TEST_F(DownloadListTest, SelectionStaysInStepWithTheModelBothWays)
{
    DownloadRecord *a = plant(u"Alpha"_s, DownloadState::done);
    DownloadRecord *b = plant(u"Beta"_s, DownloadState::done);
    DownloadRecord *c = plant(u"Gamma"_s, DownloadState::done);
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));

    // First direction: the model's selection is set, and the view has to follow.
    model->selection().setSelectedEntries({idOf(b), idOf(c)});
    QStringList selected;
    for (const QModelIndex &i : list->view()->selectionModel()->selectedIndexes())
        selected.append(i.data().toString());
    // The view promises no order for its selected indexes, so the titles are sorted before they
    // are compared.
    selected.sort();
    EXPECT_EQ(selected, (QStringList{u"Beta"_s, u"Gamma"_s}));

    click(*list, idOf(a));
    EXPECT_EQ(model->selection().selectedEntries(), QSet<QString>{idOf(a)});
    click(*list, idOf(c), Qt::ControlModifier);
    EXPECT_EQ(model->selection().selectedEntries(), (QSet<QString>{idOf(a), idOf(c)}));

    // A chosen entry the search hides stays chosen while others are added, and goes on a plain click.
    list->searchField()->setText(u"Beta"_s);
    EXPECT_EQ(model->selection().selectedEntries(), (QSet<QString>{idOf(a), idOf(c)}));
    // With Alpha and Gamma hidden, the view can only report Beta. The click must therefore be
    // merged with the hidden choices, since copying the view's selection into the model would lose
    // them.
    click(*list, idOf(b), Qt::ControlModifier);
    EXPECT_EQ(model->selection().selectedEntries(), (QSet<QString>{idOf(a), idOf(b), idOf(c)}));
    list->searchField()->clear();
    // Once the search is cleared, the view has to select the two returning rows again from the
    // model.
    EXPECT_EQ(list->view()->selectionModel()->selectedIndexes().size(), 3);
    click(*list, idOf(b));
    EXPECT_EQ(model->selection().selectedEntries(), QSet<QString>{idOf(b)});

    // A right click chooses the row it opens the menu of, as in the film list, so the detail shows
    // what the menu acts on; within a selection it keeps the selection, on a stage header it
    // changes nothing.
    const auto rightClick = [&](const QModelIndex &at) {
        const QRect rect = list->view()->visualRect(at);
        QTest::mousePress(list->view()->viewport(), Qt::RightButton, {}, rect.center());
        QTest::mouseRelease(list->view()->viewport(), Qt::RightButton, {}, rect.center());
    };
    rightClick(list->entries()->indexOf(idOf(a)));
    EXPECT_EQ(model->selection().selectedEntries(), QSet<QString>{idOf(a)});
    EXPECT_EQ(model->selection().selectedDownload(), a->uuid());
    EXPECT_TRUE(list->view()->selectionModel()->isSelected(list->entries()->indexOf(idOf(a))));
    click(*list, idOf(c), Qt::ControlModifier);
    rightClick(list->entries()->indexOf(idOf(c)));
    EXPECT_EQ(model->selection().selectedEntries(), (QSet<QString>{idOf(a), idOf(c)}));
    // The parent of an entry's index is the header of its stage.
    rightClick(list->entries()->parent(list->entries()->indexOf(idOf(c))));
    EXPECT_EQ(model->selection().selectedEntries(), (QSet<QString>{idOf(a), idOf(c)}));
}

TEST_F(DownloadListTest, ContextMenuActsOnTheClickedRowUnlessItIsChosen)
{
    DownloadRecord *a = plant(u"Alpha"_s, DownloadState::done);
    DownloadRecord *b = plant(u"Beta"_s, DownloadState::done);
    DownloadRecord *german = plant(u"Der Film"_s, DownloadState::done);
    DownloadRecord *english = plant(u"Der Film (Englisch)"_s, DownloadState::done);
    auto list = makeList();
    const auto labels = [](const QList<Command> &commands) {
        QStringList out;
        for (const Command &c : commands)
            out.append(c.label);
        return out;
    };

    // The menu is asked for Beta while only Alpha is chosen, so it has to offer what suits Beta
    // alone, playing among it.
    model->selection().setSelectedEntries({idOf(a)});
    EXPECT_TRUE(labels(list->contextCommands(list->entries()->indexOf(idOf(b)))).contains(u"Abspielen"_s));

    model->selection().setSelectedEntries({idOf(a), idOf(b)});
    list->searchField()->setText(u"Alpha"_s); // the chosen Beta is hidden, yet the menu takes it
    EXPECT_EQ(labels(list->contextCommands(list->entries()->indexOf(idOf(a)))).last(), u"2 aus der Liste nehmen"_s);
    list->searchField()->clear();

    ASSERT_EQ(idOf(german), idOf(english)); // two versions, one row
    const QList<Command> versions = list->contextCommands(list->entries()->indexOf(idOf(german)));
    EXPECT_EQ(versions.last().label, u"2 aus der Liste nehmen"_s);
    // Runs the command directly, without opening a menu. The single row stands for two records and
    // both have to go, leaving Alpha and Beta. The selection is expected to be empty afterwards,
    // although neither of the two chosen entries was removed.
    versions.last().action();
    settle();
    EXPECT_EQ(engine().records(), (QList<DownloadRecord *>{a, b}));
    EXPECT_TRUE(model->selection().selectedEntries().isEmpty());
}

TEST_F(DownloadListTest, DropOffersTheFilmsOfAFolderAndRefusesOtherFiles)
{
    auto list = makeList();
    const QString folder = ctx.path(u"drop"_s);
    QDir().mkpath(folder + u"/inner"_s);
    // Four cases in one folder: a film at the top, a hidden film, a film in a subfolder and a text
    // file. Only the first counts as a film of the folder.
    for (const QString &name : {u"Film.mkv"_s, u".versteckt.mp4"_s, u"inner/Drin.mp4"_s, u"notiz.txt"_s})
        QFile(folder + u'/' + name).open(QIODevice::WriteOnly);

    EXPECT_FALSE(list->dropPaths({folder + u"/notiz.txt"_s}));
    EXPECT_TRUE(sortings.isEmpty());
    // The folder is passed on as it was dropped, not as a list of the films in it.
    EXPECT_TRUE(list->dropPaths({folder}));
    EXPECT_EQ(sortings, (QList<QStringList>{{folder}}));
    EXPECT_EQ(Sorter::films({folder}), QStringList{folder + u"/Film.mkv"_s});

    // The same through a drop event (handed to the list itself: the application would deliver it
    // only to the target of a running drag).
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder + u"/notiz.txt"_s)});
    // The event keeps only a pointer to the mime data, so that object has to outlive both events.
    QDropEvent refused(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    // event() is protected in QWidget but public in QObject. The cast makes it callable, and as it
    // is virtual the list's own handler still runs.
    static_cast<QObject *>(list.get())->event(&refused);
    EXPECT_FALSE(refused.isAccepted());
    mime.setUrls({QUrl::fromLocalFile(folder)});
    QDropEvent taken(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    static_cast<QObject *>(list.get())->event(&taken);
    EXPECT_TRUE(taken.isAccepted());
    // One offer came from the direct call and one from the accepted drop; the refused drop added
    // none.
    EXPECT_EQ(sortings.size(), 2);
}

TEST_F(DownloadListTest, LoadingHeaderCancelsThenLoadsAgain)
{
    DownloadRecord *loading = plant(u"Alpha"_s, DownloadState::loading);
    DownloadRecord *failed = plant(u"Beta"_s, DownloadState::failed);
    plant(u"Gamma"_s, DownloadState::done, true, u"mkv"_s);
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    DownloadEntries *entries = list->entries();
    const QModelIndex header = entries->index(0, 0);
    EXPECT_EQ(header.data(DownloadEntries::ButtonRole).toString(), u"Alle abbrechen"_s);
    // Only MKV files in "Originalgröße": nothing to re-encode.
    EXPECT_EQ(entries->index(1, 0).data(DownloadEntries::ButtonRole).toString(), u"Alle verkleinern …"_s);
    EXPECT_FALSE(entries->index(1, 0).data(DownloadEntries::ButtonEnabledRole).toBool());

    // The button is painted into the header row and is no widget, so there is nothing to click by
    // name. Its place is worked out by the painter's own function from the row's rectangle, the
    // title and the font, and a click computed from other values could miss it.
    const QRect button = DownloadRowPainter::buttonRect(list->view()->visualRect(header),
                                                        header.data(DownloadEntries::ButtonRole).toString(),
                                                        list->view()->font());
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, button.center());
    // Cancelling touches only what is still loading; the failed record keeps its state and with it
    // the reason it shows.
    EXPECT_EQ(loading->state(), DownloadState::cancelled);
    EXPECT_EQ(failed->state(), DownloadState::failed);
    settle();
    // With nothing left to cancel, the same header button now offers to load again.
    EXPECT_EQ(entries->index(0, 0).data(DownloadEntries::ButtonRole).toString(), u"Noch einmal laden"_s);
    // This time both the cancelled and the failed record are started again, and the old error
    // message is cleared so that it does not stand beside a new attempt.
    list->view()->pressHeaderButton(entries->index(0, 0));
    EXPECT_EQ(loading->state(), DownloadState::waiting);
    EXPECT_EQ(failed->state(), DownloadState::waiting);
    EXPECT_TRUE(failed->message().isEmpty());
}

TEST_F(DownloadListTest, AppearingChoosesTheFirstEntryAndTheSubtitleCountsRecords)
{
    plant(u"Alpha"_s, DownloadState::waiting);
    plant(u"Der Film"_s, DownloadState::done);
    plant(u"Der Film (Englisch)"_s, DownloadState::done);
    plant(u"Zeta"_s, DownloadState::done);
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    // Nothing was chosen beforehand, so showing the list picks its first row.
    EXPECT_EQ(model->selection().selectedEntries(), QSet<QString>{list->entries()->firstShownId()});
    EXPECT_FALSE(list->view()->hasFocus()); // test mode: the focus stays where it is
    // The two versions of "Der Film" share a row but count as two, so with "Zeta" the subtitle
    // says 3 where the section shows two rows.
    EXPECT_EQ(list->subtitleLabel()->text(), u"1 warten · 3 in Originalgröße"_s);
    EXPECT_EQ(list->titleLabel()->text(), u"Downloads"_s);
    EXPECT_TRUE(list->emptyTitle().isEmpty());

    list->searchField()->setText(u"nichts"_s);
    EXPECT_EQ(list->emptyTitle(), u"Keine Ergebnisse für „nichts“"_s);
    // The search narrows the rows but not the subtitle, which goes on counting all records of the
    // page.
    EXPECT_EQ(list->subtitleLabel()->text(), u"1 warten · 3 in Originalgröße"_s);
}

TEST_F(DownloadListTest, HeadingAndButtonsFollowStageChangesAsIfCountedAfresh)
{
    DownloadRecord *first = plant(u"Alpha"_s, DownloadState::waiting);
    DownloadRecord *second = plant(u"Beta"_s, DownloadState::done);
    DownloadRecord *third = plant(u"Gamma"_s, DownloadState::done);
    auto list = makeList();
    // The rows of a list made now, and the subtitle and buttons counted from the records.
    const auto agrees = [&] {
        auto fresh = makeList();
        int loading = 0;
        int waiting = 0;
        bool removable = false;
        for (DownloadRecord *r : engine().records()) {
            // A stored state that cannot be read gives an empty optional. It equals neither
            // loading nor waiting, so it adds 0 to both counts, but it does make the record
            // removable.
            const std::optional<DownloadState> state = fromRaw<DownloadState>(r->stateRaw());
            loading += state == DownloadState::loading;
            waiting += state == DownloadState::waiting;
            removable = removable || !state || state == DownloadState::failed || state == DownloadState::cancelled
                || engine().isMissing(r);
        }
        const QString subtitle = DownloadList::subtitle(false, model->selection().entries(false), loading, waiting,
                                                        engine().transfers().totalSpeed());
        for (int i = 0; i < list->buttons().size(); ++i) {
            if (list->buttons()[i]->isEnabled() != fresh->buttons()[i]->isEnabled())
                return false;
        }
        // The third button is the one that clears out removable records, so it also has to match
        // the value counted above.
        return shownTitles(*list->entries()) == shownTitles(*fresh->entries()) && list->subtitleLabel()->text() == subtitle
            && list->buttons()[2]->isEnabled() == removable;
    };
    ASSERT_TRUE(agrees());
    // The changes run in this order and build on each other. "kaputt" stands for an unreadable
    // state, from which the record later recovers, and the first record is removed last because
    // earlier steps still use it.
    const std::function<void()> changes[] = {
        [&] { first->setState(DownloadState::loading); },
        [&] { first->setState(DownloadState::failed); },
        [&] { first->setState(DownloadState::waiting); },
        [&] { second->setStateRaw(u"kaputt"_s); },
        [&] { second->setState(DownloadState::cancelled); },
        [&] { second->setState(DownloadState::done); },
        [&] { third->setShrunk(true); },
        [&] { third->setFiled(true); },
        [&] { engine().remove(first); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        changes[i]();
        // The list catches up some time after a change, so agreement is polled for. The index in
        // the message tells which change was not followed.
        ASSERT_TRUE(waitUntil(agrees)) << "change " << i;
    }
}

TEST_F(DownloadListTest, ThePageButtonsShowTheirTitlesWhereTheToolbarHasRoom)
{
    Symbols::install(); // with their symbols, as in the program
    auto list = makeList();
    // Where the window's toolbar puts them, and sizes them between their least and their wish.
    QWidget bar;
    QWidget *tools = list->detachTools();
    // Setting a parent hides a widget, hence the show() that follows. The tools now belong to the
    // bar and are deleted with it, which happens before the list goes, as the bar was declared
    // later.
    tools->setParent(&bar);
    tools->show();
    const QList<QToolButton *> buttons = list->buttons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->text(), u"Alle in Jellyfin ablegen"_s);
    const auto styles = [&] {
        QList<Qt::ToolButtonStyle> out;
        for (QToolButton *b : buttons)
            out.append(b->toolButtonStyle());
        return out;
    };
    const QList<Qt::ToolButtonStyle> titled(3, Qt::ToolButtonTextBesideIcon);
    const QList<Qt::ToolButtonStyle> bare(3, Qt::ToolButtonIconOnly);

    bar.resize(1000, 60);
    tools->resize(tools->sizeHint());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(styles(), titled);
    // Squeezed as far as the toolbar may: the symbols alone, the search field still there.
    tools->resize(tools->minimumSizeHint());
    // The new layout arrives through events, so these have to be processed before the button
    // styles are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(styles(), bare);
    EXPECT_TRUE(list->searchField()->isVisible());
    // The titles have to give way before the search field does, which keeps a usable width even at
    // the smallest size.
    EXPECT_GE(list->searchField()->width(), 160);
    // Given the room again, the titles come back.
    tools->resize(tools->sizeHint());
    QCoreApplication::processEvents();
    EXPECT_EQ(styles(), titled);
}

TEST_F(DownloadListTest, ChosenRowsArePillsThatStandApartAsInTheFilmList)
{
    DownloadRecord *a = plant(u"Alpha"_s, DownloadState::done);
    DownloadRecord *b = plant(u"Beta"_s, DownloadState::done);
    auto list = makeList();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    model->selection().setSelectedEntries({idOf(a), idOf(b)});
    QCoreApplication::processEvents();
    const QRect first = list->view()->visualRect(list->entries()->indexOf(idOf(a)));
    const QRect second = list->view()->visualRect(list->entries()->indexOf(idOf(b)));
    // QRect's bottom is the last row of pixels inside, so a row from 0 with height 40 has bottom
    // 39 and the next starts at 40. The rows therefore touch, and the gap between the pills has to
    // be painted inside them.
    ASSERT_EQ(first.bottom() + 1, second.top());
    const QImage picture = list->view()->viewport()->grab().toImage();
    const QColor highlight = list->view()->palette().color(QPalette::Active, QPalette::Highlight);
    // Only the exact colour counts as lit, so a softened pixel at the edge of a pill is taken as
    // outside it.
    const auto lit = [&](int x, int y) { return picture.pixelColor(x, y) == highlight; };
    EXPECT_TRUE(lit(first.center().x(), first.center().y()));
    EXPECT_TRUE(lit(second.center().x(), second.center().y()));
    // Inset from the sides, rounded at the corners, and apart where the rows meet.
    EXPECT_FALSE(lit(first.left() + 1, first.center().y()));
    EXPECT_FALSE(lit(first.left() + 5, first.top() + 2));
    EXPECT_FALSE(lit(first.center().x(), first.bottom()));
    EXPECT_FALSE(lit(second.center().x(), second.top()));
}

TEST_F(DownloadListTest, EmptyPagesSaySo)
{
    auto downloadsPage = makeList(false);
    auto libraryPage = makeList(true);
    EXPECT_EQ(downloadsPage->emptyTitle(), u"Der Download-Ordner ist leer"_s);
    EXPECT_EQ(libraryPage->emptyTitle(), u"Noch nichts in Jellyfin"_s);
    EXPECT_TRUE(downloadsPage->subtitleLabel()->text().isEmpty());
    EXPECT_TRUE(libraryPage->subtitleLabel()->text().isEmpty());
    EXPECT_EQ(libraryPage->buttons().first()->text(), u"Jellyfin-Ordner öffnen"_s);
    // The button works even with an empty page, because it opens the folder and needs no entry.
    EXPECT_TRUE(libraryPage->buttons().first()->isEnabled()); // test mode has its library folder
    libraryPage->buttons().first()->click();
    EXPECT_EQ(opened, QStringList{ctx.testFolders().library + u"/Filme"_s});
    ASSERT_EQ(downloadsPage->buttons().size(), 3);
    // An empty page has nothing to file and nothing to clear out, so the first and third button
    // are off while the second stays usable.
    EXPECT_FALSE(downloadsPage->buttons()[0]->isEnabled());
    EXPECT_TRUE(downloadsPage->buttons()[1]->isEnabled());
    EXPECT_FALSE(downloadsPage->buttons()[2]->isEnabled());
}

TEST_F(DownloadListTest, InTheWindowEachOwnPageShowsItsListAndHeading)
{
    plant(u"Alpha"_s, DownloadState::waiting);
    DownloadRecord *filed = plant(u"Beta"_s, DownloadState::done);
    filed->setFiled(true);
    filed->setFiledAt(QDateTime::currentDateTimeUtc());
    settle();
    MainWindow window(*model, {});
    DownloadPages *pages = DownloadPages::install(window, work);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.contentView(), pages);
    EXPECT_EQ(window.headingTitle(), u"Downloads"_s);
    EXPECT_EQ(window.headingSubtitle(), u"1 warten"_s);
    model->browsing().setSidebar(SidebarItem::library);
    EXPECT_EQ(pages->currentWidget(), pages->library());
    // The downloads page was shown first and took index 0, so the library and its tools come
    // second. The page and its tools have to switch together.
    EXPECT_EQ(pages->tools()->currentIndex(), 1);
    EXPECT_EQ(window.headingTitle(), u"In Jellyfin"_s);
    EXPECT_EQ(window.headingSubtitle(), u"1 Film"_s);
    // The list's own bar is gone: its search field is in the window's toolbar.
    EXPECT_TRUE(pages->library()->searchField()->isVisibleTo(&window));
    // Although the field still serves the library's list, it is no longer a child of it.
    EXPECT_FALSE(pages->library()->isAncestorOf(pages->library()->searchField()));
}

TEST_F(DownloadListTest, AnOwnPageMakesItsListOnlyWhenFirstShown)
{
    plant(u"Alpha"_s, DownloadState::waiting);
    model->browsing().setSidebar(SidebarItem::krimi);
    MainWindow window(*model, {});
    DownloadPages *pages = DownloadPages::install(window, work);
    EXPECT_EQ(pages->count(), 0); // its rows would read every record
    model->browsing().setSidebar(SidebarItem::library);
    // Pages are numbered in the order they are first shown. Here the library comes first and gets
    // index 0, the reverse of the test before, so the tools are looked up below through the page's
    // index and not by a fixed number.
    ASSERT_EQ(pages->count(), 1);
    EXPECT_EQ(pages->currentWidget(), pages->library());
    model->browsing().setSidebar(SidebarItem::downloads);
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->currentWidget(), pages->downloads());
    EXPECT_EQ(pages->tools()->currentIndex(), pages->indexOf(pages->downloads()));
    EXPECT_EQ(window.headingSubtitle(), u"1 warten"_s);
    model->browsing().setSidebar(SidebarItem::krimi);
    // Leaving for another sidebar item keeps the lists already made, so coming back does not build
    // them again.
    EXPECT_EQ(pages->count(), 2);
}

// What the library's index changes shows in the rows' paint, never in their heights: a change
// repaints them without measuring every row of a long list again.
TEST_F(DownloadListTest, ALibraryScanRepaintsTheRowsWithoutMeasuringThem)
{
    struct Counting : DownloadRowPainter {
        using DownloadRowPainter::DownloadRowPainter;
        QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
        {
            // sizeHint() is const, which is why the counter is mutable. The base class still does
            // the measuring, so the layout is the usual one.
            ++measured;
            return DownloadRowPainter::sizeHint(option, index);
        }
        mutable int measured = 0;
    };
    // With 200 rows, measuring them all again would go far beyond the limit of 8 checked at the
    // end.
    for (int i = 0; i < 200; ++i)
        plant(u"Film "_s + QString::number(i), DownloadState::done);
    auto list = makeList();
    auto *painter = new Counting(list->view());
    // Set before the list is shown, so that the first layout already goes through the counting
    // painter.
    list->view()->setItemDelegate(painter);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    settle();
    // The first layout measures rows too. The counter starts again only after that has settled, so
    // it covers nothing but the library's change.
    painter->measured = 0;
    QSignalSpy repainted(list->entries(), &QAbstractItemModel::dataChanged);
    Q_EMIT model->seen()->libraryChanged();
    settle();
    // Without this check, a list that ignored the signal would pass with a count of 0.
    EXPECT_FALSE(repainted.isEmpty());
    EXPECT_LT(painter->measured, 8); // the stage header, whose button may have changed
}

// Outside test mode, so that the download folder is the test's own.
class UnreachableFolderTest : public DownloadListTest {
protected:
    bool inTestMode() const override { return false; }
};

TEST_F(UnreachableFolderTest, LeavesNoRecordMissing)
{
    DownloadRecord *film = plant(u"Film"_s, DownloadState::done, false);
    // The drive holding the download folder is not mounted: the folder is gone with the file.
    ASSERT_TRUE(QDir(downloads()).removeRecursively());
    EXPECT_FALSE(engine().isMissing(film));
    // If an unreachable folder made its records missing, clearing out the list would drop entries
    // whose files are still on the drive.
    EXPECT_TRUE(engine().removable().isEmpty());
    auto list = makeList();
    // The record still counts under its stage, and the notice about the folder comes before the
    // counts.
    EXPECT_EQ(list->subtitleLabel()->text(), u"Download-Ordner nicht erreichbar · 1 in Originalgröße"_s);

    QDir().mkpath(downloads()); // mounted again, and the file is not there: now it is missing
    // Nothing settles in between and the record is unchanged, so the answer has to come from the
    // folder as it is at the moment of the call.
    EXPECT_TRUE(engine().isMissing(film));
    EXPECT_EQ(engine().removable(), QList<DownloadRecord *>{film});
}

} // namespace
} // namespace pelvanor::test
