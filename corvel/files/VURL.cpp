// VURL: a URL text with the places of its six parts, percent-encoding, and the conversions between path syntaxes.
#include "corvel/files/VURL.h"

#include "corvel/files/VFilePath.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/text/VTextConverters.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace corv {

// Keeps a URL as one unescaped text plus the 1-based places of its six parts, and converts between
// URL text, file paths and the slash, backslash and colon path syntaxes. Text given as encoded is
// split first and decoded part by part afterwards, so an escaped separator cannot move a part's
// border. Readers cut a part out by its place and escape it again on request. Setters split the
// text afresh, replace one piece, join the pieces and rebuild the places. A cached encoded text
// answers for the whole URL until a change clears it, and a flag remembers that the path held an
// escaped "/" or NUL.
const VString UNSAFE_CHARS(L"<>\"#%{}|\\^[]` ");
// Used for the network location, where the brackets around an IPv6 host such as "[::1]" must stay
// readable.
const VString UNSAFE_CHARS_WITHOUT_BRACKETS(L"<>\"#%{}|\\^` ");
const VString FILE_SCHEME(L"file");
// One step to the parent; written once for each colon beyond the first in a run of colons.
const VString kPOSIX_SEP(L"../");

namespace {

const char HEXTABLE[] = "0123456789ABCDEF";
// The characters allowed in a text that may be kept unchanged as the encoded form. "%" is among
// them, so existing escapes pass, but the two units after it are not examined.
const char kURLCharacters[] = ":/?#[]@!$&'()*+,;="
                              "0123456789"
                              "abcdefghijklmnopqrstuvwxyz"
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "-._~%";

using EscapeSet = std::array<bool, 256>;

// Builds a table indexed by byte value, true where Encode must write an escape. Control bytes and
// everything from 127 up are set whatever the list says, so each byte of a multi-byte UTF-8
// sequence is escaped.
EscapeSet MakeEscapeSet(const VString& unsafe) {
    EscapeSet set{};
    for (int32_t i = 0; i < 32; ++i)
        set[size_t(i)] = true;
    for (int32_t i = 127; i < 256; ++i)
        set[size_t(i)] = true;
    for (int32_t i = 1; i <= unsafe.GetLength(); ++i)
        set[unsafe.GetUniChar(i) & 0xFF] = true;
    return set;
}

/// The escape sets, filled once before their first use.
const EscapeSet& sCharsToEscape() {
    static const EscapeSet set = MakeEscapeSet(UNSAFE_CHARS);
    return set;
}
const EscapeSet& sCharsToEscape_withoutBrackets() {
    static const EscapeSet set = MakeEscapeSet(UNSAFE_CHARS_WITHOUT_BRACKETS);
    return set;
}

/// The position of the first "://" (the collator's search, case and accents significant), 0 when absent.
int32_t FindSchemeSeparator(const VString& url) { return url.Find(VString("://"), 1, true); }

/// The text begins with the units of the ASCII `prefix`.
bool BeginsWithUnits(const VString& text, const char* prefix) {
    const int32_t count = int32_t(std::strlen(prefix));
    if (text.GetLength() < count)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (text.GetUniChar(i + 1) != UniChar(prefix[i]))
            return false;
    }
    return true;
}

void ExchangeUnit(VString& ioText, UniChar from, UniChar to) {
    for (int32_t i = 1; i <= ioText.GetLength(); ++i) {
        if (ioText.GetUniChar(i) == from)
            ioText.SetUniChar(i, to);
    }
}

// A unit that is no hex digit counts as 0, so a malformed escape such as "%zz" has the value 0,
// both when it is decoded and when HoldsEncodedSeparator looks at it.
int32_t HexValue(UniChar c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return 0;
}

void AppendRepeated(VString& out, const VString& text, int32_t times) {
    for (int32_t i = 0; i < times; ++i)
        out.AppendString(text);
}

/// The hand conversion of a colon text to POSIX. A run of n ":" after a name writes "/" and n - 1 times "../";
/// a run at the start of the text writes only the n - 1 "../" (a single leading ":" marks a relative path).
void HFSToPosixByHand(VString& ioPath) {
    VString out;
    int32_t run = 0;
    bool leading = true;
    const int32_t length = ioPath.GetLength();
    for (int32_t i = 1; i <= length; ++i) {
        const UniChar c = ioPath.GetUniChar(i);
        if (c == u':') {
            ++run;
            continue;
        }
        if (run > 0) {
            if (!leading)
                out.AppendUniChar(u'/');
            AppendRepeated(out, kPOSIX_SEP, run - 1);
            run = 0;
        }
        leading = false;
        // A "/" inside a colon-syntax name is an ordinary character, so it is stored as ":", the
        // one unit such a name cannot hold; PosixToHFSByHand makes the opposite exchange.
        out.AppendUniChar(c == u'/' ? u':' : c);
    }
    // A run at the end has no following unit to trigger its output, so it is written here; this
    // keeps the final "/" that marks a folder.
    if (run > 0) {
        if (!leading)
            out.AppendUniChar(u'/');
        AppendRepeated(out, kPOSIX_SEP, run - 1);
    }
    ioPath.FromString(out);
}

