// The process-wide registry of text converters, character-set names and byte-order marks, and StStringConverter.
#include "corvel/text/VTextConverters.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/text/mac/XMacIntlMgr.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace corv {

namespace {

/// One row of the name table: a set, its IANA MIB number, one of its names, and whether the name is offered to web
/// pages. Look-ups take the first matching row, so the order matters.
struct CharSetNameRow {
    // Not unique in the table: a set has one row for each of its names, and a look-up by set
    // reports the name and number of the first one. Set 2 first appears as "UTF-16" with 1015, so
    // the "UTF-16LE" row with 1014 is not reached that way.
    CharSet fCharSet;
    // Several sets may carry the same number, and one set several numbers. 2025 stands in the rows
    // of both 1016 and 116, and a look-up by number stops at 1016.
    int32_t fMIBEnum;
    // Null marks the end of the table. The loops over the table test this field and nothing else
    // to stop, so a row added after the zero row would not be seen.
    const char* fName;
    // Set on at most one row of a set, and there on the set's first row, so a name listed for web
    // pages is also the name GetNameFromCharSet gives for that set.
    int32_t fWeb;
};

} // namespace

/// The name table, ended by a row of zeros.
static const CharSetNameRow sCharSetNameMap[] = {
    {4, 1017, "UCS4", 0},
    {3, 1018, "UCS4BE", 0},
    {4, 1019, "UCS4LE", 0},
    {4, 1017, "UCS_4", 0},
    {3, 1018, "UCS_4BE", 0},
    {4, 1019, "UCS_4LE", 0},
    {4, 1017, "UCS-4", 0},
    {3, 1018, "UCS-4BE", 0},
    {4, 1019, "UCS-4LE", 0},
    {4, 1017, "UTF-32", 0},
    {3, 1018, "UTF-32BE", 0},
    {4, 1019, "UTF-32LE", 0},
    {2, 1015, "UTF-16", 0},
    {1, 1013, "UTF-16BE", 0},
    {2, 1014, "UTF-16LE", 0},
    {7, 106, "UTF-8", 1},
    {8, 1012, "UTF-7", 1},
    {9, 3, "US-ASCII", 0},
    {9, 3, "ANSI_X3.4-1968", 0},
    {9, 3, "ANSI_X3.4-1986", 0},
    {9, 3, "ASCII", 0},
    {9, 3, "cp367", 0},
    {9, 3, "csASCII", 0},
    {9, 3, "IBM367", 0},
    {9, 3, "iso-ir-6", 0},
    {9, 3, "ISO_646.irv:1991", 0},
    {9, 3, "ISO646-US", 0},
    {9, 3, "us", 0},
    {11, 2011, "IBM437", 0},
    {11, 2011, "cp437", 0},
    {11, 2011, "437", 0},
    {11, 2011, "csPC8CodePage437", 0},
    {10, 2028, "ebcdic-cp-us", 0},
    {10, 2028, "cp037", 0},
    {10, 2028, "csIBM037", 0},
    {10, 2028, "ebcdic-cp-ca", 0},
    {10, 2028, "ebcdic-cp-nl", 0},
    {10, 2028, "ebcdic-cp-wt", 0},
    {10, 2028, "IBM037", 0},
    {100, 2027, "MacRoman", 0},
    {100, 2027, "x-mac-roman", 0},
    {100, 2027, "mac", 0},
    {100, 2027, "macintosh", 0},
    {100, 2027, "csMacintosh", 0},
    {101, 2252, "windows-1252", 0},
    {102, 1250, "MacCE", 0},
    {102, 1250, "x-mac-ce", 0},
    {103, 2250, "windows-1250", 0},
    {104, 1251, "x-mac-cyrillic", 0},
    {105, 2251, "windows-1251", 0},
    {106, 1253, "x-mac-greek", 0},
    {107, 2253, "windows-1253", 0},
    {108, 1254, "x-mac-turkish", 0},
    {109, 2254, "windows-1254", 0},
    {110, 1256, "x-mac-arabic", 0},
    {111, 2256, "windows-1256", 0},
    {112, 1255, "x-mac-hebrew", 0},
    {113, 2255, "windows-1255", 0},
    {114, 1257, "x-mac-ce", 0},
    {115, 2257, "windows-1257", 0},
    {1000, 17, "Shift_JIS", 1},
    {1000, 17, "csShiftJIS", 0},
    {1000, 17, "MS_Kanji", 0},
    {1000, 17, "Shift-JIS", 0},
    {120, 1258, "x-mac-japanese", 0},
    {1019, 2024, "Windows-31J", 0},
    {1019, 2024, "csWindows31J", 0},
    {1001, 39, "ISO-2022-JP", 0},
    {1001, 39, "csISO2022JP", 0},
    {1002, 2026, "Big5", 1},
    {1002, 2026, "csBig5", 0},
    {1003, 38, "EUC-KR", 1},
    {1003, 38, "csEUCKR", 0},
    {1004, 2084, "KOI8-R", 1},
    {1004, 2084, "csKOI8R", 0},
    {1005, 4, "ISO-8859-1", 1},
    {1005, 4, "CP819", 0},
    {1005, 4, "csISOLatin1", 0},
    {1005, 4, "IBM819", 0},
    {1005, 4, "iso-ir-100", 0},
    {1005, 4, "ISO_8859-1", 0},
    {1005, 4, "ISO_8859-1:1987", 0},
    {1005, 4, "l1", 0},
    {1005, 4, "latin1", 0},
    {1006, 5, "ISO-8859-2", 1},
    {1006, 5, "csISOLatin2", 0},
    {1006, 5, "iso-ir-101", 0},
    {1006, 5, "ISO_8859-2", 0},
    {1006, 5, "ISO_8859-2:1987", 0},
    {1006, 5, "l2", 0},
    {1006, 5, "latin2", 0},
    {1007, 6, "ISO-8859-3", 1},
    {1007, 6, "csISOLatin3", 0},
    {1007, 6, "ISO-8859-3:1988", 0},
    {1007, 6, "iso-ir-109", 0},
    {1007, 6, "ISO_8859-3", 0},
    {1007, 6, "l3", 0},
    {1007, 6, "latin3", 0},
    {1008, 7, "ISO-8859-4", 1},
    {1008, 7, "csISOLatin4", 0},
    {1008, 7, "ISO-8859-4:1988", 0},
    {1008, 7, "iso-ir-110", 0},
    {1008, 7, "ISO_8859-4", 0},
    {1008, 7, "l4", 0},
    {1008, 7, "latin4", 0},
    {1009, 8, "ISO-8859-5", 1},
    {1009, 8, "csISOLatinCyrillic", 0},
    {1009, 8, "cyrillic", 0},
    {1009, 8, "ISO-8859-5:1988", 0},
    {1009, 8, "iso-ir-144", 0},
    {1009, 8, "ISO_8859-5", 0},
    {1010, 9, "ISO-8859-6", 1},
    {1010, 9, "arabic", 0},
    {1010, 9, "ASMO-708", 0},
    {1010, 9, "csISOLatinArabic", 0},
    {1010, 9, "ECMA-114", 0},
    {1010, 9, "ISO-8859-6:1987", 0},
    {1010, 9, "iso-ir-127", 0},
    {1010, 9, "ISO_8859-6", 0},
    {1011, 10, "ISO-8859-7", 1},
    {1011, 10, "csISOLatinGreek", 0},
    {1011, 10, "ECMA-118", 0},
    {1011, 10, "ELOT_928", 0},
    {1011, 10, "greek", 0},
    {1011, 10, "greek8", 0},
    {1011, 10, "iso-ir-126", 0},
    {1011, 10, "ISO_8859-7", 0},
    {1011, 10, "ISO_8859-7:1987", 0},
    {1012, 11, "ISO-8859-8", 1},
    {1012, 11, "csISOLatinHebrew", 0},
    {1012, 11, "hebrew", 0},
    {1012, 11, "iso-ir-138", 0},
    {1012, 11, "ISO_8859-8", 0},
    {1012, 11, "ISO_8859-8:1988", 0},
    {1013, 12, "ISO-8859-9", 1},
    {1013, 12, "csISOLatin5", 0},
    {1013, 12, "iso-ir-148", 0},
    {1013, 12, "ISO_8859-9", 0},
    {1013, 12, "ISO_8859-9:1989", 0},
    {1013, 12, "l5", 0},
    {1013, 12, "latin5", 0},
    {1014, 13, "ISO-8859-10", 1},
    {1014, 13, "csISOLatin6", 0},
    {1014, 13, "iso-ir-157", 0},
    {1014, 13, "ISO_8859-10", 0},
    {1014, 13, "ISO_8859-10:1992", 0},
    {1014, 13, "l6", 0},
    {1014, 13, "latin6", 0},
    {1015, 109, "ISO-8859-13", 1},
    {1018, 111, "ISO-8859-15", 1},
    {1018, 111, "Latin-9", 0},
    {1016, 2025, "GB2312", 1},
    {1016, 2025, "csGB2312", 0},
    {1016, 2025, "x-mac-chinesesimp", 0},
    {116, 2025, "x-mac-chinesesimp", 0},
    {1017, 57, "GB_2312-80", 0},
    {1017, 57, "csISO58GB231280", 0},
    {117, 113, "GBK", 1},
    {117, 113, "CP936", 0},
    {117, 113, "MS936", 0},
    {117, 113, "windows-936", 0},
    {0, 0, nullptr, 0},
};

