// The platform's locale-aware comparison and search over ICU's collators and string search.
#include "corvel/text/mac/XMacStringCompare.h"

#include "corvel/text/VIntlMgr.h"
#include "corvel/text/mac/XMacIntlMgr.h"
#include "corvel/text/mac/XMacLocale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/usearch.h>

#include <array>
#include <cstring>
#include <mutex>

namespace corv {

namespace {

/// The width folding of the comparisons: full-width and half-width forms (their Unicode
/// decomposition is <wide> or <narrow>) map to the single unit they stand for. Every such form of
/// the Basic Multilingual Plane lies at U+3000 or in U+FF00 ... U+FFEF. Folding keeps one unit for
/// one unit, so positions found in the folded text are positions in the given text.
class WidthFolding {
public:
    static const WidthFolding& Get() {
        static const WidthFolding sFolding;
        return sFolding;
    }

    bool Folds(UniChar c) const { return Fold(c) != c; }
    UniChar Fold(UniChar c) const {
        if (c == 0x3000)
            return fIdeographicSpace;
        if (c >= 0xFF00 && c <= 0xFFEF)
            return fHalfAndFullWidth[c - 0xFF00];
        return c;
    }

private:
    WidthFolding() {
        fIdeographicSpace = FoldOf(0x3000);
        for (UniChar c = 0xFF00; c <= 0xFFEF; ++c)
            fHalfAndFullWidth[c - 0xFF00] = FoldOf(c);
    }

    static UniChar FoldOf(UniChar c) {
        const int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        if (type != U_DT_WIDE && type != U_DT_NARROW)
            return c;
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
        if (U_FAILURE(status))
            return c;
        UChar mapping[4];
        const int32_t length = unorm2_getRawDecomposition(nfkc, c, mapping, 4, &status);
        if (U_FAILURE(status) || length != 1)
            return c;
        return UniChar(mapping[0]);
    }

    UniChar fIdeographicSpace = 0x3000;
    std::array<UniChar, 0xF0> fHalfAndFullWidth{};
};

/// The text as the comparison sees it: the caller's units, or a folded copy when any unit folds.
class FoldedText {
public:
    FoldedText(const UniChar* text, int32_t size) : fText(text), fSize(size) {
        const WidthFolding& folding = WidthFolding::Get();
        int32_t i = 0;
        while (i < size && !folding.Folds(text[i]))
            ++i;
        if (i == size)
            return;
        fCopy.assign(text, text + size);
        for (; i < size; ++i)
            fCopy[size_t(i)] = folding.Fold(fCopy[size_t(i)]);
        fText = fCopy.data();
    }
    const UChar* Units() const { return reinterpret_cast<const UChar*>(fText); }
    int32_t Size() const { return fSize; }

private:
    const UniChar* fText;
    int32_t fSize;
    std::u16string fCopy;
};

/// Sets bit 15 of each 16-bit unit of `units` that is at U+3000 or above: adding 0x5000 to a unit's low
/// 15 bits sets its bit 15 when they reach 0x3000, and no carry leaves the unit; a unit whose own bit 15
/// is set is at 0x8000 or above. The other bits are of no meaning.
template <class WORD> WORD MarkUnitsFrom3000(WORD units) {
    constexpr WORD kLowBits = WORD(0x7FFF7FFF7FFF7FFFull);
    constexpr WORD kToTopBit = WORD(0x5000500050005000ull);
    return ((units & kLowBits) + kToTopBit) | units;
}

template <class WORD> WORD LoadUnits(const UniChar* text) {
    WORD units;
    std::memcpy(&units, text, sizeof units);
    return units;
}

/// False when no unit of the text can fold: every width form lies at U+3000 or above. Four units at a
/// time, the last four read again where they overlap the others, so that no unit is left to a loop.
inline bool MayFold(const UniChar* text, int32_t size) {
    constexpr uint64_t kTopBits = 0x8000800080008000ull;
    if (size >= 4) {
        uint64_t seen = 0;
        for (int32_t i = 0; i + 4 < size; i += 4)
            seen |= MarkUnitsFrom3000(LoadUnits<uint64_t>(text + i));
        seen |= MarkUnitsFrom3000(LoadUnits<uint64_t>(text + size - 4));
        return (seen & kTopBits) != 0;
    }
    if (size >= 2) {
        const uint32_t seen =
            MarkUnitsFrom3000(LoadUnits<uint32_t>(text)) | MarkUnitsFrom3000(LoadUnits<uint32_t>(text + size - 2));
        return (seen & uint32_t(kTopBits)) != 0;
    }
    return size == 1 && text[0] >= 0x3000;
}

/// The comparison of the folded texts, apart so that the common path keeps a small frame.
__attribute__((noinline)) UCollationResult CompareFolded(const UCollator* collator, const UniChar* text1, int32_t size1,
                                                         const UniChar* text2, int32_t size2) {
    const FoldedText a(text1, size1);
    const FoldedText b(text2, size2);
    return ucol_strcoll(collator, a.Units(), a.Size(), b.Units(), b.Size());
}

/// Index 0: the comparison that ignores case and diacritics; 1: the one that distinguishes them.
inline int Level(bool diacritical) { return diacritical ? 1 : 0; }

} // namespace

/// The ICU objects of one comparison. The collators are only read after they are opened, which ICU
/// allows from several threads; a search object is stateful and is used under the lock.
struct XMacStringCompare::State {
    ~State() {
        for (UStringSearch* search : fSearches) {
            if (search != nullptr)
                usearch_close(search);
        }
        for (UCollator* collator : fCollators) {
            if (collator != nullptr)
                ucol_close(collator);
        }
    }

