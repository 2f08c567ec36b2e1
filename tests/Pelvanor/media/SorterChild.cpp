// Carries or places one film, for tests that kill the process part-way:
//   SorterChild carry <source> <target>
//   SorterChild place <source> <target> <title> <ffmpeg>
// Prints "go" just before the work begins and "done" with the outcome after it.
#include "Pelvanor/media/Sorter.h"

#include <cstdio>
#include <cstring>

#include <QCoreApplication>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool carry = args.size() == 4 && args.at(1) == QStringLiteral("carry");
    const bool place = args.size() == 6 && args.at(1) == QStringLiteral("place");
    if (!carry && !place)
        return 2;
    std::printf("go\n");
    std::fflush(stdout);
    QString outcome;
    if (carry) {
        const auto carried = Sorter::carry(args.at(2), args.at(3));
        outcome = carried ? QStringLiteral("ok") : carried.error().message;
    } else {
        const Sorter::Placed placed =
            QCoro::waitFor(Sorter::place(args.at(2), args.at(3), args.at(4), 1999, true, args.at(5)));
        outcome = placed.failure.value_or(placed.retagged ? QStringLiteral("retagged") : QStringLiteral("carried"));
    }
    std::printf("done %s\n", outcome.toUtf8().constData());
    return 0;
}
