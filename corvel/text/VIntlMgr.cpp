// The international manager: creation, locale strings, comparison, characters, case and words.
#include "corvel/text/VIntlMgr.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFilePath.h"
#include "corvel/files/VFolder.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/VCollator.h"
#include "corvel/text/mac/XMacLocale.h"
#include "corvel/values/VValue.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace corv {

namespace {

constexpr VError VE_INTL_CANNOT_CREATE_COLLATOR = VE_CORV(305);

constexpr VMemTag kTagRanges = VMemTag(FourCC("strU"));
constexpr VMemTag kTagClassFlags = VMemTag(FourCC("intl"));
constexpr VMemTag kTagCaseBuffer = VMemTag(FourCC("tupc"));

/// The process-wide current dialect; -2 until resolved. Resolved once, never reset.
std::atomic<DialectCode> sCurrentDialect{DC_SYSTEM};

/// A known dialect for `code`: itself, else its primary language's default sublanguage, else 1033.
DialectCode KnownDialectFor(DialectCode code) {
    // Placeholder codes (0, -1, -2) are replaced first, so the table look-ups below are asked
    // about a real code.
    code = VIntlMgr::ResolveDialectCode(code);
    if (VIntlMgr::IsDialectCode(code))
        return code;
    // Example: 0x1409 without a row of its own becomes (0x1409 & 0x3FF) | 0x400 = 0x409, which
    // keeps the language and drops the region.
    const DialectCode primary = DefaultSublanguageOf(code);
    if (VIntlMgr::IsDialectCode(primary))
        return primary;
    return DC_ENGLISH_US;
}

// An identifier that is empty, longer than 80 bytes or unknown to the tag look-up gives 1033, so
// callers need no failure path of their own.
DialectCode DialectOfLanguageIdentifier(const std::string& identifier) {
    DialectCode code = DC_SYSTEM;
    if (identifier.empty() || identifier.size() > 80 ||
        !VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(VString(identifier.c_str()), code, true, true))
        return DC_ENGLISH_US;
    return code;
}

// ---- Character-class tables.

/// A ranges table from a predicate over the units 1 ... 0xFFFF.
template <class InClass> std::vector<uint16_t> BuildRanges(InClass&& inClass) {
    // The table is the number of ranges, a pivot (the mean of the ranges' first units), then
    // inclusive first/last pairs in ascending order. For 0x30-0x39 and 0x41-0x5A it is {2, 0x38,
    // 0x30, 0x39, 0x41, 0x5A}, as (48 + 65) / 2 is 56. _CharTest depends on this layout and on the
    // ascending order.
    std::vector<uint16_t> pairs;
    // The counter is wider than a UniChar so that it can pass 0xFFFF and end the loop; a 16-bit
    // one would wrap to 0. Unit 0 is not tested and so belongs to no range.
    uint32_t c = 1;
    while (c <= 0xFFFF) {
        if (!inClass(UniChar(c))) {
            ++c;
            continue;
        }
        const uint32_t first = c;
        // The bound is checked before the predicate, so a run that reaches 0xFFFF closes there
        // instead of testing unit 0 through the cast.
        while (c + 1 <= 0xFFFF && inClass(UniChar(c + 1)))
            ++c;
        pairs.push_back(uint16_t(first));
        pairs.push_back(uint16_t(c));
        ++c;
    }
    // Two runs have at least one unit between them, so there can be no more than 32768 ranges and
    // the count fits its 16-bit slot.
    const size_t count = pairs.size() / 2;
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += pairs[2 * i];
    std::vector<uint16_t> table;
    table.reserve(pairs.size() + 2);
    table.push_back(uint16_t(count));
    // An empty class gives the table {0, 0}; the test avoids a division by zero.
    table.push_back(count == 0 ? uint16_t(0) : uint16_t(sum / count));
    table.insert(table.end(), pairs.begin(), pairs.end());
    return table;
}

struct ClassTables {
    std::vector<uint16_t> fAlpha;
    std::vector<uint16_t> fDigit;
    std::vector<uint16_t> fPunct;
};

// The tables are built on the first call and not changed afterwards. The range getters hand out
// raw pointers into these vectors, so anything that resized or rebuilt them would leave callers
// with dangling pointers.
const ClassTables& Tables() {
    static const ClassTables sTables = [] {
        // Each unit is classified once into this array, and the three builds then read it rather
        // than repeating 65536 classifications each.
        std::vector<uint8_t> classes(0x10000);
        for (uint32_t c = 0; c <= 0xFFFF; ++c)
            classes[c] = XMacIntlMgr::GetUnicodeClass(UniChar(c));
        ClassTables tables;
        tables.fAlpha = BuildRanges([&](UniChar c) { return (classes[c] & XMacIntlMgr::kClassLetter) != 0; });
        tables.fDigit = BuildRanges([&](UniChar c) { return (classes[c] & XMacIntlMgr::kClassDigit) != 0; });
        tables.fPunct = BuildRanges([&](UniChar c) { return (classes[c] & XMacIntlMgr::kClassPunctuation) != 0; });
        return tables;
    }();
    return sTables;
}

/// U+0020, U+00A0, U+2000 ... U+200B and U+3000.
constexpr uint16_t sUniSpaceRanges[] = {4, 0x00A0, 0x0020, 0x0020, 0x00A0, 0x00A0, 0x2000, 0x200B, 0x3000, 0x3000};

// ---- Patterns.

/// What the scan of a date or time pattern finds: whether 'a' occurs, the first unit that is not
/// an ASCII letter (0 for none) and the order of first occurrence of 'M', 'd' and 'y'. Text
/// between quotes is skipped up to the same quote.
struct PatternScan {
    bool fHasAmPm = false;
    UniChar fSeparator = 0;
    std::u16string fOrder;
};

// "h:mm a" gives fHasAmPm and the separator ':'; "dd/MM/yy" gives the separator '/' and the order
// "dMy". In "HH'h'mm" the only non-letters are the quotes, which are skipped, so the separator
// stays 0.
PatternScan ScanPattern(const VString& pattern) {
    PatternScan scan;
    const UniChar* units = pattern.GetCPointer();
    const int32_t length = pattern.GetLength();
    for (int32_t i = 0; i < length; ++i) {
        const UniChar c = units[i];
        // The inner loop stops on the closing quote and the outer ++i steps over it. An unclosed
        // quote swallows the rest of the pattern, and a doubled quote counts as an empty quoted
        // text.
        if (c == u'\'' || c == u'"') {
            ++i;
            while (i < length && units[i] != c)
                ++i;
            continue;
        }
        if (c == u'a')
            scan.fHasAmPm = true;
        // Only the first occurrence counts, so "dd" or "yyyy" adds a single letter and the order
        // can be compared with three-letter strings.
        if ((c == u'M' || c == u'd' || c == u'y') && scan.fOrder.find(c) == std::u16string::npos)
            scan.fOrder.push_back(c);
        // The range 'A' to 'z' also spans the six units 0x5B to 0x60, which are not letters and
        // may therefore be separators.
        const bool asciiLetter = c >= u'A' && c <= u'z' && !(c >= 0x5B && c <= 0x60);
        if (!asciiLetter && scan.fSeparator == 0)
            scan.fSeparator = c;
    }
    return scan;
}

// "Mdy" has no test of its own: it shares the final return with incomplete orders, such as "My" or
// an empty one.
DateOrder DateOrderOf(const std::u16string& order) {
    if (order == u"dMy")
        return DO_DAY_MONTH_YEAR;
    if (order == u"yMd")
        return DO_YEAR_MONTH_DAY;
    if (order == u"Myd")
        return DO_MONTH_YEAR_DAY;
    if (order == u"dyM")
        return DO_DAY_YEAR_MONTH;
    if (order == u"ydM")
        return DO_YEAR_DAY_MONTH;
    return DO_MONTH_DAY_YEAR;
}

/// The words of the text with the keyword options; empty when they give none.
std::vector<VTextRange> WordsOf(const VIntlMgr& manager, const VString& text, uint32_t options) {
    std::vector<VTextRange> words;
    // The result can be dropped because the call clears the list before it can fail, so
    // unsupported options show up as no words.
    manager.GetWordBoundariesWithOptions(text, words, options);
    return words;
}

/// True when the position lies strictly inside one of the words: after its first unit and before
/// the unit that follows it.
bool IsStrictlyInsideAWord(const std::vector<VTextRange>& words, VIndex position) {
    for (const VTextRange& word : words) {
        // A word {3, 4} covers units 3 to 6: positions 4, 5 and 6 are inside it, while 3 and 7 are
        // its edges and are not.
        if (word.first < position && position < word.first + word.second)
            return true;
    }
    return false;
}

} // namespace

