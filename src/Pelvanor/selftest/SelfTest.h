#pragma once

#include <QStringList>

// The developer self-test's switches on a command line; the start-up context reads them once.
namespace pelvanor::SelfTest {

// A self-test or developer probe was asked for.
bool requested(const QStringList &arguments);
// The live self-test or a probe that uses the network: the engine then works in a test store too.
bool live(const QStringList &arguments);

} // namespace pelvanor::SelfTest
