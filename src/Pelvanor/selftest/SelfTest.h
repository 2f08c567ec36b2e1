#pragma once

#include "Pelvanor/developer/SelfTestFlags.h"

#include <functional>

#include <QString>
#include <QStringList>

namespace pelvanor {

class AppModel;
struct DeveloperSwitches;

// The developer self-test: started by a command-line flag, it drives the program's own model, engine
// and media work against the test store and prints one line per check on standard output. A process
// runs at most one script or probe; its end sets the status the process exits with.
namespace SelfTest {

// The flags: requested() and live() in developer/SelfTestFlags.h.

// What a run does: one probe, the paging probe, the live script or the offline script.
enum class Run {
    probeTag,
    probeCover,
    probeShrink,
    probeSort,
    probeFilm,
    probeYear,
    probeArchive,
    probeStream,
    probeRetag,
    probeList,
    live,
    offline,
};

struct Dispatch {
    Run run = Run::offline;
    // The arguments after the flag's first position, to the end of the command line (none for the
    // two scripts).
    QStringList arguments;

    bool operator==(const Dispatch &) const = default;
};

// The first row of the table that matches: a probe flag counts only with enough arguments after
// it; then "--probe-list" anywhere, then the live switch, otherwise the offline script.
Dispatch dispatch(const QStringList &arguments);

// How a run ends the program once its status is set and its sheets are closed; the application's
// own ending (its windows closed, the event loop left with the status).
using Ending = std::function<void(int status)>;

// The main window's start-up step: nothing unless the switches ask for a self-test. Without a test
// store it prints the refusal and ends the program with status 1; otherwise it starts the run after
// half a second on the GUI thread and returns at once. Without an ending the event loop is left.
void runIfRequested(AppModel &model, const DeveloperSwitches &switches, Ending ending = {});

// The status the process ends with: the run's, once it finished; 0 before.
int exitCode();
// main's status after the event loop returned `eventLoop`: without a self-test that one; with one
// the run's, and when the program ended before the run did, a FAIL line, the summary and 1.
int processStatus(const DeveloperSwitches &switches, int eventLoop);

} // namespace SelfTest
} // namespace pelvanor
