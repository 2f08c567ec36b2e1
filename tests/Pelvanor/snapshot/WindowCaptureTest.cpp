/*
 * Takes pictures of real widgets and checks the results on disk and in the reported lines. The
 * fixture registers one coloured main window, and the tests pass it to WindowCapture together with
 * an output callback that collects the lines. A successful capture leaves a PNG, a layout file
 * beside it and one line naming the path. A failed one returns false and reports one line with the
 * reason. Solid background colours let single pixels tell which widget was drawn where.
 */
#include "Pelvanor/snapshot/WindowCapture.h"

#include "Pelvanor/snapshot/Grid.h"
#include "Pelvanor/snapshot/WindowRegistry.h"

#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// The main window is registered but not shown, so a test that needs it on screen must show it or
// let capture() do so.
class WindowCaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        main.setWindowTitle(u"Pelvanor"_s);
        main.setGeometry(50, 50, 640, 400);
        main.setAutoFillBackground(true);
        main.setPalette(QPalette(QColor(0x20, 0x60, 0xA0)));
        windows.add(&main, WindowRegistry::Kind::main);
    }

    WindowCapture::Output collect()
    {
        // The callback holds `this`, so it must not outlive the fixture.
        return [this](const QString &line) { lines << line; };
    }

    QTemporaryDir dir;
    QWidget main;
    WindowRegistry windows;
    GridProbes probes;
    QStringList lines;
};

} // namespace

TEST(WindowCaptureNamesTest, LayoutFileReplacesOnlyTheFinalExtension)
{
    EXPECT_EQ(WindowCapture::layoutPath(u"/tmp/shots/spielfilme-light.png"_s), u"/tmp/shots/spielfilme-light-layout.json"_s);
    // The folder also ends in ".png", so a plain search and replace would damage it: just the
    // ending of the last path part goes, giving "/tmp/a.png/b-layout.json".
    EXPECT_EQ(WindowCapture::layoutPath(u"/tmp/a.png/b.png"_s), u"/tmp/a.png/b-layout.json"_s);
    EXPECT_EQ(WindowCapture::layoutPath(u"/tmp/shots//x.png"_s), u"/tmp/shots//x-layout.json"_s);
    EXPECT_EQ(WindowCapture::layoutPath(u"/tmp/picture"_s), u"/tmp/picture-layout.json"_s);
}

TEST_F(WindowCaptureTest, WritesAPictureOfTheWindowsSizeAndItsLayout)
{
    const QString path = dir.filePath(u"spielfilme-light.png"_s);
    {
        QFile stale(path); // an old file at the path never counts as the new picture
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("not a picture");
    }
    // With nullptr as the window, capture() has to find `main` through the registry.
    EXPECT_TRUE(WindowCapture::capture(path, nullptr, windows, probes, collect()));
    EXPECT_TRUE(main.isVisible()); // brought forward
    EXPECT_EQ(lines, QStringList{u"SNAPSHOT "_s + path});

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    const QImage picture = reader.read();
    // The picture is in device pixels: at a ratio of 2 a 640 by 400 window gives 1280 by 800,
    // while the layout file keeps 640 by 400.
    EXPECT_EQ(picture.size(), QSize(640, 400) * picture.devicePixelRatio());
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(0x20, 0x60, 0xA0));

    QFile layout(dir.filePath(u"spielfilme-light-layout.json"_s));
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    const auto read = GridProbes::readLayout(layout.readAll());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->window, QSizeF(640, 400));
}

TEST_F(WindowCaptureTest, OpenSheetsAreDrawnOverTheirWindow)
{
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QDialog sheet(&main);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setAutoFillBackground(true);
    sheet.setPalette(QPalette(QColor(0xC0, 0x30, 0x30)));
    // Relative to the window the sheet covers x 200 to 440 and y 100 to 260. At a pixel ratio of
    // 1, the point (300, 180) below lies on the sheet and (10, 10) on the bare window.
    sheet.setGeometry(main.geometry().x() + 200, main.geometry().y() + 100, 240, 160);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(WindowRegistry::attachedSheet(&main), &sheet);
    EXPECT_EQ(WindowCapture::chooseWindow(windows), &main);

    const QImage picture = WindowCapture::picture(&main);
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(0x20, 0x60, 0xA0));
    EXPECT_EQ(picture.pixelColor(300, 180), QColor(0xC0, 0x30, 0x30));
}

TEST_F(WindowCaptureTest, FailuresAreReported)
{
    // The folder "missing" is never created, so the picture has nowhere to go.
    const QString path = dir.filePath(u"missing/folder.png"_s);
    EXPECT_FALSE(WindowCapture::capture(path, &main, windows, probes, collect()));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(u"SNAPSHOT failed "_s + path + u": "_s)) << lines[0].toStdString();
}

TEST(WindowCaptureChoiceTest, NoWindowWithoutAMainOrTitledOne)
{
    QWidget untitled;
    untitled.show();
    // Declared after its parent, the sheet is destroyed first, so the parent never deletes an
    // object that lives on the stack. Its title must not make it, or the window under it, a
    // candidate.
    QDialog sheet(&untitled);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setWindowTitle(u"Ablegen"_s);
    sheet.show();
    QStringList lines;
    QTemporaryDir dir;
    const WindowRegistry none;
    GridProbes probes;
    EXPECT_FALSE(WindowCapture::capture(dir.filePath(u"x.png"_s), nullptr, none, probes,
                                        [&](const QString &l) { lines << l; }));
    EXPECT_EQ(lines, QStringList{u"SNAPSHOT no window"_s});
    EXPECT_FALSE(QFile::exists(dir.filePath(u"x-layout.json"_s)));
}
