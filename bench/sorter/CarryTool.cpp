// Carries one file with Sorter::carry and prints the wall time: "seconds=<s>" or the error.
//   SorterCarryTool <source> <target>
#include "Pelvanor/media/Sorter.h"

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QElapsedTimer clock;
    clock.start();
    const auto carried = Sorter::carry(args.at(1), args.at(2));
    const qint64 ns = clock.nsecsElapsed();
    if (!carried) {
        std::fprintf(stderr, "%s\n", carried.error().message.toUtf8().constData());
        return 1;
    }
    std::printf("seconds=%.6f\n", double(ns) / 1e9);
    return 0;
}