    bool Open(const char* localeName) {
        static constexpr UColAttributeValue kStrengths[2] = {UCOL_PRIMARY, UCOL_TERTIARY};
        for (int level = 0; level < 2; ++level) {
            UErrorCode status = U_ZERO_ERROR;
            UCollator* collator = ucol_open(localeName, &status);
            if (U_FAILURE(status) || collator == nullptr)
                return false;
            fCollators[level] = collator;
            ucol_setAttribute(collator, UCOL_STRENGTH, kStrengths[level], &status);
            ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
            if (U_FAILURE(status))
                return false;
        }
        return true;
    }

    UCollator* fCollators[2] = {nullptr, nullptr};
    std::mutex fSearchMutex;
    UStringSearch* fSearches[2] = {nullptr, nullptr};
    /// The pattern each search object was given last (the object keeps a pointer to it).
    std::u16string fPatterns[2];
};

XMacStringCompare::XMacStringCompare(DialectCode dialect, VIntlMgr* manager) {
    if (manager != nullptr)
        fLocale = manager->GetImpl().RetainCFLocaleRef();
    if (fLocale == nullptr)
        fLocale = XMacIntlMgr::CreateCFLocaleRef(dialect);
    fState = new State;
    if (!fState->Open(fLocale->GetName().c_str())) {
        delete fState;
        fState = nullptr;
    }
}

XMacStringCompare::XMacStringCompare(const XMacStringCompare& other) : fLocale(other.fLocale->CreateCopy()) {
    fState = new State;
    if (!fState->Open(fLocale->GetName().c_str())) {
        delete fState;
        fState = nullptr;
    }
}

XMacStringCompare::~XMacStringCompare() {
    delete fState;
    fLocale->Release();
}

bool XMacStringCompare::IsValid() const { return fState != nullptr; }

int32_t XMacStringCompare::CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                         bool diacritical) const {
    if (fState == nullptr)
        return 0;
    UCollator* collator = fState->fCollators[Level(diacritical)];
    const UCollationResult result = (MayFold(text1, size1) || MayFold(text2, size2))
                                        ? CompareFolded(collator, text1, size1, text2, size2)
                                        : ucol_strcoll(collator, reinterpret_cast<const UChar*>(text1), size1,
                                                       reinterpret_cast<const UChar*>(text2), size2);
    static_assert(UCOL_LESS == -1 && UCOL_EQUAL == 0 && UCOL_GREATER == 1, "ICU's results are -1, 0 and 1");
    return int32_t(result);
}

