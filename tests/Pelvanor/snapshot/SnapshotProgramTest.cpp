// The built program's snapshot run, headless on a test store with the seed data: the pictures it
// names, their layout files, the filter and the end of the run.
#include "Pelvanor/UI/MainWindow.h"
#include "Pelvanor/snapshot/Grid.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// A crash gives status -1, which no expected exit code here uses. Tests assert finished before
// they trust the other two fields.
struct Ran {
    QStringList lines; // standard output
    int status = -1;
    bool finished = false;
};

// One run of the program; the waits a quarter as long as a developer's run.
Ran runProgram(const QString &store, const std::optional<QString> &folder, const std::optional<QString> &pages = {})
{
    // The program inherits the system environment, but its own variables are taken out first, so
    // that a developer's store, filter or accent cannot leak into a run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"APP_STORE"_s, u"APP_SEED"_s, u"APP_SNAPSHOT"_s, u"APP_SNAPSHOT_PAGES"_s,
                                u"APP_SNAPSHOT_PACE"_s, u"APP_GRID"_s, u"APP_ACCENT"_s})
        env.remove(name);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // No session bus: the run never reaches a keyring or the desktop.
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/pelvanor-no-bus"_s);
    // An empty store name leaves both variables unset, which is how a test asks for the refusal.
    if (!store.isEmpty()) {
        env.insert(u"APP_STORE"_s, store);
        env.insert(u"APP_SEED"_s, u"1"_s);
    }
    if (folder)
        env.insert(u"APP_SNAPSHOT"_s, *folder);
    // An empty filter differs from no filter: the variable is then set to empty text, and the run
    // takes no pictures at all.
    if (pages)
        env.insert(u"APP_SNAPSHOT_PAGES"_s, *pages);
    env.insert(u"APP_SNAPSHOT_PACE"_s, u"0.25"_s);

    QProcess program;
    program.setProcessEnvironment(env);
    // Standard error stays out of the lines, because tests compare standard output exactly.
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(PELVANOR_PROGRAM), {});
    Ran ran;
    ran.finished = program.waitForFinished(100'000);
    // After 100 seconds the program is killed. The second wait lets the process really end before
    // the QProcess object goes out of scope.
    if (!ran.finished) {
        program.kill();
        program.waitForFinished();
    }
    ran.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    // Skipping empty parts drops the piece after the last newline, which would otherwise count as
    // a line.
    ran.lines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return ran;
}

// What the run prints for these pictures, in this order, and its closing line.
QStringList linesFor(const QString &folder, const QStringList &pictures)
{
    // For folder "/tmp/g" and the picture "krimi-light" this gives "SNAPSHOT
    // /tmp/g/krimi-light.png" and then "SNAPSHOT done /tmp/g". Without pictures only the closing
    // line is left.
    QStringList lines;
    for (const QString &p : pictures)
        lines.append(u"SNAPSHOT "_s + folder + u'/' + p + u".png"_s);
    lines.append(u"SNAPSHOT done "_s + folder);
    return lines;
}

// Fourteen names for one pass, in the order the run is expected to print them. Since the lines are
// compared as a list, moving a page here changes what the test demands.
QStringList sidebarPages(const QString &pass)
{
    QStringList pictures;
    for (const char *page : {"spielfilme", "filmlaenge", "krimi", "serien", "dokus", "kinder", "alle", "iaFilme",
                             "iaNoir", "iaScifi", "iaComedy", "iaTV", "downloads", "library"})
        pictures.append(QString::fromLatin1(page) + u'-' + pass);
    return pictures;
}

// Distinct colours, counted up to `enough`.
int colours(const QImage &image, int enough)
{
    // Looks at every third pixel in both directions, so the result can be lower than the true
    // number of colours. Both loops stop once `enough` is reached, and the result never exceeds
    // it.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < enough; y += 3) {
        for (int x = 0; x < image.width() && seen.size() < enough; x += 3)
            seen.insert(image.pixel(x, y));
    }
    return int(seen.size());
}

