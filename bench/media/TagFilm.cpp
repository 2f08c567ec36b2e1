// Tags one film the way a finished download is tagged, with a poster served from this process, and
// prints the outcome and the wall time. For bench/media/tagging-vs-cp.sh.
#include "Pelvanor/media/Tagger.h"
#include "PelvanorKit/Http.h"

#include "support/FakeHttpServer.h"

#include <cstdio>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>

using namespace pelvanor;

// Makes a JPEG and fixed film data in memory, registers the JPEG with a local server, then times
// one Tagger::tag call on the file named by the only argument. The clock starts after this
// preparation, so the printed wall time leaves out the making of the poster. Exit code 2 means
// wrong usage, 1 an untouched film, and 0 written tags with or without a cover, so a caller has to
// read the outcome text to tell those two apart.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: TagFilm <film.mp4>\n");
        return 2;
    }
    QImage poster(780, 1170, QImage::Format_RGB32);
    poster.fill(Qt::darkBlue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    poster.save(&buffer, "JPEG", 90);
    test::FakeHttpServer server;
    server.on(QStringLiteral("/t/p/w780/plakat.jpg"), test::FakeHttpServer::Reply::text(jpeg, 200, "image/jpeg"));

    TagInfo info;
    info.title = QStringLiteral("Schwanensee");
    info.show = QStringLiteral("Tatort");
    info.channel = QStringLiteral("ARD");
    info.summary = QString(600, u'x');
    info.date = QDateTime::currentDateTimeUtc().addDays(-3);
    info.season = 12;
    info.episode = 3;
    info.poster = QStringLiteral("/plakat.jpg");

    QElapsedTimer clock;
    clock.start();
    // waitFor runs an event loop until the task ends, so main can block here while socket events
    // are still handled.
    const Tagger::Outcome outcome = QCoro::waitFor(Tagger::tag(Endpoints::allAt(server.url()), QString::fromLocal8Bit(argv[1]), info, false));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const char *name = outcome == Tagger::Outcome::tagsAndCover ? "tagsAndCover"
        : outcome == Tagger::Outcome::tagsOnly                  ? "tagsOnly"
                                                                : "untouched";
    std::printf("outcome=%s wall=%.3f\n", name, seconds);
    return outcome == Tagger::Outcome::untouched ? 1 : 0;
}
