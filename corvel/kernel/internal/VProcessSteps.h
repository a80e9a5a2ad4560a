// The steps of the process start-up and shut-down, and the hook that watches them.
#pragma once

#include <cstdint>

namespace corv::internal {

/// The steps in the order the process runs them: start-up 1 to 11, shut-down from 101.
enum class EProcessStep : int32_t {
    kCheckSystemVersion = 1,
    kSetInstance = 2,
    kSetFiberFlag = 3,
    kCreateIntlManager = 4,
    kInitFiles = 5,
    kCheckInstallFolder = 6,
    kInitTaskManager = 7,
    kInitErrors = 8,
    kInitDebugManager = 9,
    kInitProgressManager = 10,
    kInitFileSystems = 11,
    kClearInstance = 101,
    kDeInitDebugManager = 102,
    kDeInitErrors = 103,
    kDeInitTaskManager = 104,
    kDeInitFiles = 105,
    kDeInitProgressManager = 106,
    kReleaseIntlManager = 107,
    kCleanUpICU = 108
};

/// Told of each step before it runs. For a start-up step that can fail (4 to 11), a false answer fails the
/// step before it does anything, as a real failure of it would. The hooks of a test see the order and make
/// each step fail; without a hook every step runs.
using ProcessStepHook = bool (*)(EProcessStep step);

/// Installs `hook` (null: none) and returns the previous one. Requires: no process is starting or stopping.
ProcessStepHook SetProcessStepHook(ProcessStepHook hook);

} // namespace corv::internal