bool VIntlMgr::sICU_Available = false;

// ---------------------------------------------------------------------------------------------------------
// Creation and identity

VIntlMgr::VIntlMgr(DialectCode dialect, uint32_t keywordOptions)
    : fImpl(dialect), fKeywordOptions(keywordOptions), fDialectCode(dialect) {}

// The initializer list leaves fCollator out on purpose: the destructor releases it, so the copy
// needs a collator of its own, made in the body.
VIntlMgr::VIntlMgr(const VIntlMgr& other)
    : VObject(other), IRefCountable(other), fImpl(other.fImpl), fFlag(other.fFlag),
      fKeywordOptions(other.fKeywordOptions), fDialectCode(other.fDialectCode), fAMString(other.fAMString),
      fPMString(other.fPMString), fUseAmPm(other.fUseAmPm), fDecimalSeparator(other.fDecimalSeparator),
      fGroupingSeparator(other.fGroupingSeparator), fDateSeparator(other.fDateSeparator),
      fTimeSeparator(other.fTimeSeparator), fCurrencySymbol(other.fCurrencySymbol),
      fShortDatePattern(other.fShortDatePattern), fMediumDatePattern(other.fMediumDatePattern),
      fLongDatePattern(other.fLongDatePattern), fShortTimePattern(other.fShortTimePattern),
      fMediumTimePattern(other.fMediumTimePattern), fLongTimePattern(other.fLongTimePattern),
      fDateOrder(other.fDateOrder) {
    // The copy can end up without a collator, when the source has none or the clone fails. Create
    // and Clone both test for that before they hand a copy out.
    if (other.fCollator != nullptr)
        fCollator = other.fCollator->Clone();
}

