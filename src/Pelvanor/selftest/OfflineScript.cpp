#include "Pelvanor/selftest/Script.h"

namespace pelvanor::SelfTest {

QCoro::Task<void> runOffline(AppModel &)
{
    summarize();
    co_return;
}

} // namespace pelvanor::SelfTest
