// Renders the downloads screen to PNG files for a look by eye, light and dark: the seed store on
// both pages, running downloads with their bars (served slowly by the tests' HTTP server on this
// machine), the batch summary, the detail pane with a cover from the file, and the filing sheet
// with a duplicate and a version note. Run by scripts/screens-downloads.sh with a throw-away home.

#include "Pelvanor/UI/CoverCache.h"
#include "Pelvanor/UI/DownloadDetail.h"
#include "Pelvanor/UI/DownloadEntries.h"
#include "Pelvanor/UI/DownloadList.h"
#include "Pelvanor/UI/FilingSheet.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/Themed.h"
#include "Pelvanor/UI/WindowBehavior.h"
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/seed/SeedData.h"
#include "Pelvanor/snapshot/WindowCapture.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/StoreContainer.h"
#include "Pelvanor/store/TestFolders.h"

#include "Platform/StreamTool.h"

#include "support/FakeHttpServer.h"
#include "support/TestMedia.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSplitter>
#include <QTemporaryDir>

#include <cstdio>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Builds one model and window per scene, brings them into a fixed state and saves pictures, going
// through the same four scenes once for each appearance. Each scene plants its records through the
// main context before its window opens, then changes the selection or the search between pictures.
// Everything runs on one thread, so queued signals, layouts and timers only move while this
// function pumps the event loop; it does so at least once, even for 0 ms, and keeps polling until
// the time is up. A step that relies on such work must therefore settle first.
void settle(int ms = 0)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (clock.elapsed() < ms);
}

void save(QWidget *window, const QString &folder, const QString &name)
{
    // Lets queued layouts and repaints finish, so the picture shows the state the caller has just
    // set.
    settle(50);
    const QString path = folder + u'/' + name + u".png"_s;
    // A picture that can't be written is only reported on stderr. The run goes on with the next
    // one and still ends with exit code 0.
    if (!WindowCapture::picture(window).save(path, "png"))
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
    else
        std::printf("%s\n", qUtf8Printable(path));
}

// A model on a test store of its own in `scratch`; `live` lets the engine transfer.
struct Screen {
    // Declared first and so destroyed last: the model and the window are gone before the folder
    // with their store and files is removed.
    QTemporaryDir scratch{u"/tmp/pelvanor-screens-XXXXXX"_s};
    std::unique_ptr<AppModel> model;
    // Declared after the model and so destroyed before it, because the widgets in it work on that
    // model.
    std::unique_ptr<QSplitter> window;
    // Owned by the window as its child, as is the detail pane. Both pointers are stale once the
    // window is reset, until open() sets them again.
    DownloadList *list = nullptr;
    DownloadList *library = nullptr;
    DownloadDetail *detail = nullptr;

    explicit Screen(bool live)
    {
        AppContext context;
        context.settingsPath = scratch.filePath(u"settings.json"_s);
        context.ffmpeg = StreamTool::path();
        // Only a screen made with `live` true gets an engine that works. The others show planted
        // states that must not change by themselves.
        TestStore::check(scratch.filePath(u"test.store"_s)).value().use(context, {.works = live});
        context.settings().setValue<Setting::downloadParallel>(4);
        model = std::make_unique<AppModel>(AppCore::open(context));
    }
    // Only names the folder. A scene that puts files there has to create it first.
    QString downloads() const { return scratch.filePath(u"Downloads"_s); }

