// The snapshot run: one task on the GUI thread that drives the model as a user would, with fixed
// waits between the steps (the window loads and draws meanwhile), and photographs the windows.
#include "Pelvanor/snapshot/Snapshot.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/snapshot/Grid.h"
#include "Pelvanor/snapshot/WindowRegistry.h"

#include "Pelvanor/UI/Application.h"
#include "Pelvanor/UI/MainWindow.h"
#include "Pelvanor/UI/Themed.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/seed/SeedData.h"

#include "Platform/KeepAwake.h"

#include <QDir>
#include <QPointer>

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;

namespace pelvanor::Snapshot {

namespace {

// What the run holds for its whole life.
struct Run {
    Request request;
    QPointer<AppModel> model;
    Application *application = nullptr;
    WindowCapture::Output out;
    // The windows it photographs, and the layout probes written beside each picture.
    WindowRegistry windows;
    GridProbes probes;
    Pass pass = Pass::light;
    bool failed = false; // a picture could not be written

    bool alive() const { return model && application->mainWindow(); }

    // Sleeps; gives whether the program is still there to go on with.
    QCoro::Task<bool> wait(double seconds)
    {
        const std::chrono::milliseconds time = request.wait(seconds);
        co_await QCoro::sleepFor(time);
        co_return alive();
    }

    void setPass(Pass p)
    {
        pass = p;
        application->themed().setForcedAppearance(p == Pass::light ? Appearance::light : Appearance::dark);
    }

    // Photographs `window`, by default the main window, as the page's picture of this pass.
    void capture(const QString &page, QWidget *window = nullptr)
    {
        if (!WindowCapture::capture(picturePath(request.folder, page, pass), window, windows, probes, out))
            failed = true;
    }

    QList<DownloadRecord *> records() const { return model->downloads()->records(); }