VIntlMgr::~VIntlMgr() {
    if (fCollator != nullptr)
        fCollator->Release();
}

// Both codes are made known first, then the task's current manager is copied if it matches, and
// only otherwise is a new one set up. The caller receives a reference it has to release.
VIntlMgr* VIntlMgr::Create(DialectCode dialect, DialectCode collationDialect, uint8_t options) {
    dialect = KnownDialectFor(dialect);
    collationDialect = KnownDialectFor(collationDialect);
    // Only the collation changes: the manager still reports Thai as its dialect. The replacement
    // must precede the comparison with the current manager, whose collator then carries 1033 too.
    if (collationDialect == DC_THAI)
        collationDialect = DC_ENGLISH_US;

    // The current manager of that very kind is copied rather than made again; the copy's collator is its own.
    if (const VIntlMgr* current = VTask::GetCurrentIntlManager()) {
        // Dialect, collation dialect and options must all agree, since the copy takes over all
        // three.
        const VCollator* collator = current->GetCollator();
        if (current->GetDialectCode() == dialect && collator != nullptr &&
            collator->GetDialectCode() == collationDialect && collator->GetOptions() == options) {
            auto* copy = new VIntlMgr(*current);
            if (copy->fCollator != nullptr) {
                // The copy's cloned collator is reset before use. The locale strings come along
                // with the copy and are not read from the system again.
                copy->Reset();
                return copy;
            }
            // The collator could not be cloned, so the copy is dropped and the code below builds a
            // manager from scratch.
            copy->Release();
        }
    }

    // The built-in word splitting is the only one: 1 + sICU_Available is 1 as well.
    const uint32_t keywordOptions =
        (options & 0x20) != 0 ? kKeywordAlphaNum : kKeywordAlphaNum + (sICU_Available ? 1 : 0);
    auto* manager = new VIntlMgr(dialect, keywordOptions);
    if (!manager->_InitCollator(collationDialect, options)) {
        manager->Release();
        _ThrowError(VE_INTL_CANNOT_CREATE_COLLATOR);
        return nullptr;
    }
    manager->_InitLocaleVariables();
    return manager;
}

