// Tests of the converter registry, the character-set names, byte-order marks, decoding into VString and
// StStringConverter.
#include "corvel/text/VTextConverters.h"

#include "corvel/text/VString.h"

#include "tests/support/Adopted.h"
#include "tests/support/RecordingHeap.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;
using test::StringOf;
using test::UnitsOf;

/// Every test runs with a memory manager of its own, so that heap paths are real and can be refused.
class VTextConvertersTest : public ::testing::Test {
protected:
    // Declared ahead of fRegistry because members are built in declaration order, so the recording
    // manager is already in place when VTextConverters::Get() runs.
    test::StRecordingMemoryManager fMemory;
    // Held as a plain pointer: the fixture neither retains nor releases the registry, and Get()
    // hands out the same object as sInstance.
    VTextConverters* fRegistry = VTextConverters::Get();
};

// ---------------------------------------------------------------------------------------------------------
// Choice of converter

enum class Form { Null, Swap, UTF32, UTF32Raw, UTF8, Void };

// One row covers both directions: the decoder and the encoder of charSet must have the same form.
// The shared flag says whether two requests return one object or two separate ones.
struct ChoiceCase {
    CharSet charSet;
    Form form;
    bool shared;
};

// The cast yields null on a mismatch, so a null converter matches no form. It is a subtype test,
// which means that a class derived from the named one would match too.
bool IsForm(const VToUnicodeConverter* c, Form form) {
    switch (form) {
    case Form::Null:
        return dynamic_cast<const VToUnicodeConverter_Null*>(c) != nullptr;
    case Form::Swap:
        return dynamic_cast<const VToUnicodeConverter_Swap*>(c) != nullptr;
    case Form::UTF32:
        return dynamic_cast<const VToUnicodeConverter_UTF32*>(c) != nullptr;
    case Form::UTF32Raw:
        return dynamic_cast<const VToUnicodeConverter_UTF32_Raw*>(c) != nullptr;
    case Form::UTF8:
        return dynamic_cast<const VToUnicodeConverter_UTF8*>(c) != nullptr;
    case Form::Void:
        return dynamic_cast<const VToUnicodeConverter_Void*>(c) != nullptr;
    }
    // Reached just for a value outside the enumeration. With no default label in the switch,
    // compilers can warn when a new Form is not handled here.
    return false;
}

// The encoder side of the same check. Both overloads share the Form enumeration, so a new form
// needs a case in each of them.
bool IsForm(const VFromUnicodeConverter* c, Form form) {
    switch (form) {
    case Form::Null:
        return dynamic_cast<const VFromUnicodeConverter_Null*>(c) != nullptr;
    case Form::Swap:
        return dynamic_cast<const VFromUnicodeConverter_Swap*>(c) != nullptr;
    case Form::UTF32:
        return dynamic_cast<const VFromUnicodeConverter_UTF32*>(c) != nullptr;
    case Form::UTF32Raw:
        return dynamic_cast<const VFromUnicodeConverter_UTF32_Raw*>(c) != nullptr;
    case Form::UTF8:
        return dynamic_cast<const VFromUnicodeConverter_UTF8*>(c) != nullptr;
    case Form::Void:
        return dynamic_cast<const VFromUnicodeConverter_Void*>(c) != nullptr;
    }
    return false;
}

// Asks for each converter twice and compares the pointers, which tells a shared instance from one
// made per request. An unknown set such as 12345 still gives an object, not null, and callers
// learn that it is useless through IsValid().
TEST_F(VTextConvertersTest, RetainsTheConverterOfEachCharSet) {
    // The system code pages (-2, 8, 9, 100 and up) get the system converters (XMacTextConvertersTest); those the
    // platform cannot convert get Void converters.
    constexpr ChoiceCase cases[] = {
        {VTC_UNKNOWN, Form::Void, false},
        {VTC_UTF16_BE, Form::Swap, true},
        {VTC_UTF16_LE, Form::Null, true},
        {VTC_UTF32_BE, Form::UTF32, false},
        {VTC_UTF32_LE, Form::UTF32, true},
        {VTC_UTF32_RAW_BE, Form::UTF32Raw, false},
        {VTC_UTF32_RAW_NATIVE, Form::UTF32Raw, true},
        {VTC_UTF8, Form::UTF8, true},
        {12345, Form::Void, false},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.charSet);
        // Retain hands its caller a reference, and Adopted takes that one over without adding
        // another. The exact count of 1 expected for unshared converters below depends on this.
        const VRefPtr<VToUnicodeConverter> to1 = test::Adopted(fRegistry->RetainToUnicodeConverter(c.charSet));
        const VRefPtr<VToUnicodeConverter> to2 = test::Adopted(fRegistry->RetainToUnicodeConverter(c.charSet));
        const VRefPtr<VFromUnicodeConverter> from1 = test::Adopted(fRegistry->RetainFromUnicodeConverter(c.charSet));
        const VRefPtr<VFromUnicodeConverter> from2 = test::Adopted(fRegistry->RetainFromUnicodeConverter(c.charSet));
        // Fatal checks, because the lines below call methods through both pointers.
        ASSERT_TRUE(to1);
        ASSERT_TRUE(from1);
        EXPECT_TRUE(IsForm(to1.Get(), c.form));
        EXPECT_TRUE(IsForm(from1.Get(), c.form));
        EXPECT_EQ(to1->IsValid(), c.form != Form::Void);
        EXPECT_EQ(from1->IsValid(), c.form != Form::Void);
        // Same address means the registry handed out one object twice. Of the two UTF-32 byte
        // orders, for example, VTC_UTF32_LE is shared while VTC_UTF32_BE is made anew for each
        // request.
        EXPECT_EQ(to1 == to2, c.shared);
        EXPECT_EQ(from1 == from2, c.shared);
        if (c.shared) {
            EXPECT_GE(to1->GetRefCount(), 3); // the registry's and ours
        } else {
            // One reference is ours, so the registry keeps no hold on an unshared converter and it
            // goes away with the VRefPtr. The second request made its own object and adds nothing
            // to this count.
            EXPECT_EQ(to1->GetRefCount(), 1);
            EXPECT_EQ(from1->GetRefCount(), 1);
        }
    }
}

