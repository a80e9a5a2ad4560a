// XMacCarbonFileDesc: the platform part of an open fork, over a POSIX file descriptor.
#include "corvel/files/mac/XMacCarbonFileDesc.h"

#include "corvel/files/mac/XMacFileManager.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

XMacCarbonFileDesc::XMacCarbonFileDesc(int32_t descriptor) : fDescriptor(descriptor) {}

XMacCarbonFileDesc::~XMacCarbonFileDesc() {
    if (fDescriptor >= 0)
        ::close(fDescriptor);
}

VError XMacCarbonFileDesc::GetSize(int64_t& outSize) const {
    outSize = 0;
    struct stat info;
    if (::fstat(fDescriptor, &info) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    outSize = info.st_size;
    return VE_OK;
}

VError XMacCarbonFileDesc::SetSize(int64_t size) const {
    int result;
    do {
        result = ::ftruncate(fDescriptor, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? VE_OK : XMacFileManager::StatusFromErrno(errno);
}

VError XMacCarbonFileDesc::GetPos(int64_t& outPos) const {
    const off_t pos = ::lseek(fDescriptor, 0, SEEK_CUR);
    outPos = pos < 0 ? 0 : int64_t(pos);
    return pos < 0 ? XMacFileManager::StatusFromErrno(errno) : VE_OK;
}

VError XMacCarbonFileDesc::SetPos(int64_t pos) const {
    return ::lseek(fDescriptor, off_t(pos), SEEK_SET) < 0 ? XMacFileManager::StatusFromErrno(errno) : VE_OK;
}

VError XMacCarbonFileDesc::Read(void* buffer, uint32_t count, int64_t pos, uint32_t& outDone) const {
    outDone = 0;
    if (pos < 0)
        return XMacFileManager::StatusFromErrno(EINVAL);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    while (outDone < count) {
        const ssize_t got = ::pread(fDescriptor, bytes + outDone, count - outDone, off_t(pos + outDone));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            // The position follows what was moved as far as it can; the transfer's error is the answer.
            (void)SetPos(pos + outDone);
            return XMacFileManager::StatusFromErrno(err);
        }
        if (got == 0)
            break;
        outDone += uint32_t(got);
    }
    if (fNoCache && outDone > 0)
        ::posix_fadvise(fDescriptor, off_t(pos), off_t(outDone), POSIX_FADV_DONTNEED);
    // The position moves past what was read; the read is the answer.
    (void)SetPos(pos + outDone);
    return outDone < count ? XMacFileManager::CarbonStatus(eofErr) : VE_OK;
}

VError XMacCarbonFileDesc::Write(const void* buffer, uint32_t count, int64_t pos, uint32_t& outDone) const {
    outDone = 0;
    if (pos < 0)
        return XMacFileManager::StatusFromErrno(EINVAL);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    while (outDone < count) {
        const ssize_t put = ::pwrite(fDescriptor, bytes + outDone, count - outDone, off_t(pos + outDone));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            // The position follows what was moved as far as it can; the transfer's error is the answer.
            (void)SetPos(pos + outDone);
            return XMacFileManager::StatusFromErrno(err);
        }
        if (put == 0) {
            // The position follows what was moved as far as it can; the transfer's error is the answer.
            (void)SetPos(pos + outDone);
            return XMacFileManager::StatusFromErrno(EIO);
        }
        outDone += uint32_t(put);
    }
    // The position moves past what was written; the write is the answer.
    (void)SetPos(pos + outDone);
    return VE_OK;
}

VError XMacCarbonFileDesc::Flush() const {
    return ::fsync(fDescriptor) == 0 ? VE_OK : XMacFileManager::StatusFromErrno(errno);
}

} // namespace corv
