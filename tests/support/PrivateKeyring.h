#pragma once

#include <memory>

#include <QString>

namespace pelvanor::test {

// A Secret Service of the test's own: a private session bus with an unlocked gnome-keyring whose
// files live in a temporary folder. Started once per process on first use, before anything in the
// process touches the bus, so no test ever reaches the user's own keyring.
class PrivateKeyring {
public:
    static PrivateKeyring &instance();
    QString busAddress() const;

    ~PrivateKeyring();

private:
    PrivateKeyring();
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pelvanor::test
