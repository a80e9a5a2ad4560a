// VMemStats: the statistics record of the memory manager and its text form.
#include "corvel/kernel/VMemStats.h"

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VStream.h"

namespace corv {

namespace {

/// Appends the UTF-8 text of `inBytes`; each byte that does not belong to a well-formed sequence
/// becomes U+FFFD, so the result is always valid UTF-8.
void AppendDecodedUTF8(std::string& ioText, const unsigned char* inBytes, size_t inCount) {
    size_t i = 0;
    while (i < inCount) {
        const unsigned char lead = inBytes[i];
        // Length 0 marks a byte that cannot start a sequence: 0x80 to 0xBF, 0xC0, 0xC1 and
        // anything above 0xF4.
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // The narrowed second byte rules out overlong forms after 0xE0 and the surrogates
            // U+D800 to U+DFFF after 0xED.
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After 0xF0 the bound again excludes overlong forms; after 0xF4 it keeps the code
            // point at or below U+10FFFF.
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        // A sequence cut off by the end of the input is invalid, which also keeps the loop below
        // from reading past it.
        bool valid = length != 0 && i + length <= inCount;
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = inBytes[i + k];
            valid = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        }
        if (valid) {
            ioText.append(reinterpret_cast<const char*>(inBytes + i), length);
            i += length;
        } else {
            ioText.append("\xEF\xBF\xBD");
            // A single byte is skipped, so the bytes after a bad lead are examined afresh: E2 82
            // 41 gives two U+FFFD and then "A".
            ++i;
        }
    }
}

void AppendCountAndSize(std::string& ioText, uint32_t inCount, uint32_t inSize) {
    ioText.append(" : ");
    ioText.append(std::to_string(inCount));
    ioText.append("   ,  mem = ");
    ioText.append(std::to_string(inSize));
    ioText.append("\n");
}

} // namespace

void VMemStats::Clear() {
    // A counter left out here would carry its value from one GetStatistics query into the next.
    fFreeMem = 0;
    fUsedMem = 0;
    fNbPages = 0;
    fNbObjects = 0;
    fNbSmallBlocks = 0;
    fNbFreeSmallBlocks = 0;
    fNbUsedSmallBlocks = 0;
    fNbBigBlocks = 0;
    fNbFreeBigBlocks = 0;
    fNbUsedBigBlocks = 0;
    fBiggestBlock = 0;
    fBiggestFreeBlock = 0;
}

std::string VMemStats::GetDumpText() const {
    std::string text;
    text.append("Used Mem = ").append(std::to_string(fUsedMem)).append("\n");
    text.append("Free Mem = ").append(std::to_string(fFreeMem)).append("\n");
    text.append("Biggest Free Block = ").append(std::to_string(fBiggestFreeBlock)).append("\n");
    text.append("\n\n");
    text.append("Nb Objects = ").append(std::to_string(fNbObjects)).append("\n");
    text.append("\n\n");
    // The map is keyed by std::type_index, so the classes come in an order the implementation
    // chooses, not by name.
    for (const auto& entry : fObjectInfo) {
        text.append(entry.second.fName);
        AppendCountAndSize(text, entry.second.fCount, entry.second.fSize);
    }
    text.append("\n\n").append("Blocks by Tags").append("\n\n");
    for (const auto& entry : fBlocksByTag) {
        // Unsigned, so that the shifts are plain for negative keys too. The high byte comes first:
        // 0x6D656D62 prints as "memb", while -1 gives four U+FFFD.
        const uint32_t tag = uint32_t(entry.first);
        const unsigned char bytes[4] = {static_cast<unsigned char>(tag >> 24), static_cast<unsigned char>(tag >> 16),
                                        static_cast<unsigned char>(tag >> 8), static_cast<unsigned char>(tag)};
        AppendDecodedUTF8(text, bytes, sizeof(bytes));
        AppendCountAndSize(text, entry.second.fCount, entry.second.fSize);
    }
    return text;
}

VError VMemStats::DumpToStream(VStream* stream) const {
    const std::string text = GetDumpText();
    VString unicode;
    unicode.FromBlock(text.data(), uint32_t(text.size()), VTC_UTF8);
    return stream->PutText(unicode);
}

void VMemStats::Dump() const {}

} // namespace corv
