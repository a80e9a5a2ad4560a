// Fuzz target of the statement-text rewriting: arbitrary UTF-8 text rewritten for the server, its marker count
// checked against a count of the rewritten text by the scanner's own rules, and its single-quoted literals found
// unchanged in the rewriting.
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/handles/CHConnection.h"

#include "tests/support/FuzzLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using corv::test::Check;
using corv::test::UnitsOf;

using corv::VString;

/// The markers of a rewritten text: question marks outside the literals that a double quote, a single quote or a
/// square bracket opens, and not after a backslash.
int32_t CountMarkers(const std::u16string& text) {
    enum { eOutside, eDoubleQuoted, eSingleQuoted, eBracketed, eEscaped } state = eOutside;
    int32_t markers = 0;
    for (const char16_t c : text) {
        switch (state) {
        case eOutside:
            state = c == u'"'    ? eDoubleQuoted
                    : c == u'\'' ? eSingleQuoted
                    : c == u'['  ? eBracketed
                    : c == u'\\' ? eEscaped
                                 : eOutside;
            markers += c == u'?' ? 1 : 0;
            break;
        case eDoubleQuoted:
            state = c == u'"' ? eOutside : state;
            break;
        case eSingleQuoted:
            state = c == u'\'' ? eOutside : state;
            break;
        case eBracketed:
            state = c == u']' ? eOutside : state;
            break;
        case eEscaped:
            state = eOutside;
            break;
        }
    }
    return markers;
}

/// The closed single-quoted literals of a statement text, quotes included, as the rewriting sees them: a quoted
/// identifier (between back quotes or double quotes, a doubled quote standing for one) is no literal and holds
/// none.
std::vector<std::u16string> SingleQuotedLiterals(const std::u16string& text) {
    std::vector<std::u16string> literals;
    for (size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        if (c == u'\'') {
            const size_t close = text.find(u'\'', i + 1);
            if (close == std::u16string::npos)
                break;
            literals.push_back(text.substr(i, close - i + 1));
            i = close + 1;
        } else if (c == u'`' || c == u'"') {
            if (i + 1 < text.size() && text[i + 1] == c) {
                i += 2;
                continue;
            }
            const size_t close = text.find(c, i + 1);
            if (close == std::u16string::npos)
                break;
            i = close + 1;
        } else {
            ++i;
        }
    }
    return literals;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14)
        return 0;
    const VString source(reinterpret_cast<const char*>(data), uint32_t(size), corv::VTC_UTF8);
    VString rewritten(source);
    const int32_t markers = CHConnection::NativeSQL(rewritten);
    const std::u16string before = UnitsOf(source);
    const std::u16string after = UnitsOf(rewritten);

    Check(markers == CountMarkers(after));
    // No white space at either end.
    Check(after.empty() || (after.front() > u' ' && after.back() > u' '));
    // Nothing grows: every rewriting takes a character's place or drops one.
    Check(after.size() <= before.size());
    // Single-quoted literals stay as they are, in their order.
    size_t from = 0;
    for (const std::u16string& literal : SingleQuotedLiterals(before)) {
        const size_t at = after.find(literal, from);
        Check(at != std::u16string::npos);
        from = at + literal.size();
    }
    // A text with nothing to rewrite but its ends is that text again.
    if (before.find_first_of(u"`\"\\") == std::u16string::npos) {
        size_t first = 0;
        size_t last = before.size();
        while (first < last && before[first] <= u' ')
            ++first;
        while (last > first && before[last - 1] <= u' ')
            --last;
        Check(after == before.substr(first, last - first));
    }
    return 0;
}
