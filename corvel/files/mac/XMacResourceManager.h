// XMacResourceManager: the platform's resource files and resource chain, as this platform has them.
#pragma once

#include <cstdint>

namespace corv {

/// Stand-in for the platform's resource manager. This platform has no resource forks: no resource file is
/// open, so the resource chain is empty and the current resource file is the reference -1 (none).
class XMacResourceManager {
public:
    XMacResourceManager() = delete;

    /// The reference of no open file.
    static constexpr int16_t kNoFile = -1;

    /// The current resource file: kNoFile.
    static int16_t CurResFile();
    /// Whether `refNum` names an open resource file: never here.
    static bool IsOpenResFile(int16_t refNum);
};

} // namespace corv