    QWidget *firstWindow(const std::function<bool(QWidget *)> &fits) const
    {
        for (QWidget *w : windows.windows()) {
            if (fits(w))
                return w;
        }
        return nullptr;
    }
};

QCoro::Task<bool> sidebarPages(Run &r)
{
    AppModel &model = *r.model;
    for (const Pass pass : passes) {
        r.setPass(pass);
        for (const SidebarItem page : allSidebarItems) {
            if (!r.request.allows(rawValue(page)))
                continue;
            model.browsing().setSidebar(page);
            if (!co_await r.wait(0.8))
                co_return false;
            if (!model.paging().films().isEmpty())
                model.selection().setSelectedFilms({model.paging().films().first().id});
            if (page == SidebarItem::downloads || page == SidebarItem::library) {
                DownloadRecord *shown = pageChoice(r.records(), page == SidebarItem::library);
                model.selection().select(shown ? QList<DownloadRecord *>{shown} : QList<DownloadRecord *>());
            }
            if (!co_await r.wait(0.4))
                co_return false;
            r.capture(rawValue(page));
        }
    }
    co_return true;
}

// Both passes of a page that shows the records `choose` picks.
QCoro::Task<bool> chosenPage(Run &r, QList<DownloadRecord *> (*choose)(const QList<DownloadRecord *> &), QString page)
{
    for (const Pass pass : passes) {
        r.setPass(pass);
        r.model->selection().select(choose(r.records()));
        if (!co_await r.wait(0.8))
            co_return false;
        r.capture(page);
    }
    co_return true;
}

QCoro::Task<bool> batchGroup(Run &r)
{
    r.model->browsing().setSidebar(SidebarItem::downloads);
    // Named first: g++ 12 mishandles temporaries in a co_await expression.
    const QString batch = u"batch"_s, versions = u"versions"_s;
    if (!co_await chosenPage(r, &batchChoice, batch))
        co_return false;
    if (!co_await chosenPage(r, &versionsChoice, versions))
        co_return false;
    r.model->selection().setSelectedEntries({});
    co_return true;
}

QCoro::Task<bool> filingGroup(Run &r)
{
    r.model->browsing().setSidebar(SidebarItem::downloads);
    // The same records in both passes; one the user removes meanwhile drops out.
    QList<QPointer<DownloadRecord>> chosen;
    for (DownloadRecord *record : filingChoice(r.records()))
        chosen.append(record);
    for (const Pass pass : passes) {
        r.setPass(pass);
        QList<DownloadRecord *> records;
        for (const QPointer<DownloadRecord> &record : std::as_const(chosen)) {
            if (record)
                records.append(record);
        }
        r.model->offers().setFilingOffer(filingOffer(records));
        if (!co_await r.wait(1.2))
            co_return false;
        r.capture(u"filing"_s);
        r.model->offers().setFilingOffer(std::nullopt);
        if (!co_await r.wait(0.8))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> repeatGroup(Run &r)
{
    // The question is about the sixth sample film.
    if (SeedData::films().size() < 6)
        co_return true;
    AppModel &model = *r.model;
    model.browsing().setSidebar(SidebarItem::spielfilme);
    if (!co_await r.wait(0.8))
        co_return false;
    // Known as loaded before: the memory notes the earlier record, which never enters the store.
    const Film film = SeedData::films().at(5);
    {
        const std::unique_ptr<DownloadRecord> earlier = earlierRecord(film);
        model.seen()->note({earlier.get()});
    }
    model.selection().setSelectedFilms({film.id});
    for (const Pass pass : passes) {
        r.setPass(pass);
        if (!co_await r.wait(0.6))
            co_return false;
        r.capture(u"seen"_s);
        model.download({film}); // asks whether to load it again
        if (!co_await r.wait(1.2))
            co_return false;
        r.capture(u"repeat"_s, r.firstWindow([](QWidget *w) { return WindowRegistry::isSheet(w); }));
        model.offers().setRepeatOffer(std::nullopt);
        if (!co_await r.wait(0.8))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> sortGroup(Run &r)
{
    for (const Pass pass : passes) {
        r.setPass(pass);
        QList<SortItem *> items;
        for (const QString &name : sortFiles())
            items.append(new SortItem(u"/tmp/import/"_s + name));
        items.first()->setYear(u"1995"_s);
        items.first()->setImdb(u"tt0113189"_s);
        r.model->offers().setSortOffer(new SortOffer(items));
        if (!co_await r.wait(1.2))
            co_return false;
        r.capture(u"sort"_s);
        r.model->offers().setSortOffer(nullptr);
        if (!co_await r.wait(0.8))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> settingsGroup(Run &r)
{
    const QPointer<QWidget> main =
        r.firstWindow([&r](QWidget *w) { return r.windows.canBecomeMain(w) && !WindowRegistry::isSheet(w); });
    r.application->openSettings();
    r.windows.add(r.application->settingsWindow(), WindowRegistry::Kind::window);
    if (!co_await r.wait(1))
        co_return false;
    for (const Pass pass : passes) {
        r.setPass(pass);
        for (const SettingsTab tab : allSettingsTabs) {
            r.model->browsing().setSettingsTab(tab);
            if (!co_await r.wait(0.8))
                co_return false;
            QWidget *settings = r.firstWindow(
                [&main](QWidget *w) { return w->isVisible() && w != main && !WindowRegistry::isSheet(w); });
            r.capture(u"settings-"_s + rawValue(tab), settings);
        }
    }
    co_return true;
}

// Parameters are copied into the frame: the run outlives the call that starts it.
QCoro::Task<void> perform(std::shared_ptr<Run> run)
{
    Run &r = *run;
    KeepAwake::untilExit(u"Pelvanor"_s, u"Snapshots"_s);
    QDir().mkpath(r.request.folder); // a failure shows in every picture's line
    if (!co_await r.wait(1.5))
        co_return;

    const QList<Film> &samples = SeedData::films();
    if (!samples.isEmpty())
        r.model->facts()->set(demoFacts(samples.first()), samples.first().id, demoPoster());

    // The groups in their order; one that is not asked for is skipped without a wait.
    using Group = QCoro::Task<bool> (*)(Run &);
    const std::pair<QString, Group> groups[] = {
        {QString(), &sidebarPages},      {u"batch"_s, &batchGroup}, {u"filing"_s, &filingGroup},
        {u"repeat"_s, &repeatGroup},     {u"sort"_s, &sortGroup},   {u"settings"_s, &settingsGroup},
    };
    for (const auto &[name, group] : groups) {
        if (!name.isEmpty() && !r.request.allows(name))
            continue;
        if (!co_await group(r))
            co_return;
    }

    r.out(u"SNAPSHOT done "_s + r.request.folder);
    for (QWidget *window : r.windows.windows()) {
        for (QWidget *sheet : WindowRegistry::sheetsOf(window))
            sheet->close();
    }
    r.application->finish(r.failed ? 1 : 0);
}

} // namespace

void runIfRequested(AppModel &model, Application &application, const DeveloperSwitches &switches,
                    const WindowCapture::Output &out)
{
    const std::optional<Request> asked = request(switches);
    if (!asked)
        return;
    if (const std::optional<Refusal> refused = refusal(switches)) {
        out(refused->line);
        if (refused->ends)
            application.finish(1);
        return;
    }
    MainWindow *window = application.mainWindow();
    if (!window)
        return;
    auto run = std::make_shared<Run>();
    run->request = *asked;
    run->model = &model;
    run->application = &application;
    run->out = out;
    run->windows.add(window, WindowRegistry::Kind::main);
    perform(std::move(run));
}

} // namespace pelvanor::Snapshot
