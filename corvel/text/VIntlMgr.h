// The international manager of one dialect: collation, locale strings, characters, words and dialect look-ups.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VDialect.h"
#include "corvel/text/VString.h"
#include "corvel/text/mac/XMacIntlMgr.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace corv {

class VCollator;
class VCompareOptions;
class VDuration;
class VFile;
class VFilePath;
class VFolder;
class VTime;

/// One bidirectional run: a start, a length, a further field and an embedding level.
class VBidiRun : public VObject {
public:
    VBidiRun() = default;
    VBidiRun(int32_t start, int32_t length, int32_t reserved, int32_t embeddingLevel)
        : fStart(start), fLength(length), fReserved(reserved), fEmbeddingLevel(embeddingLevel) {}

    int32_t fStart = 0;
    int32_t fLength = 0;
    int32_t fReserved = 0;
    int32_t fEmbeddingLevel = 0;
};

/// The order of the fields of a date in the locale's short date pattern.
enum DateOrder : int32_t {
    DO_MONTH_DAY_YEAR = 0,
    DO_DAY_MONTH_YEAR = 1,
    DO_YEAR_MONTH_DAY = 2,
    DO_MONTH_YEAR_DAY = 3,
    DO_DAY_YEAR_MONTH = 4,
    DO_YEAR_DAY_MONTH = 5,
};

/// The styles of the locale's date and time texts.
enum EOSFormats : int32_t {
    eOS_SHORT_FORMAT = 0,
    eOS_MEDIUM_FORMAT = 1,
    eOS_LONG_FORMAT = 2,
};

/// A word or a match in a text: its 1-based start and its length in units.
using VTextRange = std::pair<VIndex, VIndex>;

/// The reference-counted international manager of one dialect. It owns the collator through which
/// every linguistic comparison, search and LIKE match goes, the locale strings of number and date
/// text, the case mapping, the character classes and the splitting of text into words; the dialect
/// table's look-ups are its static members.
///
/// A manager is used by the task that holds it; each task holds its own clone.
class VIntlMgr : public VObject, public IRefCountable {
public:
    /// Keyword options: the built-in word splitting, "AlphaNum" (separators are the units that are
    /// neither letters nor digits). The values 2 and 4 stand for the word algorithms of optional
    /// text libraries that this library does not contain.
    static constexpr uint32_t kKeywordAlphaNum = 1;

    /// Whether the word algorithms of an optional Unicode text library (keyword option 2) are
    /// present: false, and nothing sets it. The system collation does not depend on it.
    static bool sICU_Available;

    // ---- Creation and identity.

    /// A new manager with one reference for the caller, or null after raising 'corv' error 305 when
    /// no collator can be made. A dialect that the table does not know falls back to its primary
    /// language's default sublanguage, then to 1033; so does the collation dialect, of which Thai
    /// (1054) collates as 1033. 0, -1 and -2 stand for the current dialect.
    static VIntlMgr* Create(DialectCode dialect, DialectCode collationDialect, uint8_t options);
    /// A copy of this manager with its own collator (a clone); null when the collator cannot be cloned.
    VIntlMgr* Clone() const;

    /// The code itself, or for 0, -1 and -2 the current dialect: the user's current locale's,
    /// resolved once for the process (1033 when it cannot be had).
    static DialectCode ResolveDialectCode(DialectCode code);

    DialectCode GetDialectCode() const { return fDialectCode; }
    uint32_t GetKeywordOptions() const { return fKeywordOptions; }
    /// The collator, borrowed; never null for a manager made by Create or Clone.
    VCollator* GetCollator() const { return fCollator; }
    /// The platform part.
    XMacIntlMgr& GetImpl() { return fImpl; }
    const XMacIntlMgr& GetImpl() const { return fImpl; }

    /// Resets the collator (its wildcard back to the default).
    void Reset();
    /// Creates the collator when there is none: in this manager's locale when `dialect` is the
    /// manager's dialect, else in the dialect's own. True when a collator exists afterwards.
    bool _InitCollator(DialectCode dialect, uint8_t options);
    /// Reads the locale strings from the user's current locale, whatever the manager's dialect.
    bool _InitLocaleVariables();

