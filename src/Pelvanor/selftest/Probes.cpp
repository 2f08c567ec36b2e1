// The runs of the dispatch that this program does not carry yet: each says so as a failed check and
// ends with the summary, so a caller never waits for a result that does not come.
#include "Pelvanor/selftest/Script.h"

using namespace Qt::StringLiterals;

namespace pelvanor::SelfTest {

namespace {

void unavailable(const QString &what)
{
    check(what + u" is available"_s, false, u"not part of this program yet"_s);
    summarize();
}

QString name(Run run)
{
    switch (run) {
    case Run::probeTag:
        return u"--probe-tag"_s;
    case Run::probeCover:
        return u"--probe-cover"_s;
    case Run::probeShrink:
        return u"--probe-shrink"_s;
    case Run::probeSort:
        return u"--probe-sort"_s;
    case Run::probeFilm:
        return u"--probe-film"_s;
    case Run::probeYear:
        return u"--probe-year"_s;
    case Run::probeArchive:
        return u"--probe-archive"_s;
    case Run::probeStream:
        return u"--probe-stream"_s;
    case Run::probeRetag:
        return u"--probe-retag"_s;
    case Run::probeList:
        return u"--probe-list"_s;
    case Run::live:
        return u"--selftest-live"_s;
    case Run::offline:
        return u"--selftest"_s;
    }
    return {};
}

} // namespace

QCoro::Task<void> runLive(AppModel &)
{
    unavailable(name(Run::live));
    co_return;
}

QCoro::Task<void> runProbe(AppModel &)
{
    unavailable(name(Run::probeList));
    co_return;
}

QCoro::Task<void> runFlagProbe(AppModel &, const Dispatch &dispatch)
{
    unavailable(name(dispatch.run));
    co_return;
}

} // namespace pelvanor::SelfTest