/// The hand conversion of a relative POSIX text to colon text. At the start of a component "./" (or a final
/// ".") is skipped and "../" (or a final "..") adds one pending separator, as does every "/"; the pending
/// separators are written as ":" before the next unit and at the end; a ":" is written as "/".
void PosixToHFSByHand(VString& ioPath) {
    // For example "a/../b" collects one separator for the "/" and one for the "..", which gives
    // "a::b". In the same way "../a" gives ":a" and "a/./b" gives "a:b".
    VString out;
    int32_t pending = 0;
    bool componentStart = true;
    const int32_t length = ioPath.GetLength();
    int32_t i = 1;
    while (i <= length) {
        const UniChar c = ioPath.GetUniChar(i);
        // Dots are special only at the start of a component, so a name like ".b" or "a..b" is
        // copied as it is. The flag stays true after a skip, which lets "././" and "../../" be
        // consumed piece by piece.
        if (componentStart && c == u'.') {
            const UniChar next = ioPath.GetUniChar(i + 1);
            if (next == u'/' || i == length) {
                i += next == u'/' ? 2 : 1;
                continue;
            }
            if (next == u'.' && (ioPath.GetUniChar(i + 2) == u'/' || i + 1 == length)) {
                ++pending;
                i += ioPath.GetUniChar(i + 2) == u'/' ? 3 : 2;
                continue;
            }
        }
        if (c == u'/') {
            ++pending;
            componentStart = true;
            ++i;
            continue;
        }
        for (; pending > 0; --pending)
            out.AppendUniChar(u':');
        out.AppendUniChar(c == u':' ? u'/' : c);
        componentStart = false;
        ++i;
    }
    for (; pending > 0; --pending)
        out.AppendUniChar(u':');
    ioPath.FromString(out);
}

/// Whether the percent-encoded text holds an escape of "/" or of the NUL unit.
bool HoldsEncodedSeparator(const VString& text) {
    // Must run on the text before Decode, which removes the escapes. "%2F" gives 2 * 16 + 15 = 47,
    // the code of "/".
    for (int32_t i = 1; i + 2 <= text.GetLength(); ++i) {
        if (text.GetUniChar(i) != u'%')
            continue;
        const int32_t value = HexValue(text.GetUniChar(i + 1)) * 16 + HexValue(text.GetUniChar(i + 2));
        if (value == '/' || value == 0)
            return true;
    }
    return false;
}

} // namespace

// ---- Construction

VURL::VURL() = default;

VURL::VURL(const VURL& other) : VObject(other) { FromURL(other); }

VURL& VURL::operator=(const VURL& other) {
    FromURL(other);
    return *this;
}

VURL::VURL(const VString& url, bool encoded) { FromString(url, encoded); }

VURL::VURL(const VString& path, EURLPathStyle style, const VString& base) { FromFilePath(path, style, base); }

VURL::VURL(const VFolder& folder, const VString& relativePath, EURLPathStyle style) {
    FromRelativePath(folder, relativePath, style);
}

VURL::VURL(const VFilePath& path) { FromFilePath(path); }

VURL::~VURL() = default;

CharSet VURL::DebugDump(char* buffer, int32_t& size) const { return fURL.DebugDump(buffer, size); }

// Copies the parsed places and the flags along with the texts. Parsing again would not do, since a
// decoded part may hold a "?" or "#" that only its place shows to belong to it.
void VURL::FromURL(const VURL& other) {
    if (&other == this)
        return;
    fURL.FromString(other.fURL);
    fEncodedURL.FromString(other.fEncodedURL);
    fIsValid = other.fIsValid;
    fPathHeldEncodedSeparator = other.fPathHeldEncodedSeparator;
    for (int32_t i = 0; i < 6; ++i)
        fParts[i] = other.fParts[i];
}

// Returns whether the text parsed as a full URL, but the text and its places are kept even when
// the result is false.
bool VURL::FromString(const VString& url, bool encoded) {
    fIsValid = false;
    fPathHeldEncodedSeparator = false;
    fURL.FromString(url);
    // A text made only of URL characters is kept as given, so GetAbsoluteURL can return the
    // caller's own escapes instead of new ones. Otherwise the cache stays empty and the encoded
    // form is built on demand.
    if (encoded && _ContainsOnlySafeCharacters(url))
        fEncodedURL.FromString(url);
    else
        fEncodedURL.Clear();
    fIsValid = _BuildURLArray(fURL, false, fParts);
    if (encoded)
        _DecodeParts();
    return fIsValid;
}

// A url that contains "://" stands alone and the base is ignored. Otherwise the two are joined as
// text, and ".." components are not resolved.
bool VURL::FromString(const VString& url, const VString& base, bool encoded) {
    if (FindSchemeSeparator(url) != 0)
        return FromString(url, encoded);
    VString joined(base);
    if (!base.IsEmpty() && url.GetUniChar(1) != u'/')
        joined.AppendUniChar(u'/');
    joined.AppendString(url);
    return FromString(joined, encoded);
}

