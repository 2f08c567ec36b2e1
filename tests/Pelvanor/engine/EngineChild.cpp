// Runs one piece of the engine's after-download work on the first record of a store, for tests
// that kill the process part-way:
//   EngineChild tag <settings> <store>    the after-download chain (facts, tags)
//   EngineChild file <settings> <store>   filing the record into the library
// Prints "go" just before the work begins and "done" once its outcome is in the store.
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/store/StoreContainer.h"

#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args.at(1) != QStringLiteral("tag") && args.at(1) != QStringLiteral("file")))
        return 2;
    const bool tag = args.at(1) == QStringLiteral("tag");

    AppContext context;
    context.settingsPath = args.at(2);
    context.storeFile = args.at(3);
    // No service answers: the look-up finds nothing at once.
    context.endpoints = Endpoints::allAt(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    auto container = StoreContainer::open(context.storeFile);
    if (!container)
        return 3;
    DownloadManager engine(context, (*container)->mainContext());
    QCoreApplication::processEvents(); // the start-up adoption

    DownloadRecord *r = engine.records().value(0);
    if (!r)
        return 4;
    const QUuid uuid = r->uuid();
    std::printf("go\n");
    std::fflush(stdout);
    if (tag)
        engine.afterDownload().writeTags(r);
    else
        engine.filing().file(engine.filing().filingOffer({r}).plans);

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
