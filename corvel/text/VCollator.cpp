// The collator base with its LIKE logic, and the collator over the system's comparison.
#include "corvel/text/VCollator.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/text/VString.h"

#include <string>

namespace corv {

namespace {

/// A text given as a null pointer or a negative size counts as empty.
inline int32_t SizeOf(const UniChar* text, int32_t size) { return (text == nullptr || size < 0) ? 0 : size; }

/// The control units that the fast LIKE walk skips: U+0000 to U+0008, U+000E to U+001F and U+007F
/// (tab, LF, VT, FF and CR are kept).
inline bool IsSkippedControl(UniChar c) { return c <= 0x0008 || (c >= 0x000E && c <= 0x001F) || c == 0x007F; }

// Changes a to z only; any other unit, accented letters included, comes back as it is.
inline UniChar AsciiUpper(UniChar c) { return (c >= u'a' && c <= u'z') ? UniChar(c - (u'a' - u'A')) : c; }

// Covers Hiragana, its two iteration marks, Katakana and the half-width Katakana forms.
inline bool IsKana(UniChar c) {
    return (c >= 0x3040 && c <= 0x3094) || c == 0x309D || c == 0x309E || (c >= 0x30A1 && c <= 0x30FE) ||
           (c >= 0xFF65 && c <= 0xFF9F);
}

// Lets callers pass null when they do not need the matched length.
inline void SetLength(int32_t* out, int32_t value) {
    if (out != nullptr)
        *out = value;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// VCollator

VCollator::VCollator(DialectCode dialect, UniChar wildChar, uint16_t options)
    : fDialectCode(dialect), fWildChar(wildChar), fOptions(options) {}

VCollator::VCollator(const VCollator& other)
    : VObject(other), IRefCountable(other), fDialectCode(other.fDialectCode), fWildChar(other.fWildChar),
      fOptions(other.fOptions) {}

VCollator::~VCollator() = default;

void VCollator::SetWildChar(UniChar wildChar) { fWildChar = wildChar; }

// Restores the wildcard only; the dialect and the options stay as they are.
void VCollator::Reset() { SetWildChar(sDefaultWildChar); }

// Relies on FindString giving the 1-based position of the first occurrence: "ab" in "abab" is
// found at 1, while "b" is found at 2 and so fails. An empty pattern matches any text, even an
// empty one, without a search. The matched length counts units of the text, which linguistic rules
// can make different from patternSize.
bool VCollator::BeginsWithString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                                 bool diacritical, int32_t* outMatchedLength) {
    textSize = SizeOf(text, textSize);
    patternSize = SizeOf(pattern, patternSize);
    if (patternSize == 0) {
        SetLength(outMatchedLength, 0);
        return true;
    }
    int32_t matched = 0;
    if (FindString(text, textSize, pattern, patternSize, diacritical, &matched) == 1) {
        SetLength(outMatchedLength, matched);
        return true;
    }
    SetLength(outMatchedLength, 0);
    return false;
}

// Takes the last occurrence and then checks that nothing but the pattern follows it. In "abcb" the
// last "b" is at 4 and the tail "b" is equal; in "abc" it is at 2 and the tail "bc" is not. An
// empty pattern matches any text.
bool VCollator::EndsWithString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                               bool diacritical, int32_t* outMatchedLength) {
    textSize = SizeOf(text, textSize);
    patternSize = SizeOf(pattern, patternSize);
    if (patternSize == 0) {
        SetLength(outMatchedLength, 0);
        return true;
    }
    const int32_t pos = ReversedFindString(text, textSize, pattern, patternSize, diacritical, nullptr);
    if (pos > 0) {
        const int32_t tailSize = textSize - (pos - 1);
        if (EqualString(text + pos - 1, tailSize, pattern, patternSize, diacritical)) {
            // The whole tail is the match, so its size in the text is reported and not the size of
            // the pattern.
            SetLength(outMatchedLength, tailSize);
            return true;
        }
    }
    SetLength(outMatchedLength, 0);
    return false;
}

// Only a wildcard at the first or last unit has a meaning here; one in between is passed on as an
// ordinary unit. The result is 0 for a match. Otherwise it is an order from CompareString or, when
// the pattern starts with a wildcard and so gives no prefix to compare, merely a sign taken from
// the sizes.
int32_t VCollator::_CompareString_Like_IgnoreWildCharInMiddle(const UniChar* text, int32_t textSize,
                                                              const UniChar* pattern, int32_t patternSize,
                                                              bool diacritical) {
    textSize = SizeOf(text, textSize);
    patternSize = SizeOf(pattern, patternSize);
    const bool starts = patternSize > 0 && pattern[0] == fWildChar;
    const bool ends = patternSize > 0 && pattern[patternSize - 1] == fWildChar;

    if (!starts && !ends)
        return CompareString(text, textSize, pattern, patternSize, diacritical);
    if (starts && ends) {
        // The pattern is one or two wildcards with nothing between them and matches everything. A
        // single wildcard is both first and last, so it arrives here too.
        if (patternSize < 3)
            return 0;
        if (FindString(text, textSize, pattern + 1, patternSize - 2, diacritical, nullptr) != 0)
            return 0;
        // With "*" as wildcard, "*b*" against "cccc" gives 1 because 4 > 3, and against "cc" gives
        // -1.
        return textSize > patternSize ? 1 : -1;
    }
    if (ends) {
        // The wildcard is left out by passing one unit less. When the prefix does not match, the
        // text is ordered against that prefix alone.
        if (BeginsWithString(text, textSize, pattern, patternSize - 1, diacritical, nullptr))
            return 0;
        return CompareString(text, textSize, pattern, patternSize - 1, diacritical);
    }
    if (EndsWithString(text, textSize, pattern + 1, patternSize - 1, diacritical, nullptr))
        return 0;
    return textSize > patternSize ? 1 : -1;
}

int32_t VCollator::_CompareString_Like_SupportWildCharInMiddle(const UniChar* text, int32_t textSize,
                                                               const UniChar* pattern, int32_t patternSize,
                                                               bool diacritical) {
    textSize = SizeOf(text, textSize);
    patternSize = SizeOf(pattern, patternSize);
    // An empty pattern contains no wildcard, so this is a plain comparison with an empty text.
    if (patternSize == 0)
        return CompareString(text, textSize, pattern, 0, diacritical);

    // Every literal segment between wildcards is matched at its first occurrence after the previous
    // one (the last segment at its last occurrence, which must reach the end of the text). A
    // leftmost match of a middle segment never rules out a match that a later one would allow, so
    // no step goes back: each turn of the loop moves the pattern position forward.
    int32_t t = 0;
    // With "*" as wildcard, "a*b*c" against "axbyc" runs like this: "a" matches and t becomes 1;
    // "b" is found at position 2 of "xbyc" and t becomes 3; "c" is found at position 2 of "yc" and
    // reaches the end, so the result is 0.
    int32_t p = 0;
    while (p < patternSize) {
        const UniChar* restText = text + t;
        const int32_t restSize = textSize - t;
        // True only on the first turn, for the literal before the first wildcard, since later
        // turns start on a wildcard. That literal must match at the very start of the text.
        if (pattern[p] != fWildChar) {
            int32_t next = p;
            while (next < patternSize && pattern[next] != fWildChar)
                ++next;
            // No wildcard in the whole pattern: an ordinary comparison decides.
            if (next == patternSize)
                return CompareString(restText, restSize, pattern + p, patternSize - p, diacritical);
            int32_t matched = 0;
            // On a mismatch the text is ordered against the literal prefix, so the sign still
            // tells on which side of the prefix it lies.
            if (!BeginsWithString(restText, restSize, pattern + p, next - p, diacritical, &matched))
                return CompareString(restText, restSize, pattern + p, next - p, diacritical);
            t += matched;
            p = next;
            continue;
        }

        // A run of wildcards counts as one.
        while (p < patternSize && pattern[p] == fWildChar)
            ++p;
        // A closing wildcard accepts whatever is left of the text, even nothing.
        if (p == patternSize)
            return 0;
        int32_t next = p;
        while (next < patternSize && pattern[next] != fWildChar)
            ++next;
        const UniChar* segment = pattern + p;
        const int32_t segmentSize = next - p;

        if (next == patternSize) {
            // The search runs from the end because the last segment has to close the text: for
            // "*b" and "abcb" the first "b" would leave "bcb" and fail, while the last one fits.
            const int32_t pos = ReversedFindString(restText, restSize, segment, segmentSize, diacritical, nullptr);
            if (pos == 0)
                return -1;
            return CompareString(restText + pos - 1, restSize - (pos - 1), segment, segmentSize, diacritical) == 0 ? 0
                                                                                                                   : -1;
        }
        int32_t matched = 0;
        const int32_t pos = FindString(restText, restSize, segment, segmentSize, diacritical, &matched);
        if (pos == 0)
            return -1;
        // The position counts from 1 within the rest, so pos - 1 units are skipped and then the
        // matched ones.
        t += pos + matched - 1;
        // Keeps the size of the rest from going negative on the next turn.
        if (t > textSize)
            t = textSize;
        p = next;
    }
    // Not reached: every turn returns or leaves the pattern position on a wildcard.
    return CompareString(text + t, textSize - t, pattern, 0, diacritical);
}

int32_t VCollator::CompareString_Like(const UniChar* text, int32_t textSize, const UniChar* pattern,
                                      int32_t patternSize, bool diacritical) {
    if ((fOptions & kOptionWildCharOnlyAtEnds) != 0)
        return _CompareString_Like_IgnoreWildCharInMiddle(text, textSize, pattern, patternSize, diacritical);
    return _CompareString_Like_SupportWildCharInMiddle(text, textSize, pattern, patternSize, diacritical);
}

bool VCollator::EqualString_Like(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                                 bool diacritical) {
    textSize = SizeOf(text, textSize);
    patternSize = SizeOf(pattern, patternSize);
    const bool onlyEnds = (fOptions & kOptionWildCharOnlyAtEnds) != 0;
    // Compares what is left from the two given offsets. The sizes were normalised above, so null
    // texts are passed on with size 0.
    auto like = [&](int32_t fromText, int32_t fromPattern) {
        return CompareString_Like(text + fromText, textSize - fromText, pattern + fromPattern,
                                  patternSize - fromPattern, diacritical) == 0;
    };

    // The fast walk over the ASCII parts; the first unit that needs linguistic rules hands the
    // rest over to the LIKE comparison.
    int32_t i = 0;
    int32_t j = 0;
    for (;;) {
        // Skipping comes before the end test, so control units at the end of either side do not
        // count: "ab" followed by U+0001 still equals "ab".
        while (i < textSize && IsSkippedControl(text[i]))
            ++i;
        while (j < patternSize && IsSkippedControl(pattern[j]))
            ++j;
        if (i >= textSize || j >= patternSize)
            break;
        const UniChar t = text[i];
        const UniChar p = pattern[j];
        if (t > 0x7F || p > 0x7F || t == u'^' || t == u'`' || p == u'^' || p == u'`' || p == fWildChar) {
            // The pattern's last unit is a wildcard, so everything still left of the text is
            // accepted without looking at it.
            if (p == fWildChar && j == patternSize - 1)
                return true;
            if (p != fWildChar || j == 0 || !onlyEnds)
                return like(i, j);
            // A wildcard in the middle while only the ends count: an ordinary unit.
        }
        // With diacritical set, ASCII letters must agree in case as well; without it "A" equals
        // "a".
        if (diacritical ? (t != p) : (AsciiUpper(t) != AsciiUpper(p)))
            return false;
        ++i;
        ++j;
    }

    if (i >= textSize) {
        if (j >= patternSize)
            return true;
        // The text is used up, so the rest of the pattern may only be wildcards, which match
        // nothing here.
        while (j < patternSize && pattern[j] == fWildChar)
            ++j;
        if (j >= patternSize)
            return true;
        // An ASCII unit left over settles the mismatch. Any other one, such as a combining accent
        // U+0301 after an "e", is judged by the LIKE comparison from the start of both texts,
        // together with its base letter.
        if (pattern[j] <= 0x7F)
            return false;
        return like(0, 0);
    }
    // The same decision for units left over in the text once the pattern has ended.
    if (text[i] <= 0x7F)
        return false;
    return like(0, 0);
}

// Accepts a pattern without wildcards, or one whose only wildcard is its last unit and which has
// no kana. With "*" as wildcard, "abc*" passes, while "a*b", "*a" and "ab**" fail because their
// first wildcard is not the last unit. An empty or null pattern passes.
bool VCollator::IsPatternCompatibleWithDichotomyAndDiacritics(const UniChar* pattern, int32_t patternSize) const {
    patternSize = SizeOf(pattern, patternSize);
    int32_t first = 0;
    while (first < patternSize && pattern[first] != fWildChar)
        ++first;
    if (first == patternSize)
        return true;
    if (first != patternSize - 1)
        return false;
    // Kana rule out the prefix form only: a pattern without any wildcard has already been accepted
    // above.
    for (int32_t i = 0; i < patternSize; ++i) {
        if (IsKana(pattern[i]))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// VCollator_system

VCollator_system* VCollator_system::Create(DialectCode dialect, VIntlMgr* manager) {
    // The caller receives the reference that the new object starts with and has to release it. An
    // object whose comparison could not be set up gives that reference back here, and the caller
    // gets null.
    auto* collator = new VCollator_system(dialect, manager);
    if (!collator->IsValid()) {
        collator->Release();
        return nullptr;
    }
    return collator;
}

VCollator_system::VCollator_system(DialectCode dialect, VIntlMgr* manager)
    : VCollator(dialect, sDefaultWildChar, 1), fCompare(dialect, manager) {}

VCollator_system::VCollator_system(const VCollator_system& other) : VCollator(other), fCompare(other.fCompare) {}

VCollator_system::~VCollator_system() = default;

// An empty text sorts before any other and equals another empty one. These cases are settled here,
// so the system's comparison gets two non-empty texts.
int32_t VCollator_system::CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                        bool diacritical) {
    size1 = SizeOf(text1, size1);
    size2 = SizeOf(text2, size2);
    if (size1 == 0)
        return size2 == 0 ? 0 : -1;
    if (size2 == 0)
        return 1;
    return fCompare.CompareString(text1, size1, text2, size2, diacritical);
}

bool VCollator_system::EqualString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                   bool diacritical) {
    return fCompare.EqualString(text1, SizeOf(text1, size1), text2, SizeOf(text2, size2), diacritical);
}

// Returns a 1-based position, or 0 when nothing is found. An empty pattern is found at 1 with
// length 0 in a non-empty text, but not in an empty one, so BeginsWithString and EndsWithString
// settle empty patterns themselves.
int32_t VCollator_system::FindString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                                     bool diacritical, int32_t* outMatchedLength) {
    textSize = SizeOf(text, textSize);
    patternSize = SizeOf(pattern, patternSize);
    if (textSize > 0 && patternSize > 0)
        return fCompare.FindString(text, textSize, pattern, patternSize, diacritical, outMatchedLength);
    SetLength(outMatchedLength, 0);
    return (textSize > 0 && patternSize == 0) ? 1 : 0;
}

