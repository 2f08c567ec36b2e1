/*
 * Runs the sort sheet over a made-up offer and follows each edit from a row's field to its
 * SortItem and on to the target name shown. open() builds the offer, the sheet and a callback that
 * records what would be sorted. An empty sorted list therefore means that no sorting was started.
 * Edits are checked in both directions, from the field to the item and from the item to the field.
 */
#include "Pelvanor/UI/SortSheet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

class SortSheetTest : public ::testing::Test {
protected:
    // An offer of `count` films from elsewhere and its sheet over a main window.
    SortSheet &open(int count)
    {
        QList<SortItem *> items;
        for (int i = 0; i < count; ++i)
            items.append(new SortItem(u"/srv/eingang/Film %1 (19%2).mp4"_s.arg(i + 1).arg(60 + i)));
        offer = std::make_unique<SortOffer>(items);
        window.resize(1200, 760);
        window.show();
        // One call appends one list with a "folder/file" entry for each item, so the outer list
        // counts the sortings and the inner one keeps the order of the films.
        sheet = std::make_unique<SortSheet>(offer.get(), [this](const QList<SortItem *> &items) {
            QStringList names;
            for (const SortItem *item : items)
                names.append(item->folderName() + u'/' + item->fileName());
            sorted.append(names);
        }, &window);
        sheet->show();
        return *sheet;
    }

    // As the user types: the old text selected and replaced, key by key where the test keyboard
    // has the keys (it knows no umlauts).
    static void type(QLineEdit *field, const QString &text)
    {
        // Select and Backspace run even for an empty text, so type(field, QString()) clears the
        // field.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        for (QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(field, c.toLatin1());
            else
                field->insert(c);
        }
    }

    // Members are destroyed in reverse order, so the sheet goes before the offer it was given and
    // before its parent window. If the window went first, it would delete its child and the
    // unique_ptr would delete it again.
    QWidget window;
    std::unique_ptr<SortOffer> offer;
    std::unique_ptr<SortSheet> sheet;
    QList<QStringList> sorted;
};

} // namespace

TEST_F(SortSheetTest, TheQuestionAndTheListGrowWithTheFilmsUpToFive)
{
    struct Case {
        int films;
        QString question;
        int height;
        bool scrolls;
    } cases[] = {
        {1, u"Diesen Film in Jellyfin einsortieren?"_s, 88, false},
        {3, u"3 Filme in Jellyfin einsortieren?"_s, 264, false},
        {5, u"5 Filme in Jellyfin einsortieren?"_s, 440, false},
        {7, u"7 Filme in Jellyfin einsortieren?"_s, 440, true},
    };
    for (const Case &c : cases) {
        SortSheet &s = open(c.films);
        // Delivers the pending layout requests now, since the list height and the scroll range are
        // read right after.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(s.question()->text(), c.question) << c.films;
        EXPECT_EQ(s.list()->height(), c.height) << c.films;
        EXPECT_EQ(s.list()->verticalScrollBar()->maximum() > 0, c.scrolls) << c.films;
        EXPECT_EQ(s.rows().size(), c.films);
        EXPECT_EQ(s.width(), 760) << c.films;
    }
    // An empty list still keeps the height of one row.
    EXPECT_EQ(SortSheet::listHeight(0), 88);
}

TEST_F(SortSheetTest, ABlankTitleHoldsTheSortingBack)
{
    SortSheet &s = open(3);
    // Only the middle film is changed; the other two keep their titles, so a single blank one must
    // be enough to disable the button.
    QLineEdit *title = s.rows().at(1)->titleField();
    ASSERT_TRUE(s.sortButton()->isEnabled());
    type(title, QString());
    EXPECT_FALSE(s.sortButton()->isEnabled());
    type(title, u"   "_s);
    EXPECT_EQ(offer->items().at(1)->title(), u"   "_s); // the row edits the item itself
    EXPECT_FALSE(s.sortButton()->isEnabled());
    // This time the item is changed and the field has to follow. A tab counts as blank just as
    // spaces do.
    offer->items().at(1)->setTitle(u"\t "_s);
    EXPECT_EQ(title->text(), u"\t "_s);
    EXPECT_FALSE(s.sortButton()->isEnabled());
    // Return must not get round the disabled button: the callback stays uncalled and the sheet
    // stays open.
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_TRUE(sorted.isEmpty());
    EXPECT_TRUE(s.isVisible());
    type(title, u"Lola rennt"_s);
    EXPECT_TRUE(s.sortButton()->isEnabled());

    // A look-up may empty a title too.
    offer->items().at(2)->setTitle(QString());
    EXPECT_FALSE(s.sortButton()->isEnabled());
}

