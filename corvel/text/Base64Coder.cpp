// Base64 coding of bytes (standard alphabet, "=" padding) into and out of byte buffers.
#include "corvel/text/Base64Coder.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include <cstring>

namespace corv {

// Converts bytes to Base64 and back through two tables, and writes short byte strings as Base64 or
// hexadecimal text. Encode and Decode call Init first, which builds the inverse table from the
// alphabet once. Both empty the output, reserve the largest size the result can need, write
// through a raw pointer and then set the real size. Each handles its last group apart from the
// loop, since only that one may be padded.
const char Base64Coder::sBase64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
uint8_t Base64Coder::sBase64Inverse[256];
bool Base64Coder::sInitialized = false;

namespace {

// Lies outside the 6-bit values 0 to 63, so one comparison tells a foreign byte, "=" included.
constexpr uint8_t kInvalid = 0xFF;

bool IsLenientSpace(uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

} // namespace

void Base64Coder::Init() {
    // Concurrent first calls write the same values; the flag is set last.
    if (__atomic_load_n(&sInitialized, __ATOMIC_ACQUIRE))
        return;
    // Built locally, so the shared table receives only final values and an entry never turns
    // invalid for a moment under a concurrent call.
    uint8_t table[256];
    std::memset(table, kInvalid, sizeof table);
    for (uint8_t k = 0; k < 64; ++k)
        table[uint8_t(sBase64Alphabet[k])] = k;
    for (int i = 0; i < 256; ++i)
        __atomic_store_n(&sBase64Inverse[i], table[i], __ATOMIC_RELAXED);
    // The release pairs with the acquire above: a thread that sees true also sees the filled
    // table.
    __atomic_store_n(&sInitialized, true, __ATOMIC_RELEASE);
}

bool Base64Coder::Encode(const void* bytes, uint32_t count, VMemoryBuffer& output, int32_t groupsPerLine) {
    Init();
    // The input must not lie in the output's own storage, which is emptied before the bytes are
    // read.
    output._Reallocate(0);
    if (bytes == nullptr || count == 0)
        return false;

    // Rounds up: 4 bytes give 2 groups and 8 characters. The sum is done in 64 bits because the
    // result can exceed 32 bits for a large count.
    const uint64_t groups = (uint64_t(count) + 2) / 3;
    uint64_t size = 4 * groups;
    // An upper bound: 6 bytes with one group per line reserve 8 + 4 = 12, but no break follows the
    // last group, so 10 are written.
    if (groupsPerLine > 0)
        size += 2 * (groups / uint64_t(groupsPerLine));
    if (size > UINT32_MAX || !output._Allocate(uint32_t(size)))
        return false;

    const auto* in = static_cast<const uint8_t*>(bytes);
    auto* out = static_cast<uint8_t*>(output.GetDataPtr());
    uint8_t* p = out;
    const char* alphabet = sBase64Alphabet;
    for (uint64_t g = 1; g < groups; ++g, in += 3) {
        *p++ = uint8_t(alphabet[in[0] >> 2]);
        *p++ = uint8_t(alphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)]);
        *p++ = uint8_t(alphabet[((in[1] & 0x0F) << 2) | (in[2] >> 6)]);
        *p++ = uint8_t(alphabet[in[2] & 0x3F]);
        if (groupsPerLine > 0 && g % uint64_t(groupsPerLine) == 0) {
            *p++ = 0x0D;
            *p++ = 0x0A;
        }
    }
    // Between 1 and 3 bytes remain. The single byte 0x4D gives the values 19 and 16, thus "TQ==".
    const uint32_t rest = count - uint32_t(groups - 1) * 3;
    const uint8_t b0 = in[0];
    const uint8_t b1 = rest > 1 ? in[1] : 0;
    const uint8_t b2 = rest > 2 ? in[2] : 0;
    *p++ = uint8_t(alphabet[b0 >> 2]);
    *p++ = uint8_t(alphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
    *p++ = rest > 1 ? uint8_t(alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)]) : uint8_t('=');
    *p++ = rest > 2 ? uint8_t(alphabet[b2 & 0x3F]) : uint8_t('=');

    output.SetDataSize(uint32_t(p - out));
    return true;
}

