// The detail column: which pane it shows, the versions picker, the notes and commands of a missing
// file, the batch summary's counts, and the covers read from the files.
#include "DownloadsFixture.h"

#include "Pelvanor/UI/CoverCache.h"
#include "Pelvanor/UI/DownloadBatchDetail.h"
#include "Pelvanor/UI/DownloadDetail.h"
#include "Pelvanor/UI/Symbols.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pelvanor::test {
namespace {

// Covers that arrive when the test lets them.
struct SlowCovers {
    // One request for a cover: the path asked for, the picture to hand out, and the gate that
    // holds the reader back until then.
    struct Read {
        QString path;
        std::optional<QImage> answer;
        Gate gate;
    };
    // In the order in which the covers were asked for; answer() takes an index into it. Its size
    // tells how many reads the cache really started.
    QList<std::shared_ptr<Read>> reads;

    // Static and given its own share of the request: the waiting coroutine keeps the Read alive
    // and does not depend on this object.
    static QCoro::Task<std::optional<QImage>> wait(std::shared_ptr<Read> read)
    {
        co_await read->gate.wait();
        co_return read->answer;
    }
    // The returned function holds a pointer to this object, which must therefore outlive every
    // pane that may still ask for a cover.
    CoverCache::Reader reader()
    {
        return [this](QString path) {
            auto read = std::make_shared<Read>();
            read->path = path;
            reads.append(read);
            return wait(read);
        };
    }
    // The picture is stored before the gate opens, because the waiting coroutine reads it as soon
    // as it goes on.
    void answer(int i, const QColor &colour)
    {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(colour);
        reads[i]->answer = picture;
        reads[i]->gate.release();
    }
};

// Shows a real detail column over the fixture's model, with covers that arrive only on command. A
// test plants its records, calls show(), and then picks records with choose(), which also lets the
// column catch up.
class DownloadDetailTest : public DownloadsTest {
protected:
    void SetUp() override
    {
        DownloadsTest::SetUp();
        // Put in before show() makes the column, so that even the first cover goes through the
        // slow reader.
        work.readCover = covers.reader();
    }
    void TearDown() override
    {
        // The column was built on the fixture's model, so it has to go before the base class tears
        // down.
        detail.reset();
        DownloadsTest::TearDown();
    }
    // Waits for the window, since sizes and grabbed pixels are meaningful only once it is laid
    // out. The fatal check leaves this helper alone; the calling test goes on.
    void show()
    {
        detail = std::make_unique<DownloadDetail>(*model, work);
        detail->resize(560, 720);
        detail->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(detail.get()));
    }
    // Settling is part of choosing: the column follows the selection through the event loop, and
    // widgets looked up earlier may belong to the pane just replaced.
    void choose(const QList<DownloadRecord *> &records)
    {
        model->selection().select(records);
        settle();
    }
    // Finds a value by its object name, "fact:" and the label. Gives an empty string when there is
    // no pane or no such fact, so a comparison fails instead of the program crashing.
    QString fact(const QString &label)
    {
        auto *value = detail->content() ? detail->content()->findChild<QLabel *>(u"fact:"_s + label) : nullptr;
        return value ? value->text() : QString();
    }
    // Only push buttons in the command row are listed, so "Mehr" does not appear. Needs a pane for
    // a single download to be shown.
    QStringList buttons()
    {
        QStringList out;
        if (auto *actions = detail->content()->findChild<QWidget *>(u"actions"_s)) {
            for (auto *b : actions->findChildren<QPushButton *>())
                out.append(b->text());
        }
        return out;
    }

    // Declared before the column and so destroyed after it, as the reader inside the column points
    // here.
    SlowCovers covers;
    std::unique_ptr<DownloadDetail> detail;
};

