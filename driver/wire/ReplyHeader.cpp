// The reply header of a request as it arrives, and the reading of its lines.
#include "driver/wire/ReplyHeader.h"

#include "driver/convert/StringUtils.h"
#include "driver/wire/CBuffer.h"

#include <charconv>

using corv::UniChar;
using corv::VString;

namespace {

// Collects a reply header byte by byte out of a CBuffer and then reads its decoded text. TakeFrom
// feeds Append until the blank line that ends the header, the size limit or an empty buffer, so it
// can be called again as more bytes arrive. Once complete, Decode turns the bytes into a string,
// which the ReplyHeaderLines functions match against the request ID and search for named lines.
// Those lookups share FindValue and CreateStringVector, and GetLong builds on both.
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr size_t kHeaderEndLength = 4;

// Folds a to z only; other characters must match exactly, whatever the locale.
UniChar FoldASCII(UniChar c) { return c >= 'a' && c <= 'z' ? UniChar(c - 'a' + 'A') : c; }

/// The 0-based end of the line that holds `from`: the position of its CR or LF, or the text's length.
int32_t LineEnd(const VString& text, int32_t from) {
    const UniChar* units = text.GetCPointer();
    int32_t i = from;
    while (i < text.GetLength() && units[i] != '\r' && units[i] != '\n')
        ++i;
    return i;
}

// `first` is 0-based and `end` exclusive. Nothing is checked against the text's length, so callers
// must make sure of the bounds first.
VString Range(const VString& text, int32_t first, int32_t end) {
    VString out;
    out.AppendUniChars(text.GetCPointer() + first, end - first);
    return out;
}

/// The value of the header line "<CR LF>name<label>", up to the end of its line; false when absent.
bool FindValue(const VString& header, const VString& name, const char* label, VString& out) {
    // The leading CR LF ties the name to the start of a line, so a name inside a value does not
    // match, nor does the header's first line. The label closes the name: "Foo:" does not find
    // "Foo-Bar:".
    VString needle("\r\n");
    needle.AppendString(name);
    needle.AppendCString(label);
    const int32_t found = ReplyHeaderLines::FindNoCase(header, needle);
    if (found < 0)
        return false;
    const int32_t start = found + needle.GetLength();
    out = Range(header, start, LineEnd(header, start));
    return true;
}

// Answers 0 for a character that opens no delimited token, which CreateStringVector takes as the
// start of a bare one.
UniChar Closer(UniChar opener) {
    switch (opener) {
    case '"':
    case '\'':
        return opener;
    case '[':
        return ']';
    default:
        return 0;
    }
}

} // namespace

// ---- CReplyHeader ------------------------------------------------------------------------------------

void CReplyHeader::Clear() {
    fBytes.clear();
    fState = eIncomplete;
}

uint32_t CReplyHeader::Append(const char* bytes, uint32_t count) {
    uint32_t taken = 0;
    while (taken < count && fState == eIncomplete) {
        const char c = bytes[taken++];
        // NUL bytes ahead of the header are dropped but still counted as taken; once a byte is
        // stored, later NULs are kept.
        if (c == 0 && fBytes.empty())
            continue;
        fBytes.push_back(c);
        // The end is looked for in the stored bytes, not in the chunk, so CR LF CR LF is found
        // even when it arrives in pieces. It is tested before the limit: a header whose last byte
        // reaches kMaxBytes is complete, not too long.
        if (c == '\n' && fBytes.size() >= kHeaderEndLength &&
            fBytes.compare(fBytes.size() - kHeaderEndLength, kHeaderEndLength, kHeaderEnd) == 0)
            fState = eComplete;
        else if (fBytes.size() >= kMaxBytes)
            fState = eTooLong;
    }
    return taken;
}

CReplyHeader::EState CReplyHeader::TakeFrom(CBuffer& buffer) {
    char chunk[4096];
    while (fState == eIncomplete) {
        // An empty buffer ends the loop with the state still eIncomplete; the caller receives more
        // and calls again. Bytes after the header's end stay in the buffer for whoever reads the
        // body.
        uint32_t n = buffer.GetAnswerSize();
        if (n == 0)
            break;
        // A longer stretch is taken in rounds: 5000 bytes go as 4096, then 904.
        if (n > sizeof chunk)
            n = sizeof chunk;
        const uint32_t copied = buffer.CopyBytesTo(chunk, n);
        const uint32_t taken = Append(chunk, copied);
        // GetAnswerSize never reaches past the end of a header; a header found too long stops earlier.
        (void)taken;
    }
    return fState;
}

void CReplyHeader::Decode(corv::CharSet charSet, VString& out) const {
    out.Clear();
    out.FromBlock(fBytes.data(), uint32_t(fBytes.size()), charSet);
}

// ---- ReplyHeaderLines --------------------------------------------------------------------------------

