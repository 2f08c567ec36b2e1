#include "support/SmallDisk.h"

#include <sched.h>

namespace pelvanor::test {

namespace {

// Before main(), while the program has a single thread: a namespace entered later would hold only
// the thread that entered it, not the pools that write the files.
const bool ownNamespace = [] {
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

} // namespace

bool SmallDisk::ownMountNamespace()
{
    return ownNamespace;
}

} // namespace pelvanor::test