TEST_F(DownloadDetailTest, ShowsTheBatchOneDownloadOrNothing)
{
    DownloadRecord *mp4 = plant(u"Fertig"_s, DownloadState::done);
    DownloadRecord *loading = plant(u"Lädt"_s, DownloadState::loading);
    show();
    EXPECT_EQ(detail->currentIndex(), 0); // "Kein Download ausgewählt"

    choose({mp4});
    ASSERT_EQ(detail->shown(), mp4);
    EXPECT_EQ(detail->content()->findChild<QLabel *>(u"titleText"_s)->text(), u"Fertig"_s);
    EXPECT_EQ(detail->content()->findChild<QLabel *>(u"state"_s)->text(), u"Fertig"_s);
    EXPECT_EQ(buttons(), (QStringList{u"Abspielen"_s, u"Im Dateimanager zeigen"_s, u"In Jellyfin ablegen …"_s}));
    EXPECT_EQ(fact(u"Qualität"_s), u"HD"_s);
    EXPECT_EQ(fact(u"Angaben"_s), u"Nur der Dateiname"_s);
    EXPECT_EQ(fact(u"Datei"_s), mp4->filePath());

    choose({mp4, loading});
    ASSERT_EQ(detail->currentWidget(), detail->batch());
    const DownloadBatchDetail::Counts counts = detail->batch()->counts();
    // The finished mp4 counts as both fileable and shrinkable, the loading one only as unfinished:
    // one download may add to several counts.
    EXPECT_EQ(counts.fileable, 1);
    EXPECT_EQ(counts.filed, 0);
    EXPECT_EQ(counts.shrunk, 0);
    EXPECT_EQ(counts.shrinkable, 1);
    EXPECT_EQ(counts.unfinished, 1);
    EXPECT_EQ(detail->batch()->findChild<QPushButton *>(u"file"_s)->text(), u"1 Film in Jellyfin ablegen …"_s);
    EXPECT_EQ(detail->batch()->findChild<QLabel *>(u"titleText"_s)->text(), u"2 Downloads ausgewählt"_s);

    choose({loading});
    EXPECT_EQ(buttons(), (QStringList{u"Abbrechen"_s, u"Aus der Liste nehmen"_s}));
    // Removing the shown download must lead back to the empty page, not leave a pane for a record
    // that is gone.
    engine().remove(loading);
    settle();
    EXPECT_EQ(detail->currentIndex(), 0);
}

// Nothing tells the store when a file disappears, so counts are taken anew on two occasions: when
// the menu opens and when the window becomes active.
TEST_F(DownloadDetailTest, TheSummaryAndItsMenuCountAfreshWhenFilesComeAndGo)
{
    DownloadRecord *a = plant(u"Erster"_s, DownloadState::done);
    DownloadRecord *b = plant(u"Zweiter"_s, DownloadState::done);
    show();
    choose({a, b});
    DownloadBatchDetail *batch = detail->batch();
    ASSERT_EQ(detail->currentWidget(), batch);
    // Button and label are looked up once and read to the end, so a refresh has to change them in
    // place and not build new ones.
    auto *file = batch->findChild<QPushButton *>(u"file"_s);
    auto *ready = batch->findChild<QLabel *>(u"count:Zum Ablegen bereit"_s);
    QMenu *menu = batch->moreButton()->menu();
    const auto firstItem = [&] {
        // Sends the signal a menu gives before it opens, without a popup that would wait for
        // input. The first action is fetched anew each time, as the refresh may have replaced it.
        Q_EMIT menu->aboutToShow();
        return menu->actions().value(0);
    };
    EXPECT_EQ(file->text(), u"2 Filme in Jellyfin ablegen …"_s);
    EXPECT_EQ(firstItem()->text(), u"2 Filme in Jellyfin ablegen …"_s);

    // The files vanish without a word to the store: the menu opening looks again, for both.
    ASSERT_TRUE(QFile::remove(a->filePath()) && QFile::remove(b->filePath()));
    QAction *item = firstItem();
    EXPECT_EQ(item->text(), u"In Jellyfin ablegen …"_s);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(file->text(), u"In Jellyfin ablegen …"_s);
    EXPECT_FALSE(file->isEnabled());
    // The summary behind the menu follows as well: one look at the disk serves both.
    EXPECT_EQ(ready->text(), u"0"_s);

    // One comes back while the user is elsewhere: the window's return shows it.
    ASSERT_TRUE(writeFile(a->filePath(), "film"));
    // Sent straight to the column, as if the user had come back from another window; no real
    // change of focus is needed.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(detail.get(), &activate);
    settle();
    EXPECT_EQ(file->text(), u"1 Film in Jellyfin ablegen …"_s);
    EXPECT_TRUE(file->isEnabled());
    EXPECT_EQ(ready->text(), u"1"_s);
    EXPECT_EQ(firstItem()->text(), u"1 Film in Jellyfin ablegen …"_s);

    // The single pane, too, follows a file gone while the window was in the background.
    choose({a});
    ASSERT_TRUE(buttons().contains(u"In Jellyfin ablegen …"_s));
    ASSERT_TRUE(QFile::remove(a->filePath()));
    QApplication::sendEvent(detail.get(), &activate);
    settle();
    // For a single download the file's absence changes the choice of commands itself, not just a
    // count.
    EXPECT_EQ(buttons(), (QStringList{u"Noch einmal laden"_s, u"Aus der Liste nehmen"_s}));
}

