// XBsdDescriptor: the operations every socket class does on its descriptor alike.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>

namespace corv {

/// Descriptor operations shared by the socket classes.
class XBsdDescriptor {
public:
    XBsdDescriptor() = delete;

    /// O_NONBLOCK cleared (blocking) or set; a failure pushes and returns ('POSX', errno).
    [[nodiscard]] static VError SetBlocking(int32_t fd, bool blocking);
    /// Closes the descriptor once: on this platform a close interrupted by a signal has released it
    /// all the same. Answers 0 or the errno.
    static int Close(int32_t fd);
};

} // namespace corv