// Checks the byte swap once in each direction. Read in little-endian order the four input bytes
// would be 0x00F60100, which lies above U+10FFFF, so a missing swap cannot pass by chance.
TEST_F(VTextConvertersTest, BigEndianUTF32ConvertersSwap) {
    VRefPtr<VToUnicodeConverter> decoder;
    decoder.Adopt(fRegistry->RetainToUnicodeConverter(VTC_UTF32_BE));
    const uint8_t big[] = {0x00, 0x01, 0xF6, 0x00};
    // Two units are just enough: U+1F600 becomes the surrogate pair D83D DE00, and produced counts
    // units, not characters.
    UniChar out[2] = {};
    int32_t produced = 0;
    EXPECT_TRUE(decoder->Convert(big, 4, nullptr, out, 2, &produced));
    EXPECT_EQ(Units(out, out + produced), u"\U0001F600");
    VRefPtr<VFromUnicodeConverter> raw;
    raw.Adopt(fRegistry->RetainFromUnicodeConverter(VTC_UTF32_RAW_BE));
    uint8_t bytes[4] = {};
    const UniChar a = u'A';
    EXPECT_TRUE(raw->Convert(&a, 1, nullptr, bytes, 4, nullptr));
    // The unit 0x0041 is widened to 32 bits and written with its highest byte first.
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0, 0, 0, 0x41}));
}

// The two GetStdLib functions return plain pointers that are not adopted here, unlike the results
// of the Retain functions. Equal addresses show that they give access to the registry's shared
// pair and not to private copies.
TEST_F(VTextConvertersTest, StdLibConvertersAreTheSharedUTF8Pair) {
    const VRefPtr<VToUnicodeConverter> to = test::Adopted(fRegistry->RetainToUnicodeConverter(VTC_UTF8));
    const VRefPtr<VFromUnicodeConverter> from = test::Adopted(fRegistry->RetainFromUnicodeConverter(VTC_UTF8));
    EXPECT_EQ(fRegistry->GetStdLibToUnicodeConverter(), to.Get());
    EXPECT_EQ(fRegistry->GetStdLibFromUnicodeConverter(), from.Get());
    EXPECT_EQ(VTextConverters::Get(), VTextConverters::sInstance);
}

// ---------------------------------------------------------------------------------------------------------
// Names and MIB numbers

struct NameCase {
    const char* name;
    CharSet charSet;
    // Belongs to the name rather than to the set: "Utf-16le" and "UTF-16" both give VTC_UTF16_LE,
    // but 1014 and 1015. It is 0 for an unknown name.
    int32_t mib;
};

// Beyond letter case the match is exact. A missing hyphen, a trailing space or a mere prefix such
// as "UTF-" makes the name unknown, which yields VTC_UNKNOWN and MIB number 0 instead of an error.
TEST_F(VTextConvertersTest, LooksUpNamesIgnoringCase) {
    const NameCase cases[] = {
        {"UTF-8", VTC_UTF8, 106},
        {"utf-8", VTC_UTF8, 106},
        {"Utf-16le", VTC_UTF16_LE, 1014},
        {"UTF-16", VTC_UTF16_LE, 1015},
        {"ucs-4be", VTC_UTF32_BE, 1018},
        {"UCS_4", VTC_UTF32_LE, 1017},
        {"x-mac-ce", VTC_MAC_CENTRAL_EUROPE, 1250}, // the first of its two rows wins
        {"X-MAC-CHINESESIMP", VTC_GB2312, 2025},
        {"LATIN1", VTC_ISO_8859_1, 4},
        {"iso_8859-1:1987", VTC_ISO_8859_1, 4},
        {"Latin-9", VTC_ISO_8859_15, 111},
        {"437", VTC_IBM_437, 2011},
        {"shift_jis", VTC_SHIFT_JIS, 17},
        {"windows-936", VTC_WIN_936, 113},
        {"us", VTC_US_ASCII, 3},
        // Unknown names.
        {"UTF8", VTC_UNKNOWN, 0},
        {"utf-8 ", VTC_UNKNOWN, 0},
        {"UTF-", VTC_UNKNOWN, 0},
        {"", VTC_UNKNOWN, 0},
        {"\xC3\x9CTF-8", VTC_UNKNOWN, 0}, // a non-ASCII letter matches no name
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VString name(c.name);
        EXPECT_EQ(fRegistry->GetCharSetFromName(name), c.charSet);
        EXPECT_EQ(fRegistry->GetMIBEnumFromName(name), c.mib);
    }
}

