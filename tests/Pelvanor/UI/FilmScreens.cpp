// Pictures of the film list and the film detail, to look at: every empty state, a list of 10,000
// films scrolled to its end with its context menus, the detail of a film (with and without poster),
// a series episode, an Internet Archive film and several films, in light and dark.
//
//     FilmScreens <folder> [light|dark ...]
//
// Runs on a test store in /tmp: the seed films stand in for the media libraries, a scripted
// catalogue for the states the seed cannot show. scripts/film-screens.sh runs it with a throw-away
// home.

#include "Pelvanor/UI/FilmDetail.h"
#include "Pelvanor/UI/FilmList.h"
#include "Pelvanor/UI/FilmListModel.h"
#include "Pelvanor/UI/MainWindow.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/Themed.h"
#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/seed/SeedData.h"
#include "Pelvanor/store/StoreContainer.h"
#include "Pelvanor/store/TestFolders.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLinearGradient>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <QCoro/QCoroTimer>

#include <cstdio>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Set once by main from the first argument, before the first picture is taken; after that save
// only reads it.
QString folder;

// Runs a nested event loop for a fixed time so that timers, coroutines, layouts and repaints get
// their turn. It waits for no condition, so a caller has to pick a time long enough for the load
// it has just started.
void settle(int ms = 250)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Settles first, because a change made just before the call is not painted yet. The widget is
// rendered by grab, not read from the screen, so this works on the offscreen platform too. A
// picture that cannot be written is reported on stderr and the run goes on. With the folder "out"
// and the name "list-seed-dark" the file is out/list-seed-dark.png.
void save(QWidget *widget, const QString &name)
{
    settle();
    const QString path = folder + u'/' + name + u".png"_s;
    if (!widget->grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
    else
        std::printf("%s\n", qUtf8Printable(path));
}

// Start-up values as the program would read them, from a copy of the process environment with the
// store path replaced. Without seeding the switch is removed and not just left alone, or a value
// inherited from the shell would bring in the sample films. An error ends the process with 1, so
// callers get a usable value.
StartUp context(const QString &store, bool seed)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"APP_STORE"_s, store);
    if (seed)
        env.insert(u"APP_SEED"_s, u"1"_s);
    else
        env.remove(u"APP_SEED"_s);
    auto c = StartUp::fromProcess({u"FilmScreens"_s}, env);
    if (!c.ok()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(c.error().message));
        std::exit(1);
    }
    return std::move(c).value();
}

// Deletes the store file before opening it, so the dark pass does not start with the records of
// the light one. A catalogue handed in wins over the sample services.
std::unique_ptr<AppModel> model(const StartUp &run, AppModel::Services services = {})
{
    const AppContext &c = run.context;
    QFile::remove(c.storeFile);
    // The sample films when the switches seed and no script stands in.
    if (!services.catalogue)
        services = SeedData::servicesIfRequested(run.switches, c);
    return std::make_unique<AppModel>(AppCore::open(c, SeedData::engineIfRequested(run.switches)), std::move(services));
}

// The hook copies the switches, because it is called long after this function has returned.
MainWindow::Hooks startUp(const DeveloperSwitches &switches)
{
    MainWindow::Hooks hooks;
    hooks.sampleRecords = [switches](AppModel &m) { SeedData::insertIfRequested(m, switches); };
    return hooks;
}

// The program's main window with the film list and detail in its browse columns.
struct Window {
    // The two pointers below are views inside this window and are not owned here. The window keeps
    // working on the model, so callers declare the model first and it is destroyed last.
    MainWindow window;
    FilmList *list;
    FilmDetail *detail;

    // The views must be installed before contentView and detailView are asked for them. Opening
    // links is replaced by a function that does nothing, so no browser starts during a run.
    // Showing comes last, since that sets off the sample records.
    Window(AppModel &m, const DeveloperSwitches &switches) : window(m, startUp(switches))
    {
        installBrowseViews(window, m);
        list = qobject_cast<FilmList *>(window.contentView());
        detail = qobject_cast<FilmDetail *>(window.detailView());
        detail->setOpenUrl([](const QUrl &) {});
        window.show();
    }
};

// Painted in code, so the poster needs neither a download nor a file. The gradient covers the
// whole image, which matters because a new QImage holds undefined pixels. The title keeps 20
// pixels free on both sides and 60 at the bottom, so it wraps within 302 of the 342 pixels.
QImage posterPicture()
{
    QImage image(342, 513, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 513);
    g.setColorAt(0, QColor(0x1d3557));
    g.setColorAt(1, QColor(0xe76f51));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect().adjusted(20, 0, -20, -60), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
               u"DAS HAUS AM DEICH"_s);
    return image;
}

