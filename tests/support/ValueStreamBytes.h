// Test support: a value's stream form as bytes, and a value read back from bytes, on the memory streams.
#pragma once

#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corv::test {

using Bytes = std::vector<unsigned char>;

/// The bytes of `value`'s stream form, written on a stream that swaps or not.
/// Requires: the memory manager exists (the stream's buffer comes from it).
inline Bytes StreamBytes(const VValue& value, bool swap) {
    VPtrStream stream;
    stream.SetNeedSwap(swap);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(value.WriteToStream(&stream, 0), VE_OK);
    const auto* data = static_cast<const unsigned char*>(stream.GetDataPtr());
    Bytes bytes(data, data + stream.GetSize());
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    return bytes;
}

/// Reads `value`'s stream form from `bytes` on a stream that swaps or not; answers the read's result (which must
/// be the stream's last error) and, in `position`, how far the read went.
inline VError ReadStreamBytes(VValue& value, const Bytes& bytes, bool swap, int64_t* position = nullptr) {
    VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.SetNeedSwap(swap);
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    const VError result = value.ReadFromStream(&stream, 0);
    EXPECT_EQ(result, stream.GetLastError());
    if (position != nullptr)
        *position = stream.GetPos();
    // The read's result is the answer: closing a stream that was read has nothing to add.
    (void)stream.CloseReading();
    return result;
}

} // namespace corv::test
