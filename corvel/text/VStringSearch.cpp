// VString search, replacement and case: the linguistic and the exact search, the replacements built on them,
// the similarity measure, case mapping and normalisation, and the removal of white space.
#include "corvel/kernel/VError.h"
#include "corvel/text/VCollator.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"
#include "corvel/text/internal/VStringIntl.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace corv {

namespace {

// Positions passed in and answered here are 1-based and 0 means "not found", while the loops work
// on 0-based unit offsets, so each search result is shifted by one on its way in or out.
// Linguistic search asks a collator and falls back to the unit-by-unit search when there is none.
// It reports the matched length separately, because a linguistic match need not be as long as its
// pattern. Exact replacement collects the occurrences first and then rewrites the string's own
// buffer, while linguistic replacement builds a second string and swaps it in. Case mapping and
// normalisation are handed to the current international manager and change nothing without one.
constexpr VError kErrorNoMemory = VE_CORV(107);

/// Patterns shorter than this keep their failure table on the stack.
constexpr int32_t kStackTableSize = 256;

/// The copy of `s` that an operation reads while it writes `self`, when the two are one string.
const VString& Unaliased(const VString& s, const VString& self, VString& copy) {
    // Identity is decided by address, so an equal but separate string is read directly and only
    // the string being rewritten costs a copy.
    if (&s != &self)
        return s;
    copy.FromUniString(s.GetCPointer(), s.GetLength());
    return copy;
}

} // namespace

int32_t internal::LinguisticFind(VCollator* collator, const UniChar* text, int32_t textSize, const UniChar* pattern,
                                 int32_t patternSize, bool diacritical, int32_t& outMatched) {
    if (collator == nullptr) {
        VIntlMgr* mgr = CurrentIntlMgr();
        collator = mgr != nullptr ? mgr->GetCollator() : nullptr;
    }
    // Cleared before either search, so a caller that finds nothing does not read a stale length.
    outMatched = 0;
    if (collator != nullptr)
        return collator->FindString(text, textSize, pattern, patternSize, diacritical, &outMatched);
    const int32_t at = VString::FindRawString(text, textSize, pattern, patternSize);
    // An exact match covers as many units as the pattern has. An empty pattern gives position 1
    // with length 0, which is why the callers that replace test the length as well as the
    // position.
    if (at != 0)
        outMatched = std::max(patternSize, 0);
    return at;
}

// ---- Searching

int32_t VString::Find(const VString& s, int32_t pos, bool diacritical) const {
    // The upper bound is one past the last unit, which leaves an empty remainder to search rather
    // than a negative length.
    pos = std::clamp(pos, 1, fLength + 1);
    int32_t matched = 0;
    const int32_t at = internal::LinguisticFind(nullptr, fString + pos - 1, fLength - pos + 1, s.fString, s.fLength,
                                                diacritical, matched);
    // The collator counts from the start of the remainder: with pos 4 and a match at 2 the answer
    // is 5.
    return at > 0 ? pos + at - 1 : 0;
}

// Knuth-Morris-Pratt search: the text index never moves back, so the time grows with n + m even
// for repetitive patterns. A failed table allocation answers 0, like a missing pattern.
int32_t VString::FindRawString(const UniChar* text, int32_t n, const UniChar* pattern, int32_t m) {
    n = text != nullptr ? std::max(n, 0) : 0;
    m = pattern != nullptr ? std::max(m, 0) : 0;
    // The empty pattern matches at the first position, even in an empty text.
    if (m == 0)
        return 1;
    if (n < m)
        return 0;

    // table[i] is the length of the longest proper prefix of the pattern's first i units that is also
    // their suffix; table[0] is -1.
    int32_t stackTable[kStackTableSize];
    std::unique_ptr<int32_t[]> heapTable;
    int32_t* table = stackTable;
    // The table has m + 1 entries, so 255 units is the longest pattern that fits the stack.
    if (m >= kStackTableSize) {
        heapTable.reset(new (std::nothrow) int32_t[size_t(m) + 1]);
        if (heapTable == nullptr)
            return 0;
        table = heapTable.get();
    }
    table[0] = -1;
    int32_t k = -1;
    // For the pattern "abab" the table becomes -1, 0, 0, 1, 2.
    for (int32_t i = 0; i < m; ++i) {
        while (k >= 0 && pattern[k] != pattern[i])
            k = table[k];
        ++k;
        table[i + 1] = k;
    }

    int32_t j = 0; // units of the pattern matched so far
    for (int32_t i = 0; i < n; ++i) {
        // On a mismatch j falls back to the next shorter prefix that still fits. It reaches -1
        // when not even the first unit matches, and the increment below then restarts at 0 with
        // the next text unit.
        while (j >= 0 && pattern[j] != text[i])
            j = table[j];
        ++j;
        // i is the 0-based end of the match: with m = 2 and i = 3 the match starts at offset 2, so
        // the answer is 3.
        if (j == m)
            return i - m + 2;
    }
    return 0;
}

