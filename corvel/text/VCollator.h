// Linguistic comparison, search and LIKE matching of UTF-16 text for one dialect.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VDialect.h"
#include "corvel/text/mac/XMacStringCompare.h"

#include <cstdint>

namespace corv {

class VIntlMgr;
class VString;

/// Reference-counted collator of one dialect. A true diacritical flag means a comparison that
/// distinguishes case and diacritics; false ignores both. Texts are given as units and lengths in
/// units; every position is 1-based and 0 means not found.
///
/// The base owns the LIKE logic, in which one wildcard unit (by default U+0040, commercial at)
/// stands for any run of characters, and the begins-with and ends-with tests built on searching.
/// A collator belongs to the manager of one task and has no lock of its own.
class VCollator : public VObject, public IRefCountable {
public:
    /// The default wildcard unit, U+0040 (commercial at).
    static constexpr UniChar sDefaultWildChar = 0x0040;

    /// Options bit 1: the wildcard counts only at the first and last place of a pattern (a wildcard
    /// elsewhere is an ordinary character); when clear, wildcards anywhere are supported.
    static constexpr uint16_t kOptionWildCharOnlyAtEnds = 0x0002;

    ~VCollator() override;

    // ---- Comparison and search (the concrete collator's).

    /// -1, 0 or 1.
    virtual int32_t CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                  bool diacritical) = 0;
    virtual bool EqualString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                             bool diacritical) = 0;
    /// The position of the first occurrence of the pattern in the text, 0 when none; the length of
    /// the matched text goes to `outMatchedLength` when it is not null.
    virtual int32_t FindString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                               bool diacritical, int32_t* outMatchedLength) = 0;
    /// The position of the last occurrence, 0 when none; the matched length as FindString's. The
    /// occurrences are those that repeated searches find, each starting at the unit after the start
    /// of the previous match (so they may overlap).
    virtual int32_t ReversedFindString(const UniChar* text, int32_t textSize, const UniChar* pattern,
                                       int32_t patternSize, bool diacritical, int32_t* outMatchedLength) = 0;
    /// An empty pattern begins every text (matched length 0); otherwise true exactly when FindString
    /// finds the pattern at position 1, with FindString's matched length.
    virtual bool BeginsWithString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                                  bool diacritical, int32_t* outMatchedLength);
    /// An empty pattern ends every text (length 0). Otherwise true when the text from the last
    /// occurrence of the pattern (ReversedFindString) to its end equals the pattern; the length is
    /// then that tail's, else 0.
    virtual bool EndsWithString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                                bool diacritical, int32_t* outMatchedLength);

    /// A new collator with one reference for the caller; null when it cannot be made.
    virtual VCollator* Clone() const = 0;
    virtual void SetWildChar(UniChar wildChar);
    /// A text that names the comparison algorithm and its version: two collators with the same
    /// signature order every text alike.
    virtual void GetStringComparisonAlgorithmSignature(VString& outSignature) const = 0;
    /// The wildcard back to sDefaultWildChar (through SetWildChar); the options stay.
    virtual void Reset();

    /// LIKE with wildcards only at the first and last place of the pattern. -1, 0 (matches) or 1.
    virtual int32_t _CompareString_Like_IgnoreWildCharInMiddle(const UniChar* text, int32_t textSize,
                                                               const UniChar* pattern, int32_t patternSize,
                                                               bool diacritical);
    /// LIKE with wildcards anywhere. -1, 0 (matches) or 1. Runs in a number of steps bounded by
    /// the pattern's length, each one search in the text; nothing recurses.
    virtual int32_t _CompareString_Like_SupportWildCharInMiddle(const UniChar* text, int32_t textSize,
                                                                const UniChar* pattern, int32_t patternSize,
                                                                bool diacritical);

    // ---- LIKE.

    /// The LIKE comparison that the options choose.
    int32_t CompareString_Like(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                               bool diacritical);
    /// True when the text matches the pattern. Control units other than tab, LF, VT, FF and CR are
    /// skipped in both texts while their ASCII parts are walked.
    bool EqualString_Like(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                          bool diacritical);
    /// True when a search in a sorted index can serve the pattern: it has no wildcard, or only one
    /// at its end and no kana.
    bool IsPatternCompatibleWithDichotomyAndDiacritics(const UniChar* pattern, int32_t patternSize) const;

    UniChar GetWildChar() const { return fWildChar; }
    uint16_t GetOptions() const { return fOptions; }
    DialectCode GetDialectCode() const { return fDialectCode; }

protected:
    VCollator(DialectCode dialect, UniChar wildChar, uint16_t options);
    VCollator(const VCollator& other);
    VCollator& operator=(const VCollator&) = delete;

    DialectCode fDialectCode;
    UniChar fWildChar;
    uint16_t fOptions;
};

/// The collator over the system's locale-aware comparison.
class VCollator_system : public VCollator {
public:
    /// A collator of the dialect, the wildcard sDefaultWildChar and the options 1, comparing in the
    /// locale of `manager` when one is given, else in the dialect's. One reference for the caller;
    /// null when the system collation cannot be had.
    static VCollator_system* Create(DialectCode dialect, VIntlMgr* manager);

    VCollator_system(DialectCode dialect, VIntlMgr* manager);
    /// Copies the dialect, the wildcard and the options, and copies the locale.
    VCollator_system(const VCollator_system& other);
    ~VCollator_system() override;

    /// An empty first text sorts before a non-empty one; two empty texts are equal.
    int32_t CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                          bool diacritical) override;
    bool EqualString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                     bool diacritical) override;
    /// With an empty text or pattern the matched length is 0 and the result is 1 when only the
    /// pattern is empty, else 0.
    int32_t FindString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                       bool diacritical, int32_t* outMatchedLength) override;
    int32_t ReversedFindString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                               bool diacritical, int32_t* outMatchedLength) override;
    VCollator* Clone() const override;
    /// "system:", the system version text, then " (collation " and the collation data's version
    /// followed by ")".
    void GetStringComparisonAlgorithmSignature(VString& outSignature) const override;

    bool IsValid() const { return fCompare.IsValid(); }

private:
    XMacStringCompare fCompare;
};

} // namespace corv