// Serves two tests that read it from opposite ends: one looks up by charSet and expects the name
// and number, the other looks up by mib and expects the set and name.
struct CharSetNameCase {
    CharSet charSet;
    const char* name;
    int32_t mib;
};

// A set with several names reports one of them, so going from set to name and back need not return
// to the start. VTC_MAC_BALTIC gives "x-mac-ce", yet looking up that name gives
// VTC_MAC_CENTRAL_EUROPE.
TEST_F(VTextConvertersTest, NamesAndMIBNumbersOfCharSets) {
    const CharSetNameCase cases[] = {
        {VTC_UTF32_LE, "UCS4", 1017},
        {VTC_UTF32_BE, "UCS4BE", 1018},
        {VTC_UTF16_LE, "UTF-16", 1015},
        {VTC_UTF16_BE, "UTF-16BE", 1013},
        {VTC_UTF8, "UTF-8", 106},
        {VTC_US_ASCII, "US-ASCII", 3},
        {VTC_MAC_BALTIC, "x-mac-ce", 1257},
        {VTC_MAC_CHINESE_SIMPLIFIED, "x-mac-chinesesimp", 2025},
        {VTC_ISO_8859_1, "ISO-8859-1", 4},
        {VTC_WINDOWS_31J, "Windows-31J", 2024},
        {VTC_UNKNOWN, "", 0},
        {VTC_SYSTEM_DEFAULT, "", 0},
        {VTC_UTF32_RAW_BE, "", 0},
        {VTC_UTF32_RAW_NATIVE, "", 0},
        {VTC_MAC_CHINESE_TRADITIONAL, "", 0},
        {VTC_WIN_950, "", 0},
    };
    for (const CharSetNameCase& c : cases) {
        SCOPED_TRACE(c.charSet);
        // Old contents show that a set without a name empties the output string instead of leaving
        // it untouched.
        VString name("stale");
        fRegistry->GetNameFromCharSet(c.charSet, name);
        EXPECT_EQ(UnitsOf(name), UnitsOf(VString(c.name)));
        EXPECT_EQ(fRegistry->GetMIBEnumFromCharSet(c.charSet), c.mib);
    }
}

// Several sets can carry one MIB number, and the first row of the table decides. Number 2025 gives
// VTC_GB2312 here, although VTC_MAC_CHINESE_SIMPLIFIED reports 2025 as well. Unknown numbers, 0
// among them, give VTC_UNKNOWN and an empty name.
TEST_F(VTextConvertersTest, MIBNumberLookUps) {
    const CharSetNameCase cases[] = {
        {VTC_GB2312, "GB2312", 2025}, // 1016 comes before 116 in the table
        {VTC_UTF32_LE, "UCS4", 1017},  {VTC_MAC_CENTRAL_EUROPE, "MacCE", 1250},
        {VTC_US_ASCII, "US-ASCII", 3}, {VTC_UNKNOWN, "", 999},
        {VTC_UNKNOWN, "", 0},
    };
    for (const CharSetNameCase& c : cases) {
        SCOPED_TRACE(c.mib);
        EXPECT_EQ(fRegistry->GetCharSetFromMIBEnum(c.mib), c.charSet);
        VString name("stale");
        fRegistry->GetNameFromMIBEnum(c.mib, name);
        EXPECT_EQ(UnitsOf(name), UnitsOf(VString(c.name)));
    }
}

