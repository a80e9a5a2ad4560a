// Fuzz target of the text read from outside: lines, characters and the character-set guess over arbitrary bytes in
// several sets, and the time's text readers over arbitrary text, whose times must read back from their RFC 3339 text.
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VTime.h"

#include "tests/support/FuzzLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace corv;

namespace {

constexpr CharSet kSets[] = {VTC_UTF8,     VTC_UTF16_LE,       VTC_UTF16_BE,     VTC_UTF32_LE,
                             VTC_UTF32_BE, VTC_SYSTEM_DEFAULT, VTC_SHIFT_JIS,    VTC_MAC_HEBREW,
                             VTC_GB2312,   VTC_ISO_2022_JP,    VTC_UTF32_RAW_BE, VTC_WIN_1252};

using corv::test::Check;

void FuzzLines(const uint8_t* data, size_t size, CharSet charSet, uint8_t mode) {
    VConstPtrStream stream(data, uint32_t(size));
    // Only that it neither crashes nor leaks matters here, whatever it answers.
    (void)stream.SetCharSet(charSet);
    Check(stream.OpenReading() == VE_OK);
    if ((mode & 0x08) != 0) {
        bool mark = false;
        // Only that it neither crashes nor leaks matters here, whatever it answers.
        (void)stream.GuessCharSetFromLeadingBytes(charSet, (mode & 0x10) != 0, &mark);
        Check(stream.GetPos() <= 4);
    }
    const UniChar terminator = UniChar(mode & 0x20 ? u';' : u'\n');
    int64_t before = stream.GetPos();
    // Every successful read consumes at least one byte, so that a reader calling until an error ends.
    for (size_t i = 0; i <= size + 1; ++i) {
        VString line;
        VError result = VE_OK;
        if ((mode & 0x40) != 0)
            result = stream.GetText(line, 1 + (mode & 0x07), (mode & 0x80) != 0);
        else
            result = stream.GetTextLine(line, (mode & 0x01) != 0, (mode & 0x20) != 0 ? &terminator : nullptr);
        Check(stream.GetPos() >= 0 && stream.GetPos() <= int64_t(size));
        Check(int64_t(line.GetLength()) <= 2 * int64_t(size) + 2);
        if (result != VE_OK)
            return;
        Check(stream.GetPos() > before);
        before = stream.GetPos();
    }
    Check(false); // a read that succeeds without consuming
}

void FuzzTimeReaders(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    VString text;
    text.FromBlock(data, uint32_t(size), VTC_UTF8);
    for (int reader = 0; reader < 5; ++reader) {
        VTime time;
        switch (reader) {
        case 0:
            time.FromRfc3339String(text);
            break;
        case 1:
            time.FromString(text);
            break;
        case 2:
            time.FromRfc822String(text);
            break;
        case 3:
            time.FromXMLString(text);
            break;
        default:
            time.FromCompilerDateTime(bytes.c_str(), bytes.c_str() + bytes.size() / 2);
            break;
        }
        int16_t f[7];
        time.GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        // A time with a date of four-digit years reads back from its UTC text.
        if (time.IsNull() || (f[0] == 0 && f[1] == 0 && f[2] == 0) || f[0] > 9999)
            continue;
        VString written;
        time.GetRfc3339String(written, VTime::kRfc3339UTC);
        VTime back;
        Check(back.FromRfc3339String(written));
        Check(!back.IsNull() && back == time);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 14)
        return 0;
    const CharSet charSet = kSets[data[0] % (sizeof(kSets) / sizeof(kSets[0]))];
    FuzzLines(data + 2, size - 2, charSet, data[1]);
    FuzzTimeReaders(data + 2, size - 2);
    return 0;
}
