// Dialect codes and the table of known dialects with their language, region and tag codes.
#pragma once

#include <cstdint>

namespace corv {

/// A Windows language code (LCID): the low 10 bits are the primary language, the bits above the
/// sublanguage (0x400 is the default sublanguage). 1033 (0x409) is English (United States).
using DialectCode = uint32_t;

/// The codes that stand for "the current dialect" (ResolveDialectCode answers it for them); -2 is
/// also what the tag look-ups answer when they find nothing.
constexpr DialectCode DC_NONE = 0;
constexpr DialectCode DC_USER = DialectCode(-1);
constexpr DialectCode DC_SYSTEM = DialectCode(-2);

constexpr DialectCode DC_ENGLISH_US = 1033;
constexpr DialectCode DC_FRENCH = 1036;
constexpr DialectCode DC_THAI = 1054;

/// The primary language of a code.
constexpr DialectCode PrimaryLanguageOf(DialectCode code) { return code & 0x3FF; }
/// The primary language of a code with the default sublanguage.
constexpr DialectCode DefaultSublanguageOf(DialectCode code) { return (code & 0x3FF) | 0x400; }

/// One row of the dialect table: the code and its ASCII texts. A text the row does not have is "".
struct VDialectRow {
    DialectCode fDialectCode;
    /// ISO 639-1 language code (two letters, three for some Sami rows).
    const char* fISO6391;
    /// ISO 639-2 language code.
    const char* fISO6392;
    /// English name, also the name of the legacy localization folder (for a language without a
    /// localization of its own, the name of the language whose localization stands in).
    const char* fName;
    /// ISO 3166 region code.
    const char* fISO3166;
    /// RFC 3066bis region or script subtag; "" for a row that stands for a language as a whole.
    const char* fRFC3066BisSubTag;
};

constexpr int32_t kDialectCount = 153;

/// The known dialects. Every look-up walks the table from the top and takes the first row that
/// matches, so the order is part of the meaning: the codes 1044, 1050 and 1065 appear twice and
/// their second rows are reached only by the searches on text.
extern const VDialectRow sDialectsList[kDialectCount];

/// The first row whose code is `code`, or null.
const VDialectRow* FindDialectRow(DialectCode code);

} // namespace corv