// ---- Exact replacement

void VString::ExchangeRawString(const VString& oldText, const VString& newText, int32_t pos, int32_t count) {
    const int32_t m = oldText.fLength;
    // An empty oldText must stop here: it would match everywhere without moving the search
    // forward.
    if (count < 1 || m == 0 || pos > fLength)
        return;
    pos = std::max(pos, 1);
    VString oldCopy;
    VString newCopy;
    const VString& from = Unaliased(oldText, *this, oldCopy);
    const VString& to = Unaliased(newText, *this, newCopy);
    const int32_t r = to.fLength;

    // The occurrences, left to right, each search resuming after the previous one.
    std::vector<int32_t> offsets;
    int32_t start = pos - 1;
    while (int32_t(offsets.size()) < count && start <= fLength - m) {
        const int32_t at = FindRawString(fString + start, fLength - start, from.fString, m);
        if (at == 0)
            break;
        if (offsets.empty())
            offsets.reserve(r > m ? 1024 : 16);
        offsets.push_back(start + at - 1);
        // Resuming behind the whole match keeps occurrences from overlapping: "aa" is found once
        // in "aaa".
        start += at - 1 + m;
    }
    if (offsets.empty())
        return;

    // Computed in 64 bits so that the limit is tested before narrowing. Ten units with three
    // occurrences growing from 1 to 4 units give 10 + 3 * 3 = 19.
    const int64_t k = int64_t(offsets.size());
    const int64_t newLength = int64_t(fLength) + k * (int64_t(r) - m);
    if (newLength > INT32_MAX) {
        _ThrowError(kErrorNoMemory);
        return;
    }
    const int32_t oldLength = fLength;
    // Room is needed for the longer of both texts, since the old units are still read while the
    // new ones are written.
    if (!_PrepareWriteKeepContent(std::max(oldLength, int32_t(newLength))))
        return;
    // Fetched after the preparation, which may replace the buffer; the occurrences are kept as
    // offsets and so stay valid.
    UniChar* units = fString;
    const size_t replacementBytes = size_t(r) * sizeof(UniChar);
    if (r == m) {
        for (const int32_t offset : offsets)
            std::memcpy(units + offset, to.fString, replacementBytes);
    } else if (r < m) {
        // One pass towards the front: each replacement, then the units up to the next occurrence.
        int32_t write = offsets.front();
        // Writing never overtakes reading because r < m. Replacing "XX" by "Y" in "aXXbXXc" uses
        // offsets 1 and 4, and leaves "aYbYc" with write at 5.
        for (size_t i = 0; i < offsets.size(); ++i) {
            std::memcpy(units + write, to.fString, replacementBytes);
            write += r;
            const int32_t readFrom = offsets[i] + m;
            const int32_t readTo = i + 1 < offsets.size() ? offsets[i + 1] : oldLength;
            std::memmove(units + write, units + readFrom, size_t(readTo - readFrom) * sizeof(UniChar));
            write += readTo - readFrom;
        }
    } else {
        // The buffer grew once to the final length: the text is laid down from the end, each run of units
        // between occurrences moved back by the growth so far, each replacement written in its place.
        int32_t write = int32_t(newLength);
        int32_t readTo = oldLength;
        for (size_t i = offsets.size(); i-- > 0;) {
            const int32_t readFrom = offsets[i] + m;
            // The run must move before the replacement is written, which may land on the run's old
            // place. For "aXbXc" with "X" becoming "YY", c moves to 6, "YY" goes to 4, b to 3 and
            // "YY" to 1; the units before the first occurrence stay put.
            write -= readTo - readFrom;
            std::memmove(units + write, units + readFrom, size_t(readTo - readFrom) * sizeof(UniChar));
            write -= r;
            std::memcpy(units + write, to.fString, replacementBytes);
            readTo = offsets[i];
        }
    }
    fLength = int32_t(newLength);
    units[fLength] = 0;
    _SetNotNullAndDirty();
}

// ---- Linguistic replacement

void VString::Exchange(const VString& pattern, const VString& replacement, int32_t pos, int32_t count, bool diacritical,
                       VCollator* collator) {
    if (count < 1 || pos > fLength)
        return;
    pos = std::max(pos, 1);
    int32_t matched = 0;
    int32_t start = pos - 1;
    int32_t at = internal::LinguisticFind(collator, fString + start, fLength - start, pattern.fString, pattern.fLength,
                                          diacritical, matched);
    // Leaving before the result is built keeps a text without a match untouched.
    if (at == 0 || matched <= 0)
        return;

    VString result;
    if (!result._PrepareWriteKeepContent(fLength))
        return;
    int32_t copied = 0; // the units of this text already in the result
    // The length the result should reach, summed apart from the appends so that one that fell
    // short shows up at the end.
    int64_t expected = 0;
    for (int32_t done = 0; at != 0 && matched > 0;) {
        const int32_t matchStart = start + at - 1;
        result.AppendUniChars(fString + copied, matchStart - copied);
        result.AppendString(replacement);
        expected += int64_t(matchStart - copied) + replacement.fLength;
        // The match length comes from the search, not from the pattern, and is capped at the end
        // of the text.
        copied = std::min(matchStart + matched, fLength);
        start = copied;
        if (++done == count || start >= fLength)
            break;
        at = internal::LinguisticFind(collator, fString + start, fLength - start, pattern.fString, pattern.fLength,
                                      diacritical, matched);
    }
    result.AppendUniChars(fString + copied, fLength - copied);
    expected += fLength - copied;
    if (result.fLength != expected)
        return; // memory failed on the way: the text stays as it was
    Swap(result);
}