    // Can be called again on the same model to show the other page. The scenes reset the old
    // window first, so two windows never work on the model at once.
    void open(SidebarItem page)
    {
        // The page is set in the model before the work object and the widgets are built from it,
        // so they start out on the right page.
        model->browsing().setSidebar(page);
        DownloadWork work = DownloadWork::of(*model);
        window = std::make_unique<QSplitter>();
        window->setObjectName(u"main"_s);
        window->setWindowTitle(u"Pelvanor"_s);
        window->resize(1100, 700);
        list = new DownloadList(*model, work, page == SidebarItem::library, window.get());
        detail = new DownloadDetail(*model, work, window.get());
        window->addWidget(list);
        window->addWidget(detail);
        // The two widths add up to the 1100 pixels of the window set above.
        window->setSizes({460, 640});
        new WindowHook(window.get());
        window->show();
        settle(100);
    }
    // Returns the first record whose title starts with the given text, so "Das Wunder" finds "Das
    // Wunder von Bern". Returns nullptr when there is none.
    DownloadRecord *record(const QString &title) const
    {
        for (DownloadRecord *r : model->downloads()->records()) {
            if (r->title().startsWith(title))
                return r;
        }
        return nullptr;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform while QApplication is constructed, so the default has to be set before
    // that. A value from outside wins, for example to see the windows on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Read from app.arguments(), where Qt has already taken out its own options. Without an
    // argument the pictures go to "screens" below the working directory.
    const QString folder = args.size() > 1 ? args.at(1) : u"screens"_s;
    QDir().mkpath(folder);
    // Test stores load into the fixed test folders.
    const LockFile testFolders = TestFolders::lockOrExit();

    // The theme has a settings file of its own, since it outlives every Screen and the scratch
    // folder that goes with it.
    QTemporaryDir settingsDir(u"/tmp/pelvanor-screens-XXXXXX"_s);
    AppContext themeContext;
    themeContext.settingsPath = settingsDir.filePath(u"settings.json"_s);
    Symbols::install();
    ThemeStore themes(themeContext);
    Themed themed(themes);

    const std::pair<Appearance, QString> appearances[] = {{Appearance::light, u"light"_s}, {Appearance::dark, u"dark"_s}};

    // One round writes up to twelve pictures. The suffix ends their names, as in
    // "downloads-seed-dark.png", so the second round does not overwrite the first.
    for (const auto &[appearance, suffix] : appearances) {
        // Set before any window of the round exists, so each is built in the right appearance.
        themed.setForcedAppearance(appearance);

        // The seed store: every stage, two versions of one film, a filed film.
        {
            Screen seed(false);
            // The seed gets this path, and the film removed further down is looked for under the
            // path its record names.
            QDir().mkpath(seed.downloads());
            SeedData::insert(*seed.model->container()->mainContext(), seed.downloads(), seed.scratch.filePath(u"Filme"_s),
                             QDateTime::currentDateTimeUtc());
            (void)seed.model->container()->mainContext()->save();
            // The change signals of the save arrive before the window is built.
            settle();
            seed.open(SidebarItem::downloads);
            save(seed.window.get(), folder, u"downloads-seed-"_s + suffix);

            // Two versions of one film, the English one shown.
            QList<DownloadRecord *> versions;
            for (const Stock::Entry &e : seed.model->selection().entries(false)) {
                // Stops at the first entry that holds two or more records. If the seed has none,
                // the list stays empty and this picture is left out.
                if (e.items.size() >= 2) {
                    versions = seed.model->selection().records(e);
                    break;
                }
            }
            if (!versions.isEmpty()) {
                seed.model->selection().select(versions);
                // The shown version is set after the selection, because it picks one among the
                // records just selected.
                seed.model->selection().setShownVersion(versions.last()->uuid());
                save(seed.window.get(), folder, u"downloads-versions-"_s + suffix);
            }

            // Three entries chosen: the batch summary.
            QSet<QString> three;
            for (const Stock::Entry &e : seed.model->selection().entries(false)) {
                // Loading entries are passed over. With fewer than three others the summary simply
                // covers those there are.
                if (three.size() < 3 && e.stage != Stock::Stage::loading)
                    three.insert(e.id);
            }
            seed.model->selection().setSelectedEntries(three);
            save(seed.window.get(), folder, u"downloads-batch-"_s + suffix);

            // A finished film whose file went: stage "Datei fehlt".
            for (DownloadRecord *r : seed.model->downloads()->records()) {
                // Episode 0 stands for a film. Filed records are skipped too, as the scene wants a
                // film that still belongs in the download folder.
                if (r->state() == DownloadState::done && !r->filed() && r->episode() == 0) {
                    QFile::remove(r->filePath());
                    // The wait gives the model time to notice that the file has gone. The loop is
                    // left right afterwards, so it does not go on over records that may have
                    // changed meanwhile.
                    settle(300);
                    seed.model->selection().select({r});
                    break;
                }
            }
            save(seed.window.get(), folder, u"downloads-missing-"_s + suffix);

            seed.list->searchField()->setText(u"Tatort"_s);
            save(seed.window.get(), folder, u"downloads-search-"_s + suffix);
            seed.list->searchField()->clear();

            // Removes the first window before the same model gets one for the library page.
            seed.window.reset();
            seed.open(SidebarItem::library);
            save(seed.window.get(), folder, u"library-seed-"_s + suffix);
        }

        // Nothing yet.
        {
            Screen empty(false);
            empty.open(SidebarItem::downloads);
            save(empty.window.get(), folder, u"downloads-empty-"_s + suffix);
            empty.window.reset();
            empty.open(SidebarItem::library);
            save(empty.window.get(), folder, u"library-empty-"_s + suffix);
        }

        // Downloads running against a slow server on this machine; the fourth waits for a slot.
        {
            // Declared before the Screen and so destroyed after it: the transfers never outlive
            // the server they read from.
            test::FakeHttpServer server;
            test::FakeHttpServer::Reply slow = test::FakeHttpServer::Reply::text(QByteArray(80'000'000, 'f'), 200,
                                                                                 "video/mp4");
            slow.mode = test::FakeHttpServer::Reply::Mode::Slow;
            // 48 KiB every 25 ms is about 1.97 MB/s, so the 80 MB body needs some 40 seconds.
            // After the 2.5 seconds waited below, a transfer stands at about 6 percent and its bar
            // is clearly under way.
            slow.chunk = 48 * 1024;
            slow.intervalMs = 25;
            // The prefix "/" matches every path, so all film addresses get the same slow reply.
            server.onPrefix(u"/"_s, [slow](const test::FakeHttpServer::Request &) { return slow; });

            Screen running(true);
            // Replaces the 4 set by the constructor. With four films to load, three run and one
            // has to wait.
            running.model->context().settings().setValue<Setting::downloadParallel>(3);
            QDir().mkpath(running.downloads());
            ModelContext &store = *running.model->container()->mainContext();
            const QStringList titles = {u"Das Wunder von Bern"_s, u"Der Himmel über Berlin"_s,
                                        u"Polizeiruf 110: Totes Rennen"_s, u"Lola rennt"_s};
            for (int i = 0; i < titles.size(); ++i) {
                auto r = std::make_unique<DownloadRecord>(u"run-%1"_s.arg(i), titles[i], u"ARD"_s, u"Spielfilm"_s,
                                                          server.url(u"/film%1.mp4"_s.arg(i)).toString(), u"hd"_s,
                                                          running.downloads() + u"/"_s + titles[i] + u".mp4"_s);
                // Gives the films distinct ages in list order, from 100 seconds old for the first
                // to 97 for the last.
                r->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(i - 100));
                // Planted as failed so that they rest while the store is filled. The retry below
                // then puts them in the queue.
                r->setState(DownloadState::failed);
                store.insert(std::move(r));
            }
            auto failed = std::make_unique<DownloadRecord>(u"run-x"_s, u"Die Blechtrommel"_s, u"3Sat"_s, u"Filme"_s,
                                                           server.url(u"/gone.mp4"_s).toString(), u"sd"_s,
                                                           running.downloads() + u"/Die Blechtrommel.mp4"_s);
            failed->setState(DownloadState::failed);
            // Planted text only: this record is never retried, so its address is not asked for.
            failed->setMessage(u"Der Server antwortet mit Fehler 404."_s);
            store.insert(std::move(failed));
            auto done = std::make_unique<DownloadRecord>(u"run-d"_s, u"Good Bye, Lenin!"_s, u"ARTE"_s, u"Spielfilm"_s,
                                                         server.url(u"/lenin.mp4"_s).toString(), u"hd"_s,
                                                         running.downloads() + u"/Good Bye, Lenin!.mp4"_s);
            done->setState(DownloadState::done);
            done->setBytes(1'834'000'000);
            done->setFinishedAt(QDateTime::currentDateTimeUtc());
            // Creates an empty file, closed again at the end of the statement, so the finished
            // film does not count as missing. The size shown comes from the record, not from the
            // file.
            QFile(done->filePath()).open(QIODevice::WriteOnly);
            store.insert(std::move(done));
            (void)store.save();
            settle();
            // Back to waiting, so the queue starts them (the blocked one stays failed).
            for (DownloadRecord *r : running.model->downloads()->records()) {
                // Leaves run-0 to run-3, the four films from the list of titles.
                if (r->filmID().startsWith(u"run-"_s) && r->filmID() != u"run-x"_s && r->filmID() != u"run-d"_s)
                    running.model->downloads()->retry(r);
            }
            running.open(SidebarItem::downloads);
            // Long enough for the transfers to start and report bytes and speed, and far too short
            // for one to finish.
            settle(2500);
            running.model->selection().select({running.record(u"Das Wunder"_s)});
            save(running.window.get(), folder, u"downloads-running-"_s + suffix);
            // Cancels while model and server are both still there. The settle after it lets the
            // engine act on this before the scene is torn down.
            for (DownloadRecord *r : running.model->downloads()->records())
                running.model->downloads()->cancel(r);
            settle(200);
        }

        // A film with its cover in the file, and the filing sheet over the window.
        {
            Screen covered(false);
            QDir().mkpath(covered.downloads());
            test::TestMedia::FilmOptions options;
            options.cover = true;
            options.width = 640;
            options.height = 360;
            const QString path = covered.downloads() + u"/Sturm über Amrum.mp4"_s;
            test::TestMedia::copyFilm(path, options);
            auto r = std::make_unique<DownloadRecord>(u"cover"_s, u"Sturm über Amrum"_s, u"3Sat"_s, u"Filme"_s,
                                                      u"https://media.example.org/amrum.mp4"_s, u"hd"_s, path);
            r->setState(DownloadState::done);
            r->setTagged(true);
            r->setHasCover(true);
            // Taken from the real file. The flags above likewise describe what copyFilm was told
            // to write.
            r->setBytes(QFileInfo(path).size());
            r->setFinishedAt(QDateTime::currentDateTimeUtc());
            r->setSummary(u"Nordfriesland, 1945: Der zwölfjährige Nanning will nach dem Krieg seinen Platz auf der Insel finden."_s);
            r->setFilmYear(2018);
            r->setImdb(u"tt7401088"_s);
            // The store takes over the record. The returned pointer is used for the selection and
            // for the filing plan below.
            DownloadRecord *film = covered.model->container()->mainContext()->insert(std::move(r));
            auto english = std::make_unique<DownloadRecord>(u"cover-en"_s, u"Sturm über Amrum (Englisch)"_s, u"3Sat"_s,
                                                            u"Filme"_s, u"https://media.example.org/amrum-en.mp4"_s,
                                                            u"hd"_s, covered.downloads() + u"/Sturm über Amrum (Englisch).mp4"_s);
            english->setState(DownloadState::done);
            english->setBytes(1'200'000'000);
            QFile(english->filePath()).open(QIODevice::WriteOnly);
            DownloadRecord *other = covered.model->container()->mainContext()->insert(std::move(english));
            (void)covered.model->container()->mainContext()->save();
            settle();
            covered.open(SidebarItem::downloads);
            covered.model->selection().select({film});
            // The cover arrives some time after the selection, so this polls for up to 100 times
            // 20 ms, two seconds. If it never comes, the picture is taken without it.
            for (int i = 0; i < 100 && !covered.detail->cover(); ++i)
                settle(20);
            save(covered.window.get(), folder, u"detail-cover-"_s + suffix);

            // Fills in what the plans have in common, so each call gives only what its row shows.
            const auto plan = [](DownloadRecord *record, const QString &shown, bool duplicate, const QString &note) {
                return FilingPlan{QUuid::createUuid(), record, u"/tmp/x"_s, shown, duplicate, note, {}};
            };
            // The three plans cover a duplicate with a note, a version with a note and a row
            // without one; the last reuses `other` merely to have a record. The closing 2 is the
            // number of episodes left behind.
            FilingOffer offer{QUuid::createUuid(),
                                     {plan(film, u"Filme/Sturm über Amrum (2018) [imdbid-tt7401088]/Sturm über Amrum (2018) [imdbid-tt7401088].mp4"_s,
                                           true, u"Die deutsche Fassung liegt schon in Jellyfin."_s),
                                      plan(other, u"Filme/Sturm über Amrum (2018)/Sturm über Amrum (2018) - Englisch.mp4"_s,
                                           false, u"Kommt als englische Fassung neben die deutsche Fassung."_s),
                                      plan(other, u"Filme/Good Bye, Lenin! (2003)/Good Bye, Lenin! (2003).mp4"_s, false, {})},
                                     2};
            // Both callbacks are empty, since nothing is confirmed here. The sheet lives on the
            // stack with the window as its parent, so it must be destroyed before the window,
            // which its place after `covered` ensures.
            FilingSheet sheet(offer, {}, {}, covered.window.get());
            sheet.setWindowModality(Qt::WindowModal);
            // show() returns at once, where exec() would block in a loop of its own and no picture
            // would be taken.
            sheet.show();
            save(covered.window.get(), folder, u"filing-sheet-"_s + suffix);
            save(&sheet, folder, u"filing-sheet-alone-"_s + suffix);
        }
    }
    return 0;
}