namespace {

// These arrays serve both directions: ParseBOM compares input with them, and GetBOMForCharSet
// returns pointers to them, so they need static storage.
constexpr uint8_t kBOM_UTF8[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kBOM_UTF16_BE[] = {0xFE, 0xFF};
constexpr uint8_t kBOM_UTF16_LE[] = {0xFF, 0xFE};
constexpr uint8_t kBOM_UTF32_BE[] = {0x00, 0x00, 0xFE, 0xFF};
// Its first two bytes are the whole UTF-16 little-endian mark, which is why ParseBOM has to test
// this one earlier.
constexpr uint8_t kBOM_UTF32_LE[] = {0xFF, 0xFE, 0x00, 0x00};

// The system code-page converters serve every set beyond the in-house Unicode forms; null for a set the platform
// cannot convert, for which the registry hands out a Void converter.
VToUnicodeConverter* NewSystemToUnicodeConverter(CharSet inCharSet) {
    return XMacIntlMgr::NewToUnicodeConverter(inCharSet);
}
VFromUnicodeConverter* NewSystemFromUnicodeConverter(CharSet inCharSet) {
    return XMacIntlMgr::NewFromUnicodeConverter(inCharSet);
}

// Only A to Z change, by adding 32 (0x4B becomes 0x6B). Every other unit, accented letters
// included, comes back as it is, so comparisons do not depend on a locale.
inline char16_t FoldASCII(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c; }

/// Whether the units of `inName` spell `inASCII`, ASCII letters compared in either case.
bool NameEquals(const VString& inName, const char* inASCII) {
    const UniChar* units = inName.GetCPointer();
    const int32_t length = inName.GetLength();
    // The index is kept after the loop, because where it stopped decides whether both texts ended
    // together.
    int32_t i = 0;
    for (; i < length && inASCII[i] != 0; ++i) {
        // The cast through uint8_t keeps a byte above 0x7F from being sign-extended where char is
        // signed: 0xE9 would otherwise become 0xFFE9.
        if (FoldASCII(units[i]) != FoldASCII(char16_t(uint8_t(inASCII[i]))))
            return false;
    }
    // Both texts must be used up, or a prefix would match: "UTF-16" against the row "UTF-16BE"
    // stops at i = 6 with 'B' still to come, so the answer is false. An empty name matches no row,
    // since no row has an empty name.
    return i == length && inASCII[i] == 0;
}

// A linear search whose result depends on row order where a name occurs twice: "x-mac-ce" gives
// the row of set 102, not 114, and "x-mac-chinesesimp" gives 1016, not 116. Moving such rows
// changes what callers get.
const CharSetNameRow* FindRowByName(const VString& inName) {
    for (const CharSetNameRow* row = sCharSetNameMap; row->fName != nullptr; ++row) {
        if (NameEquals(inName, row->fName))
            return row;
    }
    return nullptr;
}

// Returns the row that supplies the preferred name and number of a set, so a set's preferred name
// must stay above its aliases. Set 1005 yields "ISO-8859-1" because that row precedes "CP819" and
// "latin1".
const CharSetNameRow* FindRowByCharSet(CharSet inCharSet) {
    for (const CharSetNameRow* row = sCharSetNameMap; row->fName != nullptr; ++row) {
        if (row->fCharSet == inCharSet)
            return row;
    }
    return nullptr;
}

// The end test comes before the comparison, so the closing row of zeros is not a match: number 0
// finds nothing and gives null.
const CharSetNameRow* FindRowByMIBEnum(int32_t inMIBEnum) {
    for (const CharSetNameRow* row = sCharSetNameMap; row->fName != nullptr; ++row) {
        if (row->fMIBEnum == inMIBEnum)
            return row;
    }
    return nullptr;
}

// Accepts the null that a failed search returns, so the callers pass the search result straight on
// and an unknown set or number leaves an empty name.
void SetName(VString& outName, const CharSetNameRow* inRow) {
    outName.Clear();
    if (inRow != nullptr)
        outName.FromCString(inRow->fName);
}

/// The place of a unit in the order of names: punctuation first, then digits, then letters with case ignored, as the
/// linguistic order of the current locale ranks the ASCII characters of these names.
int SortKey(UniChar c) {
    // Folding first gives both cases of a letter one key, so names that differ only in case
    // compare as equal.
    c = FoldASCII(c);
    // The bands must not overlap: listed punctuation takes 0x100 to 0x11F, other characters below
    // 0x80 take 0x180 to 0x1FF, digits start at 0x200 and letters at 0x300.
    if (c >= u'a' && c <= u'z')
        return 0x300 + (c - u'a');
    if (c >= u'0' && c <= u'9')
        return 0x200 + (c - u'0');
    // The position in this string is the rank. '_' gets 0x100 and '-' gets 0x101, so "UCS_4BE"
    // sorts before "UCS-4BE", and both before "UCS4BE", whose '4' has the key 0x204.
    static const char16_t kPunctuation[] = u"_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
    for (int k = 0; kPunctuation[k] != 0; ++k) {
        if (kPunctuation[k] == c)
            return 0x100 + k;
    }
    // Controls and the space fall between punctuation and digits (a space gives 0x1A0), while
    // units from 0x80 up go behind the letters, in code order.
    return c < 0x80 ? 0x180 + c : 0x10000 + c;
}

/// Negative, 0 or positive as `a` sorts before, with or after `b`.
int CompareNames(const VString& a, const VString& b) {
    const int32_t la = a.GetLength();
    const int32_t lb = b.GetLength();
    const UniChar* ua = a.GetCPointer();
    const UniChar* ub = b.GetCPointer();
    for (int32_t i = 0; i < la && i < lb; ++i) {
        // The keys are small positive numbers, at most 0x1FFFF, so the subtraction cannot overflow
        // and its sign is the order.
        const int d = SortKey(ua[i]) - SortKey(ub[i]);
        if (d != 0)
            return d;
    }
    // When one name is the beginning of the other, the shorter goes first: "UTF-16" before
    // "UTF-16BE".
    return la < lb ? -1 : la > lb ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Registry

VTextConverters* VTextConverters::sInstance = nullptr;

// Every use of the registry should come through here, since sInstance stays null until the first
// call has run.
VTextConverters* VTextConverters::Get() {
    // Never deleted: converters handed out may be used until the process ends.
    static std::once_flag sOnce;
    // Threads that arrive while the instance is being built wait for it. Nothing the constructor
    // calls may call Get itself, because entering call_once again on the same flag from inside its
    // own function deadlocks.
    std::call_once(sOnce, [] { sInstance = new VTextConverters(); });
    return sInstance;
}

// Fills every converter field with a non-null object. The destructor and the conversion methods
// use the fields without a test, and the shared look-ups return them where null would mean "not
// shared".
VTextConverters::VTextConverters() {
    fSystemToUnicode = NewSystemToUnicodeConverter(VTC_SYSTEM_DEFAULT);
    // The platform may have no converter for the default set; the Void object stands in, so that
    // later calls still have something to call.
    if (fSystemToUnicode == nullptr)
        fSystemToUnicode = new VToUnicodeConverter_Void();
    fSystemFromUnicode = NewSystemFromUnicodeConverter(VTC_SYSTEM_DEFAULT);
    if (fSystemFromUnicode == nullptr)
        fSystemFromUnicode = new VFromUnicodeConverter_Void();
    fNullToUnicode = new VToUnicodeConverter_Null();
    fNullFromUnicode = new VFromUnicodeConverter_Null();
    fSwapToUnicode = new VToUnicodeConverter_Swap();
    fSwapFromUnicode = new VFromUnicodeConverter_Swap();
    // The argument selects the byte order: false for the shared objects here, true for the
    // big-endian ones that the Retain methods create on demand.
    fUTF32RawToUnicode = new VToUnicodeConverter_UTF32_Raw(false);
    fUTF32RawFromUnicode = new VFromUnicodeConverter_UTF32_Raw(false);
    fUTF32ToUnicode = new VToUnicodeConverter_UTF32(false);
    fUTF32FromUnicode = new VFromUnicodeConverter_UTF32(false);
    fUTF8ToUnicode = new VToUnicodeConverter_UTF8();
    fUTF8FromUnicode = new VFromUnicodeConverter_UTF8();
}

// Gives back the one reference the registry holds on each converter. A new shared converter needs
// a field, its creation in the constructor, a Release here and a case in the matching shared
// look-up.
VTextConverters::~VTextConverters() {
    fSystemToUnicode->Release();
    fSystemFromUnicode->Release();
    fNullToUnicode->Release();
    fNullFromUnicode->Release();
    fSwapToUnicode->Release();
    fSwapFromUnicode->Release();
    fUTF32RawToUnicode->Release();
    fUTF32RawFromUnicode->Release();
    fUTF32ToUnicode->Release();
    fUTF32FromUnicode->Release();
    fUTF8ToUnicode->Release();
    fUTF8FromUnicode->Release();
}

// The result carries no added reference: a caller that hands it on must Retain it first, as
// RetainToUnicodeConverter does. Null is not an error here but tells the caller to look further.
VToUnicodeConverter* VTextConverters::_GetSharedToUnicodeConverter(CharSet inCharSet) const {
    switch (inCharSet) {
    case VTC_SYSTEM_DEFAULT:
        return fSystemToUnicode;
    case VTC_UTF16_BE:
        return fSwapToUnicode;
    case VTC_UTF16_LE:
        return fNullToUnicode;
    case VTC_UTF32_LE:
        return fUTF32ToUnicode;
    case VTC_UTF32_RAW_NATIVE:
        return fUTF32RawToUnicode;
    case VTC_UTF8:
        return fUTF8ToUnicode;
    default:
        return nullptr;
    }
}

// The encoder side of the same table of sets. Keep the two switches in step, so that a set shared
// for decoding is also shared for encoding.
VFromUnicodeConverter* VTextConverters::_GetSharedFromUnicodeConverter(CharSet inCharSet) const {
    switch (inCharSet) {
    case VTC_SYSTEM_DEFAULT:
        return fSystemFromUnicode;
    case VTC_UTF16_BE:
        return fSwapFromUnicode;
    case VTC_UTF16_LE:
        return fNullFromUnicode;
    case VTC_UTF32_LE:
        return fUTF32FromUnicode;
    case VTC_UTF32_RAW_NATIVE:
        return fUTF32RawFromUnicode;
    case VTC_UTF8:
        return fUTF8FromUnicode;
    default:
        return nullptr;
    }
}

// Tries the shared objects, then the big-endian UTF-32 forms, then the platform, and last a Void
// converter. Whichever step answers, the caller owns one reference and must Release it.
VToUnicodeConverter* VTextConverters::RetainToUnicodeConverter(CharSet inCharSet) {
    if (VToUnicodeConverter* shared = _GetSharedToUnicodeConverter(inCharSet)) {
        // The extra reference balances the caller's Release. Without it, that Release would use up
        // the registry's own reference and destroy an object other callers share.
        shared->Retain();
        return shared;
    }
    // The big-endian forms are not kept by the registry, so each request makes a new object that
    // belongs to the caller.
    if (inCharSet == VTC_UTF32_BE)
        return new VToUnicodeConverter_UTF32(true);
    if (inCharSet == VTC_UTF32_RAW_BE)
        return new VToUnicodeConverter_UTF32_Raw(true);
    if (VToUnicodeConverter* system = NewSystemToUnicodeConverter(inCharSet))
        return system;
    // Not null, so callers can convert without a check; they learn that the set is unsupported
    // from IsValid.
    return new VToUnicodeConverter_Void();
}

// Goes through the same steps in the same order as the decoder version, with the same ownership:
// one reference for the caller, shared object or not.
VFromUnicodeConverter* VTextConverters::RetainFromUnicodeConverter(CharSet inCharSet) {
    if (VFromUnicodeConverter* shared = _GetSharedFromUnicodeConverter(inCharSet)) {
        shared->Retain();
        return shared;
    }
    if (inCharSet == VTC_UTF32_BE)
        return new VFromUnicodeConverter_UTF32(true);
    if (inCharSet == VTC_UTF32_RAW_BE)
        return new VFromUnicodeConverter_UTF32_Raw(true);
    if (VFromUnicodeConverter* system = NewSystemFromUnicodeConverter(inCharSet))
        return system;
    return new VFromUnicodeConverter_Void();
}

bool VTextConverters::ConvertToVString(const void* inBytes, uint32_t inByteCount, CharSet inCharSet,
                                       VString& outString) {
    // Emptied before any converter is chosen, so no earlier text remains in the string, whichever
    // path follows.
    outString.Clear();
    // Handled ahead of the shared look-up because that path returns the converter's result as it
    // is, without a check of the byte count.
    if (inCharSet == VTC_UTF16_NATIVE) {
        // Copied byte-wise, so that the bytes need not be aligned for units; an odd last byte fails.
        const bool copied = fNullToUnicode->ConvertString(inBytes, inByteCount, nullptr, outString);
        // The parity test comes after the copy and does not empty the string: with 5 bytes the
        // answer is false, but the string keeps whatever was copied. Callers should go by the
        // result, not by an empty string.
        return copied && (inByteCount % 2) == 0;
    }
    // A shared converter is borrowed without Retain and Release, since the registry keeps it alive
    // for the whole call.
    if (VToUnicodeConverter* shared = _GetSharedToUnicodeConverter(inCharSet))
        return shared->ConvertString(inBytes, inByteCount, nullptr, outString);
    VRefPtr<VToUnicodeConverter> converter;
    // The reference from RetainToUnicodeConverter passes to the smart pointer, so no Release is
    // written here; adding one would drop the reference twice.
    converter.Adopt(RetainToUnicodeConverter(inCharSet));
    return converter->ConvertString(inBytes, inByteCount, nullptr, outString);
}

bool VTextConverters::ConvertFromVString(const VString& inString, int32_t* outCharsConsumed, void* inBuffer,
                                         uint32_t inBufferSize, uint32_t* outBytesProduced, CharSet inCharSet) {
    // A single pass with no second try: when the buffer is too small for the text, the caller has
    // to compare outCharsConsumed with the length of the string and carry on from there.
    if (VFromUnicodeConverter* shared = _GetSharedFromUnicodeConverter(inCharSet))
        return shared->Convert(inString.GetCPointer(), inString.GetLength(), outCharsConsumed, inBuffer, inBufferSize,
                               outBytesProduced);
    VRefPtr<VFromUnicodeConverter> converter;
    converter.Adopt(RetainFromUnicodeConverter(inCharSet));
    return converter->Convert(inString.GetCPointer(), inString.GetLength(), outCharsConsumed, inBuffer, inBufferSize,
                              outBytesProduced);
}

void VTextConverters::GetNameFromCharSet(CharSet inCharSet, VString& outName) const {
    SetName(outName, FindRowByCharSet(inCharSet));
}

// Going from name to set and back need not return the same name: "latin1" gives 1005, whose name
// is "ISO-8859-1".
CharSet VTextConverters::GetCharSetFromName(const VString& inName) const {
    const CharSetNameRow* row = FindRowByName(inName);
    return row != nullptr ? row->fCharSet : VTC_UNKNOWN;
}

int32_t VTextConverters::GetMIBEnumFromCharSet(CharSet inCharSet) const {
    const CharSetNameRow* row = FindRowByCharSet(inCharSet);
    return row != nullptr ? row->fMIBEnum : 0;
}

// Reads the number from the row of the name itself, which can differ from going through the set:
// "UTF-16LE" gives 1014 here, but its set 2 gives 1015 in GetMIBEnumFromCharSet.
int32_t VTextConverters::GetMIBEnumFromName(const VString& inName) const {
    const CharSetNameRow* row = FindRowByName(inName);
    return row != nullptr ? row->fMIBEnum : 0;
}

// Where sets share a number, the earlier row wins: 2025 gives 1016, so set 116 is not returned for
// any number.
CharSet VTextConverters::GetCharSetFromMIBEnum(int32_t inMIBEnum) const {
    const CharSetNameRow* row = FindRowByMIBEnum(inMIBEnum);
    return row != nullptr ? row->fCharSet : VTC_UNKNOWN;
}

void VTextConverters::GetNameFromMIBEnum(int32_t inMIBEnum, VString& outName) const {
    SetName(outName, FindRowByMIBEnum(inMIBEnum));
}

// The two lists run in parallel: the set at an index belongs to the name at that index.
void VTextConverters::EnumWebCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCharSets) const {
    outNames.clear();
    outCharSets.clear();
    for (const CharSetNameRow* row = sCharSetNameMap; row->fName != nullptr; ++row) {
        if (row->fWeb != 0) {
            outNames.emplace_back(row->fName);
            outCharSets.push_back(row->fCharSet);
        }
    }
}

void VTextConverters::EnumCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCharSets) const {
    // Built in local lists and swapped in at the end, so the caller's lists stay as they were
    // until the whole result is ready.
    std::vector<VString> names;
    std::vector<CharSet> charSets;
    // Needed because lastTaken has no real value yet: the first row is taken whatever its set is.
    bool first = true;
    CharSet lastTaken = VTC_UNKNOWN;
    for (const CharSetNameRow* row = sCharSetNameMap; row->fName != nullptr; ++row) {
        // Compares with the last set taken, not with all sets seen, so a set whose rows are not
        // adjacent is listed again. Set 4 enters as "UCS4" and, after "UCS4BE" of set 3, again as
        // "UCS4LE"; the "UCS_4" that follows is then skipped.
        if (!first && row->fCharSet == lastTaken)
            continue;
        first = false;
        lastTaken = row->fCharSet;
        VString name(row->fName);
        // The first element not smaller than the name: a name equal to one taken goes before it.
        const auto place = std::lower_bound(names.begin(), names.end(), name,
                                            [](const VString& a, const VString& b) { return CompareNames(a, b) < 0; });
        // Taken before the insertion, which invalidates the iterator. The index then puts the set
        // at the same position in the second list, which keeps name and set together.
        const auto index = place - names.begin();
        names.insert(place, name);
        charSets.insert(charSets.begin() + index, row->fCharSet);
    }
    outNames.swap(names);
    outCharSets.swap(charSets);
}

bool VTextConverters::ParseBOM(const void* inBytes, uint32_t inByteCount, uint32_t* outBOMSize,
                               CharSet* outCharSet) const {
    const uint8_t* b = static_cast<const uint8_t*>(inBytes);
    uint32_t size = 0;
    CharSet charSet = VTC_UNKNOWN;
    // Each length test stands before its memcmp, so short input is not read past its end, and with
    // a count of 0 the bytes are not touched at all.
    if (inByteCount >= 3 && std::memcmp(b, kBOM_UTF8, 3) == 0) {
        size = 3;
        charSet = VTC_UTF8;
    } else if (inByteCount >= 4 && std::memcmp(b, kBOM_UTF32_LE, 4) == 0) {
        // Must be decided before the two-byte mark: FF FE 00 00 also begins with FF FE. As a
        // result, UTF-16 little-endian text whose mark is followed by a zero unit is reported as
        // UTF-32.
        size = 4;
        charSet = VTC_UTF32_LE;
    } else if (inByteCount >= 4 && std::memcmp(b, kBOM_UTF32_BE, 4) == 0) {
        size = 4;
        charSet = VTC_UTF32_BE;
    } else if (inByteCount >= 2 && std::memcmp(b, kBOM_UTF16_LE, 2) == 0) {
        size = 2;
        charSet = VTC_UTF16_LE;
    } else if (inByteCount >= 2 && std::memcmp(b, kBOM_UTF16_BE, 2) == 0) {
        size = 2;
        charSet = VTC_UTF16_BE;
    }
    // Written on failure too, so a caller can skip outBOMSize bytes without looking at the result:
    // the size is then 0.
    if (outBOMSize != nullptr)
        *outBOMSize = size;
    if (outCharSet != nullptr)
        *outCharSet = charSet;
    return size > 0;
}

// Answers for exactly the five sets that ParseBOM can report, so a mark written from here is
// recognised there. A set added to one belongs in the other.
const void* VTextConverters::GetBOMForCharSet(CharSet inCharSet, uint32_t* outSize) const {
    const uint8_t* bom = nullptr;
    uint32_t size = 0;
    switch (inCharSet) {
    case VTC_UTF16_BE:
        bom = kBOM_UTF16_BE;
        // Works because the constant is an array: sizeof counts its bytes, whereas sizeof of the
        // pointer bom would give the size of a pointer.
        size = sizeof(kBOM_UTF16_BE);
        break;
    case VTC_UTF16_LE:
        bom = kBOM_UTF16_LE;
        size = sizeof(kBOM_UTF16_LE);
        break;
    case VTC_UTF32_BE:
        bom = kBOM_UTF32_BE;
        size = sizeof(kBOM_UTF32_BE);
        break;
    case VTC_UTF32_LE:
        bom = kBOM_UTF32_LE;
        size = sizeof(kBOM_UTF32_LE);
        break;
    case VTC_UTF8:
        bom = kBOM_UTF8;
        size = sizeof(kBOM_UTF8);
        break;
    default:
        break;
    }
    if (outSize != nullptr)
        *outSize = size;
    return bom;
}

// ---------------------------------------------------------------------------------------------------------
// StStringConverter

StStringConverterBase::StStringConverterBase(CharSet inCharSet, ECarriageReturnMode inMode)
    : fBuffer(fInlineBuffer), fMode(inMode), fConverter(VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet)) {
    // Makes the buffer an empty C string from the start, so GetCPointer can be used before the
    // first ConvertString.
    fInlineBuffer[0] = 0;
}

