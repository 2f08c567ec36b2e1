#pragma once

#include <memory>

#include <QProcessEnvironment>
#include <QString>

namespace pelvanor::test {

// A session bus of the test's own, with an unlocked gnome-keyring on it whose
// files live in a temporary folder. Started once per process on first use, before anything in the
// process touches the bus, so no test ever reaches the user's own keyring or desktop.
class PrivateSessionBus {
public:
    static PrivateSessionBus &instance();
    QString busAddress() const;

    ~PrivateSessionBus();

private:
    PrivateSessionBus();
    struct State;
    std::unique_ptr<State> m_state;
};

// The environment for a child process that finds no session bus at all, so no Secret Service and no
// desktop.
QProcessEnvironment withoutSessionBus();

} // namespace pelvanor::test
