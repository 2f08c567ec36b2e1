/*
 * Checks how marked widgets become measured entries and how those entries are kept, sorted,
 * written and drawn. Some tests put hand-made entries straight into a GridProbes registry; others
 * mark real widgets and read back the frames they report, in window coordinates. The fixture gives
 * a test its own registry, while the test on marks alone makes one late, to show what happens
 * before any exists. Tests that compare frames wait until the window is exposed and call refresh()
 * first, because layout has to settle before the numbers mean anything.
 */
#include "Pelvanor/snapshot/Grid.h"

#include "Pelvanor/developer/StartUp.h"

#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

using Kind = GridProbes::Kind;

// Size, edge and inset are the same for each entry made here, so a test using it varies only the
// identity and the position.
GridProbes::Probe probe(const QString &name, const QString &area, double x, double y)
{
    return {Kind::probe, name, area, u"lead"_s, 0, x, y, 100, 20};
}

// Probes of the test's own.
class GridProbesTest : public testing::Test {
protected:
    // The default argument is evaluated at each call, so an entry added without an owner gets a
    // fresh id. A test that wants to remove its entry again has to pass an id it keeps.
    void add(const GridProbes::Probe &p, const QUuid &owner = QUuid::createUuid()) { probes.update(p, owner); }
    GridProbes &registry() { return probes; }

    // Being a fixture member, the registry exists before the test body builds its widgets and
    // outlives those local to the body.
    GridProbes probes;
};

} // namespace

TEST(GridSwitchesTest, TheOverlayOnlyForAGridOfExactlyOne)
{
    // nullopt leaves the variable unset, while an empty string sets it to empty text.
    struct Case {
        std::optional<QString> snapshot, grid;
        bool overlay;
    };
    // The value counts as text, not as a number or a truth value: "01" and "true" bring no
    // overlay. A snapshot folder alone brings none either.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false}, {u""_s, std::nullopt, false},  {u"/tmp/shots"_s, u"0"_s, false},
        {std::nullopt, u"1"_s, true},        {std::nullopt, u"true"_s, false}, {std::nullopt, u"01"_s, false},
        {std::nullopt, u""_s, false},
    };
    for (const Case &c : cases) {
        // Starts empty instead of copying the process environment, so variables set on the
        // tester's machine cannot change a case.
        QProcessEnvironment env;
        if (c.snapshot)
            env.insert(u"APP_SNAPSHOT"_s, *c.snapshot);
        if (c.grid)
            env.insert(u"APP_GRID"_s, *c.grid);
        const auto run = StartUp::fromProcess({u"pelvanor"_s}, env);
        ASSERT_TRUE(run.ok());
        QWidget window;
        GridOverlay *overlay = GridOverlay::installIfRequested(&window, run->switches);
        EXPECT_EQ(overlay != nullptr, c.overlay) << c.grid.value_or(u"-"_s).toStdString();
        // Counting the children shows that the returned overlay belongs to the window, and that a
        // null result left none behind.
        EXPECT_EQ(window.findChildren<GridOverlay *>().size(), c.overlay ? 1 : 0);
    }
}

TEST(GridSwitchesTest, MarksAloneMeasureNothingUntilProbesAreMade)
{
    // No registry exists yet, so marking and showing must not add any child to the widget.
    auto *view = new QWidget;
    gridArea(view, u"download"_s, 20);
    gridProbe(view, u"title"_s, u"download"_s); // the later mark is the one it carries
    view->show();
    EXPECT_TRUE(view->children().isEmpty());
    // The second mark replaces the first as a whole: the inset of 20 from the area mark is gone
    // and reads 0.
    EXPECT_EQ(GridMark::of(view), (GridMark{GridMark::Kind::probe, u"title"_s, u"download"_s, u"lead"_s, 0}));

    GridProbes probes; // widgets marked before are measured from now on
    EXPECT_EQ(probes.probes().size(), 1);
    EXPECT_TRUE(probes.probes().contains(GridProbes::key(Kind::probe, u"download"_s, u"title"_s)));
    // Nobody calls remove() here; the end of the widget has to take its entry away.
    delete view;
    EXPECT_TRUE(probes.probes().isEmpty());
}

TEST_F(GridProbesTest, KeysHoldKindAreaAndName)
{
    // The first two entries differ only in kind and the two titles only in area. A key without the
    // kind would let the first two fall together and leave three entries instead of four.
    add({Kind::area, u"download"_s, u"download"_s, std::nullopt, 20, 0, 0, 300, 400});
    add(probe(u"download"_s, u"download"_s, 0, 0));
    add(probe(u"title"_s, u"batch"_s, 0, 0));
    add(probe(u"title"_s, u"download"_s, 0, 0));
    EXPECT_EQ(registry().probes().size(), 4);
    EXPECT_TRUE(registry().probes().contains(GridProbes::key(Kind::area, u"download"_s, u"download"_s)));
    EXPECT_NE(GridProbes::key(Kind::probe, u"batch"_s, u"title"_s), GridProbes::key(Kind::probe, u"download"_s, u"title"_s));
}