TEST_F(DownloadDetailTest, ANarrowPaneWrapsItsCommandsRatherThanScrollSideways)
{
    DownloadRecord *r = plant(u"Das Haus am Deich"_s, DownloadState::done);
    show();
    choose({r});
    auto *actions = detail->content()->findChild<QWidget *>(u"actions"_s);
    ASSERT_TRUE(actions);
    QList<QAbstractButton *> commands;
    // Direct children only, and any kind of button, so "Mehr" is included here: four in all,
    // against the three that buttons() lists.
    for (QObject *child : actions->children()) {
        if (auto *b = qobject_cast<QAbstractButton *>(child))
            commands.append(b);
    }
    ASSERT_EQ(commands.size(), 4); // play, show in the file manager, file, "Mehr"
    // The width one row would need: 8 pixels between neighbours, so 24 for the three gaps between
    // four buttons, and then each button's own wish.
    int row = 8 * int(commands.size() - 1);
    for (QAbstractButton *b : commands)
        row += b->sizeHint().width();

    // The smallest window's detail column: 900 less the sidebar's and the list's least.
    detail->resize(900 - 180 - 320, 720);
    // Layout requests are posted, not carried out at once. Without delivering them, the geometry
    // below would still be that of the wider pane.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    // Guards the test itself: were the buttons to fit in one row, the checks below would prove
    // nothing about wrapping.
    ASSERT_GT(row, actions->width()); // too long for one row here
    // A button that starts below the lowest edge so far opens a new row. Starting at -1, a first
    // button at top 0 counts as row one; if it ends at 29, a neighbour at top 0 adds nothing and
    // one at top 38 makes two.
    int bottom = -1, rows = 0;
    for (QAbstractButton *b : commands) {
        EXPECT_EQ(b->width(), b->sizeHint().width()) << b->text().toStdString(); // never squeezed
        // right() is the last pixel inside the button, hence the one less.
        EXPECT_LE(b->geometry().right(), actions->width() - 1) << b->text().toStdString();
        rows += b->geometry().top() > bottom;
        bottom = std::max(bottom, b->geometry().bottom());
    }
    EXPECT_EQ(rows, 2);
    auto *pane = detail->findChild<QScrollArea *>(u"downloadPane"_s);
    ASSERT_TRUE(pane);
    // A maximum of 0 means there is nothing to scroll sideways.
    EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
}

TEST_F(DownloadDetailTest, AWidePaneKeepsEachFactBesideItsLabel)
{
    DownloadRecord *r = plant(u"Das Haus am Deich"_s, DownloadState::done);
    show();
    choose({r});
    detail->resize(1200, 720);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    auto *facts = detail->content()->findChild<QWidget *>(u"facts"_s);
    ASSERT_TRUE(facts);
    auto *grid = qobject_cast<QGridLayout *>(facts->layout());
    ASSERT_TRUE(grid);
    // Labels and values are as far apart as the grid's spacing, however wide the pane.
    int widestLabel = 0;
    // The widest label sets where the value column may begin, so it has to be known before any
    // value is checked. Each row needs a widget in both columns.
    for (int row = 0; row < grid->rowCount(); ++row)
        widestLabel = std::max(widestLabel, grid->itemAtPosition(row, 0)->widget()->sizeHint().width());
    for (int row = 0; row < grid->rowCount(); ++row) {
        QWidget *cell = grid->itemAtPosition(row, 1)->widget();
        // A value is either a label itself or a container with one inside.
        auto *value = qobject_cast<QLabel *>(cell) ? static_cast<QLabel *>(cell) : cell->findChild<QLabel *>();
        ASSERT_TRUE(value);
        const std::string name = value->objectName().toStdString();
        // Two pixels of slack: with the widest label at 90 and a spacing of 16, a value may begin
        // at 108 at most.
        EXPECT_LE(cell->x(), widestLabel + grid->horizontalSpacing() + 2) << name;
        // A value with room for one line takes one line.
        if (value->fontMetrics().horizontalAdvance(value->text()) < 400) {
            // Less than two line heights means one line, with room left for margins. Longer texts
            // are skipped because they may rightly wrap.
            EXPECT_LT(value->height(), 2 * value->fontMetrics().lineSpacing()) << name;
        }
    }
}

