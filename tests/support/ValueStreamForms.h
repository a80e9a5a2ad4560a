// Test support: the stream form a value writes, and a value read from literal bytes.
#pragma once

#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corv::test {

/// The bytes `value` writes with WriteToStream(param) on a new memory stream, numbers reversed when `swap`.
inline std::vector<uint8_t> WrittenForm(const VValue& value, bool swap = false, int32_t param = 0) {
    VPtrStream stream;
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    stream.SetNeedSwap(swap);
    EXPECT_EQ(value.WriteToStream(&stream, param), VE_OK);
    // The form is taken whole below: closing has nothing to add.
    (void)stream.CloseWriting();
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + stream.GetSize());
}

/// ReadFromStream of `value` over `form`, numbers reversed when `swap`; its result. `position`, when given,
/// receives the stream's position afterwards.
inline VError ReadForm(VValue& value, const std::vector<uint8_t>& form, bool swap = false,
                       int64_t* position = nullptr) {
    VConstPtrStream stream(form.data(), uint32_t(form.size()));
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    stream.SetNeedSwap(swap);
    const VError result = value.ReadFromStream(&stream, 0);
    if (position != nullptr)
        *position = stream.GetPos();
    return result;
}

} // namespace corv::test