TEST_F(GridProbesTest, OnlyTheLastOwnerRemovesAnEntry)
{
    // When a pane is replaced, old and new overlap for a while. The second update takes over the
    // key, so the old pane's late removal must not touch the entry, which keeps y = 30.
    const QUuid oldPane = QUuid::createUuid(), newPane = QUuid::createUuid();
    add(probe(u"title"_s, u"download"_s, 0, 10), oldPane);
    add(probe(u"title"_s, u"download"_s, 0, 30), newPane); // the new pane reports before the old one goes
    registry().remove(Kind::probe, u"download"_s, u"title"_s, oldPane);
    ASSERT_EQ(registry().probes().size(), 1);
    EXPECT_EQ(registry().probes().begin()->y, 30);
    registry().remove(Kind::probe, u"nowhere"_s, u"title"_s, newPane); // not registered: nothing happens
    registry().remove(Kind::probe, u"download"_s, u"title"_s, newPane);
    EXPECT_TRUE(registry().probes().isEmpty());
}

TEST_F(GridProbesTest, SortedByAreaThenTopThenLeft)
{
    // Added out of order on purpose. "cover" and "actions" share the top 200, so only the left
    // edge, 20 against 140, puts "cover" first.
    add(probe(u"head"_s, u"filing"_s, 20, 20));
    add(probe(u"facts"_s, u"download"_s, 20, 300));
    add(probe(u"actions"_s, u"download"_s, 140, 200));
    add(probe(u"cover"_s, u"download"_s, 20, 200));
    add(probe(u"title"_s, u"batch"_s, 20, 20));
    add(probe(u"title"_s, u"download"_s, 20, 20));
    QStringList order;
    for (const auto &p : registry().sorted())
        order << p.area + u'/' + p.name;
    EXPECT_EQ(order, (QStringList{u"batch/title"_s, u"download/title"_s, u"download/cover"_s, u"download/actions"_s,
                                  u"download/facts"_s, u"filing/head"_s}));
}

TEST_F(GridProbesTest, LayoutFileHasSortedKeysAndNoEdgeForAreas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"empty-layout.json"_s);
    // An empty registry still writes a complete file with an empty list and the window size.
    ASSERT_TRUE(registry().write(path, QSizeF(1200, 760)));
    QFile empty(path);
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(empty.readAll()).toJson(QJsonDocument::Compact),
              R"({"probes":[],"window":{"height":760,"width":1200}})");

    // An area has no edge, and the key is then left out of the JSON instead of being written as
    // null. The top of 72.5 checks that fractions survive.
    add({Kind::area, u"download"_s, u"download"_s, std::nullopt, 20, 0, 52, 480, 708});
    add({Kind::probe, u"title"_s, u"download"_s, u"lead"_s, 0, 20, 72.5, 440, 28});
    const QByteArray json = GridProbes::layoutJson(QSizeF(1200, 760), registry().sorted());
    EXPECT_EQ(QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact),
              R"({"probes":[{"area":"download","height":708,"inset":20,"kind":"area","name":"download","width":480,"x":0,"y":52},)"
              R"({"area":"download","edge":"lead","height":28,"inset":0,"kind":"probe","name":"title","width":440,"x":20,"y":72.5}],)"
              R"("window":{"height":760,"width":1200}})");
    EXPECT_TRUE(json.contains("\n")); // pretty-printed

    const auto layout = GridProbes::readLayout(json);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->window, QSizeF(1200, 760));
    EXPECT_EQ(layout->probes, registry().sorted());
    // One unknown kind or one missing key makes the whole layout unreadable; the bad entry is not
    // just skipped.
    EXPECT_FALSE(GridProbes::readLayout(QByteArray(json).replace("\"probe\"", "\"frame\"")));
    EXPECT_FALSE(GridProbes::readLayout(QByteArray(json).replace("\"inset\"", "\"padding\"")));
    // write() reports failure when the parent folder does not exist.
    EXPECT_FALSE(registry().write(dir.filePath(u"missing/x-layout.json"_s), QSizeF(1, 1)));
}