bool XMacStringCompare::EqualString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                    bool diacritical) const {
    return fState != nullptr && CompareString(text1, size1, text2, size2, diacritical) == 0;
}

int32_t XMacStringCompare::FindString(const UniChar* text, int32_t textSize, const UniChar* pattern,
                                      int32_t patternSize, bool diacritical, int32_t* outMatchedLength) const {
    return _Find(text, textSize, pattern, patternSize, diacritical, false, outMatchedLength);
}

int32_t XMacStringCompare::FindLastString(const UniChar* text, int32_t textSize, const UniChar* pattern,
                                          int32_t patternSize, bool diacritical, int32_t* outMatchedLength) const {
    return _Find(text, textSize, pattern, patternSize, diacritical, true, outMatchedLength);
}

int32_t XMacStringCompare::_Find(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                                 bool diacritical, bool last, int32_t* outMatchedLength) const {
    if (outMatchedLength != nullptr)
        *outMatchedLength = 0;
    if (fState == nullptr || textSize <= 0 || patternSize <= 0)
        return 0;
    const FoldedText folded(text, textSize);
    const FoldedText foldedPattern(pattern, patternSize);

    const int level = Level(diacritical);
    std::lock_guard<std::mutex> lock(fState->fSearchMutex);
    UStringSearch*& search = fState->fSearches[level];
    std::u16string& kept = fState->fPatterns[level];
    UErrorCode status = U_ZERO_ERROR;
    const bool samePattern = search != nullptr && kept.size() == size_t(patternSize) &&
                             kept.compare(0, kept.size(), foldedPattern.Units(), size_t(patternSize)) == 0;
    if (search == nullptr) {
        kept.assign(foldedPattern.Units(), size_t(patternSize));
        search = usearch_openFromCollator(kept.data(), patternSize, folded.Units(), textSize, fState->fCollators[level],
                                          nullptr, &status);
        // Matches may overlap: the last match is the one that starts last.
        if (U_SUCCESS(status))
            usearch_setAttribute(search, USEARCH_OVERLAP, USEARCH_ON, &status);
    } else {
        usearch_setText(search, folded.Units(), textSize, &status);
        if (U_SUCCESS(status) && !samePattern) {
            kept.assign(foldedPattern.Units(), size_t(patternSize));
            usearch_setPattern(search, kept.data(), patternSize, &status);
        }
    }
    int32_t found = USEARCH_DONE;
    int32_t length = 0;
    if (U_SUCCESS(status) && search != nullptr) {
        found = usearch_first(search, &status);
        if (found != USEARCH_DONE)
            length = usearch_getMatchedLength(search);
        // Each next search starts at the unit after the start of the previous match, within the
        // same text, so the whole walk is one pass over it.
        while (last && U_SUCCESS(status) && found != USEARCH_DONE && found + 1 < textSize) {
            const int32_t next = usearch_following(search, found + 1, &status);
            if (U_FAILURE(status) || next == USEARCH_DONE || next <= found)
                break;
            found = next;
            length = usearch_getMatchedLength(search);
        }
    }
    if (U_FAILURE(status)) {
        // A pattern the collation cannot search (one of ignorable units only) leaves the object in
        // no state worth keeping.
        if (search != nullptr)
            usearch_close(search);
        search = nullptr;
        kept.clear();
        return 0;
    }
    if (found == USEARCH_DONE)
        return 0;
    if (outMatchedLength != nullptr)
        *outMatchedLength = length;
    return found + 1;
}

std::string XMacStringCompare::GetCollationVersion() const {
    if (fState == nullptr)
        return std::string();
    UVersionInfo version;
    ucol_getVersion(fState->fCollators[1], version);
    char text[U_MAX_VERSION_STRING_LENGTH + 1] = {0};
    u_versionToString(version, text);
    return std::string(text);
}

} // namespace corv
