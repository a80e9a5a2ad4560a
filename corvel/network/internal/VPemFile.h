// Reading the PEM files of the TLS layer: certificates and parameters, and private keys.
#pragma once

#include "corvel/files/VFile.h"
#include "corvel/files/VFileError.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XBsdKeyFile.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv::internal {

/// The largest PEM file the layer reads: far beyond any certificate, key or parameters.
constexpr uint32_t kMaxPemFileSize = 1024 * 1024;

/// The whole content of a PEM file into `outContent`. A missing file gives VE_FILE_NOT_FOUND without
/// pushing; a file of more than kMaxPemFileSize bytes ('corv', 3) pushed with its path; a failed read
/// the file layer's error.
[[nodiscard]] inline VError ReadPemFile(const VFile& file, VMemoryBuffer& outContent) {
    outContent.SetDataSize(0);
    if (!file.Exists())
        return VE_FILE_NOT_FOUND;
    int64_t size = 0;
    VError error = file.GetSize(&size);
    if (error != VE_OK)
        return error;
    if (size > int64_t(kMaxPemFileSize)) {
        VString text;
        file.GetPath(text, FPS_POSIX);
        text.AppendString(VString(": the file is too large for PEM material"));
        return _ThrowError(VE_NET_INVALID_ARGUMENT, &text);
    }
    error = file.GetContent(outContent);
    if (error != VE_OK)
        outContent.SetDataSize(0);
    return error;
}

/// The same for a private-key file, which group and others must not be able to read (XBsdKeyFile).
[[nodiscard]] inline VError ReadKeyFile(const VFile& file, VMemoryBuffer& outContent) {
    VString path;
    file.GetPath(path, FPS_POSIX);
    return XBsdKeyFile::Read(path, kMaxPemFileSize, outContent);
}

} // namespace corv::internal
