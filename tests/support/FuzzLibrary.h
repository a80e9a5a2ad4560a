// Test support of the fuzz targets that need the library started.
#pragma once

#include "corvel/kernel/VMemoryCpp.h"

#include <cstdlib>

namespace corv::test {

/// Enters the library once for the whole fuzz run and leaves it at exit, as a host does. The body of a target's
/// LLVMFuzzerInitialize; answers 0.
inline int EnterLibraryForTheRun() {
    _EnterLibrary();
    std::atexit([] { _LeaveLibrary(); });
    return 0;
}

} // namespace corv::test