int32_t ReplyHeaderLines::FindNoCase(const VString& text, const VString& needle, int32_t from) {
    const UniChar* hay = text.GetCPointer();
    const UniChar* pin = needle.GetCPointer();
    const int32_t n = needle.GetLength();
    if (from < 0)
        from = 0;
    // Positions are 0-based, and an `i + n` bound keeps the comparison inside the text; a needle
    // longer than the text gives -1.
    for (int32_t i = from; i + n <= text.GetLength(); ++i) {
        int32_t k = 0;
        while (k < n && FoldASCII(hay[i + k]) == FoldASCII(pin[k]))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

bool ReplyHeaderLines::IsReplyTo(const VString& header, const VString& requestID) {
    // An empty ID would match every header, so it is refused. The length test must come before
    // Range, which does not check its bounds.
    if (requestID.IsEmpty() || header.GetLength() < requestID.GetLength())
        return false;
    VString start = Range(header, 0, requestID.GetLength());
    return StringUtils::EqualsIgnoringASCIICase(start, requestID);
}

bool ReplyHeaderLines::IsSuccess(const VString& header, const VString& requestID) {
    if (!IsReplyTo(header, requestID))
        return false;
    VString expected(requestID);
    // "OK" must follow the ID directly: no separator is added here, so any space between them has
    // to be part of the request ID.
    expected.AppendCString("OK\r\n");
    return header.GetLength() >= expected.GetLength() &&
           StringUtils::EqualsIgnoringASCIICase(Range(header, 0, expected.GetLength()), expected);
}

void ReplyHeaderLines::GetErrorText(const VString& header, VString& out) {
    // The description's line is the last one, but a server may add lines after it: the text ends with
    // its own line.
    const VString label("\r\nError-Description:");
    const int32_t found = FindNoCase(header, label);
    if (found >= 0) {
        const int32_t start = found + label.GetLength();
        out = Range(header, start, LineEnd(header, start));
        return;
    }
    // Without a description line the whole header serves as the error text, less its trailing line
    // ends. GetUniChar counts from 1, so `end` is both the last character's position and the
    // length to keep.
    int32_t end = header.GetLength();
    while (end > 0 && (header.GetUniChar(end) == '\r' || header.GetUniChar(end) == '\n'))
        --end;
    out = Range(header, 0, end);
}

std::unique_ptr<std::vector<VString>> ReplyHeaderLines::CreateStringVector(const VString& name, const VString& header) {
    VString value;
    if (!FindValue(header, name, ":", value)) {
        // The plain line wins when both forms are present. If the Base64 text does not decode,
        // `value` keeps it as received and that is split instead.
        if (!FindValue(header, name, "-Base64:", value))
            return nullptr;
        VString decoded;
        if (StringUtils::B64Decode(StringUtils::Trimmed(value), decoded))
            value = decoded;
    }
    if (value.IsEmpty())
        return nullptr;
    auto tokens = std::make_unique<std::vector<VString>>();
    const UniChar* units = value.GetCPointer();
    const int32_t length = value.GetLength();
    int32_t i = 0;
    while (i < length) {
        if (units[i] == ' ') {
            ++i;
            continue;
        }
        const int32_t start = i;
        const UniChar closer = Closer(units[i]);
        // Delimiters stay in the token and spaces within them do not split it: `"a b" [c d] 12`
        // gives `"a b"`, `[c d]` and `12`. A token with no closer runs to the end of the value.
        if (closer != 0) {
            ++i;
            while (i < length && units[i] != closer)
                ++i;
            if (i < length)
                ++i;
        } else {
            while (i < length && units[i] != ' ')
                ++i;
        }
        tokens->push_back(Range(value, start, i));
    }
    if (tokens->empty())
        return nullptr;
    return tokens;
}

bool ReplyHeaderLines::ReadNumber(const VString* token, int64_t& out) {
    if (token == nullptr || token->GetLength() == 0)
        return false;
    // Decimal digits and a sign are ASCII: a token with anything else is no number.
    std::string digits;
    for (int32_t i = 1; i <= token->GetLength(); ++i) {
        const UniChar c = token->GetUniChar(i);
        // Checked before the narrowing to char, which could otherwise turn a wider character into
        // a digit.
        if (c > 0x7F)
            return false;
        digits.push_back(char(c));
    }
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, out);
    // The whole token must be consumed, so "12ab" is refused, as is a number beyond 64 bits.
    return error == std::errc() && stop == end;
}

int32_t ReplyHeaderLines::GetLong(const VString& name, const VString& header) {
    const std::unique_ptr<std::vector<VString>> tokens = CreateStringVector(name, header);
    int64_t number = 0;
    // Only the first token counts. The 64-bit value is range-checked before narrowing, so
    // 4294967297 answers 0 rather than wrapping to 1. A missing line also answers 0, which callers
    // cannot tell from a real zero.
    if (tokens == nullptr || !ReadNumber(&tokens->front(), number) || number < INT32_MIN || number > INT32_MAX)
        return 0;
    return int32_t(number);
}