bool Base64Coder::Decode(const void* text, uint32_t count, VMemoryBuffer& output, Conformance conformance) {
    Init();
    output._Reallocate(0);
    if (text == nullptr || count == 0)
        return false;

    const auto* in = static_cast<const uint8_t*>(text);
    uint8_t* copy = nullptr;
    uint32_t length = count;
    if (conformance == eLenient) {
        uint32_t spaces = 0;
        for (uint32_t i = 0; i < count; ++i)
            spaces += IsLenientSpace(in[i]);
        // Text made up only of spaces counts as length 0, which succeeds below with an empty
        // output.
        if (spaces == count) {
            length = 0;
        } else if (spaces != 0) {
            copy = static_cast<uint8_t*>(VMemory::NewPtr(count - spaces, VMemTag(FourCC("memb"))));
            if (copy == nullptr) {
                _ThrowError(VE_CORV(100));
                return false;
            }
            length = 0;
            for (uint32_t i = 0; i < count; ++i)
                if (!IsLenientSpace(in[i]))
                    copy[length++] = in[i];
            in = copy;
        }
    }

    bool ok = false;
    do {
        if (length % 4 != 0)
            break;
        if (length == 0) {
            ok = true;
            break;
        }
        if (!output._Allocate(length / 4 * 3 + 1))
            break;
        auto* out = static_cast<uint8_t*>(output.GetDataPtr());
        uint8_t* p = out;
        const uint8_t* inverse = sBase64Inverse;
        const uint32_t groups = length / 4;
        bool valid = true;
        // Stops before the last group. As "=" has no value in the table, padding in any earlier
        // group refuses the text.
        for (uint32_t g = 1; g < groups && valid; ++g, in += 4) {
            const uint8_t v0 = inverse[in[0]], v1 = inverse[in[1]], v2 = inverse[in[2]], v3 = inverse[in[3]];
            if (v0 == kInvalid || v1 == kInvalid || v2 == kInvalid || v3 == kInvalid) {
                valid = false;
                break;
            }
            *p++ = uint8_t((v0 << 2) | (v1 >> 4));
            *p++ = uint8_t((v1 << 4) | (v2 >> 2));
            *p++ = uint8_t((v2 << 6) | v3);
        }
        if (!valid)
            break;
        const uint8_t v0 = inverse[in[0]], v1 = inverse[in[1]], v2 = inverse[in[2]], v3 = inverse[in[3]];
        if (v0 == kInvalid || v1 == kInvalid)
            break;
        if (v2 != kInvalid && v3 != kInvalid) {
            *p++ = uint8_t((v0 << 2) | (v1 >> 4));
            *p++ = uint8_t((v1 << 4) | (v2 >> 2));
            *p++ = uint8_t((v2 << 6) | v3);
        } else if (in[2] == '=') {
            // The low 4 bits of the second value belong to no byte and must be 0: "TQ==" gives
            // 0x4D, while "TR==" ends in 17 and is refused.
            if (in[3] != '=' || (v1 & 0x0F) != 0)
                break;
            *p++ = uint8_t((v0 << 2) | (v1 >> 4));
        } else if (v2 != kInvalid && in[3] == '=') {
            // Here 2 bits are left over: "TWE=" passes with 4, "TWF=" is refused with 5.
            if ((v2 & 0x03) != 0)
                break;
            *p++ = uint8_t((v0 << 2) | (v1 >> 4));
            *p++ = uint8_t((v1 << 4) | (v2 >> 2));
        } else {
            break;
        }
        output.SetDataSize(uint32_t(p - out));
        ok = true;
    } while (false);

    // Every path out of the block above passes here, so the stripped copy is released on success
    // and failure alike.
    if (copy != nullptr)
        VMemory::DisposePtr(copy);
    if (!ok)
        output._Reallocate(0); // nothing of a refused text is kept
    return ok;
}

void Base64Coder::DO_EncodeChecksumBase64(const void* bytes, uint32_t count, VString& outText) {
    outText.Clear();
    VMemoryBuffer text;
    if (Encode(bytes, count, text, 0))
        outText.FromBlock(text.GetDataPtr(), text.GetDataSize(), VTC_UTF8);
}

void Base64Coder::DO_EncodeChecksumHexa(const void* bytes, uint32_t count, VString& outText) {
    static const char kDigits[] = "0123456789abcdef";
    // Twice the count has to fit the signed 32-bit length: at the limit, 1073741823 bytes need
    // 2147483646 units.
    if (count > uint32_t(INT32_MAX / 2)) {
        outText.Clear();
        return;
    }
    const int32_t units = int32_t(count * 2);
    UniChar* out = outText.GetCPointerForWrite(units);
    if (out == nullptr) {
        outText.Clear();
        return;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i) {
        *out++ = UniChar(kDigits[in[i] >> 4]);
        *out++ = UniChar(kDigits[in[i] & 0x0F]);
    }
    // The digits were written straight into the string's buffer, so its length is set only now.
    outText.Validate(units);
}

} // namespace corv
