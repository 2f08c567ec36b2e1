#pragma once

#include <QStringList>

// The command-line flags that ask for the developer self-test or a probe. The start-up context reads
// them; the self-test itself (selftest/) chooses its run by them.
namespace pelvanor::SelfTest {

// A self-test or developer probe was asked for (whole arguments, case counting).
bool requested(const QStringList &arguments);
// The live self-test or a probe that uses the network: the engine then works in a test store too.
bool live(const QStringList &arguments);

} // namespace pelvanor::SelfTest