TEST_F(VTextConvertersTest, EnumWebCharsetsInTableOrder) {
    // The vectors start with different lengths and old contents, so the size checks below fail if
    // the call appends to them instead of replacing what they hold.
    std::vector<VString> names(3, VString("stale"));
    std::vector<CharSet> charSets(1, 77);
    fRegistry->EnumWebCharsets(names, charSets);
    const std::pair<const char*, CharSet> expected[] = {
        {"UTF-8", 7},          {"UTF-7", 8},          {"Shift_JIS", 1000},   {"Big5", 1002},       {"EUC-KR", 1003},
        {"KOI8-R", 1004},      {"ISO-8859-1", 1005},  {"ISO-8859-2", 1006},  {"ISO-8859-3", 1007}, {"ISO-8859-4", 1008},
        {"ISO-8859-5", 1009},  {"ISO-8859-6", 1010},  {"ISO-8859-7", 1011},  {"ISO-8859-8", 1012}, {"ISO-8859-9", 1013},
        {"ISO-8859-10", 1014}, {"ISO-8859-13", 1015}, {"ISO-8859-15", 1018}, {"GB2312", 1016},     {"GBK", 117},
    };
    // Both sizes must be right before the loop, which uses one index for names, charSets and
    // expected.
    ASSERT_EQ(names.size(), std::size(expected));
    ASSERT_EQ(charSets.size(), std::size(expected));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(UnitsOf(names[i]), UnitsOf(VString(expected[i].first)));
        EXPECT_EQ(charSets[i], expected[i].second);
    }
}

// The result is a pair of parallel vectors, where charSets[i] belongs to names[i]. Sorting has to
// move both together, which is why the checks below look at name and set as a pair.
TEST_F(VTextConvertersTest, EnumCharsetsSortsTheFirstNameOfEachRun) {
    std::vector<VString> names(2, VString("stale"));
    std::vector<CharSet> charSets(5, 77);
    fRegistry->EnumCharsets(names, charSets);
    // The number of runs in the table, not of its rows. Another alias inside a run leaves it
    // alone, while a row that starts a new run raises it.
    ASSERT_EQ(names.size(), 56u);
    ASSERT_EQ(charSets.size(), 56u);
    std::vector<std::pair<Units, CharSet>> got;
    for (size_t i = 0; i < names.size(); ++i)
        got.emplace_back(UnitsOf(names[i]), charSets[i]);
    // Collects each set listed under exactly this name, so comparing with a one-element vector
    // also catches a name that is listed twice.
    auto find = [&](const char16_t* name) {
        std::vector<CharSet> sets;
        for (const auto& g : got)
            if (g.first == name)
                sets.push_back(g.second);
        return sets;
    };
    // Runs give their first name; a set that comes back after another is taken again.
    EXPECT_EQ(find(u"UCS4"), (std::vector<CharSet>{4}));
    // Set 4 is listed a second time under another name because rows of a different set stand
    // between its two runs.
    EXPECT_EQ(find(u"UCS4LE"), (std::vector<CharSet>{4}));
    EXPECT_TRUE(find(u"UCS_4").empty()); // follows UCS4LE, of the same set
    EXPECT_EQ(find(u"UCS_4BE"), (std::vector<CharSet>{3}));
    EXPECT_TRUE(find(u"csASCII").empty());
    // Equal names: the later row goes before the earlier one.
    EXPECT_EQ(find(u"x-mac-ce"), (std::vector<CharSet>{114}));
    EXPECT_EQ(find(u"MacCE"), (std::vector<CharSet>{102}));
    EXPECT_EQ(find(u"x-mac-chinesesimp"), (std::vector<CharSet>{116}));
    // Case ignored, punctuation before digits before letters.
    auto position = [&](const char16_t* name) {
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].first == name)
                return int(i);
        return -1;
    };
    // With plain code-unit order the lower-case "ebcdic-cp-us" would come after all names that
    // start with a capital. Ignoring case puts it between "Big5" and "EUC-KR".
    EXPECT_LT(position(u"Big5"), position(u"ebcdic-cp-us"));
    EXPECT_LT(position(u"ebcdic-cp-us"), position(u"EUC-KR"));
    EXPECT_LT(position(u"ISO-8859-10"), position(u"ISO-8859-13"));
    // A name that is a prefix of another comes first.
    EXPECT_LT(position(u"ISO-8859-1"), position(u"ISO-8859-10"));
    // The underscore goes before the hyphen and both go before the digit. Plain code-unit order
    // would give UCS-4BE, UCS4BE, UCS_4BE instead.
    EXPECT_LT(position(u"UCS_4BE"), position(u"UCS-4BE"));
    EXPECT_LT(position(u"UCS-4BE"), position(u"UCS4BE"));
}

// ---------------------------------------------------------------------------------------------------------
// Byte-order marks

struct BOMCase {
    const char* what;
    Bytes in;
    bool found;
    // Length of the mark in bytes, not of the input: 3 for the four-byte "UTF-8" case. It is 0
    // when no mark is found.
    uint32_t size;
    CharSet charSet;
};

