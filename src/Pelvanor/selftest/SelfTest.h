#pragma once

#include <QStringList>

// The developer self-test's switches, read from the command line at each use.
namespace pelvanor::SelfTest {

// A self-test or developer probe was asked for.
bool requested(const QStringList &arguments);
bool requested();
// The live self-test or a probe that uses the network: the engine then works in a test store too.
bool live(const QStringList &arguments);
bool live();

} // namespace pelvanor::SelfTest
