// Fuzz target of the UTF-8 and UTF-16 decoders: bounds, counts, and exact round trips of what they accept.
#include "corvel/text/VTextConverter.h"

#include "tests/support/FuzzLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace corv;

namespace {

using corv::test::Check;

/// Decodes `size` bytes into a heap buffer of exactly `room` units, so that the address sanitizer sees any write beyond
/// it; checks the counts and returns the units produced.
std::vector<UniChar> Decode(VToUnicodeConverter& decoder, const uint8_t* data, size_t size, int32_t room, bool& outOK,
                            uint32_t& outConsumed) {
    std::vector<UniChar> out(static_cast<size_t>(room));
    // A copy of exactly the input, so that a read beyond it is seen too.
    std::vector<uint8_t> in(data, data + size);
    int32_t produced = -1;
    outConsumed = 0xFFFFFFFF;
    outOK = decoder.Convert(in.empty() ? nullptr : in.data(), uint32_t(in.size()), &outConsumed,
                            out.empty() ? nullptr : out.data(), room, &produced);
    Check(produced >= 0 && produced <= room);
    Check(outConsumed <= size);
    out.resize(size_t(produced));
    return out;
}

void FuzzUTF8(const uint8_t* data, size_t size, int32_t room) {
    VToUnicodeConverter_UTF8 decoder;
    VFromUnicodeConverter_UTF8 encoder;
    bool ok = false;
    uint32_t consumed = 0;
    const std::vector<UniChar> units = Decode(decoder, data, size, room, ok, consumed);
    // Never more units than bytes, and a pair only for four bytes.
    Check(units.size() <= consumed);
    // A true result that stopped early stopped on a full output or a character cut by the end.
    if (ok && consumed < size)
        Check(units.size() + 2 > size_t(room) || size - consumed < 4);
    // The text produced before any failure is well-formed UTF-16 and encodes back to the bytes read.
    std::vector<uint8_t> bytes(units.size() * 3 + 1);
    int32_t encodedUnits = -1;
    uint32_t encodedBytes = 0;
    Check(encoder.Convert(units.data(), int32_t(units.size()), &encodedUnits, bytes.data(), uint32_t(bytes.size()),
                          &encodedBytes));
    Check(size_t(encodedUnits) == units.size());
    if (ok) {
        Check(encodedBytes == consumed);
        Check(std::memcmp(bytes.data(), data, consumed) == 0);
    } else {
        // The ill-formed part follows the text that was decoded.
        Check(encodedBytes < consumed);
        Check(std::memcmp(bytes.data(), data, encodedBytes) == 0);
    }
    // Measuring with a null destination agrees with the real conversion.
    int32_t measuredUnits = -1;
    uint32_t measuredBytes = 0;
    Check(encoder.Convert(units.data(), int32_t(units.size()), &measuredUnits, nullptr, uint32_t(bytes.size()),
                          &measuredBytes));
    Check(measuredUnits == encodedUnits && measuredBytes == encodedBytes);
}

void FuzzUTF16(const uint8_t* data, size_t size, int32_t room, bool swap) {
    VToUnicodeConverter_Null nullDecoder;
    VToUnicodeConverter_Swap swapDecoder;
    VToUnicodeConverter& decoder = swap ? static_cast<VToUnicodeConverter&>(swapDecoder) : nullDecoder;
    bool ok = false;
    uint32_t consumed = 0;
    const std::vector<UniChar> units = Decode(decoder, data, size, room, ok, consumed);
    Check(ok);
    Check(consumed == 2 * units.size());
    Check(consumed == (size < 2 * size_t(room) ? size : 2 * size_t(room)) / 2 * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t expected =
            swap ? uint16_t(data[2 * i] << 8 | data[2 * i + 1]) : uint16_t(data[2 * i] | data[2 * i + 1] << 8);
        Check(uint16_t(units[i]) == expected);
    }
    // UTF-16 to UTF-8 and back gives the same units up to the first lone surrogate.
    VFromUnicodeConverter_UTF8 encoder;
    VToUnicodeConverter_UTF8 utf8;
    std::vector<uint8_t> bytes(units.size() * 3);
    int32_t encodedUnits = -1;
    uint32_t encodedBytes = 0;
    encoder.Convert(units.data(), int32_t(units.size()), &encodedUnits, bytes.empty() ? nullptr : bytes.data(),
                    uint32_t(bytes.size()), &encodedBytes);
    Check(encodedUnits >= 0 && size_t(encodedUnits) <= units.size());
    Check(encodedBytes <= bytes.size());
    std::vector<UniChar> back(size_t(encodedUnits) + 1);
    uint32_t backConsumed = 0;
    int32_t backProduced = -1;
    Check(utf8.Convert(bytes.data(), encodedBytes, &backConsumed, back.data(), int32_t(back.size()), &backProduced));
    Check(backConsumed == encodedBytes && backProduced == encodedUnits);
    Check(encodedUnits == 0 || std::memcmp(back.data(), units.data(), size_t(encodedUnits) * sizeof(UniChar)) == 0);
}

} // namespace

/// The first byte chooses the output room (0 to 63 units, or one per input byte plus one) and the order of the UTF-16
/// bytes; the rest is the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16)
        return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    const int32_t room = (control & 0x40) != 0 ? int32_t(size) + 1 : int32_t(control & 0x3F);
    FuzzUTF8(data, size, room);
    FuzzUTF16(data, size, room, (control & 0x80) != 0);
    return 0;
}
