// The UTF-8 form of texts handed to the platform's network and TLS calls.
#pragma once

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include <string>

namespace corv::internal {

/// The whole UTF-8 form of `text` (at most 3 bytes a unit), made on the C++ heap so that it works
/// before the library's memory manager exists. A zero unit inside stays inside.
inline std::string ToUTF8(const VString& text) {
    std::string bytes(size_t(text.GetLength()) * 3 + 1, '\0');
    const uint32_t written = text.ToBlock(bytes.data(), uint32_t(bytes.size()), VTC_UTF8, true, false);
    bytes.resize(written);
    return bytes;
}

} // namespace corv::internal
