// XBsdSelectIO: the readiness wait of the select I/O handlers, with a wake-up event, over poll().
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>
#include <vector>

struct pollfd;

namespace corv {

/// One wait over many descriptors for readability, which another thread can end early through the
/// wake-up event. One waiter at a time; WakeUp may be called from any thread.
class XBsdSelectIO {
public:
    /// What a wait found on one descriptor.
    enum EReadiness : uint8_t {
        eNothing = 0,
        eReadable = 1, ///< data, the end of the stream, or a pending error
        eError = 2,    ///< an error condition
        eInvalid = 4   ///< not an open descriptor
    };
    /// A descriptor to watch and, after the wait, what was found on it.
    struct Entry {
        int32_t fd;
        uint8_t readiness;
    };

    /// Makes the wake-up event; without it waits still work, but only end by readiness or time.
    XBsdSelectIO();
    ~XBsdSelectIO();
    XBsdSelectIO(const XBsdSelectIO&) = delete;
    XBsdSelectIO& operator=(const XBsdSelectIO&) = delete;

    /// Waits at most `timeoutMs` until one of the descriptors is ready or WakeUp is called (a wake-up
    /// given before the wait ends it at once). Fills each entry's readiness. Answers the number of
    /// entries found ready (0 for a time-out or a wake-up), or -1 with `outErrno` set.
    int32_t Wait(std::vector<Entry>& entries, int32_t timeoutMs, int& outErrno);
    /// Ends the wait in progress, or the next one.
    void WakeUp();

    /// One receive of at most `length` bytes that never blocks: the count, or -1 with `outErrno` set.
    static int32_t Receive(int32_t fd, void* buffer, uint32_t length, int& outErrno);
    /// Whether a receive that failed with `err` only has to be tried again later.
    static bool IsRetryable(int err);
    /// The socket's pending error (SO_ERROR) into `outError`; false, with the errno in `outError`, when it
    /// cannot be read.
    static bool GetPendingError(int32_t fd, int32_t& outError);

private:
    /// The eventfd, -1 when it could not be made.
    int32_t fWakeUp;
    std::vector<pollfd>* fPolled;
};

} // namespace corv
