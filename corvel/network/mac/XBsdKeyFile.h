// XBsdKeyFile: reading a private-key file that only its owner may read.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv {

/// Private-key files. The mode is checked on the descriptor that is read, so that the file checked is
/// the file read.
class XBsdKeyFile {
public:
    XBsdKeyFile() = delete;

    /// The whole content of the file at `posixPath` into `outContent`. A missing path, or one that is not
    /// a regular file, gives VE_FILE_NOT_FOUND without pushing. A file that group or others may read is
    /// refused with ('srvr', 47), and one of more than `maxSize` bytes with ('corv', 3), each pushed with
    /// a text naming the file; a failed system call pushes ('POSX', errno). `outContent` is emptied
    /// first and stays empty on failure.
    [[nodiscard]] static VError Read(const VString& posixPath, uint32_t maxSize, VMemoryBuffer& outContent);
};

} // namespace corv
