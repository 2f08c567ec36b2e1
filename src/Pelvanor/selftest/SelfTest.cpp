#include "Pelvanor/selftest/SelfTest.h"

namespace pelvanor::SelfTest {

bool live(const QStringList &args)
{
    for (const char *flag : {"--selftest-live", "--probe-list", "--probe-retag", "--probe-stream", "--probe-archive",
                             "--probe-year", "--probe-film"}) {
        if (args.contains(QLatin1StringView(flag)))
            return true;
    }
    return false;
}

bool requested(const QStringList &args)
{
    if (args.contains(QLatin1StringView("--selftest")) || live(args) || args.contains(QLatin1StringView("--probe-list")))
        return true;
    for (const char *flag : {"--probe-tag", "--probe-retag", "--probe-cover", "--probe-shrink", "--probe-stream",
                             "--probe-archive", "--probe-year", "--probe-sort", "--probe-film"}) {
        if (args.contains(QLatin1StringView(flag)))
            return true;
    }
    return false;
}

} // namespace pelvanor::SelfTest