class SnapshotProgramTest : public testing::Test {
protected:
    // The folder lies in /tmp because the program refuses a store elsewhere. It is removed with
    // the fixture, along with the store and the pictures; runs within one test share the store.
    QTemporaryDir dir{u"/tmp/pelvanor-snapshot-XXXXXX"_s};
    QString store() const { return dir.filePath(u"snapshot.store"_s); }
};

TEST_F(SnapshotProgramTest, PhotographsEveryPageAndSituationInLightAndDark)
{
    const QString folder = dir.filePath(u"gallery"_s);
    const Ran ran = runProgram(store(), folder);
    ASSERT_TRUE(ran.finished);

    // The sidebar pages go through a whole light pass before the dark one, while most of the later
    // groups change from light to dark within the group.
    QStringList pictures = sidebarPages(u"light"_s) + sidebarPages(u"dark"_s);
    pictures << u"batch-light"_s << u"batch-dark"_s << u"versions-light"_s << u"versions-dark"_s << u"filing-light"_s
             << u"filing-dark"_s << u"seen-light"_s << u"repeat-light"_s << u"seen-dark"_s << u"repeat-dark"_s
             << u"sort-light"_s << u"sort-dark"_s << u"settings-general-light"_s << u"settings-filmData-light"_s
             << u"settings-appearance-light"_s << u"settings-general-dark"_s << u"settings-filmData-dark"_s
             << u"settings-appearance-dark"_s;
    // Two passes of 14 sidebar pages and 18 pictures of the groups make 46.
    ASSERT_EQ(pictures.size(), 46);
    EXPECT_EQ(ran.lines, linesFor(folder, pictures));
    EXPECT_EQ(ran.status, 0);

    // Pictures of the main window (the settings window and the repeat question are windows of their own).
    const auto ofMainWindow = [](const QString &picture) {
        // Windows of their own have other sizes, so they are spared the check against the main
        // window's default size. They must still match the window size in their own layout file.
        return !picture.startsWith(u"settings-"_s) && !picture.startsWith(u"repeat-"_s);
    };
    QHash<QString, QImage> images;
    for (const QString &picture : std::as_const(pictures)) {
        const QString path = folder + u'/' + picture + u".png"_s;
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "png") << picture.toStdString();
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << picture.toStdString();

        QFile layoutFile(folder + u'/' + picture + u"-layout.json"_s);
        ASSERT_TRUE(layoutFile.open(QIODevice::ReadOnly)) << picture.toStdString();
        const auto layout = GridProbes::readLayout(layoutFile.readAll());
        ASSERT_TRUE(layout) << picture.toStdString();
        // Picture pixels and layout units must agree one to one, or the measured frames would not
        // fit the picture.
        EXPECT_EQ(image.size(), layout->window.toSize()) << picture.toStdString();
        if (ofMainWindow(picture)) {
            EXPECT_EQ(image.size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight)) << picture.toStdString();
        }
        // The cap of 64 saves scanning a colourful picture to its end; more than 16 sampled
        // colours is enough to pass.
        EXPECT_GT(colours(image, 64), 16) << picture.toStdString() << " looks blank";
        images.insert(picture, image);
    }
    // The downloads screen's areas measured where the picture shows them.
    QFile batchLayout(folder + u"/batch-light-layout.json"_s);
    ASSERT_TRUE(batchLayout.open(QIODevice::ReadOnly));
    const auto batch = GridProbes::readLayout(batchLayout.readAll());
    ASSERT_TRUE(batch);
    // Kind, name and inset must match in one and the same entry; other entries in the layout are
    // ignored.
    bool batchArea = false;
    for (const GridProbes::Probe &p : batch->probes)
        batchArea = batchArea || (p.kind == GridProbes::Kind::area && p.name == u"batch"_s && p.inset == 20);
    EXPECT_TRUE(batchArea);

    for (const QString &picture : std::as_const(pictures)) {
        if (!picture.endsWith(u"-light"_s))
            continue;
        // "-light" has six characters, so "krimi-light" becomes "krimi" and then "krimi-dark".
        const QString dark = picture.chopped(6) + u"-dark"_s;
        ASSERT_TRUE(images.contains(dark));
        EXPECT_NE(images.value(picture), images.value(dark)) << picture.toStdString() << " looks the same in dark";
    }
}

