// XBsdKeyFile over POSIX open, fstat and read.
#include "corvel/network/mac/XBsdKeyFile.h"

#include "corvel/files/VFileError.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/internal/VNetText.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

/// Closes the descriptor when the scope ends.
class StDescriptor {
public:
    // Takes over the descriptor just as open returned it. A negative one is kept as well, and the
    // destructor then closes nothing.
    explicit StDescriptor(int fd) : fFd(fd) {}
    ~StDescriptor() {
        if (fFd >= 0)
            close(fFd);
    }
    // A copy would close the same descriptor number a second time.
    StDescriptor(const StDescriptor&) = delete;
    StDescriptor& operator=(const StDescriptor&) = delete;
    int Get() const { return fFd; }

private:
    int fFd;
};

// Joins the path and the reason into one text for the pushed error, which is why `why` starts with
// its own colon.
[[nodiscard]] VError Refuse(VError error, const VString& path, const char* why) {
    VString text(path);
    text.AppendString(VString(why));
    return _ThrowError(error, &text);
}

} // namespace

VError XBsdKeyFile::Read(const VString& posixPath, uint32_t maxSize, VMemoryBuffer& outContent) {
    outContent.SetDataSize(0);
    const std::string path = internal::ToUTF8(posixPath);
    if (path.empty())
        return VE_FILE_NOT_FOUND;
    // O_CLOEXEC keeps the key's descriptor from passing to a program started by exec.
    const StDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    // ENOTDIR, where a part of the path used as a folder is not one, counts as a missing file too.
    if (file.Get() < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? VE_FILE_NOT_FOUND : ThrowLastPosixError();
    struct stat facts = {};
    if (fstat(file.Get(), &facts) != 0)
        return ThrowLastPosixError();
    if (!S_ISREG(facts.st_mode))
        return VE_FILE_NOT_FOUND;
    // Mode 0640 leaves 0040 under this mask and is refused; 0600 leaves 0 and passes.
    if ((facts.st_mode & (S_IRGRP | S_IROTH)) != 0)
        return Refuse(VE_SRVR_PRIVATE_KEY_REJECTED, posixPath,
                      ": a private key that group or others may read is refused");
    // The sign is tested before the cast, which would turn a negative size into a huge one. A size
    // that passes also fits the 32-bit cast below, since `maxSize` has 32 bits.
    if (facts.st_size < 0 || uint64_t(facts.st_size) > maxSize)
        return Refuse(VE_NET_INVALID_ARGUMENT, posixPath, ": the file is too large for a private key");
    if (!outContent._Enlarge(uint32_t(facts.st_size)))
        return _ThrowError(VE_MEMORY_FULL);
    // The size read is what the file holds now; it may have changed since fstat.
    uint32_t total = 0;
    for (;;) {
        char chunk[4096];
        const ssize_t got = read(file.Get(), chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            outContent.SetDataSize(0);
            return ThrowLastPosixError();
        }
        if (got == 0)
            break;
        // The sum is made in 64 bits so that it cannot wrap. With `maxSize` 8192 and 8192 bytes
        // already held, one more byte gives 8193 and is refused.
        if (uint64_t(total) + uint64_t(got) > maxSize) {
            outContent.SetDataSize(0);
            return Refuse(VE_NET_INVALID_ARGUMENT, posixPath, ": the file is too large for a private key");
        }
        if (!outContent.PutData(total, chunk, uint32_t(got))) {
            outContent.SetDataSize(0);
            return _ThrowError(VE_MEMORY_FULL);
        }
        total += uint32_t(got);
    }
    return VE_OK;
}

} // namespace corv