    UniChar GetWildChar() const;
    void GetStringComparisonAlgorithmSignature(VString& outSignature) const;
    /// "AlphaNum" with the keyword option 1; cleared with none of the options 1, 2 and 4; otherwise
    /// left as it was.
    void GetKewordAlgorithmSignature(VString& outSignature) const;

    // ---- Comparison, forwarded to the collator.

    int32_t CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                          bool diacritical) const;
    /// The LIKE comparison when the options ask for it, else the plain one, with their diacritical flag.
    int32_t CompareString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                          const VCompareOptions& options) const;
    int32_t CompareString_Like(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                               bool diacritical) const;
    bool EqualString(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2, bool diacritical) const;
    bool EqualString_Like(const UniChar* text1, int32_t size1, const UniChar* text2, int32_t size2,
                          bool diacritical) const;

    // ---- Locale strings, read from the user's current locale at creation.

    const VString& GetDecimalSeparator() const { return fDecimalSeparator; }
    const VString& GetGroupingSeparator() const { return fGroupingSeparator; }
    const VString& GetDateSeparator() const { return fDateSeparator; }
    const VString& GetTimeSeparator() const { return fTimeSeparator; }
    const VString& GetCurrencySymbol() const { return fCurrencySymbol; }
    /// The patterns in the Unicode date-format notation.
    const VString& GetShortDatePattern() const { return fShortDatePattern; }
    const VString& GetMediumDatePattern() const { return fMediumDatePattern; }
    const VString& GetLongDatePattern() const { return fLongDatePattern; }
    const VString& GetShortTimePattern() const { return fShortTimePattern; }
    const VString& GetMediumTimePattern() const { return fMediumTimePattern; }
    const VString& GetLongTimePattern() const { return fLongTimePattern; }
    const VString& GetAMString() const { return fAMString; }
    const VString& GetPMString() const { return fPMString; }
    /// True when the short time pattern uses AM/PM (a 12-hour clock).
    bool UseAmPm() const { return fUseAmPm; }
    DateOrder GetDateOrder() const { return fDateOrder; }

    // ---- Characters (one UTF-16 unit each).

    /// Letters, digits and punctuation are the Unicode general categories L, N and P of the Basic
    /// Multilingual Plane; the spaces are U+0020, U+00A0, U+2000 ... U+200B and U+3000 (tab, CR and
    /// LF are not spaces here).
    bool IsAlpha(UniChar c) const;
    bool IsDigit(UniChar c) const;
    bool IsPunctuation(UniChar c) const;
    /// The Boolean is not used.
    bool IsSpace(UniChar c, bool unused = false) const;
    /// 0 to 9 for '0' to '9', -1 for anything else.
    int32_t CharDigitValue(UniChar c) const;
    /// False.
    bool IsUpper(UniChar c) const;
    /// False.
    bool IsLower(UniChar c) const;
    /// False.
    bool IsSymbol32(uint32_t c) const;
    /// 0.
    int32_t CharType(UniChar c) const;
    /// True when the unit lies in a range of the table.
    static bool _CharTest(UniChar c, const uint16_t* ranges);
    /// The word separators: a unit below 0x20 or one that is neither a letter nor a digit.
    bool _IsItaDeadChar(UniChar c) const;
    /// Classification of a Mac Roman byte; kinds 0 to 5, nothing for any other kind.
    static bool IsAMacCharacter(uint8_t c, int32_t kind);

    /// The character-class tables: the number n of ranges, a pivot unit that chooses the direction
    /// of the search, then n pairs {first unit, last unit}, inclusive, ascending and disjoint. The
    /// letter, digit and punctuation tables are made from the Unicode data on first use; they live
    /// for the process.
    static const uint16_t* GetUniAlphaRanges();
    static const uint16_t* GetUniDigitRanges();
    static const uint16_t* GetUniPunctRanges();
    static const uint16_t* GetUniSpaceRanges();

    /// A ranges table from 65536 flag words: every maximal run of units whose flag word has a bit
    /// of the mask becomes a range (a run never begins at unit 0); the pivot is the integer mean of
    /// the range starts (0 when there is none). A new block of the memory manager (tag 'strU') that
    /// the caller frees; null without a memory manager or memory.
    static uint16_t* _FillOneRangesArray(const uint16_t* flags, uint16_t mask);
    /// Builds, in a block of the memory manager (tag 'intl') that it frees again, the flag bytes of
    /// the four classes: 8 letters, 2 digits, 1 spaces, 4 punctuation. Leaves no result.
    static void _FillRangesArrays();

    // ---- Text.

    /// Converts the string to upper or lower case in place, without the rules of any language;
    /// the first Boolean is not used. The string is left as it was when the mapping fails.
    void ToUpperLowerCase(VString& text, bool unused, bool upper) const;
    /// No effect.
    void NormalizeString(VString& text, int32_t mode) const;
    /// No effect.
    void AdjustUniCharPosToCharacterBoundary(const UniChar* units, VIndex length, VIndex& ioPosition,
                                             bool forward) const;
    /// Replaces `outWords` by the words of the text (maximal runs of units that are not separators)
    /// with the keyword option 1; false and no words without it. An empty text gives true, no words.
    bool GetWordBoundariesWithOptions(const VString& text, std::vector<VTextRange>& outWords, uint32_t options) const;
    /// True when the word occurs in the text as a whole word (see the options' like and diacritical
    /// flags). An empty word never does.
    bool FindWord(const VString& text, const VString& word, const VCompareOptions& options) const;
    /// Every occurrence of the pattern that the mode keeps: 4 every match; 3 none whose start or
    /// end lies strictly inside a word; 5 none whose start does; 6 none whose end does; any other
    /// mode every match. `outMatches` is emptied first.
    void FindStrings(const VString& text, const VString& pattern, int32_t mode, bool diacritical,
                     std::vector<VTextRange>& outMatches) const;
    /// False when length <= 3 or when the unit at the 0-based index is neither U+0027 nor U+2019;
    /// otherwise true when the third unit of the lower-cased substring from index of that length is
    /// one of a, e, i, o, u, y.
    bool _HasApostropheSecondFollowedByVowel(const VString& text, VIndex index, VIndex length) const;
    /// One run over the whole text at the base level's parity (no analysis of directions is done);
    /// with `ignoreFinalCR` a final CR is left out. Returns the base level & 1.
    uint8_t GetBidiRuns(const UniChar* units, VIndex length, std::vector<VBidiRun>& outRuns,
                        std::vector<uint8_t>& outLevels, uint8_t baseLevel, bool ignoreFinalCR) const;
    /// With equal character sets copies min(source, destination) bytes, stores that count and
    /// answers true; otherwise false.
    static bool DebugConvertString(const void* source, int32_t sourceLength, CharSet sourceCharSet, void* destination,
                                   int32_t& ioDestinationLength, CharSet destinationCharSet);

    // ---- Dates and times (VIntlMgrDates.cpp). The locale texts come from the system's formatter of the
    // manager's locale; a formatter that cannot be made leaves the text as it was.

    /// The date of the time in the locale's short, medium or full style (for eOS_LONG_FORMAT), in UTC or in
    /// the process's time zone. Any other format leaves `out` as it is.
    void FormatDate(const VTime& time, VString& out, EOSFormats format, bool utc) const;
    /// The time of day in the locale's short, medium or long style; any other format gives an empty text.
    void FormatTime(const VTime& time, VString& out, EOSFormats format, bool utc) const;
    /// The duration's hours, minutes and seconds as a time of day in the locale's style (its days do not show);
    /// any other format gives an empty text.
    void FormatDuration(const VDuration& duration, VString& out, EOSFormats format) const;
    /// The locale's name of month 1 to 12, full or abbreviated; cleared for any other month.
    void GetMonthName(int32_t month, bool abbreviated, VString& out) const;
    /// The locale's name of weekday 0 (Sunday) to 6, full or abbreviated; cleared for any other weekday.
    void GetWeekDayName(int32_t weekday, bool abbreviated, VString& out) const;
    /// Replaces `out` by the time's fields (in UTC or local time) written by a pattern of Unicode date-format
    /// letters, read greedily in runs: y and Y the year, at least as many digits as the run; M and L the month
    /// (1 or 2 digits, 3 the abbreviated name, 4 the name, 5 its first unit); d the day; D the day of the year and
    /// g the day number, as many digits as the run; E the weekday (1 to 3 the abbreviated name, 4 the name, 5 and 6
    /// its first one or two units); G "AD", "Anno Domini" (4) or "A" (5); H, k, K and h the hour (0-23, 1-24, 0-11,
    /// 1-12); m the minute; s the second; a "AM" or "PM". A, F, Q, S, V, W, Z, c, e, q, u, v, w and z write
    /// nothing; any other unit, quotes included, is written as it is. Numbers are never cut. `monthText`, when
    /// given, stands for the month's name.
    void FormatDateTimeWithPattern(const VTime& time, const VString& pattern, bool utc, const VString* monthText,
                                   VString& out) const;

    // ---- System dialects.

    /// The dialect of the user's first preferred interface language; 1033 without one.
    static DialectCode GetSystemUIDialectCode();
    /// The dialects of all preferred interface languages, in order (1033 for one that is not
    /// known); empty without any.
    static void GetSystemUIDialectCodes(std::vector<DialectCode>& outCodes);
    /// True when GetSystemUIDialectCode gives 1028, 1041, 1042, 2052, 2066, 3076 or 4100.
    static bool IsSystemUIDialectIdeographic();

    // ---- Optional text libraries: none is part of this library.

    /// Do nothing. The library never ends the Unicode library's life: a host may use it too.
    static void _InitICU();
    static void _InitMeCab();
    static void ICU_Cleanup();
    /// Null.
    static void* _GetMecabModel();

    // ---- The dialect table (every look-up takes the first matching row).

    /// Appends the table's codes in order, duplicates included.
    static void GetAllDialects(std::vector<DialectCode>& outCodes);
    /// Appends one pair per row: the ISO 639-1 code of the first row of the row's code, and the code.
    static void GetDialectsHavingCollator(std::vector<std::pair<VString, DialectCode>>& outDialects);
    static bool IsDialectCode(DialectCode code);
    /// The resolved code's primary language is Arabic, Hebrew, Urdu or Persian.
    static bool IsRightToLeftDialect(DialectCode code);
    /// The row's ISO 639-1 code, null when there is no row.
    static const char* GetISO6391LanguageCode(DialectCode code);
    /// The string set to the row's text (cleared first); true when it is not empty.
    static bool GetISO6391LanguageCode(DialectCode code, VString& outCode);
    static bool GetISO6392LanguageCode(DialectCode code, VString& outCode);
    static bool GetISOLanguageName(DialectCode code, VString& outName);
    static bool GetISO3166RegionCode(DialectCode code, VString& outCode);
    /// The row's region text, null when there is no row.
    static const char* GetISO3166RegionCode(DialectCode code);
    static bool GetRFC3066BisSubTagRegionCode(DialectCode code, VString& outCode);
    /// The ISO 639-1 code, with "-" and the ISO 3166 region when the row has one (1033: en-US).
    static bool GetBCP47LanguageCode(DialectCode code, VString& outTag);
    /// The ISO 639-1 code, with the separator and the RFC 3066bis subtag when the row has one
    /// (1028 with '-': zh-Hant; 1033: en). True when the row exists and has a language code.
    static bool GetRFC3066BisLanguageCodeWithDialectCode(DialectCode code, VString& outTag, UniChar separator = u'-');
    /// The dialect of a tag of one or two parts ("fr", "fr-CA", "zh_Hans"); texts compare without
    /// regard to ASCII case. The code is -2 and the result false when nothing is found.
    static bool GetDialectCodeWithRFC3066BisLanguageCode(const VString& tag, DialectCode& outCode, bool fallBack,
                                                         bool primary);
    /// The same with the language and the region (or null) apart. Without a region: the first row
    /// of the language that stands for it as a whole, its code's default sublanguage when `primary`.
    /// With one: the first row of the language whose subtag is the region; failing that with
    /// `fallBack`, the default sublanguage of the language's row.
    static bool GetDialectCodeWithRFC3066BisLanguageCode(const char* language, const char* region, DialectCode& outCode,
                                                         bool fallBack, bool primary);
    /// The default sublanguage of the first row whose English name equals the name (ignoring case
    /// and diacritics) and that stands for a language as a whole; false (code untouched) for none.
    static bool GetDialectCodeWithISOLanguageName(const VString& name, DialectCode& outCode);
    /// -1 when either is not a known tag; 4 equal tags; 3 (a has a region, b not), 2 (b has one, a
    /// not) or 1 (both have one) when their languages are equal; 0 otherwise.
    static int32_t Compare2RFC3066LanguageCodes(const VString& a, const VString& b);
    /// False; the string is not touched.
    static bool GetLocalizedLanguageName(DialectCode code, VString& outName);
    static bool GetLocalizedLanguageNameFromBCP47(const VString& tag, VString& outName);
    /// The script number of the code, -1 for an unknown code.
    static int32_t DialectCodeToScriptCode(DialectCode code);
    /// The dialect of a Mac language code; 1033 for English and every code without one.
    static DialectCode MAC_LanguageCodeToDialectCode(int32_t macLanguageCode);
    /// Appends the names of the localization folders in which the dialect's resources are looked
    /// for, most specific first, each ending with ".lproj": the RFC 3066bis tag with "-", the same
    /// with "_", the ISO 639-1 code alone, the code with "_" and the ISO 3166 region (the last three
    /// only when they differ from the first), then the English name with its first letter in upper
    /// case. Nothing for an unknown code.
    static void GetLocalizationFolderNames(DialectCode code, std::vector<VString>& outNames);
    /// Appends to `outFolders` (which is not emptied first) each localization folder of the dialect that exists
    /// in the folder part of `folder`, in the order of GetLocalizationFolderNames. False, with nothing added,
    /// for an invalid path; otherwise true when the vector is not empty.
    static bool GetLocalizationFoldersWithDialect(DialectCode code, const VFilePath& folder,
                                                  std::vector<VRefPtr<VFolder>>& outFolders);
    /// The file of that name in the last found localization folder of the dialect that holds one (the folder
    /// of the English name first), retained for the caller; null when none does. `outFoundFolders`, when given,
    /// tells whether any localization folder was found.
    static VFile* RetainLocalizationFile(const VFilePath& folder, const VString& fileName, DialectCode code,
                                         bool* outFoundFolders);

    ~VIntlMgr() override;

private:
    VIntlMgr(DialectCode dialect, uint32_t keywordOptions);
    /// Copies everything but the collator, of which the copy holds a clone (null when that fails).
    VIntlMgr(const VIntlMgr& other);
    VIntlMgr& operator=(const VIntlMgr&) = delete;

    XMacIntlMgr fImpl;
    /// Copied by the copy constructor; nothing reads or sets it.
    bool fFlag = false;
    uint32_t fKeywordOptions;
    VCollator* fCollator = nullptr;
    DialectCode fDialectCode;
    VString fAMString;
    VString fPMString;
    bool fUseAmPm = false;
    VString fDecimalSeparator;
    VString fGroupingSeparator;
    VString fDateSeparator;
    VString fTimeSeparator;
    VString fCurrencySymbol;
    VString fShortDatePattern;
    VString fMediumDatePattern;
    VString fLongDatePattern;
    VString fShortTimePattern;
    VString fMediumTimePattern;
    VString fLongTimePattern;
    DateOrder fDateOrder = DO_MONTH_DAY_YEAR;
};

} // namespace corv
