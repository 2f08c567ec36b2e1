// Runs one piece of the engine's after-download work on the first record of a store, for tests
// that kill the process part-way:
//   EngineChild tag <settings> <store>    the after-download chain (facts, tags)
//   EngineChild file <settings> <store>   filing the record into the library
//   EngineChild sort <settings> <store>   sorting the record's file into the library as a film
//                                         from elsewhere, rewritten by ffmpeg
// Prints "go" just before the work begins and "done" once its outcome is in the store.
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/StoreContainer.h"
#include "Platform/StreamTool.h"

#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString work = args.value(1);
    if (args.size() != 4 || (work != QStringLiteral("tag") && work != QStringLiteral("file") && work != QStringLiteral("sort")))
        return 2;
    const bool tag = work == QStringLiteral("tag");

    AppContext context;
    context.settingsPath = args.at(2);
    context.storeFile = args.at(3);
    // No service answers: the look-up finds nothing at once.
    context.endpoints = Endpoints::allAt(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    context.ffmpeg = StreamTool::path();
    auto container = StoreContainer::open(context.storeFile);
    if (!container)
        return 3;
    DownloadManager engine(context, (*container)->mainContext());
    QCoreApplication::processEvents(); // the start-up adoption

    DownloadRecord *r = engine.records().value(0);
    if (!r)
        return 4;
    QUuid uuid = r->uuid();
    SortItem item(r->filePath());
    std::printf("go\n");
    std::fflush(stdout);
    if (tag) {
        engine.afterDownload().writeTags(r);
    } else if (work == QStringLiteral("file")) {
        engine.filing().file(engine.filing().filingOffer({r}).plans);
    } else {
        item.setYear(QStringLiteral("1999"));
        engine.filing().sort({&item});
        uuid = engine.records().last()->uuid();
    }

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (engine.job(uuid, tag ? Job::Kind::tags : Job::Kind::filing).isActive())
            return;
        std::printf("done\n");
        std::fflush(stdout);
        app.quit();
    });
    poll.start(1);
    return app.exec();
}
