// The process object that starts and stops the library.
#pragma once

namespace corv {

/// The process singleton: created by the first handle, deleted after the last.
class VProcess {
public:
    /// The running process object; null before start-up and after shut-down.
    static VProcess* sInstance;
};

} // namespace corv