void VURL::FromFilePath(const VString& path, EURLPathStyle style, const VString& base) {
    fIsValid = false;
    fPathHeldEncodedSeparator = false;
    VString text(path);
    if (style == eURL_WIN_STYLE)
        ExchangeUnit(text, u'\\', u'/');
    else if (style == eURL_HFS_STYLE)
        HFS_to_POSIX(text, true);
    VString joined(base);
    if (text.BeginsWith(VString(L"/"), false)) {
        if (BeginsWithUnits(text, "//"))
            text.Remove(1, 2);
    } else {
        joined.AppendUniChar(u'/');
    }
    joined.AppendString(text);
    fURL.FromString(joined);
    fEncodedURL.Clear();
    // Parsed as path only, because ";", "?" and "#" are legal in file names and must not start
    // another part here.
    fIsValid = _BuildURLArray(fURL, true, fParts);
}

void VURL::FromFilePath(const VFilePath& path) {
    VString posix;
    path.GetPosixPath(posix);
    if (posix.IsEmpty()) {
        Clear();
        return;
    }
    fIsValid = false;
    fPathHeldEncodedSeparator = false;
    if (posix.GetLength() > 1 && BeginsWithUnits(posix, "//")) {
        fURL.FromCString("file:");
    } else {
        fURL.FromCString("file://");
        if (posix.GetUniChar(1) != u'/')
            fURL.AppendUniChar(u'/');
    }
    fURL.AppendString(posix);
    fEncodedURL.Clear();
    fIsValid = _BuildURLArray(fURL, true, fParts);
}

// The relative path is resolved against the folder by VFilePath. Windows text becomes slash text
// first and is then treated as POSIX.
void VURL::FromRelativePath(const VFolder& folder, const VString& relativePath, EURLPathStyle style) {
    VString relative(relativePath);
    if (style == eURL_WIN_STYLE)
        ExchangeUnit(relative, u'\\', u'/');
    const VFilePath path(folder.GetPath(), relative, style == eURL_HFS_STYLE ? FPS_SYSTEM : FPS_POSIX, false);
    FromFilePath(path);
}

// Leaves the URL invalid, unlike FromString with an empty text, which parses as valid.
void VURL::Clear() {
    fURL.Clear();
    fEncodedURL.Clear();
    fIsValid = false;
    fPathHeldEncodedSeparator = false;
    for (URLPart& part : fParts)
        part = URLPart();
}

bool VURL::_Parse(bool pathOnly) {
    fIsValid = _BuildURLArray(fURL, pathOnly, fParts);
    return fIsValid;
}

// ---- Parsing

bool VURL::_BuildURLArray(const VString& url, bool pathOnly, URLPart* outParts) {
    for (int32_t i = 0; i < 6; ++i)
        outParts[i] = URLPart();
    const int32_t length = url.GetLength();
    if (length == 0)
        return true;

    bool valid = false;
    int32_t pathStart = 1;
    const int32_t schemeEnd = FindSchemeSeparator(url);
    // With "://" at position 1 the scheme is empty and there is nothing in front of it to search.
    bool hasScheme = schemeEnd == 1;
    if (schemeEnd >= 2) {
        const int32_t lastSlash = url.FindUniChar(u'/', schemeEnd - 1, true);
        const int32_t lastColon = url.FindUniChar(u':', schemeEnd - 1, true);
        hasScheme = lastSlash == 0 && lastColon == 0;
    }
    if (hasScheme) {
        outParts[e_Scheme] = URLPart{1, schemeEnd - 1};
        const int32_t location = schemeEnd + 3;
        if (location > length) {
            outParts[e_NetLoc] = URLPart{location, length - schemeEnd - 2};
            pathStart = length + 1;
        } else {
            const int32_t slash = url.FindUniChar(u'/', location);
            if (slash != 0) {
                outParts[e_NetLoc] = URLPart{location, slash - location};
                pathStart = slash + 1;
                valid = true;
            } else {
                outParts[e_NetLoc] = URLPart{location, length - location + 1};
                pathStart = length + 1;
            }
        }
    }

    const int32_t end = length + 1;
    outParts[e_Path].fStart = pathStart;
    int32_t params = 0;
    int32_t query = 0;
    int32_t fragment = 0;
    // Each separator is looked for from the start of the path on its own, so parameters and query
    // may come in either order: "p?q;r" has the query "q" and the parameters "r". A start of 0
    // means absent.
    if (!pathOnly && pathStart <= length) {
        if (const int32_t at = url.FindUniChar(u';', pathStart))
            params = at + 1;
        if (const int32_t at = url.FindUniChar(u'?', pathStart))
            query = at + 1;
        if (const int32_t at = url.FindUniChar(u'#', pathStart))
            fragment = at + 1;
    }
    // A part runs to the separator of the nearest part that starts after it.
    auto endAfter = [end](int32_t start, std::initializer_list<int32_t> others) {
        int32_t stop = end;
        for (int32_t other : others) {
            if (other > start && other - 1 < stop)
                stop = other - 1;
        }
        return stop;
    };
    outParts[e_Path].fLength = endAfter(pathStart - 1, {params, query, fragment}) - pathStart;
    if (params != 0)
        outParts[e_Params] = URLPart{params, endAfter(params, {query, fragment}) - params};
    if (query != 0)
        outParts[e_Query] = URLPart{query, endAfter(query, {params, fragment}) - query};
    if (fragment != 0)
        outParts[e_Fragment] = URLPart{fragment, end - fragment};
    return valid;
}