int32_t VCollator_system::ReversedFindString(const UniChar* text, int32_t textSize, const UniChar* pattern,
                                             int32_t patternSize, bool diacritical, int32_t* outMatchedLength) {
    textSize = SizeOf(text, textSize);
    patternSize = SizeOf(pattern, patternSize);
    // Empty input goes through FindString, so both directions give the same answer for it.
    if (textSize == 0 || patternSize == 0)
        return FindString(text, textSize, pattern, patternSize, diacritical, outMatchedLength);
    return fCompare.FindLastString(text, textSize, pattern, patternSize, diacritical, outMatchedLength);
}

// The copied comparison is checked again, as in Create, so the caller gets either a usable
// collator of its own to release, or null.
VCollator* VCollator_system::Clone() const {
    auto* copy = new VCollator_system(*this);
    if (!copy->IsValid()) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

void VCollator_system::GetStringComparisonAlgorithmSignature(VString& outSignature) const {
    // The order comes from the collation data, which changes with its own versions and not only with
    // the system's: both go into the signature, so that a stored order is known to be stale.
    VString osVersion;
    VSystem::GetOSVersionString(osVersion);
    outSignature.FromCString("system:");
    outSignature.AppendString(osVersion);
    // Held in a local so that the pointer from c_str() stays valid while it is appended.
    const std::string version = fCompare.GetCollationVersion();
    outSignature.AppendCString(" (collation ");
    outSignature.AppendCString(version.c_str());
    outSignature.AppendCString(")");
}

} // namespace corv
