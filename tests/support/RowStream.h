// Test support: the bytes of a result's row stream, written with the library's writers.
#pragma once

#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VValueSingle.h"

#include "tests/support/SizelessStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace corv::test {

/// A row stream written with the library's writers: status bytes and stream forms.
class RowStream {
public:
    RowStream() { EXPECT_EQ(fStream.OpenWriting(), corv::VE_OK); }
    RowStream& Value(const corv::VValueSingle& value) {
        // The stream keeps its first error, which the value's write below checks.
        (void)fStream.Put<uint8_t>('1');
        EXPECT_EQ(value.WriteToStream(&fStream, 0), corv::VE_OK);
        return *this;
    }
    RowStream& Null() {
        // A memory stream keeps its first error, which the next value's write checks.
        (void)fStream.Put<uint8_t>('0');
        return *this;
    }
    RowStream& Bytes(const std::vector<uint8_t>& bytes) {
        // A memory stream keeps its first error, which the next value's write checks.
        (void)fStream.PutData(bytes.data(), uint32_t(bytes.size()));
        return *this;
    }
    std::vector<uint8_t> Take() {
        // The bytes are taken whole below: closing has nothing to add.
        (void)fStream.CloseWriting();
        const auto* data = static_cast<const uint8_t*>(fStream.GetDataPtr());
        return std::vector<uint8_t>(data, data + fStream.GetSize());
    }

private:
    corv::VPtrStream fStream;
};

/// The bytes as a stream to read a page from: one that holds them whole (a cache keeps the usual values as their
/// forms), or one that offers none in place, like a network connection (a cache reads every value into its object).
inline std::unique_ptr<VStream> PageStream(const std::vector<uint8_t>& bytes, bool whole) {
    if (whole)
        return std::make_unique<VConstPtrStream>(bytes.data(), uint32_t(bytes.size()));
    return std::make_unique<SizelessStream>(bytes);
}

} // namespace corv::test