// The UTF-32LE mark begins with the UTF-16LE one, so the longer mark has to win: FF FE 00 00 is
// UTF-32LE. With three bytes, FF FE 00, the longer one cannot be complete and the answer is
// UTF-16LE.
TEST_F(VTextConvertersTest, ParsesByteOrderMarks) {
    const BOMCase cases[] = {
        {"UTF-8", {0xEF, 0xBB, 0xBF, 0x41}, true, 3, VTC_UTF8},
        {"UTF-8 alone", {0xEF, 0xBB, 0xBF}, true, 3, VTC_UTF8},
        {"UTF-8 cut", {0xEF, 0xBB}, false, 0, VTC_UNKNOWN},
        {"UTF-32LE", {0xFF, 0xFE, 0x00, 0x00}, true, 4, VTC_UTF32_LE},
        {"UTF-32BE", {0x00, 0x00, 0xFE, 0xFF}, true, 4, VTC_UTF32_BE},
        {"UTF-32BE cut", {0x00, 0x00, 0xFE}, false, 0, VTC_UNKNOWN},
        {"UTF-16LE", {0xFF, 0xFE, 0x41, 0x00}, true, 2, VTC_UTF16_LE},
        {"UTF-16LE with a zero third byte", {0xFF, 0xFE, 0x00}, true, 2, VTC_UTF16_LE},
        {"UTF-16BE", {0xFE, 0xFF}, true, 2, VTC_UTF16_BE},
        {"one byte", {0xFF}, false, 0, VTC_UNKNOWN},
        {"empty", {}, false, 0, VTC_UNKNOWN},
        {"text", {0x41, 0x42, 0x43, 0x44}, false, 0, VTC_UNKNOWN},
    };
    for (const BOMCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Neither 99 is an expected result, so the checks show that both outputs are written even
        // when no mark is found, as 0 and VTC_UNKNOWN.
        uint32_t size = 99;
        CharSet charSet = 99;
        EXPECT_EQ(fRegistry->ParseBOM(c.in.data(), uint32_t(c.in.size()), &size, &charSet), c.found);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(charSet, c.charSet);
        // Both outputs are optional, and leaving them out must not change the answer.
        EXPECT_EQ(fRegistry->ParseBOM(c.in.data(), uint32_t(c.in.size()), nullptr, nullptr), c.found);
    }
}