// Answers null rather than a manager without a collator, because the comparison methods use the
// collator without testing it. Unlike the copy made in Create, this one is not reset.
VIntlMgr* VIntlMgr::Clone() const {
    auto* copy = new VIntlMgr(*this);
    if (copy->fCollator == nullptr) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

DialectCode VIntlMgr::ResolveDialectCode(DialectCode code) {
    if (code != DC_NONE && code != DC_USER && code != DC_SYSTEM)
        return code;
    DialectCode current = sCurrentDialect.load();
    // DC_SYSTEM doubles as the "not resolved yet" mark. A language that cannot be matched is
    // stored as 1033, so the look-up is not tried again. Threads that arrive together may each do
    // the look-up, and the last store stands.
    if (current == DC_SYSTEM) {
        current = DialectOfLanguageIdentifier(XMacLocale::CopyCurrentLanguageIdentifier());
        sCurrentDialect.store(current);
    }
    return current;
}

void VIntlMgr::Reset() {
    if (fCollator != nullptr)
        fCollator->Reset();
}

bool VIntlMgr::_InitCollator(DialectCode dialect, uint8_t /*options*/) {
    // A collator already in place is kept, so a second call changes nothing. The manager passes
    // itself along only when the collation dialect is its own; for Thai, which collates as 1033,
    // it passes null.
    if (fCollator == nullptr)
        fCollator = VCollator_system::Create(dialect, dialect == fDialectCode ? this : nullptr);
    return fCollator != nullptr;
}

bool VIntlMgr::_InitLocaleVariables() {
    XMacLocale* locale = XMacLocale::CopyCurrent();
    // Without a locale the members keep the values they had, and this still counts as success.
    if (locale == nullptr)
        return true;

    locale->GetNumberSymbol(XMacLocale::kDecimalSeparator, fDecimalSeparator);
    locale->GetNumberSymbol(XMacLocale::kGroupingSeparator, fGroupingSeparator);
    // U+00A4 is the generic currency sign, which names no currency; when it is the whole symbol,
    // the euro sign U+20AC takes its place.
    if (locale->GetNumberSymbol(XMacLocale::kCurrencySymbol, fCurrencySymbol) && fCurrencySymbol.GetLength() == 1 &&
        fCurrencySymbol.GetUniChar(1) == 0x00A4)
        fCurrencySymbol.FromUniChar(0x20AC);

    locale->GetAMPMSymbols(fAMString, fPMString);
    VString pattern;
    // The time pattern is read here only to be scanned. fUseAmPm is switched on but not off, and a
    // pattern without a separator leaves fTimeSeparator as it was.
    if (locale->GetDateTimePattern(XMacLocale::kNoStyle, XMacLocale::kShortStyle, pattern)) {
        const PatternScan scan = ScanPattern(pattern);
        if (scan.fHasAmPm)
            fUseAmPm = true;
        if (scan.fSeparator != 0)
            fTimeSeparator.FromUniChar(scan.fSeparator);
    }
    // "dd.MM.yy" gives the separator '.' and the order "dMy", hence DO_DAY_MONTH_YEAR. The order
    // is set even when no separator is found.
    if (locale->GetDateTimePattern(XMacLocale::kShortStyle, XMacLocale::kNoStyle, pattern)) {
        const PatternScan scan = ScanPattern(pattern);
        if (scan.fSeparator != 0)
            fDateSeparator.FromUniChar(scan.fSeparator);
        fDateOrder = DateOrderOf(scan.fOrder);
    }

    locale->GetDateTimePattern(XMacLocale::kNoStyle, XMacLocale::kShortStyle, fShortTimePattern);
    locale->GetDateTimePattern(XMacLocale::kNoStyle, XMacLocale::kMediumStyle, fMediumTimePattern);
    locale->GetDateTimePattern(XMacLocale::kNoStyle, XMacLocale::kLongStyle, fLongTimePattern);
    locale->GetDateTimePattern(XMacLocale::kShortStyle, XMacLocale::kNoStyle, fShortDatePattern);
    locale->GetDateTimePattern(XMacLocale::kMediumStyle, XMacLocale::kNoStyle, fMediumDatePattern);
    locale->GetDateTimePattern(XMacLocale::kLongStyle, XMacLocale::kNoStyle, fLongDatePattern);
    // Balances CopyCurrent. No path between the null test and this line returns early, and a new
    // one would have to release the locale as well.
    locale->Release();
    return true;
}

UniChar VIntlMgr::GetWildChar() const {
    return fCollator != nullptr ? fCollator->GetWildChar() : VCollator::sDefaultWildChar;
}

void VIntlMgr::GetStringComparisonAlgorithmSignature(VString& outSignature) const {
    if (fCollator != nullptr)
        fCollator->GetStringComparisonAlgorithmSignature(outSignature);
}

void VIntlMgr::GetKewordAlgorithmSignature(VString& outSignature) const {
    // The AlphaNum bit wins over the low three bits. When only some of those three are set,
    // neither branch runs and the caller's string stays as it was passed in.
    if ((fKeywordOptions & kKeywordAlphaNum) != 0)
        outSignature.FromCString("AlphaNum");
    else if ((fKeywordOptions & (1 | 2 | 4)) == 0)
        outSignature.Clear();
}

// ---------------------------------------------------------------------------------------------------------
// Comparison

int32_t VIntlMgr::CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                bool diacritical) const {
    // This and the comparison methods below use fCollator without a null test, so they need a
    // manager that came from Create or Clone, which do not hand one out without a collator.
    return fCollator->CompareString(text1, size1, text2, size2, diacritical);
}

int32_t VIntlMgr::CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                const VCompareOptions& options) const {
    if (options.IsLike())
        return fCollator->CompareString_Like(text1, size1, text2, size2, options.IsDiacritical());
    return fCollator->CompareString(text1, size1, text2, size2, options.IsDiacritical());
}

int32_t VIntlMgr::CompareString_Like(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                     bool diacritical) const {
    return fCollator->CompareString_Like(text1, size1, text2, size2, diacritical);
}

bool VIntlMgr::EqualString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                           bool diacritical) const {
    return fCollator->EqualString(text1, size1, text2, size2, diacritical);
}

bool VIntlMgr::EqualString_Like(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                                bool diacritical) const {
    return fCollator->EqualString_Like(text1, size1, text2, size2, diacritical);
}

// ---------------------------------------------------------------------------------------------------------
// Characters