// Replaces the selection with these ids; as a set it drops duplicates and order.
void select(AppModel &m, const QStringList &ids)
{
    m.selection().setSelectedFilms(QSet<QString>(ids.begin(), ids.end()));
}

void seedShots(const QString &tag, bool dark)
{
    const StartUp c = context(u"/tmp/filmscreens-seed.store"_s, true);
    auto m = model(c);
    Window w(*m, c.switches); // inserts the seed records when first shown
    settle(600);
    save(&w.window, u"list-seed-"_s + tag);

    select(*m, {u"seed-1"_s});
    save(&w.window, u"detail-film-"_s + tag);

    TMDB::Info info;
    info.id = 1;
    info.title = u"Das Haus am Deich"_s;
    info.original = u"The House on the Dike"_s;
    info.year = 2021;
    info.imdb = u"tt1234567"_s;
    info.poster = u"/haus.jpg"_s;
    // The facts and the poster are stored before the film is selected, so the detail has them when
    // it is first drawn for this film.
    m->facts()->set(info, u"seed-0"_s, posterPicture());
    select(*m, {u"seed-0"_s});
    save(&w.window, u"detail-poster-"_s + tag);

    select(*m, {u"seed-1"_s, u"seed-2"_s, u"seed-3"_s});
    save(&w.window, u"detail-several-"_s + tag);

    m->browsing().setSidebar(SidebarItem::alle);
    settle(600);
    select(*m, {u"seed-11"_s});
    save(&w.window, u"detail-episode-"_s + tag);
    select(*m, {u"seed-9"_s});
    save(&w.window, u"detail-episode-done-"_s + tag);

    m->browsing().setSidebar(SidebarItem::kinder);
    settle(600);
    // popup returns at once, where exec would block until the menu closes and leave no chance to
    // take the picture.
    w.list->archiveMenu()->popup(w.list->archiveButton()->mapToGlobal(QPoint(0, w.list->archiveButton()->height())));
    save(w.list->archiveMenu(), u"menu-archive-kinder-"_s + tag);
    w.list->archiveMenu()->close();

    m->browsing().setArchive(Archive::internetArchive);
    settle(600);
    if (!m->paging().films().isEmpty())
        select(*m, {m->paging().films().first().id});
    save(&w.window, u"detail-archive-"_s + tag);
    (void)dark;
}

// A catalogue of `total` films, answering at once, or with an error, or never.
struct Scripted {
    // Read again at each request, so changing it steers the next answer of a running model.
    enum class Mode { films, error, never, none } mode = Mode::films;
    int total = 12000;

    // The functions keep a pointer to this object, so it must stay in place and outlive the model
    // that uses them.
    AppModel::Catalogue catalogue()
    {
        AppModel::Catalogue cat;
        cat.mediathek = [this](FilmQuery q, bool, CancelToken) -> QCoro::Task<Result<FilmPage>> {
            return answer(q.offset, q.size, mode, total);
        };
        cat.archive = [this](Shelf, QString, int page, int rows, CancelToken) {
            // Pages count from 1 here: page 3 with 50 rows starts at offset 100.
            return answer((page - 1) * rows, rows, mode, total);
        };
        return cat;
    }

    // Static, with its arguments by value, so the coroutine works on its own copies. A request
    // that is already waiting keeps the mode it began with when the script moves on.
    static QCoro::Task<Result<FilmPage>> answer(int offset, int size, Mode mode, int total)
    {
        if (mode == Mode::error)
            co_return Error{Error::Domain::Mediathek, 0, u"Die Verbindung zum Server ist fehlgeschlagen."_s};
        // An hour, far longer than the settling times, so the search stays unanswered while its
        // picture is taken.
        if (mode == Mode::never) {
            QTimer t;
            t.start(3'600'000);
            co_await t;
        }
        QList<Film> films;
        // Clamped to what is left. Of 12000 films, offset 11950 and size 100 give 50; offset 12500
        // gives 0 and not a negative count.
        const int count = mode == Mode::none ? 0 : std::max(0, std::min(size, total - offset));
        static const QStringList topics{u"Tatort"_s, u"Spielfilm"_s, u"Polizeiruf 110"_s, u"Der Bergdoktor"_s};
        for (int i = offset; i < offset + count; ++i) {
            Film f;
            f.id = u"fake-"_s + QString::number(i);
            f.channel = i % 3 ? u"ARD"_s : u"ZDF"_s;
            f.topic = topics[i % topics.size()];
            f.title = i % 5 == 0 ? u"Ein ziemlich langer Titel für Film Nummer %1, der zwei Zeilen füllt und dann noch "
                                   u"weiter geht"_s.arg(i)
                                 : u"Film Nummer %1"_s.arg(i);
            // Between 40 and 119 times 60, so the lengths differ from row to row: film 85 gets 60
            // * 45 = 2700.
            f.duration = 60 * (40 + i % 80);
            f.timestamp = 1'700'000'000 - i * 3600;
            f.video = u"https://media.example.org/%1.mp4"_s.arg(i);
            films.append(f);
        }
        co_return FilmPage{films, total, count};
    }
};