TEST_F(SortSheetTest, TheTargetFollowsTypingAndTheVersion)
{
    SortSheet &s = open(1);
    SortRow *row = s.rows().at(0);
    EXPECT_EQ(row->target()->text(), u"Film 1 (1960)/Film 1 (1960).mp4"_s);
    EXPECT_EQ(row->source()->text(), u"Bisher: Film 1 (1960).mp4"_s);

    type(row->yearField(), u"1961"_s);
    EXPECT_EQ(offer->items().at(0)->year(), u"1961"_s);
    EXPECT_EQ(row->target()->text(), u"Film 1 (1961)/Film 1 (1961).mp4"_s);
    type(row->imdbField(), u"tt0054215"_s);
    // The id goes into the folder name and the file name alike, while the version below is added
    // to the file name only.
    EXPECT_EQ(row->target()->text(), u"Film 1 (1961) [imdbid-tt0054215]/Film 1 (1961) [imdbid-tt0054215].mp4"_s);

    QStringList choices;
    for (int i = 0; i < row->versionPicker()->count(); ++i)
        choices.append(row->versionPicker()->itemText(i));
    EXPECT_EQ(choices, (QStringList{u"Keine Angabe"_s, u"Englisch"_s, u"Original"_s, u"Deutsch"_s}));
    EXPECT_EQ(row->versionPicker()->currentIndex(), 0);
    // Emits the signal of a user's pick, which setCurrentIndex() would not send. The call itself
    // leaves the box's current index alone, so the row has to act on the index it is passed.
    row->versionPicker()->activated(1);
    EXPECT_EQ(offer->items().at(0)->version(), u"Englisch"_s);
    EXPECT_EQ(row->target()->text(),
              u"Film 1 (1961) [imdbid-tt0054215]/Film 1 (1961) [imdbid-tt0054215] - Englisch.mp4"_s);
    row->versionPicker()->activated(0);
    // The first choice is a label for "none" and must not end up as text in the item.
    EXPECT_EQ(offer->items().at(0)->version(), QString());
}

TEST_F(SortSheetTest, ALookUpShowsInTheRowAsItRuns)
{
    SortSheet &s = open(2);
    SortRow *row = s.rows().at(1);
    SortItem *item = offer->items().at(1);
    EXPECT_FALSE(row->showsLooking());
    item->setYear(QString());
    // The values arrive while the flag is set, as in a running look-up, and must still be in the
    // fields after it is cleared.
    item->setLooking(true);
    EXPECT_TRUE(row->showsLooking());
    item->setYear(u"1998"_s);
    item->setImdb(u"tt0130827"_s);
    item->setLooking(false);
    EXPECT_FALSE(row->showsLooking());
    EXPECT_EQ(row->yearField()->text(), u"1998"_s);
    EXPECT_EQ(row->imdbField()->text(), u"tt0130827"_s);
    EXPECT_TRUE(row->target()->text().startsWith(u"Film 2 (1998) [imdbid-tt0130827]/"_s));
}

TEST_F(SortSheetTest, ReturnSortsTheItemsAsTheyAreAndEscapeCancels)
{
    SortSheet &s = open(2);
    QSignalSpy done(&s, &QDialog::finished);
    type(s.rows().at(0)->titleField(), u"Der Himmel über Berlin"_s);
    QTest::keyClick(s.rows().at(0)->titleField(), Qt::Key_Return);
    // Stops the test here if the sheet did not close, because at(0) needs a recorded signal.
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Accepted));
    // The edited title and the untouched second film arrive together, in the order of the offer.
    EXPECT_EQ(sorted, (QList<QStringList>{{u"Der Himmel über Berlin (1960)/Der Himmel über Berlin (1960).mp4"_s,
                                           u"Film 2 (1961)/Film 2 (1961).mp4"_s}}));

    // The list belongs to the fixture and outlives the first sheet, so it is emptied before the
    // cancelled round.
    sorted.clear();
    SortSheet &again = open(2);
    QSignalSpy cancelled(&again, &QDialog::finished);
    type(again.rows().at(0)->titleField(), u"Anders"_s);
    QTest::keyClick(again.rows().at(0)->titleField(), Qt::Key_Escape);
    ASSERT_EQ(cancelled.count(), 1);
    EXPECT_EQ(cancelled.at(0).at(0).toInt(), int(QDialog::Rejected));
    EXPECT_TRUE(sorted.isEmpty());
}

TEST_F(SortSheetTest, AnEmptyOfferCannotBeSorted)
{
    SortSheet &s = open(0);
    EXPECT_EQ(s.question()->text(), u"0 Filme in Jellyfin einsortieren?"_s);
    EXPECT_FALSE(s.sortButton()->isEnabled());
    EXPECT_EQ(s.list()->height(), 88);
}