// Replaces each part of fURL by its decoded text and keeps fParts in step. Decoded parts may
// contain separator characters, and from then on only the places taken before decoding keep them
// apart.
void VURL::_DecodeParts() {
    for (int32_t index = e_Fragment; index >= e_Scheme; --index) {
        URLPart& part = fParts[index];
        if (part.fStart <= 0 || part.fLength <= 0)
            continue;
        VString text;
        fURL.GetSubString(part.fStart, part.fLength, text);
        // Noted before the decoding, since afterwards a "/" from "%2F" cannot be told from a real
        // separator. GetFilePath relies on this flag.
        if (index == e_Path && HoldsEncodedSeparator(text))
            fPathHeldEncodedSeparator = true;
        Decode(text);
        fURL.Replace(text, part.fStart, part.fLength);
        // Decoding usually shortens the part, which moves the parts behind it: "%41" becomes "A",
        // a shift of -2.
        const int32_t shift = text.GetLength() - part.fLength;
        for (URLPart& other : fParts) {
            if (other.fStart > part.fStart)
                other.fStart += shift;
        }
        part.fLength = text.GetLength();
    }
}

void VURL::_PartOf(const VString& url, const URLPart* parts, EURLParts part, VString& outPart) {
    outPart.Clear();
    const URLPart& place = parts[part];
    if (place.fStart > 0 && place.fLength > 0)
        url.GetSubString(place.fStart, place.fLength, outPart);
}

// Rebuilds fURL with one piece replaced. A text that _BuildURLArray does not accept is left
// untouched. The places in fParts still describe the old text afterwards, so the caller must
// rebuild them before it reads a part.
void VURL::_SetPart(const VString& text, EURLParts part) {
    URLPart parts[6];
    if (!_BuildURLArray(fURL, false, parts))
        return;
    VString pieces[6];
    for (int32_t i = 0; i < 6; ++i)
        _PartOf(fURL, parts, EURLParts(i), pieces[i]);
    const bool hadLocation = parts[e_NetLoc].fLength > 0;
    pieces[part].FromString(text);

    VString rebuilt;
    if (!pieces[e_Scheme].IsEmpty()) {
        rebuilt.AppendString(pieces[e_Scheme]);
        rebuilt.AppendCString(hadLocation ? "://" : ":///");
    }
    if (!pieces[e_NetLoc].IsEmpty()) {
        rebuilt.AppendString(pieces[e_NetLoc]);
        // The slash between location and path is in neither piece, so it has to be put back.
        rebuilt.AppendUniChar(u'/');
    }
    rebuilt.AppendString(pieces[e_Path]);
    if (!pieces[e_Params].IsEmpty())
        rebuilt.AppendUniChar(u';').AppendString(pieces[e_Params]);
    if (!pieces[e_Query].IsEmpty())
        rebuilt.AppendUniChar(u'?').AppendString(pieces[e_Query]);
    if (!pieces[e_Fragment].IsEmpty())
        rebuilt.AppendUniChar(u'#').AppendString(pieces[e_Fragment]);
    // The cached encoded text describes the URL before the change and would otherwise still be
    // returned by GetAbsoluteURL.
    fEncodedURL.Clear();
    fURL.FromString(rebuilt);
}

// ---- Reading

void VURL::_GetEncodedPart(VString& outPart, EURLParts part, bool encoded, bool withBrackets) const {
    _PartOf(fURL, fParts, part, outPart);
    // Encoding works on a copy of a single part, so the separators between the parts are never
    // escaped.
    if (encoded)
        Encode(outPart, false, false, withBrackets);
}

void VURL::GetAbsoluteURL(VString& outURL, bool encoded) const {
    // "about:blank" has no "://", so building it from parts would add separators it does not have.
    if (!encoded || fURL.EqualToUSASCIICString("about:blank")) {
        outURL.FromString(fURL);
        return;
    }
    if (!fEncodedURL.IsEmpty()) {
        outURL.FromString(fEncodedURL);
        return;
    }
    VString piece;
    _PartOf(fURL, fParts, e_Scheme, outURL);
    outURL.AppendCString("://");
    _GetEncodedPart(piece, e_NetLoc, true, false);
    outURL.AppendString(piece).AppendUniChar(u'/');
    _GetEncodedPart(piece, e_Path, true, true);
    outURL.AppendString(piece);
    const std::pair<EURLParts, UniChar> tail[] = {{e_Query, u'?'}, {e_Params, u';'}, {e_Fragment, u'#'}};
    for (const auto& [part, separator] : tail) {
        _GetEncodedPart(piece, part, true, true);
        if (!piece.IsEmpty())
            outURL.AppendUniChar(separator).AppendString(piece);
    }
}

