// Pictures of the windows for a person to look at (scripts/screens.sh): every page of both
// archives, each alert and each settings tab, in light and dark, with the accent of APP_ACCENT.
// Runs the program's own Application on a test store with the seed data.
#include "Pelvanor/UI/Application.h"
#include "Pelvanor/UI/FilmChooser.h"
#include "Pelvanor/UI/Themed.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/seed/SeedData.h"
#include "Pelvanor/snapshot/Grid.h"
#include "Pelvanor/snapshot/WindowCapture.h"
#include "Pelvanor/snapshot/WindowRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QIcon>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Runs an event loop for the given time, so that queued events, timers and repaints are handled.
// It waits the full time and does not check whether the window has come to rest.
void settle(int ms = 150)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Writes the picture to <folder>/<name>.png. It settles first, so a caller may switch the page and
// call this at once.
void shoot(const QString &folder, const QString &name, QWidget *window)
{
    // Made for each picture: the marked widgets are there by then.
    const WindowRegistry windows;
    GridProbes probes;
    settle();
    WindowCapture::capture(folder + u'/' + name + u".png"_s, window, windows, probes,
                           [](const QString &line) { std::printf("%s\n", qUtf8Printable(line)); });
}

} // namespace

// Goes through everything once per look, with the look as the last part of each file name, as in
// alert-library-dark.png, so the second round does not overwrite the first.
int main(int argc, char **argv)
{
    // Qt takes the options it knows out of the arguments here, so the count below is of what
    // remains.
    QApplication qt(argc, argv);
    if (qt.arguments().size() < 2) {
        std::fprintf(stderr, "usage: PelvanorScreens <folder>\n");
        return 2;
    }
    const QString folder = qt.arguments().at(1);
    QDir().mkpath(folder);
    // The program's icon as the desktop draws it.
    QIcon(QStringLiteral(PELVANOR_ICON)).pixmap(128, 128).save(folder + u"/icon.png"_s);
    // Passes on just the program name: the folder is this tool's own argument and must not reach
    // the program's start-up.
    StartUp start = StartUp::fromProcessOrExit({qt.arguments().first()});
    start.holdOrExit();
    // The closures below refer to these switches, so start has to outlive the application.
    // Declared before it, it is destroyed after it.
    const DeveloperSwitches &switches = start.switches;
    Application app(start.context);
    // The sample content, put in as the program's main does.
    Application::DeveloperModes modes;
    modes.engine = [&switches](const AppContext &) { return SeedData::engineIfRequested(switches); };
    modes.services = [&switches](const AppContext &c) { return SeedData::servicesIfRequested(switches, c); };
    modes.sampleRecords = [&switches](AppModel &m) { SeedData::insertIfRequested(m, switches); };
    // Handed over before show(), since the seed records are put in during the start-up steps that
    // follow.
    app.setDeveloperModes(std::move(modes));
    app.show();
    MainWindow *window = app.mainWindow();
    AppModel &model = app.model();
    settle(500); // the start-up steps: seed records in the store

    // Must hold at least one film, as the offers below call first() on it.
    const QList<Film> &films = SeedData::films();
    // The sample series with the most episodes.
    QHash<QString, QList<Film>> byTopic;
    for (const Film &f : films) {
        // Films outside a series are left out, so a topic shared by single films cannot win as the
        // longest series.
        if (f.hasSeriesTopic())
            byTopic[f.topic].append(f);
    }
    QList<Film> series;
    for (const QList<Film> &episodes : std::as_const(byTopic)) {
        // On a tie the group met first stays, and QHash promises no order of its groups.
        if (episodes.size() > series.size())
            series = episodes;
    }

    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        app.themed().setForcedAppearance(appearance);
        const QString look = appearance == Appearance::light ? u"light"_s : u"dark"_s;
        for (const Archive archive : allArchives) {
            model.browsing().setArchive(archive);
            QList<SidebarItem> shown = pages(archive);
            // Appended under this archive alone, not in both rounds of the loop.
            if (archive == Archive::mediathek)
                shown << SidebarItem::downloads << SidebarItem::library;
            for (SidebarItem page : shown) {
                model.browsing().setSidebar(page);
                shoot(folder, rawValue(archive) + u'-' + rawValue(page) + u'-' + look, window);
            }
        }
        // The loops above end on their last archive and page. Going back to a fixed page gives the
        // alerts of both looks the same background.
        model.browsing().setArchive(Archive::mediathek);
        model.browsing().setSidebar(SidebarItem::serien);

        // Raises an alert through the model, takes the main window's picture and withdraws the
        // alert through the model again, so no button has to be pressed. With the wait inside
        // shoot() the alert has 300 + 150 = 450 ms to appear. The last wait lets it go before the
        // next one is raised.
        const auto alert = [&](const QString &name, const std::function<void()> &raise, const std::function<void()> &clear) {
            raise();
            settle(300);
            shoot(folder, u"alert-"_s + name + u'-' + look, window);
            clear();
            settle(300);
        };
        // The offer reads series.first(), which an empty list does not allow, so without a series
        // this picture is left out.
        if (!series.isEmpty()) {
            alert(u"series"_s, [&] { model.offers().setSeriesOffer(SeriesOffer{QUuid::createUuid(), series.first().topic, series.first().channel, series}); },
                  [&] { model.offers().setSeriesOffer(std::nullopt); });
        }
        alert(u"repeat-one"_s,
              [&] { model.offers().setRepeatOffer(RepeatOffer{QUuid::createUuid(), {films.first()}, {films.first()}, {}, u"Schon geladen am 01.05.2024 von ZDF"_s}); },
              [&] { model.offers().setRepeatOffer(std::nullopt); });
        // mid() returns what there is when the list is shorter: up to three films in the first
        // list, one of them again in the second.
        alert(u"repeat-several"_s,
              [&] { model.offers().setRepeatOffer(RepeatOffer{QUuid::createUuid(), films.mid(0, 3), films.mid(0, 1), {}, u"Schon geladen am 01.05.2024 von ZDF"_s}); },
              [&] { model.offers().setRepeatOffer(std::nullopt); });
        const QList<DownloadRecord *> shrinkable = model.downloads()->shrinkQueue().shrinkable();
        if (!shrinkable.isEmpty()) {
            // With a single shrinkable record mid(0, 1) and mid(0, 3) give the same list, so both
            // pictures then show the same offer.
            alert(u"shrink-one"_s, [&] { model.offers().setShrinkOffer(ShrinkOffer::of(shrinkable.mid(0, 1))); },
                  [&] { model.offers().setShrinkOffer(std::nullopt); });
            alert(u"shrink-several"_s, [&] { model.offers().setShrinkOffer(ShrinkOffer::of(shrinkable.mid(0, 3))); },
                  [&] { model.offers().setShrinkOffer(std::nullopt); });
        }
        alert(u"library"_s, [&] { model.offers().setNeedsLibrary(true); }, [&] { model.offers().setNeedsLibrary(false); });
        {
            // The chooser for films from elsewhere, on a folder with a few films.
            const QString films = u"/tmp/Pelvanor-screens-films"_s;
            // One film in a subfolder, two beside it and a text file, to see how the chooser
            // treats each kind.
            for (const QString &name : {u"Sammlung/Der Name der Rose (1986).mkv"_s, u"Metropolis (1927).mp4"_s,
                                        u"Nosferatu.avi"_s, u"notizen.txt"_s}) {
                // Opening a file does not create its folder, so "Sammlung" has to be made before
                // the first one.
                QDir().mkpath(QFileInfo(films + u'/' + name).absolutePath());
                // Opening for writing is enough to create an empty file; the temporary closes it
                // at once. The second look finds the files there and empties them again.
                QFile(films + u'/' + name).open(QIODevice::WriteOnly);
            }
            FilmChooser *chooser = FilmChooser::ask(window, {});
            chooser->setDirectory(films);
            settle(300);
            // The chooser itself is pictured here, not the main window as for the alerts.
            shoot(folder, u"chooser-"_s + look, chooser);
            // Closed as a cancel, so no film is chosen, and given time to go before the next alert
            // comes up.
            chooser->reject();
            settle(300);
        }
        alert(u"series-error"_s,
              [&] { model.offers().setSeriesError(u"Zu „Kommissarin Brandt“ gibt es gerade keine weiteren Folgen in der Mediathek."_s); },
              [&] { model.offers().setSeriesError(std::nullopt); });

        app.openSettings();
        for (SettingsTab tab : allSettingsTabs) {
            model.browsing().setSettingsTab(tab);
            shoot(folder, u"settings-"_s + rawValue(tab) + u'-' + look, app.settingsWindow());
        }
        // Out of the way before the next look, which begins with pictures of the main window.
        app.settingsWindow()->hide();
    }
    return 0;
}
