// Base64 coding of bytes (standard alphabet, "=" padding) into and out of byte buffers.
#pragma once

#include "corvel/kernel/VMemoryBuffer.h"

#include <cstdint>

namespace corv {

class VString;

/// Static Base64 encoding and decoding into a VMemoryBuffer; the output buffer is emptied first.
class Base64Coder {
public:
    /// Decoding mode: lenient (0) removes tab, LF, CR and space before decoding; strict does not.
    enum Conformance : int32_t { eLenient = 0, eStrict = 1 };

    /// The 64 characters of the alphabet, zero-terminated.
    static const char sBase64Alphabet[65];
    /// The 6-bit value of each byte of the alphabet, 0xFF for every other byte ("=" included).
    static uint8_t sBase64Inverse[256];

    /// Fills the inverse table on the first call.
    static void Init();

    /// Encodes `count` bytes; with `groupsPerLine` > 0, CR LF follows every that many groups of four
    /// characters (never after the last). False for empty input or when memory fails.
    static bool Encode(const void* bytes, uint32_t count, VMemoryBuffer& output, int32_t groupsPerLine);

    /// Decodes `count` bytes of text. False when the text is empty or not valid Base64; the output is then empty.
    static bool Decode(const void* text, uint32_t count, VMemoryBuffer& output, Conformance conformance);

    /// `outText` receives the Base64 of the bytes without line breaks, or is emptied.
    static void DO_EncodeChecksumBase64(const void* bytes, uint32_t count, VString& outText);
    /// `outText` receives two lower-case hexadecimal digits per byte, high nibble first.
    static void DO_EncodeChecksumHexa(const void* bytes, uint32_t count, VString& outText);

private:
    static bool sInitialized;
};

} // namespace corv