const uint16_t* VIntlMgr::GetUniAlphaRanges() { return Tables().fAlpha.data(); }
const uint16_t* VIntlMgr::GetUniDigitRanges() { return Tables().fDigit.data(); }
const uint16_t* VIntlMgr::GetUniPunctRanges() { return Tables().fPunct.data(); }
const uint16_t* VIntlMgr::GetUniSpaceRanges() { return sUniSpaceRanges; }

// Looks a unit up in a table laid out as BuildRanges makes it. The pivot only chooses the end to
// start from, to shorten the walk; either direction gives the same answer as long as the ranges
// are ascending and do not overlap.
bool VIntlMgr::_CharTest(UniChar c, const uint16_t* ranges) {
    if (ranges == nullptr || ranges[0] == 0)
        return false;
    const int32_t count = ranges[0];
    const UniChar pivot = ranges[1];
    const uint16_t* pairs = ranges + 2;
    if (c > pivot) {
        // From the last range down: a unit above a range's last unit lies in the gap before the
        // next range, which was already passed.
        for (int32_t i = count - 1; i >= 0; --i) {
            // With the space table and its pivot 0x00A0, unit 0x2005 is below 0x3000, then falls
            // in 0x2000-0x200B: true. Unit 0x1000 is below both of those ranges and above 0x00A0,
            // so the walk stops there with false.
            if (c > pairs[2 * i + 1])
                return false;
            if (c >= pairs[2 * i])
                return true;
        }
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Going upward, a unit below a range's first unit lies in the gap after the previous
        // range, so no later range can hold it.
        if (c < pairs[2 * i])
            return false;
        if (c <= pairs[2 * i + 1])
            return true;
    }
    return false;
}

bool VIntlMgr::IsAlpha(UniChar c) const { return _CharTest(c, GetUniAlphaRanges()); }
bool VIntlMgr::IsDigit(UniChar c) const { return _CharTest(c, GetUniDigitRanges()); }
bool VIntlMgr::IsPunctuation(UniChar c) const { return _CharTest(c, GetUniPunctRanges()); }
// Only the units in sUniSpaceRanges count. A tab (0x09) lies below the first range, 0x20, and is
// therefore not a space here.
bool VIntlMgr::IsSpace(UniChar c, bool /*unused*/) const { return _CharTest(c, GetUniSpaceRanges()); }

// Only ASCII '0' to '9' have a value. IsDigit goes by the class table instead, so a true answer
// there does not promise a value here.
int32_t VIntlMgr::CharDigitValue(UniChar c) const { return (c >= u'0' && c <= u'9') ? int32_t(c - u'0') : -1; }

bool VIntlMgr::IsUpper(UniChar /*c*/) const { return false; }
bool VIntlMgr::IsLower(UniChar /*c*/) const { return false; }
bool VIntlMgr::IsSymbol32(uint32_t /*c*/) const { return false; }
int32_t VIntlMgr::CharType(UniChar /*c*/) const { return 0; }

// These are the units that separate words for GetWordBoundariesWithOptions and FindWord. Changing
// the rule changes both, which must agree on where a word ends.
bool VIntlMgr::_IsItaDeadChar(UniChar c) const { return c < 0x20 || (!IsAlpha(c) && !IsDigit(c)); }

bool VIntlMgr::IsAMacCharacter(uint8_t c, int32_t kind) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    const bool macLetter = (c >= 0x80 && c <= 0x9F) || c == 0xAE || c == 0xBE || (c >= 0xCB && c <= 0xCF);
    // Kind 1 is kind 2 plus the digits, and kind 3 is kind 4 plus the digits. Bytes of 0x80 and
    // above pass for kind 0, and those in macLetter also for kinds 1 and 2; an unknown kind
    // accepts nothing.
    switch (kind) {
    case 0:
        return c == '\t' || c == '\r' || (c >= 0x20 && c != 0x7F);
    case 1:
        return letter || digit || macLetter || c == '_';
    case 2:
        return letter || macLetter || c == '_';
    case 3:
        return digit || letter || c == '_';
    case 4:
        return letter || c == '_';
    case 5:
        return digit;
    default:
        return false;
    }
}

// The flags array needs an entry for each unit up to 0xFFFF, as BuildRanges walks the full range.
// The result is a VMemory block that passes to the caller, or null when flags is null or the
// allocation fails.
uint16_t* VIntlMgr::_FillOneRangesArray(const uint16_t* flags, uint16_t mask) {
    if (flags == nullptr)
        return nullptr;
    const std::vector<uint16_t> table = BuildRanges([&](UniChar c) { return (flags[c] & mask) != 0; });
    auto* block = static_cast<uint16_t*>(VMemory::NewPtr(uint32_t(table.size() * sizeof(uint16_t)), kTagRanges));
    if (block != nullptr)
        std::copy(table.begin(), table.end(), block);
    return block;
}