TEST_F(VTextConvertersTest, ByteOrderMarksOfCharSets) {
    const std::pair<CharSet, Bytes> cases[] = {
        {VTC_UTF16_BE, {0xFE, 0xFF}},
        {VTC_UTF16_LE, {0xFF, 0xFE}},
        {VTC_UTF32_BE, {0x00, 0x00, 0xFE, 0xFF}},
        {VTC_UTF32_LE, {0xFF, 0xFE, 0x00, 0x00}},
        {VTC_UTF8, {0xEF, 0xBB, 0xBF}},
        {VTC_UTF32_RAW_BE, {}},
        {VTC_UTF32_RAW_NATIVE, {}},
        {VTC_UNKNOWN, {}},
        {VTC_UTF7, {}},
        {VTC_SYSTEM_DEFAULT, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        uint32_t size = 99;
        const void* bom = fRegistry->GetBOMForCharSet(c.first, &size);
        // Fatal, because the size bounds the bytes read from the returned pointer below.
        ASSERT_EQ(size, c.second.size());
        if (c.second.empty()) {
            EXPECT_EQ(bom, nullptr);
            // A set without a mark gives a null pointer and size 0, so there is nothing to read
            // back.
            continue;
        }
        const uint8_t* b = static_cast<const uint8_t*>(bom);
        EXPECT_EQ(Bytes(b, b + size), c.second);
        // Each mark reads back as its own set (the UTF-32LE mark is not taken for UTF-16LE).
        uint32_t parsedSize = 0;
        CharSet parsed = 0;
        EXPECT_TRUE(fRegistry->ParseBOM(bom, size, &parsedSize, &parsed));
        EXPECT_EQ(parsed, c.first);
        EXPECT_EQ(parsedSize, size);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Decoding into a VString

struct AppendCase {
    const char* what;
    CharSet charSet;
    Bytes in;
    bool ok;
    // Counted in bytes of the input. On success it may be less than the input size, and the caller
    // has to pass the remaining bytes again with what follows them.
    uint32_t consumed;
    Units appended; // behind "xy"
};

// A character cut off by the end of the input is not an error: 41 C3 succeeds, appends "A" and
// consumes 1 byte. Ill-formed input fails as a whole: 41 80 appends nothing, not even the good
// "A", and consumes 0. The raw 32-bit form does no range check and keeps the low 16 bits, so
// 0x00010041 becomes "A".
TEST_F(VTextConvertersTest, ConvertStringAppendsOrLeavesTheStringAsItWas) {
    const AppendCase cases[] = {
        {"UTF-8", VTC_UTF8, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, true, 6, u"A\u00E9\u20AC"},
        {"UTF-8 cut at the end", VTC_UTF8, {0x41, 0xC3}, true, 1, u"A"},
        {"UTF-8 only a cut character", VTC_UTF8, {0xF0, 0x9F}, true, 0, u""},
        {"UTF-8 supplementary", VTC_UTF8, {0xF0, 0x9F, 0x98, 0x80}, true, 4, u"\U0001F600"},
        {"UTF-8 ill-formed", VTC_UTF8, {0x41, 0x80}, false, 0, u""},
        {"UTF-8 encoded surrogate", VTC_UTF8, {0xED, 0xA0, 0x80}, false, 0, u""},
        {"empty", VTC_UTF8, {}, true, 0, u""},
        {"UTF-32 above U+10FFFF", VTC_UTF32_LE, {0x00, 0x00, 0x11, 0x00, 0x41, 0x00, 0x00, 0x00}, false, 0, u""},
        {"UTF-32 cut unit", VTC_UTF32_LE, {0x41, 0x00, 0x00, 0x00, 0x42}, true, 4, u"A"},
        {"UTF-32BE pair", VTC_UTF32_BE, {0x00, 0x01, 0xF6, 0x00}, true, 4, u"\U0001F600"},
        {"UTF-16LE odd byte stays", VTC_UTF16_LE, {0x41, 0x00, 0x42}, true, 2, u"A"},
        {"UTF-16BE", VTC_UTF16_BE, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, true, 6, u"A\U0001F600"},
        {"raw 32-bit", VTC_UTF32_RAW_NATIVE, {0x41, 0x00, 0x01, 0x00, 0x42, 0x00}, true, 4, u"A"},
        {"raw 32-bit BE", VTC_UTF32_RAW_BE, {0x00, 0x00, 0x00, 0x41}, true, 4, u"A"},
        {"no converter", 12345, {0x41}, false, 0, u""},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.what);
        VRefPtr<VToUnicodeConverter> converter;
        converter.Adopt(fRegistry->RetainToUnicodeConverter(c.charSet));
        // The existing text shows that ConvertString adds to the string, and that a failure brings
        // back the old length.
        VString s("xy");
        uint32_t consumed = 99;
        EXPECT_EQ(converter->ConvertString(c.in.data(), uint32_t(c.in.size()), &consumed, s), c.ok);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(UnitsOf(s), u"xy" + c.appended);
        EXPECT_EQ(s.GetCPointer()[s.GetLength()], 0); // still terminated
    }
}

TEST_F(VTextConvertersTest, ConvertStringCopiesASharedBufferAndKeepsANullStringNull) {
    VToUnicodeConverter* utf8 = fRegistry->GetStdLibToUnicodeConverter();
    const Units long_text(40, u'q');
    VString original = StringOf(long_text);
    VString copy(original); // shares the heap block
    const uint8_t more[] = {0x21, 0x21};
    EXPECT_TRUE(utf8->ConvertString(more, 2, nullptr, copy));
    EXPECT_EQ(UnitsOf(copy), long_text + u"!!");
    // The append had to give the copy a block of its own first. Writing into the shared block
    // would have changed this string too.
    EXPECT_EQ(UnitsOf(original), long_text);

    VString null(true);
    const uint8_t bad[] = {0xFF};
    // The byte FF occurs nowhere in UTF-8, so this fails at once. The null string must come back
    // null and not merely empty.
    EXPECT_FALSE(utf8->ConvertString(bad, 1, nullptr, null));
    EXPECT_TRUE(null.IsNull());
}

// Each index divisible by 3 gives a three-byte euro sign, the others one byte: 1667 * 3 + 3333 =
// 8334 bytes for 5000 units. Index 4998 is divisible by 3 and 4999 is not, which fixes the last
// two units checked below.
TEST_F(VTextConvertersTest, ConvertStringOfALongText) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += (i % 3 == 0) ? "\xE2\x82\xAC" : "a";
    VString s;
    uint32_t consumed = 0;
    ASSERT_TRUE(
        fRegistry->GetStdLibToUnicodeConverter()->ConvertString(text.data(), uint32_t(text.size()), &consumed, s));
    EXPECT_EQ(consumed, text.size());
    ASSERT_EQ(s.GetLength(), 5000);
    EXPECT_EQ(s.GetCPointer()[0], u'\u20AC');
    EXPECT_EQ(s.GetCPointer()[4998], u'\u20AC');
    EXPECT_EQ(s.GetCPointer()[4999], u'a');
}

TEST_F(VTextConvertersTest, ConvertStringRaisesAndRestoresWhenTheStringCannotGrow) {
    VString s("xy");
    // Set after "xy" is in place. 200 units of two bytes each need at least 400 bytes, so the
    // string cannot get its larger block.
    fMemory.RefuseAbove(64);
    const std::string text(200, 'a');
    uint32_t consumed = 99;
    EXPECT_FALSE(
        fRegistry->GetStdLibToUnicodeConverter()->ConvertString(text.data(), uint32_t(text.size()), &consumed, s));
    // The failure is reported like ill-formed input: false, nothing consumed and the string as
    // before. A caller cannot tell the two apart from these results.
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(UnitsOf(s), u"xy");
    fMemory.RefuseAbove(UINT32_MAX);
}

// Unlike the converters' ConvertString, this replaces the contents of the string and demands that
// the whole input is used up.
TEST_F(VTextConvertersTest, ConvertToVString) {
    VString s("stale");
    const uint8_t utf16[] = {0x41, 0x00, 0x42, 0x00, 0x43};
    EXPECT_TRUE(fRegistry->ConvertToVString(utf16, 4, VTC_UTF16_LE, s));
    EXPECT_EQ(UnitsOf(s), u"AB");
    // The fifth byte is half a unit. ConvertString would succeed and leave it unconsumed, but here
    // it makes the call fail, and the earlier "AB" stays.
    EXPECT_FALSE(fRegistry->ConvertToVString(utf16, 5, VTC_UTF16_LE, s)); // odd byte count
    EXPECT_EQ(UnitsOf(s), u"AB");
    const uint8_t utf8[] = {0xC3, 0xA9};
    EXPECT_TRUE(fRegistry->ConvertToVString(utf8, 2, VTC_UTF8, s));
    EXPECT_EQ(UnitsOf(s), u"\u00E9");
    const uint8_t utf32be[] = {0x00, 0x00, 0x00, 0x41};
    EXPECT_TRUE(fRegistry->ConvertToVString(utf32be, 4, VTC_UTF32_BE, s));
    EXPECT_EQ(UnitsOf(s), u"A");
    EXPECT_FALSE(fRegistry->ConvertToVString(utf8, 2, VTC_US_ASCII, s));
    // This failure leaves the string empty, whereas the odd byte count above left the old text.
    // After a false result callers cannot rely on either.
    EXPECT_EQ(s.GetLength(), 0);
}

// The two counts have different units: consumed is in UTF-16 units of the string, produced in
// bytes of the buffer.
TEST_F(VTextConvertersTest, ConvertFromVString) {
    const VString text = StringOf(u"A\u20AC");
    uint8_t buffer[8] = {};
    int32_t consumed = -1;
    uint32_t produced = 0;
    EXPECT_TRUE(fRegistry->ConvertFromVString(text, &consumed, buffer, 4, &produced, VTC_UTF8));
    EXPECT_EQ(consumed, 2);
    EXPECT_EQ(Bytes(buffer, buffer + produced), (Bytes{0x41, 0xE2, 0x82, 0xAC}));
    // One byte for "A" leaves two, too few for the three-byte euro sign, which is left out whole.
    // The call still returns true, so a caller must compare consumed with the length of the string
    // to notice that text remains.
    EXPECT_TRUE(fRegistry->ConvertFromVString(text, &consumed, buffer, 3, &produced, VTC_UTF8));
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(produced, 1u);
    EXPECT_TRUE(fRegistry->ConvertFromVString(text, &consumed, buffer, 8, &produced, VTC_UTF32_BE));
    EXPECT_EQ(Bytes(buffer, buffer + produced), (Bytes{0, 0, 0, 0x41, 0, 0, 0x20, 0xAC}));
    // The set has no usable converter. Both counts are reset to 0, so the values of the previous
    // call do not linger.
    EXPECT_FALSE(fRegistry->ConvertFromVString(text, &consumed, buffer, 8, &produced, VTC_UNKNOWN));
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(produced, 0u);
}

// ---------------------------------------------------------------------------------------------------------
// StStringConverter

/// Tells whether the result lies in the heap block.
class ProbeConverter : public StStringConverter<char> {
public:
    using StStringConverter<char>::StStringConverter;
    // Both parts matter: without a block the two pointers must not count as a match, and with one
    // the result must really start there.
    bool InHeap() const { return fHeapBlock != nullptr && fBuffer == fHeapBlock; }
};

struct StCase {
    const char* what;
    Units text;
    CharSet charSet;
    bool ok;
    // In bytes, without the terminating zero.
    uint32_t length;
    bool heap;
};

// The inline buffer holds 511 bytes plus the terminator, and the rows sit on both sides of that
// limit. What counts is the size of the output, not of the text: 255 two-byte characters make 510
// bytes and stay inline, 256 make 512 and go to the heap. A failed conversion ends inline with
// length 0.
TEST_F(VTextConvertersTest, StStringConverterInlineAndHeap) {
    const StCase cases[] = {
        {"empty", u"", VTC_UTF8, true, 0, false},
        {"511 bytes fit inline", Units(511, u'a'), VTC_UTF8, true, 511, false},
        {"512 bytes need the heap", Units(512, u'a'), VTC_UTF8, true, 512, true},
        {"600 ASCII characters", Units(600, u'a'), VTC_UTF8, true, 600, true},
        {"255 two-byte characters", Units(255, u'\u00E9'), VTC_UTF8, true, 510, false},
        {"256 two-byte characters", Units(256, u'\u00E9'), VTC_UTF8, true, 512, true},
        {"high surrogates without low ones", Units(400, u'\xD83D'), VTC_UTF8, false, 0, false},
        {"UTF-32 of 127 units inline", Units(127, u'a'), VTC_UTF32_LE, true, 508, false},
        {"UTF-32 of 200 units", Units(200, u'a'), VTC_UTF32_LE, true, 800, true},
        {"UTF-16BE of 1000 units", Units(1000, u'a'), VTC_UTF16_BE, true, 2000, true},
        {"no converter", u"abc", 12345, false, 0, false},
        {"lone surrogate", Units(u"a\xDC00", 2), VTC_UTF8, false, 0, false},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        const VString text = StringOf(c.text);
        ProbeConverter converter(text, c.charSet);
        EXPECT_EQ(converter.IsOK(), c.ok);
        EXPECT_EQ(converter.GetSize(), c.length);
        EXPECT_EQ(converter.GetLength(), c.length);
        EXPECT_EQ(converter.InHeap(), c.heap);
        // The terminator lies just behind the counted bytes. After a failure the length is 0, so
        // this also checks that the buffer reads as an empty string.
        EXPECT_EQ(converter.GetCPointer()[c.length], 0);
    }
}

TEST_F(VTextConvertersTest, StStringConverterBytes) {
    Units text(300, u'\u20AC'); // 900 bytes
    text += u"\U0001F600";
    // Without a character set the converter uses UTF-8. The string is a temporary that is gone
    // after this statement, so the bytes read below must be the converter's own.
    ProbeConverter converter(StringOf(text));
    ASSERT_TRUE(converter.IsOK());
    ASSERT_EQ(converter.GetSize(), 904u);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(converter.GetCPointer());
    EXPECT_EQ(Bytes(b, b + 3), (Bytes{0xE2, 0x82, 0xAC}));
    // The last euro sign takes bytes 897 to 899, the supplementary character 900 to 903, and the
    // terminator sits at 904. The nine bytes thus check the end of the text without a gap.
    EXPECT_EQ(Bytes(b + 897, b + 905), (Bytes{0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x00}));
}

TEST_F(VTextConvertersTest, StStringConverterHeapFailureGivesAnEmptyBuffer) {
    // Built before the limit is set, since its own 2000 units would not fit under it.
    const VString text = StringOf(Units(2000, u'a'));
    fMemory.RefuseAbove(1024);
    ProbeConverter converter(text);
    // Lifted right after construction, so that the conversion alone runs under the limit. Its 2000
    // bytes are too many for the inline buffer and for the allowed 1024.
    fMemory.RefuseAbove(UINT32_MAX);
    EXPECT_FALSE(converter.IsOK());
    EXPECT_EQ(converter.GetSize(), 0u);
    EXPECT_STREQ(converter.GetCPointer(), "");
}

// One converter is used twice, first for a long text and then for a short one. The second call
// must go back to the inline buffer and report its own size. Each result is compared at once,
// because the next call refills the converter.
TEST_F(VTextConvertersTest, StStringConverterConvertsAgain) {
    ProbeConverter converter(VTC_UTF8);
    EXPECT_STREQ(converter.ConvertString(StringOf(Units(700, u'b'))), std::string(700, 'b').c_str());
    EXPECT_TRUE(converter.InHeap());
    EXPECT_STREQ(converter.ConvertString(VString("short")), "short");
    EXPECT_FALSE(converter.InHeap());
    EXPECT_EQ(converter.GetSize(), 5u);
}

struct LineEndCase {
    ECarriageReturnMode mode;
    const char* expected;
    // Needed because the expected text contains a zero, which would end it early if it were read
    // as a C string.
    uint32_t length;
};

// Four line ends stand before the zero unit: CR, LF, CR LF and CR. Converting to CR LF lengthens
// the three single ones, 11 + 3 = 14, while converting to CR or LF alone shortens the pair, 11 - 1
// = 10. The last CR, behind the zero, stays as it is in each mode.
TEST_F(VTextConvertersTest, StStringConverterLineEnds) {
    const Units text = Units(u"a\rb\nc\r\nd\r\0\r", 11);
    const LineEndCase cases[] = {
        {eCRM_KEEP, "a\rb\nc\r\nd\r\0\r", 11},
        {eCRM_CRLF, "a\r\nb\r\nc\r\nd\r\n\0\r", 14}, // nothing after the first zero unit is converted
        {eCRM_CR, "a\rb\rc\rd\r\0\r", 10},
        {eCRM_LF, "a\nb\nc\nd\n\0\r", 10},
    };
    const VString source = StringOf(text);
    for (const LineEndCase& c : cases) {
        SCOPED_TRACE(c.mode);
        StStringConverter<char> converter(source, VTC_UTF8, c.mode);
        ASSERT_TRUE(converter.IsOK());
        // Fatal, because c.length bytes are read from the result next.
        ASSERT_EQ(converter.GetSize(), c.length);
        EXPECT_EQ(std::string(converter.GetCPointer(), c.length), std::string(c.expected, c.length));
    }
    EXPECT_EQ(UnitsOf(source), text); // the source itself is never changed
}

} // namespace
} // namespace corv