// One window goes through the states in turn. The mode is set before the reload count is raised,
// because the request that follows reads it at once.
void emptyShots(const QString &tag)
{
    const StartUp c = context(u"/tmp/filmscreens-fake.store"_s, false);
    Scripted script;
    auto m = model(c, {.catalogue = script.catalogue()});
    Window w(*m, c.switches);

    script.mode = Scripted::Mode::error;
    m->browsing().setReloadCount(m->browsing().reloadCount() + 1);
    settle(600);
    save(&w.window, u"empty-error-"_s + tag);

    script.mode = Scripted::Mode::never;
    m->browsing().setReloadCount(m->browsing().reloadCount() + 1);
    settle(600);
    save(&w.window, u"empty-searching-"_s + tag);

    // No reload count here: the changed search text is what starts the new request.
    script.mode = Scripted::Mode::none;
    m->browsing().setSearchText(u"Schimanski"_s);
    settle(900);
    save(&w.window, u"empty-nohits-"_s + tag);

    m->browsing().setSearchText(QString());
    settle(600);
    save(&w.window, u"empty-nothing-"_s + tag);

    m->browsing().setArchive(Archive::internetArchive);
    settle(600);
    save(&w.window, u"empty-nothing-archive-"_s + tag);
    m->browsing().setArchive(Archive::mediathek);

    script.mode = Scripted::Mode::films;
    m->browsing().setReloadCount(m->browsing().reloadCount() + 1);
    settle(600);
    save(&w.window, u"list-first-page-"_s + tag);
    // Scroll to the end until 10,000 films are listed.
    QScrollBar *bar = w.list->view()->verticalScrollBar();
    // Standing at the end of the list makes it fetch the next page. The limit of 200 rounds ends
    // the loop even when no more pages arrive, and the rows picked below lie around index 5000.
    for (int i = 0; i < 200 && m->paging().films().size() < 10000; ++i) {
        bar->setValue(bar->maximum());
        settle(30);
    }
    bar->setValue(bar->maximum() / 2);
    // Row 5002 is left out, so the picture shows two neighbours and a separate row selected.
    select(*m, {m->paging().films()[5000].id, m->paging().films()[5001].id, m->paging().films()[5003].id});
    w.list->view()->scrollTo(w.list->listModel()->index(5000));
    save(&w.window, u"list-10000-"_s + tag);
    bar->setValue(bar->maximum());
    save(&w.window, u"list-10000-end-"_s + tag);

    // The menu belongs to this pointer and has to live until its picture is taken.
    auto menu = w.list->contextMenu({m->paging().films()[5000].id});
    menu->popup(QPoint(200, 200));
    save(menu.get(), u"menu-one-"_s + tag);
    menu->close();
    auto three = w.list->contextMenu(m->selection().selectedFilms());
    three->popup(QPoint(200, 200));
    save(three.get(), u"menu-three-"_s + tag);
    three->close();
}

} // namespace

int main(int argc, char **argv)
{
    // Must happen before QApplication is constructed, which is when the platform is chosen. A
    // platform set by the caller is respected.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: FilmScreens <folder> [light|dark ...]\n");
        return 2;
    }
    folder = args[1];
    QDir().mkpath(folder);
    // The sample content fills the fixed test folders.
    const LockFile testFolders = TestFolders::lockOrExit();
    // Empty when only the folder was given, which then means both looks.
    QStringList looks = args.mid(2);
    if (looks.isEmpty())
        looks = {u"light"_s, u"dark"_s};

    Symbols::install();
    const AppContext base = context(u"/tmp/filmscreens-theme.store"_s, false).context;
    ThemeStore store(base);
    Themed themed(store);
    for (const QString &look : looks) {
        // Any word other than "dark" is drawn light, but still names its files.
        const bool dark = look == u"dark";
        themed.setForcedAppearance(dark ? Appearance::dark : Appearance::light);
        settle(50);
        seedShots(look, dark);
        emptyShots(look);
    }
    return 0;
}
