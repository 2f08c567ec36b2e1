// The program's start at the sizes of a long-used library (stores of 10,000, 50,000 and 100,000
// records, films folders of a fifth as many films): from starting the process to the first painted
// main window, with the process's peak memory then, and the menus' refresh of titles and enabled
// states after a change of the model.
//
// The start runs this program again as a whole process, the child ("--probe"): the program's own
// Application, which prints "painted" and its peak resident memory at the main window's first paint.
// "--keep-home RECORDS" makes one home, leaves it and prints the command that starts the probe in it.
#include "Pelvanor/UI/Application.h"
#include "Pelvanor/UI/MainWindow.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/StoreContainer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
}

// A home of its own: the user's store and settings where the program looks for them, the films
// folder beside them.
struct Home {
    QTemporaryDir folder{u"/tmp/pelvanor-start-bench-XXXXXX"_s};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QString path(const QString &name) const { return folder.filePath(name); }

    Home(int records, int libraryFilms)
    {
        const QString films = path(u"Filme"_s), downloads = path(u"downloads"_s);
        QDir().mkpath(downloads);
        QDir().mkpath(path(u"config/Pelvanor"_s));
        QDir().mkpath(path(u"data/Pelvanor"_s));
        Settings settings(path(u"config/Pelvanor/Pelvanor.json"_s));
        settings.setValue<Setting::downloadFolder>(downloads);
        settings.setValue<Setting::libraryMovies>(films);
        for (int i = 0; i < libraryFilms; ++i) {
            const QString name = u"Der lange Weg %1 (19%2)"_s.arg(i).arg(50 + i % 50);
            QDir().mkpath(films + u'/' + name);
            touch(films + u'/' + name + u'/' + name + u".mp4"_s);
        }
        auto container = StoreContainer::open(path(u"data/Pelvanor/Pelvanor.store"_s));
        if (!container.ok())
            std::abort();
        ModelContext *context = (*container)->mainContext();
        for (int i = 0; i < records; ++i) {
            const bool filed = i % 3 == 0;
            const QString file = (filed ? films : downloads) + u"/%1.mp4"_s.arg(i);
            auto record = std::make_unique<DownloadRecord>(u"film-%1"_s.arg(i), u"Späte Straße %1"_s.arg(i), u"ARD"_s,
                                                           u"Spielfilm"_s, u"https://media.example.org/f.mp4"_s, u"hd"_s, file);
            record->setState(i % 50 == 7 ? DownloadState::failed : DownloadState::done);
            record->setBytes(900'000'000);
            record->setFiled(filed);
            if (!filed)
                touch(file);
            context->insert(std::move(record));
        }
        if (!context->save().ok())
            std::abort();
        for (const auto &[name, value] : {std::pair{"HOME", u"home"_s}, {"XDG_CONFIG_HOME", u"config"_s},
                                          {"XDG_DATA_HOME", u"data"_s}, {"XDG_CACHE_HOME", u"cache"_s}})
            env.insert(QString::fromLatin1(name), path(value));
        env.remove(u"APP_STORE"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // The launcher badge and the keyring stay out of the measurement.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    }

    AppContext context() const
    {
        AppContext c;
        c.storeFile = path(u"data/Pelvanor/Pelvanor.store"_s);
        c.settingsPath = path(u"config/Pelvanor/Pelvanor.json"_s);
        return c;
    }
};

// One home per size, made once.
Home &home(int records = 10'000)
{
    static std::map<int, std::unique_ptr<Home>> homes;
    auto &h = homes[records];
    if (!h)
        h = std::make_unique<Home>(records, records / 5);
    return *h;
}

// The peak resident memory of this process so far, in KiB.
long peakKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

QString self;

void StartToFirstPaint(benchmark::State &state)
{
    Home &h = home(int(state.range(0)));
    double peakMiB = 0;
    std::vector<double> times;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(h.env);
        QElapsedTimer timer;
        timer.start();
        child.start(self, {u"--probe"_s});
        while (!child.canReadLine() && child.waitForReadyRead(30'000)) {
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const QList<QByteArray> line = child.readLine().trimmed().split(' ');
        if (line.first() != "painted")
            state.SkipWithError("the probe painted nothing");
        peakMiB = std::max(peakMiB, line.value(1).toDouble() / 1024);
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
        child.waitForFinished();
    }
    // The machine is shared: the spread and the load beside the mean.
    std::sort(times.begin(), times.end());
    state.counters["min_ms"] = times.front();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["peakMiB"] = peakMiB;
    double load = 0;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    state.counters["load"] = load;
}
BENCHMARK(StartToFirstPaint)
    ->ArgName("records")
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One refresh after the page changed between a category and the downloads: the titles and the
// enabled states that read the selection and the records.
void MenuRefresh(benchmark::State &state)
{
    AppModel model(AppCore::open(home().context()));
    MainWindow window(model, {});
    MenuCommands *commands = window.commands();
    bool own = false;
    for (auto _ : state) {
        own = !own;
        model.browsing().setSidebar(own ? SidebarItem::downloads : SidebarItem::krimi);
        commands->refresh();
    }
}
BENCHMARK(MenuRefresh)->Unit(benchmark::kMicrosecond);

// The part that follows a selection in the film list, which reads no record.
void MenuRefreshChoices(benchmark::State &state)
{
    AppModel model(AppCore::open(home().context()));
    MainWindow window(model, {});
    for (auto _ : state)
        window.commands()->refreshChoices();
}
BENCHMARK(MenuRefreshChoices)->Unit(benchmark::kMicrosecond);

// The child: the program as main() starts it, gone at the first paint of its main window.
int probe(int argc, char **argv)
{
    QApplication qt(argc, argv);
    Application app(StartUp::fromProcessOrExit({qt.arguments().first()}).context);
    app.show();
    struct FirstPaint : QObject {
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                std::printf("painted %ld\n", peakKiB());
                std::fflush(stdout);
                std::_Exit(0);
            }
            return false;
        }
    } firstPaint;
    app.mainWindow()->installEventFilter(&firstPaint);
    return app.exec();
}

// For profiling the start by hand: makes a home of RECORDS records, leaves it and prints the
// environment that starts the probe in it.
int keepHome(int records)
{
    Home &h = home(records);
    h.folder.setAutoRemove(false);
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        std::printf("%s=%s ", name, qPrintable(h.env.value(QString::fromLatin1(name))));
    std::printf("QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent %s --probe\n",
                qPrintable(self));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--probe") == 0)
        return probe(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    self = QCoreApplication::applicationFilePath();
    if (argc > 2 && qstrcmp(argv[1], "--keep-home") == 0)
        return keepHome(QByteArray(argv[2]).toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