StStringConverterBase::~StStringConverterBase() {
    // The heap block outlives single conversions and is freed only here, through the memory
    // manager, so the manager must still exist for the block to be given back.
    if (fHeapBlock != nullptr && VObject::sCppMemMgr != nullptr)
        VObject::sCppMemMgr->Free(fHeapBlock);
    // Balances the reference taken by RetainFromUnicodeConverter in the constructor.
    fConverter->Release();
}

void StStringConverterBase::_ConvertString(const UniChar* inUnits, int32_t inCount, uint32_t inTerminatorBytes) {
    // Starts from the inline buffer again even when an earlier call went to the heap. The old heap
    // block stays owned in fHeapBlock and is handed to ConvertRealloc if it is needed again.
    fLength = 0;
    fBuffer = fInlineBuffer;
    fCapacity = kInlineSize;
    // A negative count is treated as 0, which also makes the unsigned comparison with the consumed
    // count valid.
    const uint32_t count = inCount > 0 ? uint32_t(inCount) : 0;
    int32_t consumed = 0;
    uint32_t produced = 0;
    // The terminator's bytes are held back from the encoder. For char, 511 of the 512 bytes may be
    // filled, and the zero still fits at index 511.
    fOK = fConverter->Convert(inUnits, int32_t(count), &consumed, fInlineBuffer, kInlineSize - inTerminatorBytes,
                              &produced);
    // Success alone is not enough, since the encoder may stop early when the buffer is full. With
    // 600 ASCII letters in UTF-8 at most 511 fit, so consumed is below 600 and the heap path runs.
    if (fOK && uint32_t(consumed) >= count) {
        fLength = produced;
    } else if (fOK) {
        // The inline buffer is full: the whole text again, into a heap block with room for the terminator.
        uint32_t bytes = 0;
        // Starts from the first unit again, so nothing from the inline attempt needs to be joined
        // on. The terminator size is passed along because the memset below writes that many bytes
        // behind the text.
        fOK = fConverter->ConvertRealloc(inUnits, int32_t(count), fHeapBlock, bytes, inTerminatorBytes);
        if (fOK) {
            fBuffer = static_cast<char*>(fHeapBlock);
            fCapacity = bytes;
            fLength = bytes;
        }
    }
    // Runs on every path. After a failure fBuffer is still the inline buffer and fLength is 0, so
    // this is what makes the result an empty string.
    std::memset(fBuffer + fLength, 0, inTerminatorBytes);
}

template <class T> const T* StStringConverter<T>::ConvertString(const VString& inString) {
    if (fMode == eCRM_KEEP) {
        _ConvertString(inString.GetCPointer(), inString.GetLength(), sizeof(T));
    } else {
        // The line ends are changed in a copy because the caller's string is const. The copy may
        // go at the end of the block, since the result lies in this object's own buffer.
        VString copy(inString);
        if (copy.ConvertCarriageReturns(fMode)) {
            _ConvertString(copy.GetCPointer(), copy.GetLength(), sizeof(T));
        } else {
            // No room for the converted line ends: an empty result.
            fBuffer = fInlineBuffer;
            // _ConvertString is not called on this path, so the length, the state and the
            // terminator of an earlier result have to be reset by hand.
            fLength = 0;
            fOK = false;
            std::memset(fBuffer, 0, sizeof(T));
        }
    }
    // The pointer belongs to this object, and the next ConvertString may overwrite or move the
    // text behind it.
    return GetCPointer();
}

// The member is defined in this source file and not in the header, so each character type in use
// needs an instantiation here, with its extern declaration in the header; otherwise ConvertString
// would be missing at link time.
template class StStringConverter<char>;

} // namespace corv