void VURL::GetScheme(VString& outScheme) const { _PartOf(fURL, fParts, e_Scheme, outScheme); }

void VURL::GetNetworkLocation(VString& outLocation, bool encoded) const {
    _GetEncodedPart(outLocation, e_NetLoc, encoded, false);
}

void VURL::GetPath(VString& outPath, EURLPathStyle style, bool encoded) const {
    // Escaping comes before the change of syntax. A "\" that is part of a name becomes "%5C"
    // first, so in Windows style the remaining backslashes are the separators.
    _GetEncodedPart(outPath, e_Path, encoded, true);
    if (style == eURL_WIN_STYLE)
        POSIX_to_WIN(outPath);
    else if (style == eURL_HFS_STYLE)
        POSIX_to_HFS(outPath);
}

void VURL::GetParameters(VString& outParameters, bool encoded) const {
    _GetEncodedPart(outParameters, e_Params, encoded, true);
}

void VURL::GetQuery(VString& outQuery, bool encoded) const { _GetEncodedPart(outQuery, e_Query, encoded, true); }

void VURL::GetFragment(VString& outFragment, bool encoded) const {
    _GetEncodedPart(outFragment, e_Fragment, encoded, true);
}

void VURL::_GetPart(VString& outPart, EURLParts part) const {
    if (part >= e_Scheme && part <= e_Fragment)
        _PartOf(fURL, fParts, part, outPart);
    else
        outPart.Clear();
}

void VURL::GetRelativePath(VString& outPath, EURLPathStyle /*style*/, bool encoded) const {
    _GetEncodedPart(outPath, e_Path, encoded, true);
}

void VURL::_GetRelativePath(VString& outPath) const { _PartOf(fURL, fParts, e_Path, outPath); }

void VURL::GetResourceSpecifier(VString& outText, bool encoded) const {
    outText.Clear();
    const int32_t from = fParts[e_Path].fStart + fParts[e_Path].fLength;
    if (fParts[e_Path].fStart > 0 && from <= fURL.GetLength())
        fURL.GetSubString(from, fURL.GetLength() - from + 1, outText);
    if (encoded)
        Encode(outText, false, false, true);
}

void VURL::GetHostName(VString& outHost, bool encoded) const {
    VString location;
    _PartOf(fURL, fParts, e_NetLoc, location);
    ParseNetLocation(location, nullptr, nullptr, &outHost, nullptr);
    if (encoded)
        Encode(outHost, false, false, true);
}

void VURL::GetPortNumber(VString& outPort, bool encoded) const {
    VString location;
    _PartOf(fURL, fParts, e_NetLoc, location);
    ParseNetLocation(location, nullptr, nullptr, nullptr, &outPort);
    if (encoded)
        Encode(outPort, false, false, true);
}

void VURL::GetUserName(VString& outUser, bool encoded) const {
    VString location;
    _PartOf(fURL, fParts, e_NetLoc, location);
    ParseNetLocation(location, &outUser, nullptr, nullptr, nullptr);
    if (encoded)
        Encode(outUser, false, false, true);
}

void VURL::GetPassword(VString& outPassword, bool encoded) const {
    VString location;
    _PartOf(fURL, fParts, e_NetLoc, location);
    ParseNetLocation(location, nullptr, &outPassword, nullptr, nullptr);
    if (encoded)
        Encode(outPassword, false, false, true);
}

// Returns 0 when there is no port and -1 when the port holds a space or is too large. Other units
// that are not digits are skipped, so "80a" gives 80.
int32_t VURL::GetPortNumber() const {
    VString port;
    GetPortNumber(port, false);
    int32_t number = 0;
    for (int32_t i = 1; i <= port.GetLength(); ++i) {
        const UniChar c = port.GetUniChar(i);
        if (c == u' ')
            return -1;
        if (c >= u'0' && c <= u'9') {
            number = number * 10 + (c - u'0');
            // Tested after each digit, so a long run of digits ends the loop before the number can
            // overflow.
            if (number > 65536)
                return -1;
        }
    }
    return number;
}

void VURL::GetLastPathComponent(VString& outName, bool encoded) const {
    VString path;
    _PartOf(fURL, fParts, e_Path, path);
    // One final slash is dropped first, so the folder path "a/b/" yields "b" and not an empty
    // name.
    if (path.GetUniChar(path.GetLength()) == u'/')
        path.Truncate(path.GetLength() - 1);
    const int32_t slash = path.FindUniChar(u'/', path.GetLength(), true);
    if (slash != 0)
        path.GetSubString(slash + 1, path.GetLength() - slash, outName);
    else
        outName.FromString(path);
    if (encoded)
        Encode(outName, false, false, true);
}