void VIntlMgr::_FillRangesArrays() {
    auto* flags = static_cast<uint8_t*>(VMemory::NewPtrClear(0x10000, kTagClassFlags));
    if (flags == nullptr)
        return;
    auto mark = [flags](const uint16_t* ranges, uint8_t bit) {
        for (uint32_t i = 0; i < ranges[0]; ++i) {
            for (uint32_t c = ranges[2 + 2 * i]; c <= ranges[3 + 2 * i]; ++c)
                flags[c] |= bit;
        }
    };
    mark(GetUniAlphaRanges(), 8);
    mark(GetUniDigitRanges(), 2);
    mark(GetUniSpaceRanges(), 1);
    mark(GetUniPunctRanges(), 4);
    VMemory::DisposePtr(flags);
}

// ---------------------------------------------------------------------------------------------------------
// Text

void VIntlMgr::ToUpperLowerCase(VString& text, bool /*unused*/, bool upper) const {
    const int32_t length = text.GetLength();
    if (length == 0)
        return;
    const UniChar* units = text.GetCPointer();
    int32_t needed = 0;
    // Short texts are mapped on the stack without an allocation. `mapped` goes in as the room
    // available and comes back as the length the mapping needs.
    if (length <= 255) {
        UniChar buffer[512];
        int32_t mapped = 512;
        if (XMacIntlMgr::ToUpperLowerCase(units, length, buffer, mapped, upper)) {
            if (mapped <= 512) {
                text.FromUniString(buffer, mapped);
                return;
            }
            // The reported length is kept for the heap attempt: 200 units that each map to three
            // report 600, so the room below becomes max(400, 600) and the first attempt fits.
            needed = mapped;
        }
    }

    // A longer text, or one whose mapping did not fit: twice the length first, then exactly the
    // length the first attempt reported (a unit can map to three).
    int64_t room = std::max<int64_t>(int64_t(length) * 2, needed);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The limit keeps the size in bytes below 2^31. Beyond it the text is left unchanged, as
        // it is when an allocation or the mapping fails.
        if (room > int64_t(INT32_MAX / 2))
            return;
        const uint32_t bytes = uint32_t(room) * uint32_t(sizeof(UniChar));
        std::u16string heap;
        UniChar* block = nullptr;
        if (VObject::sCppMemMgr != nullptr) {
            block = static_cast<UniChar*>(VMemory::NewPtr(bytes, kTagCaseBuffer));
            if (block == nullptr)
                return;
        } else {
            // No memory manager (before library entry): strings use the C library's heap too.
            heap.resize(size_t(room));
            block = heap.data();
        }
        int32_t mapped = int32_t(room);
        const bool done = XMacIntlMgr::ToUpperLowerCase(units, length, block, mapped, upper);
        // The text must take the units before the block is disposed of below. When the mapping
        // needed more room, nothing is stored yet.
        if (done && mapped <= room)
            text.FromUniString(block, mapped);
        if (VObject::sCppMemMgr != nullptr)
            VMemory::DisposePtr(block);
        // Only a mapping that succeeded but needed more room goes round again: 300 units that need
        // 900 fail with a room of 600 and fit on the second attempt.
        if (!done || mapped <= room)
            return;
        room = mapped;
    }
}

void VIntlMgr::NormalizeString(VString& /*text*/, int32_t /*mode*/) const {}

void VIntlMgr::AdjustUniCharPosToCharacterBoundary(const UniChar* /*units*/, VIndex /*length*/, VIndex& /*ioPosition*/,
                                                   bool /*forward*/) const {}

bool VIntlMgr::GetWordBoundariesWithOptions(const VString& text, std::vector<VTextRange>& outWords,
                                            uint32_t options) const {
    outWords.clear();
    // An empty text succeeds with no words whatever the options are; only a text with units in it
    // can fail for lack of kKeywordAlphaNum.
    if (text.IsNull() || text.IsEmpty())
        return true;
    if ((options & kKeywordAlphaNum) == 0)
        return false;
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    int32_t i = 0;
    while (i < length) {
        // Skips separators, then takes the longest run without one. "ab, cd" gives {1, 2} and {5,
        // 2}: positions count from 1 and the second number is a length.
        while (i < length && _IsItaDeadChar(units[i]))
            ++i;
        const int32_t start = i;
        while (i < length && !_IsItaDeadChar(units[i]))
            ++i;
        // Separators at the end of the text leave the run empty, and it must not be reported as a
        // word.
        if (i > start)
            outWords.emplace_back(start + 1, i - start);
    }
    return true;
}

