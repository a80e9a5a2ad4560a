// XBsdSelectIO over poll() and an eventfd.
#include "corvel/network/mac/XBsdSelectIO.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corv {

// Waits for many descriptors with poll() and adds an eventfd as one more entry, so that another
// thread can end the wait. WakeUp raises the eventfd's counter and Wait reads it back to zero, so
// several wake-ups before one wait count as one. The array given to poll is kept between waits,
// which is why only one thread may wait at a time. The static helpers hold no state and work on
// the caller's descriptor.
XBsdSelectIO::XBsdSelectIO() : fWakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), fPolled(new std::vector<pollfd>()) {}

XBsdSelectIO::~XBsdSelectIO() {
    if (fWakeUp >= 0)
        close(fWakeUp);
    delete fPolled;
}

int32_t XBsdSelectIO::Wait(std::vector<Entry>& entries, int32_t timeoutMs, int& outErrno) {
    std::vector<pollfd>& polled = *fPolled;
    polled.resize(entries.size() + 1);
    for (size_t i = 0; i < entries.size(); ++i) {
        polled[i] = {entries[i].fd, POLLIN, 0};
        entries[i].readiness = eNothing;
    }
    // The wake-up event takes the last place, so the indexes of `entries` and `polled` match. If
    // it could not be made its descriptor is -1, which poll skips.
    polled[entries.size()] = {fWakeUp, POLLIN, 0};
    const int ready = poll(polled.data(), nfds_t(polled.size()), timeoutMs);
    outErrno = ready < 0 ? errno : 0;
    if (ready <= 0)
        return ready < 0 ? -1 : 0;
    int32_t found = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const short events = polled[i].revents;
        uint8_t readiness = eNothing;
        // A hang-up or an error counts as readable, so that the caller's next receive learns the
        // outcome.
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0)
            readiness |= eReadable;
        if ((events & POLLERR) != 0)
            readiness |= eError;
        if ((events & POLLNVAL) != 0)
            readiness |= eInvalid;
        entries[i].readiness = readiness;
        // Counted here because poll's own number includes the wake-up event: a wake-up alone gives
        // 1 from poll but 0 from this method.
        found += readiness != eNothing ? 1 : 0;
    }
    if ((polled[entries.size()].revents & POLLIN) != 0) {
        // The read sets the counter to zero; otherwise the next wait would end at once.
        uint64_t count = 0;
        while (read(fWakeUp, &count, sizeof(count)) < 0 && errno == EINTR) {
        }
    }
    return found;
}

void XBsdSelectIO::WakeUp() {
    if (fWakeUp < 0)
        return;
    const uint64_t one = 1;
    // The eventfd does not block: if its counter is full the write fails, but the wake-up is
    // pending already.
    while (write(fWakeUp, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

int32_t XBsdSelectIO::Receive(int32_t fd, void* buffer, uint32_t length, int& outErrno) {
    // Capped so that the count fits the signed 32-bit result.
    const size_t asked = length > uint32_t(INT32_MAX) ? size_t(INT32_MAX) : size_t(length);
    ssize_t received;
    do {
        received = recv(fd, buffer, asked, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    outErrno = received < 0 ? errno : 0;
    return int32_t(received);
}

bool XBsdSelectIO::IsRetryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// Reading SO_ERROR also clears it, so a second call does not give the same error again.
bool XBsdSelectIO::GetPendingError(int32_t fd, int32_t& outError) {
    int pending = 0;
    socklen_t size = sizeof(pending);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
        outError = errno;
        return false;
    }
    outError = pending;
    return true;
}

} // namespace corv