void VURL::GetRelativeURL(VString& outURL, bool encoded) const {
    if (!encoded) {
        outURL.FromString(fURL);
        return;
    }
    URLPart parts[6];
    // Works on a fresh split of fURL, not on fParts, and does not use the cached encoded text.
    _BuildURLArray(fURL, false, parts);
    VString pieces[6];
    for (int32_t i = 0; i < 6; ++i) {
        _PartOf(fURL, parts, EURLParts(i), pieces[i]);
        Encode(pieces[i], false, false, true);
    }
    outURL.Clear();
    if (!pieces[e_Scheme].IsEmpty())
        outURL.AppendString(pieces[e_Scheme]).AppendCString(pieces[e_NetLoc].IsEmpty() ? ":///" : "://");
    if (!pieces[e_NetLoc].IsEmpty())
        outURL.AppendString(pieces[e_NetLoc]).AppendUniChar(u'/');
    outURL.AppendString(pieces[e_Path]);
    if (!pieces[e_Params].IsEmpty())
        outURL.AppendUniChar(u';').AppendString(pieces[e_Params]);
    if (!pieces[e_Query].IsEmpty())
        outURL.AppendUniChar(u'?').AppendString(pieces[e_Query]);
    if (!pieces[e_Fragment].IsEmpty())
        outURL.AppendUniChar(u'#').AppendString(pieces[e_Fragment]);
}

// Succeeds only for a URL without a scheme or with the file scheme, and with no host or localhost;
// otherwise outPath is cleared.
bool VURL::GetFilePath(VFilePath& outPath) const {
    VString scheme;
    GetScheme(scheme);
    VString host;
    GetHostName(host, false);
    if ((!scheme.IsEmpty() && !scheme.EqualToString(FILE_SCHEME, false)) ||
        (!host.IsEmpty() && !host.EqualToString(VString(L"localhost"), false)) || fPathHeldEncodedSeparator) {
        outPath.Clear();
        return false;
    }
    VString path;
    _PartOf(fURL, fParts, e_Path, path);
    if (path.GetUniChar(1) != u'/')
        path.Insert(u'/', 1);
    POSIX_to_HFS(path);
    outPath.FromFullPath(path, FPS_SYSTEM);
    return outPath.IsValid();
}

bool VURL::IsRoot() const {
    VString path;
    _GetEncodedPart(path, e_Path, true, true);
    const int32_t slash = path.FindUniChar(u'/');
    // True when the path has at most one component: "", "a" and "a/" are roots, "a/b" is not.
    return slash == 0 || slash == path.GetLength();
}

// ---- Changing

void VURL::SetScheme(const VString& scheme) {
    _SetPart(scheme, e_Scheme);
    fIsValid = _BuildURLArray(fURL, false, fParts);
}

// An encoded text is decoded before it is stored, because fURL holds unescaped text.
void VURL::SetNetWorkLocation(const VString& location, bool encoded) { _SetDecodedPart(location, e_NetLoc, encoded); }

void VURL::_SetDecodedPart(const VString& text, EURLParts part, bool encoded) {
    VString decoded(text);
    if (encoded)
        Decode(decoded);
    _SetPart(decoded, part);
    fIsValid = _BuildURLArray(fURL, false, fParts);
}

void VURL::SetRelativePath(const VString& path, EURLPathStyle style, bool encoded) {
    VString text(path);
    if (style == eURL_WIN_STYLE)
        ExchangeUnit(text, u'\\', u'/');
    else if (style == eURL_HFS_STYLE)
        HFS_to_POSIX(text, true);
    // Checked while the escapes are still there. The syntax conversions above do not touch "%" or
    // hex digits.
    const bool heldSeparator = encoded && HoldsEncodedSeparator(text);
    if (encoded)
        Decode(text);
    URLPart parts[6];
    // The flag changes only if _SetPart will accept the URL too; otherwise the old path stays, and
    // its flag must stay with it.
    if (_BuildURLArray(fURL, false, parts))
        fPathHeldEncodedSeparator = heldSeparator;
    _SetPart(text, e_Path);
    fIsValid = _BuildURLArray(fURL, false, fParts);
}

void VURL::SetParameters(const VString& parameters, bool encoded) { _SetDecodedPart(parameters, e_Params, encoded); }

void VURL::SetQuery(const VString& query, bool encoded) { _SetDecodedPart(query, e_Query, encoded); }

void VURL::SetFragment(const VString& fragment, bool encoded) { _SetDecodedPart(fragment, e_Fragment, encoded); }

// Moves "a/b/c" to "a/b/" and "a/b/" to "a/". The result ends in "/", as ToSubFolder requires for
// going down again. At a root it returns false and changes nothing.
bool VURL::ToParent() {
    if (IsRoot())
        return false;
    VString path;
    _PartOf(fURL, fParts, e_Path, path);
    if (path.GetUniChar(path.GetLength()) == u'/')
        path.Truncate(path.GetLength() - 1);
    const int32_t slash = path.FindUniChar(u'/', path.GetLength(), true);
    if (slash == 0)
        return false;
    path.Truncate(slash);
    SetRelativePath(path, eURL_POSIX_STYLE, false);
    return true;
}

// Works on a copy, so this URL is unchanged. The caller owns the new object; null is returned when
// there is no parent.
VURL* VURL::RetainParent() const {
    VURL* parent = new VURL(*this);
    if (parent->ToParent())
        return parent;
    delete parent;
    return nullptr;
}

