// Linked into a copy of the program for its tests: the check named by PELVANOR_FAIL_CHECK fails.
#include "Pelvanor/selftest/Script.h"

namespace {
const bool installed = [] {
    pelvanor::SelfTest::Testing::failCheck(qEnvironmentVariable("PELVANOR_FAIL_CHECK"));
    return true;
}();
} // namespace
