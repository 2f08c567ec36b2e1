// Runs one stream download and waits for ever: for the test that kills a program while its ffmpeg
// runs. Usage: StreamProbe <program> <target> <link>
#include "Pelvanor/engine/StreamLoad.h"

#include <cstdio>

#include <QCoreApplication>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: StreamProbe <program> <target> <link>\n");
        return 2;
    }
    StreamLoad load(QUuid::createUuid(), args[2], StreamLoad::workFile(args[2]), 0, args[3], 720, args[1],
                    [](const QUuid &, const DownloadEvent &event) {
                        if (event.kind != DownloadEvent::Kind::progress)
                            std::fprintf(stderr, "ended: %s\n", qUtf8Printable(event.message));
                    });
    load.start();
    return app.exec();
}