// Needs a path that ends in "/", otherwise it returns false. No slash is added after the name, so
// to descend further pass the name with its own final "/".
bool VURL::ToSubFolder(const VString& name) {
    VString path;
    _PartOf(fURL, fParts, e_Path, path);
    if (path.GetUniChar(path.GetLength()) != u'/')
        return false;
    path.AppendString(name);
    SetRelativePath(path, eURL_POSIX_STYLE, false);
    return true;
}

void VURL::_RemoveLastPathComponent() {
    VString path;
    _PartOf(fURL, fParts, e_Path, path);
    // A path that ends in "/" has no last name to remove and is left alone; "a/b" becomes "a/",
    // and a lone "a" becomes "/".
    if (path.GetUniChar(path.GetLength()) == u'/')
        return;
    const int32_t slash = path.FindUniChar(u'/', path.GetLength(), true);
    if (slash != 0)
        path.Truncate(slash);
    else
        path.FromUniChar(u'/');
    _SetPart(path, e_Path);
}

// ---- Texts

void VURL::Encode(VString& ioText, bool /*keepColons*/, bool /*decompose*/, bool withBrackets) {
    // ":" is in neither escape set, and decomposition changes nothing in this system.
    const EscapeSet& escape = withBrackets ? sCharsToEscape() : sCharsToEscape_withoutBrackets();
    // Escapes are written for UTF-8 bytes, not for characters, so "é" becomes "%C3%A9". "%" is
    // escaped as well, so text that is already encoded must not be passed in: "%20" would become
    // "%2520".
    StStringConverter<char> utf8(ioText, VTC_UTF8);
    const char* bytes = utf8.GetCPointer();
    VString out;
    for (uint32_t i = 0; i < utf8.GetSize(); ++i) {
        const uint8_t byte = uint8_t(bytes[i]);
        if (escape[byte]) {
            out.AppendUniChar(u'%');
            out.AppendUniChar(UniChar(HEXTABLE[byte >> 4]));
            out.AppendUniChar(UniChar(HEXTABLE[byte & 0xF]));
        } else {
            out.AppendUniChar(UniChar(byte));
        }
    }
    ioText.FromString(out);
}

void VURL::Decode(VString& ioText) {
    // Composition changes nothing in this system, so a text without "%" stays as it is.
    if (ioText.FindUniChar(u'%') == 0)
        return;
    VString out;
    const int32_t length = ioText.GetLength();
    int32_t i = 1;
    std::string run;
    while (i <= length) {
        // A "%" with fewer than two units after it is no escape and is copied, so "100%" stays as
        // it is.
        if (ioText.GetUniChar(i) == u'%' && i + 2 <= length) {
            run.clear();
            // Neighbouring escapes are gathered before conversion because one character may span
            // several of them: "%C3%A9" must be read as a whole to give "é".
            while (i + 2 <= length && ioText.GetUniChar(i) == u'%') {
                run.push_back(char(HexValue(ioText.GetUniChar(i + 1)) * 16 + HexValue(ioText.GetUniChar(i + 2))));
                i += 3;
            }
            VString text;
            // A single byte, or a run that is refused as UTF-8, is read as Latin-1, so a lone
            // "%E9" still gives "é". The fallback applies to the whole run, not just to the byte
            // that failed.
            if (run.size() == 1 || !text.FromBlock(run.data(), uint32_t(run.size()), VTC_UTF8))
                text.FromBlock(run.data(), uint32_t(run.size()), VTC_ISO_8859_1);
            out.AppendString(text);
            continue;
        }
        out.AppendUniChar(ioText.GetUniChar(i));
        ++i;
    }
    ioText.FromString(out);
}

// Splits "user:password@host:port"; missing pieces come out empty and null outputs are skipped.
// The results are collected in locals and assigned at the end, after the last read of location.
void VURL::ParseNetLocation(const VString& location, VString* outUser, VString* outPassword, VString* outHost,
                            VString* outPort) {
    VString user, password, host, port, userInfo, hostAndPort;
    // The first "@" ends the user information, and the first ":" inside it ends the user name, so
    // a password may contain ":" but not an unescaped "@".
    const int32_t at = location.FindUniChar(u'@');
    if (at != 0) {
        location.GetSubString(1, at - 1, userInfo);
        location.GetSubString(at + 1, location.GetLength() - at, hostAndPort);
    } else {
        hostAndPort.FromString(location);
    }
    const int32_t colon = userInfo.FindUniChar(u':');
    if (colon != 0) {
        userInfo.GetSubString(1, colon - 1, user);
        userInfo.GetSubString(colon + 1, userInfo.GetLength() - colon, password);
    } else {
        user.FromString(userInfo);
    }
    // A bracketed host may contain colons: "[::1]:80" gives the host "::1", without brackets, and
    // the port "80". If the closing bracket is absent, host and port stay empty.
    if (hostAndPort.GetUniChar(1) == u'[') {
        const int32_t close = hostAndPort.FindUniChar(u']');
        if (close != 0) {
            hostAndPort.GetSubString(2, close - 2, host);
            const int32_t portColon = hostAndPort.FindUniChar(u':', close);
            if (portColon != 0 && portColon > close)
                hostAndPort.GetSubString(portColon + 1, hostAndPort.GetLength() - portColon, port);
        }
    } else {
        // Without brackets the last colon starts the port, which is why an IPv6 host needs them: a
        // bare "::1" would split into ":" and "1".
        const int32_t portColon = hostAndPort.FindUniChar(u':', hostAndPort.GetLength(), true);
        if (portColon != 0) {
            hostAndPort.GetSubString(1, portColon - 1, host);
            hostAndPort.GetSubString(portColon + 1, hostAndPort.GetLength() - portColon, port);
        } else {
            host.FromString(hostAndPort);
        }
    }
    if (outUser != nullptr)
        outUser->FromString(user);
    if (outPassword != nullptr)
        outPassword->FromString(password);
    if (outHost != nullptr)
        outHost->FromString(host);
    if (outPort != nullptr)
        outPort->FromString(port);
}

