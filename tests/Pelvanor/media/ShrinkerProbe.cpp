// Re-encodes the film given as its argument, printing each progress report on its own line, for
// tests that kill a running re-encoding.
#include "Pelvanor/media/Shrinker.h"

#include <cstdio>

#include <QCoreApplication>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const Shrinker::Outcome outcome = Shrinker::run(QString::fromLocal8Bit(argv[1]), [](double fraction) {
        std::printf("%.2f\n", fraction);
        std::fflush(stdout);
    });
    std::printf("%d %s\n", int(outcome.kind), outcome.text.toUtf8().constData());
    return 0;
}
