// The run the dispatch chose: the nine probes by their flags, "--probe-list", the live and the
// offline script.
#include "Pelvanor/selftest/Probes.h"

#include "Pelvanor/model/AppModel.h"

using namespace Qt::StringLiterals;

namespace pelvanor::SelfTest {

QCoro::Task<void> runChosen(AppModel &model, const Dispatch &dispatch)
{
    const QStringList arguments = dispatch.arguments;
    switch (dispatch.run) {
    case Run::probeTag:
        co_await Probes::tag(model, arguments);
        break;
    case Run::probeCover:
        co_await Probes::cover(model, arguments);
        break;
    case Run::probeShrink: {
        // Only in the very last place, wherever the flag stands.
        const bool cancel = arguments.last() == u"cancel"_s;
        co_await Probes::shrink(model, arguments, cancel);
        break;
    }
    case Run::probeSort:
        co_await Probes::sort(model, arguments);
        break;
    case Run::probeFilm:
        co_await Probes::film(model, arguments);
        break;
    case Run::probeYear:
        co_await Probes::year(model, arguments);
        break;
    case Run::probeArchive:
        co_await Probes::archive(model, arguments);
        break;
    case Run::probeStream:
        co_await Probes::stream(model, arguments);
        break;
    case Run::probeRetag:
        co_await Probes::retag(model, arguments);
        break;
    case Run::probeList:
        co_await runProbe(model);
        break;
    case Run::live:
        co_await runLive(model);
        break;
    case Run::offline:
        co_await runOffline(model);
        break;
    }
}

} // namespace pelvanor::SelfTest