TEST_F(SnapshotProgramTest, TheFilterPicksGroupsByName)
{
    // The name describes the case in failure messages and also makes its folder: "a page and the
    // settings" turns into "a-page-and-the-settings.png/". The list of pictures is in printing
    // order.
    struct Case {
        const char *name;
        QString pages;
        QStringList pictures;
    } cases[] = {
        {"a page and the settings", u"library,settings"_s,
         {u"library-light"_s, u"library-dark"_s, u"settings-general-light"_s, u"settings-filmData-light"_s,
          u"settings-appearance-light"_s, u"settings-general-dark"_s, u"settings-filmData-dark"_s,
          u"settings-appearance-dark"_s}},
        // A name with a leading blank matches nothing.
        {"the batch group holds the versions", u"batch, filing"_s,
         {u"batch-light"_s, u"batch-dark"_s, u"versions-light"_s, u"versions-dark"_s}},
        {"the repeat group holds the seen pages", u"repeat"_s,
         {u"seen-light"_s, u"repeat-light"_s, u"seen-dark"_s, u"repeat-dark"_s}},
        {"pages of a group are no filter names", u"versions,seen"_s, {}},
        {"empty", u""_s, {}},
    };
    // A group name brings all its pictures, so "settings" alone stands for six. A filter that
    // matches nothing is no error: the run prints its closing line and ends with 0.
    for (const Case &c : cases) {
        // A folder ending in "/" (with ".png" in its name) gives paths with two slashes.
        const QString folder = dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'-') + u".png/"_s);
        const Ran ran = runProgram(store(), folder, c.pages);
        ASSERT_TRUE(ran.finished) << c.name;
        EXPECT_EQ(ran.lines, linesFor(folder, c.pictures)) << c.name;
        EXPECT_EQ(ran.status, 0) << c.name;
        for (const QString &picture : c.pictures)
            EXPECT_TRUE(QFile::exists(folder + u'/' + picture + u"-layout.json"_s)) << c.name << " " << picture.toStdString();
        // Each picture comes with one layout file, so four pictures make eight files and nothing
        // else may lie in the folder. This relies on each case having a folder of its own.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2 * c.pictures.size()) << c.name;
    }
}

TEST_F(SnapshotProgramTest, PicturesThatCannotBeWrittenEndTheRunWithStatusOne)
{
    // A file where the folder should be: nothing can be created below it.
    QFile blocker(dir.filePath(u"occupied"_s));
    // Opening for writing creates the file, even though nothing is written to it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = blocker.fileName() + u"/gallery"_s;
    const Ran ran = runProgram(store(), folder, u"library"_s);
    ASSERT_TRUE(ran.finished);
    // One failed picture does not stop the run: both passes report their failure, the closing line
    // still comes, and only the exit status tells that something went wrong.
    ASSERT_EQ(ran.lines.size(), 3);
    // Only the start is compared, so the rest of the failure line may differ between systems.
    EXPECT_TRUE(ran.lines[0].startsWith(u"SNAPSHOT failed "_s + folder + u"/library-light.png"_s)) << ran.lines[0].toStdString();
    EXPECT_TRUE(ran.lines[1].startsWith(u"SNAPSHOT failed "_s + folder + u"/library-dark.png"_s)) << ran.lines[1].toStdString();
    EXPECT_EQ(ran.lines[2], u"SNAPSHOT done "_s + folder);
    EXPECT_EQ(ran.status, 1);
}

TEST_F(SnapshotProgramTest, RefusedWithoutATestStore)
{
    const QString folder = dir.filePath(u"refused"_s);
    const Ran ran = runProgram(QString(), folder);
    ASSERT_TRUE(ran.finished);
    // The refusal is the only line; not even the closing line follows.
    EXPECT_EQ(ran.lines, QStringList{u"SNAPSHOT refused: set APP_STORE to a file in /tmp"_s});
    EXPECT_EQ(ran.status, 1);
    // The refusal must come before the folder is created.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