bool VURL::_ContainsOnlySafeCharacters(const VString& text) {
    static const EscapeSet safe = [] {
        EscapeSet set{};
        for (const char* c = kURLCharacters; *c != 0; ++c)
            set[uint8_t(*c)] = true;
        return set;
    }();
    for (int32_t i = 1; i <= text.GetLength(); ++i) {
        const UniChar c = text.GetUniChar(i);
        // The range test must come first, since it keeps a 16-bit unit from indexing past the
        // table.
        if (c >= 128 || !safe[c])
            return false;
    }
    return true;
}

void VURL::GetURLOfPath(const VFilePath& path, const VFolder* folder, VString& outURL, bool encoded) {
    VURL(path).GetAbsoluteURL(outURL, encoded);
    if (folder == nullptr)
        return;
    VString folderURL;
    // Must use the same encoding as the URL above, or the common beginning would not match.
    VURL(folder->GetPath()).GetAbsoluteURL(folderURL, encoded);
    if (outURL.BeginsWith(folderURL, false))
        outURL.Remove(1, folderURL.GetLength());
}

// ---- Path syntaxes

void VURL::Convert(VString& ioPath, EURLPathStyle from, EURLPathStyle to, bool relative) {
    // Pairs not listed here, such as equal styles or colon to Windows, leave the text unchanged.
    // The relative flag matters only from colon to POSIX.
    if (from == eURL_POSIX_STYLE && to == eURL_HFS_STYLE)
        POSIX_to_HFS(ioPath);
    else if (from == eURL_POSIX_STYLE && to == eURL_WIN_STYLE)
        POSIX_to_WIN(ioPath);
    else if (from == eURL_HFS_STYLE && to == eURL_POSIX_STYLE)
        HFS_to_POSIX(ioPath, relative);
    else if (from == eURL_WIN_STYLE && to == eURL_POSIX_STYLE)
        WIN_to_POSIX(ioPath);
}

void VURL::HFS_to_POSIX(VString& ioPath, bool relative) {
    if (ioPath.IsEmpty())
        return;
    // An absolute path goes to the file manager first, with a final ":" marking a folder. A
    // refusal empties the path, and only an unhandled one goes on to the hand conversion.
    if (!relative) {
        const bool folder = ioPath.GetUniChar(ioPath.GetLength()) == u':';
        VString posix;
        switch (XMacFileManager::HFSToPosix(ioPath, folder, posix)) {
        case XMacFileManager::EConversion::kDone:
            ioPath.FromString(posix);
            return;
        case XMacFileManager::EConversion::kRefused:
            ioPath.Clear();
            return;
        case XMacFileManager::EConversion::kNotHandled:
            break;
        }
    }
    HFSToPosixByHand(ioPath);
    // By hand, the first component is taken as a volume name: "Disk:a" becomes "Disk/a" and then
    // "/Volumes/Disk/a".
    if (!relative)
        ioPath.Insert(VString(L"/Volumes/"), 1);
}

// Only a path with a leading "/" is offered to the file manager. A relative path, or a conversion
// that is not done, goes through the hand conversion.
void VURL::POSIX_to_HFS(VString& ioPath) {
    if (ioPath.GetUniChar(1) == u'/') {
        const bool folder = ioPath.GetUniChar(ioPath.GetLength()) == u'/';
        VString hfs;
        if (XMacFileManager::PosixToHFS(ioPath, folder, hfs) == XMacFileManager::EConversion::kDone) {
            // Keeps the folder mark: a path that ended in "/" must end in ":" even if the
            // converted text lacks it.
            if (folder && hfs.GetUniChar(hfs.GetLength()) != u':')
                hfs.AppendUniChar(u':');
            ioPath.FromString(hfs);
            return;
        }
    }
    PosixToHFSByHand(ioPath);
}

void VURL::WIN_to_POSIX(VString& ioPath) { ExchangeUnit(ioPath, u'\\', u'/'); }

void VURL::POSIX_to_WIN(VString& ioPath) { ExchangeUnit(ioPath, u'/', u'\\'); }

} // namespace corv