bool VIntlMgr::FindWord(const VString& text, const VString& word, const VCompareOptions& options) const {
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    const bool diacritical = options.IsDiacritical();
    if (word.IsEmpty())
        return false;

    // A wildcard has to be matched against one whole word at a time, so the text is split first;
    // otherwise it could run across separators. Bit 4 of the keyword options forces the same route
    // for plain words.
    if ((options.IsLike() && word.FindUniChar(fCollator->GetWildChar()) > 0) || (fKeywordOptions & 4) != 0) {
        for (const VTextRange& range : WordsOf(*this, text, fKeywordOptions)) {
            if (fCollator->EqualString_Like(units + range.first - 1, range.second, word.GetCPointer(), word.GetLength(),
                                            diacritical))
                return true;
        }
        return false;
    }
    if ((fKeywordOptions & kKeywordAlphaNum) == 0)
        return false;

    // Otherwise the collator searches for the word and each hit is kept only if separators or the
    // text's ends surround it. For "cat" in "concat cat" the hit at 4 follows 'n' and is refused;
    // the search resumes at 5 and finds 8, which qualifies.
    int32_t from = 1;
    while (from <= length) {
        int32_t matched = 0;
        const int32_t found = fCollator->FindString(units + from - 1, length - from + 1, word.GetCPointer(),
                                                    word.GetLength(), diacritical, &matched);
        if (found == 0)
            return false;
        const int32_t start = from + found - 1;
        const int32_t after = start + matched;
        // Positions count from 1 but `units` from 0: index start - 2 is the unit before the match
        // and after - 1 the one following it. The tests for the text's ends come first and keep
        // both indexes in range.
        const bool separatedBefore = start == 1 || _IsItaDeadChar(units[start - 2]);
        const bool separatedAfter = after > length || _IsItaDeadChar(units[after - 1]);
        if (separatedBefore && separatedAfter)
            return true;
        // Moves on by one unit rather than past the match, so an occurrence overlapping the
        // refused one is still tried.
        from = start + 1;
    }
    return false;
}

void VIntlMgr::FindStrings(const VString& text, const VString& pattern, int32_t mode, bool diacritical,
                           std::vector<VTextRange>& outMatches) const {
    outMatches.clear();
    if (pattern.IsNull() || pattern.IsEmpty())
        return;
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    // Mode 3 needs both ends of a match on word edges, mode 5 only its start and mode 6 only its
    // end. Any other mode keeps every match, so the words are not computed for it.
    const bool needsWords = mode == 3 || mode == 5 || mode == 6;
    std::vector<VTextRange> words;
    if (needsWords)
        words = WordsOf(*this, text, fKeywordOptions);

    int32_t from = 1;
    while (from <= length) {
        int32_t matched = 0;
        const int32_t found = fCollator->FindString(units + from - 1, length - from + 1, pattern.GetCPointer(),
                                                    pattern.GetLength(), diacritical, &matched);
        if (found == 0)
            break;
        const int32_t start = from + found - 1;
        const int32_t end = start + matched;
        bool keep = true;
        // For "cat" in "concat cat" the words are {1, 6} and {8, 3}. The match at 4 starts inside
        // the first word, so modes 3 and 5 drop it; its end, 7, is just past that word, so mode 6
        // keeps it.
        if (mode == 3)
            keep = !IsStrictlyInsideAWord(words, start) && !IsStrictlyInsideAWord(words, end);
        else if (mode == 5)
            keep = !IsStrictlyInsideAWord(words, start);
        else if (mode == 6)
            keep = !IsStrictlyInsideAWord(words, end);
        if (keep)
            outMatches.emplace_back(start, matched);
        // Past the match; a match of no units (the pattern is all ignorable) still moves on.
        from = std::max(end, start + 1);
    }
}

bool VIntlMgr::_HasApostropheSecondFollowedByVowel(const VString& text, VIndex index, VIndex length) const {
    if (length <= 3 || index < 0 || index >= text.GetLength())
        return false;
    const UniChar c = text.GetCPointer()[index];
    if (c != 0x0027 && c != 0x2019)
        return false;
    VString part;
    // `index` counts from 0 and string positions from 1, so the part begins with the apostrophe
    // itself and its third unit is the second one after the apostrophe. In "l'homme" that is 'o',
    // which gives true; in "l'ami" it is 'm', which gives false.
    text.GetSubString(index + 1, length, part);
    ToUpperLowerCase(part, false, false);
    // The length is tested after the case mapping, which can change it, and because the text may
    // end before `length` units.
    if (part.GetLength() < 3)
        return false;
    switch (part.GetUniChar(3)) {
    case u'a':
    case u'e':
    case u'i':
    case u'o':
    case u'u':
    case u'y':
        return true;
    default:
        return false;
    }
}

