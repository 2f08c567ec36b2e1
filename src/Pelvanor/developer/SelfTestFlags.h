#pragma once

#include <QString>
#include <QStringList>

// The command-line flags that ask for the developer self-test or a probe. The developer switches read
// them; the self-test itself (selftest/) chooses its run by them.
namespace pelvanor::SelfTest {

// A self-test or developer probe was asked for (whole arguments, case counting).
bool requested(const QStringList &arguments);
// The live self-test or a probe that uses the network: the engine then works in a test store too.
bool live(const QStringList &arguments);

// What a self-test or probe says and ends with when the run has no usable test store.
inline const QString refusal = QStringLiteral("SELFTEST refused: set APP_STORE to a file in /tmp");

} // namespace pelvanor::SelfTest
