/*
 * Sorts the command line's developer flags into two answers: whether a self-test or probe was
 * asked for, and whether it is a live one. requested() builds on live(), so a live run always
 * counts as requested too.
 */
#include "Pelvanor/developer/SelfTestFlags.h"

using namespace Qt::StringLiterals;

namespace pelvanor::SelfTest {

namespace {

// The probe flags that ask for a self-test, besides "--selftest", "--selftest-live" and "--probe-list".
constexpr const char *probeFlags[] = {"--probe-tag",     "--probe-retag", "--probe-cover",
                                      "--probe-shrink",  "--probe-stream", "--probe-archive",
                                      "--probe-year",    "--probe-sort",  "--probe-film"};
// A flag listed here needs no entry in probeFlags to count as requested. One found only there,
// such as --probe-tag, leaves live() false.
constexpr const char *liveFlags[] = {"--selftest-live", "--probe-list", "--probe-retag", "--probe-stream",
                                     "--probe-archive", "--probe-year", "--probe-film"};

} // namespace

bool live(const QStringList &args)
{
    for (const char *flag : liveFlags) {
        if (args.contains(QLatin1StringView(flag)))
            return true;
    }
    return false;
}

bool requested(const QStringList &args)
{
    if (args.contains(u"--selftest"_s) || live(args) || args.contains(u"--probe-list"_s))
        return true;
    for (const char *flag : probeFlags) {
        if (args.contains(QLatin1StringView(flag)))
            return true;
    }
    return false;
}

} // namespace pelvanor::SelfTest
