// Raising library errors.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

namespace corv {

/// Raises `code`: an error object is pushed on the current task's error stack. Errors raised while
/// the process object does not exist (before start-up, after shut-down) are dropped. Returns `code`.
VError _ThrowError(VError code);

} // namespace corv