void VString::Exchange(UniChar oldChar, UniChar newChar, int32_t pos, int32_t count) {
    // Unlike the string replacements, a position below 1 is refused here, not raised to 1.
    if (IsNull() || fLength == 0 || pos < 1 || pos > fLength || count < 1)
        return;
    int32_t at = FindUniChar(oldChar, pos);
    if (at == 0 || !_PrepareWriteKeepContent(fLength))
        return;
    for (int32_t replaced = 0; at != 0 && replaced < count; ++replaced) {
        fString[at - 1] = newChar;
        // Searching on from the next unit ends the loop even when newChar equals oldChar.
        at = at < fLength ? FindUniChar(oldChar, at + 1) : 0;
    }
}

// ---- Similarity

double VString::SimilarToString(const VString& other) const {
    // The measure is the length of the longest common subsequence divided by this string's length,
    // so it is not symmetric: "ab" against "abcd" gives 1.0, the reverse 0.5.
    const int32_t n = fLength;
    const int32_t m = other.fLength;
    if (n == 0 || m == 0)
        return 0.0;
    // Two rows suffice, as each depends only on the one before. Zeroed memory supplies the empty
    // first row and column 0, which the loop never writes.
    auto* previous = static_cast<int32_t*>(std::calloc(size_t(n) + 1, sizeof(int32_t)));
    auto* current = static_cast<int32_t*>(std::calloc(size_t(n) + 1, sizeof(int32_t)));
    double result = 0.0;
    if (previous != nullptr && current != nullptr) {
        for (int32_t row = 0; row < m; ++row) {
            const UniChar c = other.fString[row];
            for (int32_t col = 1; col <= n; ++col) {
                current[col] =
                    fString[col - 1] == c ? previous[col - 1] + 1 : std::max(current[col - 1], previous[col]);
            }
            std::swap(previous, current);
        }
        // After the last swap the finished row is in previous.
        result = double(float(previous[n])) / n;
    }
    std::free(previous);
    std::free(current);
    return result;
}

// ---- Case and normalisation

void VString::ToUpperCase(bool unused) {
    if (VIntlMgr* mgr = internal::CurrentIntlMgr(); mgr != nullptr && fLength > 0)
        mgr->ToUpperLowerCase(*this, unused, true);
}

void VString::ToLowerCase(bool unused) {
    if (VIntlMgr* mgr = internal::CurrentIntlMgr(); mgr != nullptr && fLength > 0)
        mgr->ToUpperLowerCase(*this, unused, false);
}

void VString::Decompose() {
    if (VIntlMgr* mgr = internal::CurrentIntlMgr())
        mgr->NormalizeString(*this, 2);
}

void VString::Compose() {
    if (VIntlMgr* mgr = internal::CurrentIntlMgr())
        mgr->NormalizeString(*this, 4);
}

// ---- White space

void VString::RemoveWhiteSpaces(bool leading, bool trailing, int32_t* outLeading, int32_t* outTrailing,
                                VIntlMgr* manager, bool flag) {
    // Without a manager only space and tab count, and flag has no effect.
    auto isSpace = [manager, flag](UniChar c) {
        return manager != nullptr ? manager->IsSpace(c, flag) : (c == u' ' || c == u'\t');
    };
    int32_t removedLeading = 0;
    int32_t removedTrailing = 0;
    if (leading) {
        int32_t n = 0;
        while (n < fLength && isSpace(fString[n]))
            ++n;
        if (n > 0) {
            const int32_t before = fLength;
            Remove(1, n);
            // The count is reported only if the length really changed.
            if (fLength != before)
                removedLeading = n;
        }
    }
    // Runs on what the leading pass left, so with both requested a text of white space alone is
    // counted as leading.
    if (trailing) {
        int32_t n = 0;
        while (n < fLength && isSpace(fString[fLength - 1 - n]))
            ++n;
        if (n > 0) {
            const int32_t before = fLength;
            Truncate(fLength - n);
            if (fLength != before)
                removedTrailing = n;
        }
    }
    if (outLeading != nullptr)
        *outLeading = removedLeading;
    if (outTrailing != nullptr)
        *outTrailing = removedTrailing;
}

} // namespace corv