TEST_F(DownloadDetailTest, VersionsPickerChoosesTheShownVersion)
{
    DownloadRecord *german = plant(u"Der Film"_s, DownloadState::done);
    // The language in brackets makes this a second version of the same film, so the two share one
    // entry and the picker appears.
    DownloadRecord *english = plant(u"Der Film (Englisch)"_s, DownloadState::done);
    show();
    choose({german});
    model->selection().setShownVersion(std::nullopt); // the whole entry, its first version shown
    settle();
    auto *versions = detail->content()->findChild<QWidget *>(u"versions"_s);
    ASSERT_TRUE(versions);
    QStringList labels;
    for (auto *b : versions->findChildren<QPushButton *>())
        labels.append(b->text());
    EXPECT_EQ(labels, (QStringList{u"Deutsch"_s, u"Englisch"_s}));
    // The last segment is the English one by the order just checked. After settling, the pane may
    // have been rebuilt, so the old picker is not touched again.
    versions->findChildren<QPushButton *>().last()->click();
    settle();
    EXPECT_EQ(model->selection().shownVersion(), english->uuid());
    EXPECT_EQ(detail->shown(), english);

    DownloadRecord *single = plant(u"Allein"_s, DownloadState::done);
    choose({single});
    // A film with one version has nothing to pick, so the picker is left out.
    EXPECT_FALSE(detail->content()->findChild<QWidget *>(u"versions"_s));
}

// The lightest opaque pixel of a picture.
int lightest(const QImage &image)
{
    // Stays -1 for a picture without an opaque pixel. Mostly transparent pixels are passed over,
    // since their colour hardly shows.
    int best = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128)
                best = std::max(best, c.lightness());
        }
    }
    return best;
}

TEST_F(DownloadDetailTest, TheChosenVersionStandsOutAndSymbolsFollowThePalette)
{
    Symbols::install();
    DownloadRecord *german = plant(u"Der Film"_s, DownloadState::done);
    plant(u"Der Film (Englisch)"_s, DownloadState::done);
    show();
    choose({german});
    auto *versions = detail->content()->findChild<QWidget *>(u"versions"_s);
    ASSERT_TRUE(versions);
    const QList<QPushButton *> segments = versions->findChildren<QPushButton *>();
    ASSERT_EQ(segments.size(), 2);
    ASSERT_TRUE(segments[0]->isChecked());
    // The chosen segment is filled with the accent, the other is not.
    const QColor accent = detail->palette().color(QPalette::Highlight);
    // Looks near the left edge at half height, to meet the segment's background and not its text.
    const auto middle = [](QPushButton *b) { return b->grab().toImage().pixelColor(6, b->height() / 2); };
    // The sum of the differences in red, green and blue: 0 for equal colours, 765 between black
    // and white.
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The chosen segment must be closer to the accent by more than 120: distances of 10 and 300
    // pass, as 130 is less than 300, but 200 and 300 do not.
    EXPECT_LT(distance(middle(segments[0]), accent) + 120, distance(middle(segments[1]), accent))
        << middle(segments[0]).name().toStdString() << " " << middle(segments[1]).name().toStdString() << " "
        << accent.name().toStdString();

    // The state symbol beside "Fertig" is drawn anew for a dark palette.
    QLabel *symbol = nullptr;
    for (QLabel *label : detail->content()->findChild<QWidget *>(u"title"_s)->findChildren<QLabel *>()) {
        if (!label->pixmap().isNull())
            symbol = label;
    }
    ASSERT_TRUE(symbol);
    // Measured before the palette changes, since only the comparison tells whether the symbol was
    // drawn anew.
    const int before = lightest(symbol->pixmap().toImage());
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Window, Qt::black);
    QApplication::setPalette(dark);
    settle();
    // The pixmap is fetched again from the same label: white text colour must make its lightest
    // pixel more than 60 of 255 steps lighter.
    EXPECT_GT(lightest(symbol->pixmap().toImage()), before + 60);
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    // The check before it is a non-fatal one, so this line is reached even when it fails.
    QApplication::setPalette(light);
}