TEST_F(GridProbesTest, WidgetsReportFramesInTheirWindowAndLeaveWhenHidden)
{
    QWidget window;
    window.resize(400, 300);
    auto *layout = new QVBoxLayout(&window);
    // With these margins the pane is 400 - 16 - 16 = 368 wide and 300 - 24 - 8 = 268 high. The
    // inner margin of 20 then puts the title at 36, 44 with a width of 368 - 40 = 328.
    layout->setContentsMargins(16, 24, 16, 8);
    auto *pane = new QWidget;
    auto *inner = new QVBoxLayout(pane);
    inner->setContentsMargins(20, 20, 20, 20);
    auto *title = new QWidget;
    title->setFixedHeight(28);
    inner->addWidget(title);
    inner->addStretch();
    layout->addWidget(pane);
    gridArea(pane, u"download"_s, 20);
    gridProbe(title, u"title"_s, u"download"_s);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    registry().refresh();

    const auto area = registry().probes().value(GridProbes::key(Kind::area, u"download"_s, u"download"_s));
    EXPECT_EQ(QRectF(area.x, area.y, area.width, area.height), QRectF(16, 24, 368, 268));
    EXPECT_EQ(area.inset, 20);
    const auto probeEntry = registry().probes().value(GridProbes::key(Kind::probe, u"download"_s, u"title"_s));
    EXPECT_EQ(QRectF(probeEntry.x, probeEntry.y, probeEntry.width, probeEntry.height), QRectF(36, 44, 328, 28));
    EXPECT_EQ(probeEntry.edge, u"lead"_s);

    window.resize(500, 300); // the window grows: the pane reports its new frame
    // No event loop runs here, so the posted layout requests are delivered by hand. The new width
    // is 500 - 32 = 468, and it has to arrive without another refresh().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(registry().probes().value(GridProbes::key(Kind::area, u"download"_s, u"download"_s)).width, 468);

    // Only the pane is hidden, yet the title's entry must go too, since a child is no longer
    // visible once its parent is hidden.
    pane->hide();
    EXPECT_TRUE(registry().probes().isEmpty());
}

TEST_F(GridProbesTest, SheetWidgetsAreMeasuredInTheirWindowsCoordinates)
{
    QWidget window;
    window.setGeometry(100, 100, 800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    auto *head = new QWidget(&sheet);
    head->setGeometry(20, 20, 200, 30);
    gridProbe(head, u"head"_s, u"filing"_s);
    sheet.setGeometry(300, 150, 400, 300);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    registry().refresh();
    const auto p = registry().probes().value(GridProbes::key(Kind::probe, u"filing"_s, u"head"_s));
    // Computed through global coordinates, so the test holds wherever the platform really puts the
    // two windows. With the positions asked for, it is 300 + 20 - 100 = 220 across and 150 + 20 -
    // 100 = 70 down.
    const QPoint expected = window.mapFromGlobal(head->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(QPointF(p.x, p.y), QPointF(expected));
    EXPECT_NE(QPointF(p.x, p.y), QPointF(20, 20));
}

TEST(GridOverlayTest, GridLinesEveryEightPoints)
{
    // Lines run from 0 to 96, which is 96 / 8 + 1 = 13. A length of 104 is itself a multiple of
    // eight, so its end gets a line too.
    const QList<double> hundred = GridOverlay::lines(100);
    EXPECT_EQ(hundred.size(), 13);
    EXPECT_EQ(hundred.first(), 0);
    EXPECT_EQ(hundred.last(), 96);
    EXPECT_EQ(GridOverlay::lines(104).size(), 14);
    EXPECT_EQ(GridOverlay::lines(104).last(), 104);
}

TEST_F(GridProbesTest, OverlayDrawsTheGridAndTheFramesOverTheWindow)
{
    QWidget window;
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::white));
    window.resize(200, 120);
    auto *box = new QWidget(&window);
    // 41 and 51 are not multiples of eight, so the left and top edges do not coincide with grid
    // lines.
    box->setGeometry(41, 51, 60, 30);
    gridProbe(box, u"title"_s, u"batch"_s);
    auto *overlay = new GridOverlay(&window);
    new QWidget(&window); // a later child: the overlay stays on top
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_EQ(window.children().last(), overlay);

    const QImage picture = window.grab().toImage();
    // x = 8 lies on a vertical line, and y = 4 keeps clear of the horizontal ones at 0 and 8.
    EXPECT_NE(picture.pixelColor(8, 4), QColor(Qt::white));   // a grid line
    EXPECT_EQ(picture.pixelColor(4, 4), QColor(Qt::white));   // between lines
    const QColor frame = picture.pixelColor(41, 66);           // the probe's left edge
    EXPECT_GT(frame.red(), frame.green() + 40);
}
