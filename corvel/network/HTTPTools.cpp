// HTTPTools: the header and MIME texts and the ASCII helpers.
#include "corvel/network/HTTPTools.h"

#include "corvel/text/VTextConverters.h"

#include <cstring>

namespace corv {

// Defines the header and MIME texts and the helpers that compare, search, trim and split header
// values. The comparing and searching methods wrap their arguments in Units, so that one set of
// loops serves both VString and byte texts, and the MIME and content-type methods build on them.
// Positions are 1-based with 0 for "not found", which is why the extracting code subtracts 1
// before indexing a buffer. The header constants, their codes and the lookup table all expand from
// one macro list, which keeps them in the same order.
const VString HTTPTools::STRING_EMPTY;
const VString HTTPTools::STRING_STAR("*");
const VString HTTPTools::CONST_MIME_PART_NAME("name");
const VString HTTPTools::CONST_MIME_PART_FILENAME("filename");
const VString HTTPTools::CONST_MIME_MESSAGE_ENCODING_URL("application/x-www-form-urlencoded");
const VString HTTPTools::CONST_MIME_MESSAGE_ENCODING_MULTIPART("multipart/form-data");
const VString HTTPTools::CONST_MIME_MESSAGE_BOUNDARY("boundary");
const VString HTTPTools::CONST_MIME_MESSAGE_BOUNDARY_DELIMITER("--");
const VString HTTPTools::CONST_MIME_MESSAGE_DEFAULT_CONTENT_TYPE("multipart/mixed");
const VString HTTPTools::CONST_TEXT_PLAIN("text/plain");
const VString HTTPTools::CONST_TEXT_PLAIN_UTF_8("text/plain; charset=utf-8");
#define CORV_HEADER_DEFINITION(name, text) const VString HTTPTools::STRING_HEADER_##name(text);
CORV_HTTP_COMMON_HEADERS(CORV_HEADER_DEFINITION)
#undef CORV_HEADER_DEFINITION
const VString HTTPTools::STRING_HEADER_CONTENT_DISPOSITION("Content-Disposition");
// This header and Content-Disposition stand outside the macro list, so they have no code and
// GetHTTPHeaderName cannot return them.
const VString HTTPTools::STRING_HEADER_TRANSFER_ENCODING("Transfer-Encoding");

namespace {

/// A run of units: a text's, or a byte text's widened one byte a unit.
struct Units {
    // One of the two pointers is set, depending on the constructor, and operator[] picks the
    // source by testing fText. Neither buffer is owned, so a Units must not outlive its text.
    const UniChar* fText = nullptr;
    const char* fBytes = nullptr;
    int32_t fLength = 0;