// Finished, yet without its file: the pane explains what happened and still names the path where
// the file was expected.
TEST_F(DownloadDetailTest, MissingFileOffersLoadingAgain)
{
    DownloadRecord *gone = plant(u"Gelöscht"_s, DownloadState::done, false);
    show();
    choose({gone});
    auto *missing = detail->content()->findChild<QWidget *>(u"missing"_s);
    ASSERT_TRUE(missing);
    QStringList texts;
    for (auto *label : missing->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(u"Die Datei liegt nicht mehr im Download-Ordner und nicht in Jellyfin. Sie wurde gelöscht "
                               u"oder von Hand verschoben."_s));
    EXPECT_EQ(buttons(), (QStringList{u"Noch einmal laden"_s, u"Aus der Liste nehmen"_s}));
    EXPECT_EQ(fact(u"Datei"_s), gone->filePath());
    // The note for a deleted file must not come together with the "offline" one.
    EXPECT_FALSE(detail->content()->findChild<QWidget *>(u"offline"_s));
}

TEST_F(DownloadDetailTest, CoverOfARecordLeftWhileItLoadsIsDropped)
{
    DownloadRecord *first = plant(u"Erster"_s, DownloadState::done);
    DownloadRecord *second = plant(u"Zweiter"_s, DownloadState::done);
    show();
    choose({first});
    ASSERT_EQ(covers.reads.size(), 1);
    choose({second});
    // The first read is still waiting; choosing another record must start the second without it.
    ASSERT_EQ(covers.reads.size(), 2);
    EXPECT_EQ(covers.reads[1]->path, second->filePath());

    covers.answer(0, Qt::red); // too late: another record is shown now
    settle();
    // The red picture belongs to the first record, so it must not appear beside the second.
    EXPECT_FALSE(detail->cover());
    covers.answer(1, Qt::blue);
    ASSERT_TRUE(waitUntil([&] { return detail->cover().has_value(); }));
    EXPECT_EQ(detail->cover()->pixelColor(0, 0), QColor(Qt::blue));
    ASSERT_TRUE(waitUntil([&] { return detail->content()->findChild<QLabel *>(u"cover"_s) != nullptr; }));
    // The late answer still went into the cache under its own key.
    EXPECT_TRUE(detail->covers().cached(CoverCache::key(*first)));
}

TEST_F(DownloadDetailTest, CoverIsReadOncePerKeyAndAgainOnceTagged)
{
    DownloadRecord *film = plant(u"Film"_s, DownloadState::done);
    DownloadRecord *other = plant(u"Anderer"_s, DownloadState::done);
    show();
    choose({film});
    // Without an answer the read would stay open, and nothing would be in the cache to come back
    // to.
    covers.answer(0, Qt::green);
    ASSERT_TRUE(waitUntil([&] { return detail->cover().has_value(); }));
    choose({other});
    covers.answer(1, Qt::gray);
    choose({film});
    ASSERT_TRUE(waitUntil([&] { return detail->cover().has_value(); }));
    // Three choices but two reads.
    EXPECT_EQ(covers.reads.size(), 2); // the film's cover came from the cache

    film->setTagged(true); // the file was rewritten: its key changed
    settle();
    // The tagged flag is part of the key, so the cached picture no longer matches and a third read
    // starts without a new choice.
    ASSERT_TRUE(waitUntil([&] { return covers.reads.size() == 3; }));
    EXPECT_FALSE(detail->cover()); // no stale picture while the new one is read
    covers.answer(2, Qt::yellow);
    ASSERT_TRUE(waitUntil([&] { return detail->cover().has_value(); }));
    EXPECT_EQ(detail->cover()->pixelColor(0, 0), QColor(Qt::yellow));
}

} // namespace
} // namespace pelvanor::test