// The whole text is reported as a single run at the base direction, the low bit of baseLevel. A
// null or empty text still yields one run, of length 0, so callers find an entry in both lists.
uint8_t VIntlMgr::GetBidiRuns(const UniChar* units, VIndex length, std::vector<VBidiRun>& outRuns,
                              std::vector<uint8_t>& outLevels, uint8_t baseLevel, bool ignoreFinalCR) const {
    outRuns.clear();
    outLevels.clear();
    if (units == nullptr || length < 0)
        length = 0;
    if (ignoreFinalCR && length > 0 && units[length - 1] == u'\r')
        --length;
    const uint8_t level = uint8_t(baseLevel & 1);
    outRuns.emplace_back(0, length, 0, level);
    outLevels.push_back(0);
    return level;
}

bool VIntlMgr::DebugConvertString(const void* source, int32_t sourceLength, CharSet sourceCharSet, void* destination,
                                  int32_t& ioDestinationLength, CharSet destinationCharSet) {
    // Only a copy between equal character sets is supported; for others the destination and its
    // length stay untouched.
    if (sourceCharSet != destinationCharSet)
        return false;
    // ioDestinationLength is the room on entry and the number of bytes copied on return. Ten bytes
    // into a room of four copies four and still answers true, so a caller must compare the lengths
    // to notice a cut.
    int32_t count = std::min(std::max(sourceLength, 0), std::max(ioDestinationLength, 0));
    if (source == nullptr || destination == nullptr)
        count = 0;
    if (count > 0)
        std::memmove(destination, source, size_t(count));
    ioDestinationLength = count;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// System dialects and optional libraries

DialectCode VIntlMgr::GetSystemUIDialectCode() {
    // The preferred languages are read on each call, whereas ResolveDialectCode keeps its first
    // answer for the life of the process.
    std::vector<std::string> languages;
    XMacLocale::CopyPreferredLanguages(languages);
    if (languages.empty())
        return DC_ENGLISH_US;
    return DialectOfLanguageIdentifier(languages.front());
}

void VIntlMgr::GetSystemUIDialectCodes(std::vector<DialectCode>& outCodes) {
    outCodes.clear();
    std::vector<std::string> languages;
    XMacLocale::CopyPreferredLanguages(languages);
    // The codes keep the order of the languages, one for each. A language that is not recognized
    // becomes 1033, so that code can occur more than once.
    for (const std::string& language : languages)
        outCodes.push_back(DialectOfLanguageIdentifier(language));
}

bool VIntlMgr::IsSystemUIDialectIdeographic() {
    // By their low 10 bits these codes are Chinese (4), Japanese (0x11) and Korean (0x12). Whole
    // codes are compared, so another sublanguage of the same language is not matched.
    switch (GetSystemUIDialectCode()) {
    case 1028:
    case 1041:
    case 1042:
    case 2052:
    case 2066:
    case 3076:
    case 4100:
        return true;
    default:
        return false;
    }
}

bool VIntlMgr::GetLocalizationFoldersWithDialect(DialectCode code, const VFilePath& folder,
                                                 std::vector<VRefPtr<VFolder>>& outFolders) {
    if (!folder.IsValid())
        return false;
    VFilePath base(folder);
    base.ToFolder();
    std::vector<VString> names;
    GetLocalizationFolderNames(code, names);
    for (const VString& name : names) {
        // Each name starts from a fresh copy of the base, because ToSubFolder changes the path it
        // is called on.
        VFilePath path(base);
        path.ToSubFolder(name);
        VRefPtr<VFolder> candidate;
        // Adopt takes over the reference that `new` made, so a folder that does not exist is
        // released when the candidate goes out of scope.
        candidate.Adopt(new VFolder(path));
        if (candidate->Exists())
            outFolders.push_back(candidate);
    }
    // Found folders are appended in the order of the names and the list is not cleared first, so
    // the result is also true when the caller passed in a list with entries.
    return !outFolders.empty();
}

VFile* VIntlMgr::RetainLocalizationFile(const VFilePath& folder, const VString& fileName, DialectCode code,
                                        bool* outFoundFolders) {
    std::vector<VRefPtr<VFolder>> folders;
    GetLocalizationFoldersWithDialect(code, folder, folders);
    // Set before the file search, so a caller that gets null can tell missing folders from a
    // missing file.
    if (outFoundFolders != nullptr)
        *outFoundFolders = !folders.empty();
    // The folders are tried from last to first, so when several hold the file, the one listed last
    // wins. The file returned carries a reference for the caller to release; those that do not
    // exist are released here.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        VFile* file = new VFile(**it, fileName, FPS_SYSTEM);
        if (file->Exists())
            return file;
        file->Release();
    }
    return nullptr;
}

void VIntlMgr::_InitICU() {}
void VIntlMgr::_InitMeCab() {}
void VIntlMgr::ICU_Cleanup() {}
void* VIntlMgr::_GetMecabModel() { return nullptr; }

} // namespace corv
