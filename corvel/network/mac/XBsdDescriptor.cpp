// XBsdDescriptor over fcntl and close.
#include "corvel/network/mac/XBsdDescriptor.h"

#include "corvel/kernel/mac/XMacError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corv {

// The present flags are read first because F_SETFL replaces them all; only O_NONBLOCK changes, and
// nothing is written when it already fits.
VError XBsdDescriptor::SetBlocking(int32_t fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1)
        return ThrowLastPosixError();
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted != flags && fcntl(fd, F_SETFL, wanted) == -1)
        return ThrowLastPosixError();
    return VE_OK;
}

int XBsdDescriptor::Close(int32_t fd) {
    const int closed = close(fd);
    // An interrupted close counts as done: repeating it could close a descriptor that another
    // thread has just been given under the same number.
    return (closed == 0 || errno == EINTR) ? 0 : errno;
}

} // namespace corv
