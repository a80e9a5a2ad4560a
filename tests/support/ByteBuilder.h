// Test support: hand-made stream data, numbers written little-endian (or byte-reversed) after one another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::test {

/// Little-endian (or, with `bigEndian`, byte-reversed) numbers and raw bytes for hand-made stream data.
struct ByteBuilder {
    explicit ByteBuilder(bool bigEndian = false) : fBig(bigEndian) {}
    ByteBuilder& N(uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            fBytes.push_back(uint8_t(value >> (8 * (fBig ? width - 1 - i : i))));
        return *this;
    }
    ByteBuilder& I64(int64_t v) { return N(uint64_t(v), 8); }
    ByteBuilder& I32(int32_t v) { return N(uint32_t(v), 4); }
    ByteBuilder& W(uint16_t v) { return N(v, 2); }
    ByteBuilder& B(uint8_t v) { return N(v, 1); }
    /// The bytes of an ASCII text as they are.
    ByteBuilder& S(const std::string& s) {
        fBytes.insert(fBytes.end(), s.begin(), s.end());
        return *this;
    }
    /// The UTF-16 units of a text, one 16-bit number each.
    ByteBuilder& U(const std::u16string& s) {
        for (char16_t c : s)
            W(uint16_t(c));
        return *this;
    }
    ByteBuilder& Append(const std::vector<uint8_t>& more) {
        fBytes.insert(fBytes.end(), more.begin(), more.end());
        return *this;
    }
    bool fBig;
    std::vector<uint8_t> fBytes;
};

} // namespace corv::test