    explicit Units(const VString& text) : fText(text.GetCPointer()), fLength(text.GetLength()) {}
    explicit Units(const char* bytes) : fBytes(bytes), fLength(bytes != nullptr ? int32_t(std::strlen(bytes)) : 0) {}
    // The uint8_t cast keeps bytes from 0x80 up positive: where char is signed, 0xE9 would
    // otherwise be sign-extended and no longer match the unit 0x00E9.
    UniChar operator[](int32_t i) const { return fText != nullptr ? fText[i] : UniChar(uint8_t(fBytes[i])); }
};

UniChar Fold(UniChar c, bool caseSensitive) {
    return (!caseSensitive && c >= 'A' && c <= 'Z') ? UniChar(c - 'A' + 'a') : c;
}

// Checks no bounds: the caller must ensure that `at` plus the pattern's length stays within the
// text. An empty pattern matches without reading a unit.
bool SameAt(const Units& text, int32_t at, const Units& pattern, bool caseSensitive) {
    for (int32_t i = 0; i < pattern.fLength; ++i) {
        if (Fold(text[at + i], caseSensitive) != Fold(pattern[i], caseSensitive))
            return false;
    }
    return true;
}

bool Equal(const Units& a, const Units& b, bool caseSensitive) {
    // The length test comes first because SameAt would read past the end of a shorter `a`.
    return a.fLength == b.fLength && SameAt(a, 0, b, caseSensitive);
}

int32_t Find(const Units& text, const Units& pattern, bool caseSensitive) {
    if (pattern.fLength == 0)
        return 1;
    for (int32_t at = 0; at + pattern.fLength <= text.fLength; ++at) {
        if (SameAt(text, at, pattern, caseSensitive))
            return at + 1;
    }
    return 0;
}

bool EndsWith(const Units& text, const Units& pattern, bool caseSensitive) {
    return pattern.fLength <= text.fLength && SameAt(text, text.fLength - pattern.fLength, pattern, caseSensitive);
}

/// The header constants in the order of their codes.
const VString* const kCommonHeaders[] = {
#define CORV_HEADER_ADDRESS(name, text) &HTTPTools::STRING_HEADER_##name,
    CORV_HTTP_COMMON_HEADERS(CORV_HEADER_ADDRESS)
#undef CORV_HEADER_ADDRESS
};
// The table is indexed directly by code, so a count that differs from the enum's must stop the
// build.
static_assert(sizeof(kCommonHeaders) / sizeof(kCommonHeaders[0]) == HEADER_COMMON_COUNT);

} // namespace

bool HTTPTools::EqualASCIIVString(const VString& a, const VString& b, bool caseSensitive) {
    return a.GetCPointer() != nullptr && b.GetCPointer() != nullptr && Equal(Units(a), Units(b), caseSensitive);
}

bool HTTPTools::EqualASCIICString(const VString& a, const char* b, bool caseSensitive) {
    // Unlike the VString overload, this one does not ask for a buffer in `a`: a text of length 0
    // equals "".
    return b != nullptr && Equal(Units(a), Units(b), caseSensitive);
}

int32_t HTTPTools::FindASCIIVString(const VString& text, const VString& pattern, bool caseSensitive) {
    return Find(Units(text), Units(pattern), caseSensitive);
}

int32_t HTTPTools::FindASCIICString(const VString& text, const char* pattern, bool caseSensitive) {
    // Null has to be caught here, because Units turns it into length 0 and Find answers 1 for an
    // empty pattern.
    return pattern == nullptr ? 0 : Find(Units(text), Units(pattern), caseSensitive);
}

bool HTTPTools::BeginsWithASCIIVString(const VString& text, const VString& pattern, bool caseSensitive) {
    // Find returns the first occurrence, so 1 means a match at the very start. A text that does
    // not begin with the pattern is still searched to its end.
    return FindASCIIVString(text, pattern, caseSensitive) == 1;
}

bool HTTPTools::BeginsWithASCIICString(const VString& text, const char* pattern, bool caseSensitive) {
    return FindASCIICString(text, pattern, caseSensitive) == 1;
}

bool HTTPTools::EndsWithASCIIVString(const VString& text, const VString& pattern, bool caseSensitive) {
    return EndsWith(Units(text), Units(pattern), caseSensitive);
}

bool HTTPTools::EndsWithASCIICString(const VString& text, const char* pattern, bool caseSensitive) {
    return pattern != nullptr && EndsWith(Units(text), Units(pattern), caseSensitive);
}

void HTTPTools::TrimUniChar(VString& ioText, UniChar unit) {
    const UniChar* units = ioText.GetCPointer();
    int32_t first = 0;
    int32_t last = ioText.GetLength();
    while (first < last && units[first] == unit)
        ++first;
    // Stopping at `first` leaves an empty range when the text consists of `unit` alone.
    while (last > first && units[last - 1] == unit)
        --last;
    if (first == 0 && last == ioText.GetLength())
        return;
    // The units are copied into a separate string first, since `units` points into the buffer of
    // ioText, which the assignment replaces.
    VString trimmed;
    trimmed.FromUniString(units + first, last - first);
    ioText = trimmed;
}

int32_t HTTPTools::GetLongFromString(const VString& text) {
    // Header numbers are protocol text: '.' is their decimal mark whatever the user's locale.
    const UniChar* units = text.GetCPointer();
    int32_t end = text.GetLength();
    const int32_t separator = text.FindUniChar('.');
    if (separator > 0)
        end = separator - 1;
    // Unsigned arithmetic makes overflow wrap instead of being undefined. "-12.5" stops before the
    // '.' and gives -12; "1-2" gives 12, because the '-' comes after a nonzero digit.
    uint32_t value = 0;
    bool negative = false;
    for (int32_t i = 0; i < end; ++i) {
        const UniChar c = units[i];
        if (c >= '0' && c <= '9')
            value = value * 10u + uint32_t(c - '0');
        else if (c == '-' && value == 0)
            negative = true;
    }
    return int32_t(negative ? 0u - value : value);
}

const VString& HTTPTools::GetHTTPHeaderName(HTTPCommonHeaderCode code) {
    // The enum has a fixed underlying type, so a cast integer can hold any int32_t;
    // HEADER_COMMON_COUNT itself is also out of range.
    if (code < 0 || code >= HEADER_COMMON_COUNT)
        return STRING_EMPTY;
    return *kCommonHeaders[code];
}

void HTTPTools::ExtractContentTypeAndCharset(const VString& value, VString& outContentType, CharSet& outCharSet) {
    outContentType = value;
    outCharSet = VTC_UNKNOWN;
    if (value.IsEmpty() || value.IsNull())
        return;
    const char kCharset[] = "charset=";
    const int32_t found = FindASCIICString(value, kCharset, false);
    if (found == 0)
        return;
    // Converts the 1-based position to an index and skips the 8 units of "charset=", leaving out
    // the array's final zero. In "text/html; charset=utf-8" found is 12, so the name starts at
    // index 19, and the ';' at position 10 cuts the type to 9 units.
    const int32_t nameStart = found - 1 + int32_t(sizeof(kCharset) - 1);
    if (nameStart < value.GetLength()) {
        VString name;
        name.FromUniString(value.GetCPointer() + nameStart, value.GetLength() - nameStart);
        outCharSet = VTextConverters::Get()->GetCharSetFromName(name);
    }
    const int32_t semicolon = value.FindUniChar(';');
    if (semicolon > 0)
        outContentType.Truncate(semicolon - 1);
    TrimUniChar(outContentType, ' ');
}

bool HTTPTools::ExtractFieldNameValue(const VString& text, VString& outName, VString& outValue) {
    // The outputs are cleared before `text` is read, so `text` must not be the same object as
    // either of them.
    outName.Clear();
    outValue.Clear();
    const int32_t equals = text.FindUniChar('=');
    VString name;
    name.FromUniString(text.GetCPointer(), equals > 0 ? equals - 1 : text.GetLength());
    TrimUniChar(name, ' ');
    // Set before the test for '=', so a text without one still delivers its trimmed whole as the
    // name, with an empty value.
    outName = name;
    if (equals == 0)
        return false;
    // The value is the part up to the next '=', as the name is the part before the first.
    const int32_t valueStart = equals;
    const int32_t next = text.FindUniChar('=', equals + 1);
    const int32_t valueEnd = next > 0 ? next - 1 : text.GetLength();
    VString value;
    value.FromUniString(text.GetCPointer() + valueStart, valueEnd - valueStart);
    TrimUniChar(value, ' ');
    TrimUniChar(value, '"');
    // Blanks go first to expose the quotes, and again afterwards for those inside the quotes.
    TrimUniChar(value, ' ');
    outValue = value;
    return true;
}

int32_t HTTPTools::GetMimeTypeKind(const VString& mimeType) {
    // Images are tested first, so "image/svg+xml" is 3 although it also contains "+xml".
    if (BeginsWithASCIICString(mimeType, "image/", false))
        return 3;
    if (BeginsWithASCIICString(mimeType, "text/", false) ||
        BeginsWithASCIICString(mimeType, "application/xml", false) || FindASCIICString(mimeType, "/json", false) > 0 ||
        FindASCIICString(mimeType, "javascript", false) > 0 || FindASCIICString(mimeType, "+xml", false) > 0)
        return 2;
    return 1;
}

} // namespace corv
