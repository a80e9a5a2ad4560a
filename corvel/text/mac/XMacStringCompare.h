// The platform's locale-aware comparison and search of UTF-16 text, behind the system collator.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/VDialect.h"

#include <cstdint>
#include <string>

namespace corv {

class VIntlMgr;
class XMacLocale;

/// Linguistic comparison and search in the collation of one locale. A true diacritical flag
/// distinguishes case and diacritics; false ignores both. Either way the comparison is localized
/// and ignores the width of characters (full-width and half-width forms equal their usual forms).
///
/// Safe for concurrent use from several threads.
class XMacStringCompare {
public:
    /// The locale is the manager's (retained) when a manager is given, else a new one for `dialect`.
    XMacStringCompare(DialectCode dialect, VIntlMgr* manager);
    /// Copies the other's locale; the copy opens its own collators.
    XMacStringCompare(const XMacStringCompare& other);
    XMacStringCompare& operator=(const XMacStringCompare&) = delete;
    virtual ~XMacStringCompare();

    /// False when the system collator of the locale could not be opened.
    bool IsValid() const;

    /// -1, 0 or 1 over both whole texts; 0 when a text cannot be handed to the system.
    int32_t CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                          bool diacritical) const;
    bool EqualString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2, bool diacritical) const;
    /// The 1-based position of the first occurrence of the pattern, with the length of the matched
    /// text in `outMatchedLength` (when not null); 0 and length 0 when there is none.
    /// Requires: both texts are not empty.
    int32_t FindString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                       bool diacritical, int32_t* outMatchedLength) const;

    /// The position of the last occurrence (the one that starts last; matches may overlap), with
    /// its matched length; 0 and length 0 when there is none. Requires: both texts are not empty.
    int32_t FindLastString(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize,
                           bool diacritical, int32_t* outMatchedLength) const;

    /// The version of the collation data in dotted form ("" when there is no collator): two
    /// collations of the same version order every text alike.
    std::string GetCollationVersion() const;

    /// The locale, borrowed.
    XMacLocale* GetLocale() const { return fLocale; }

private:
    struct State;

    int32_t _Find(const UniChar* text, int32_t textSize, const UniChar* pattern, int32_t patternSize, bool diacritical,
                  bool last, int32_t* outMatchedLength) const;

    XMacLocale* fLocale = nullptr;
    State* fState = nullptr;
};

} // namespace corv
