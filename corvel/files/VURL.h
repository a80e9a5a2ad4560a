// VURL: a URL text with the places of its six parts, percent-encoding, and the conversions between path syntaxes.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv {

class VFilePath;
class VFolder;

/// The syntax of a path handed to the URL and path conversions.
enum EURLPathStyle : int32_t {
    eURL_POSIX_STYLE = 0,
    eURL_HFS_STYLE = 1, ///< the colon syntax
    eURL_WIN_STYLE = 2
};

/// The six parts of a URL.
enum EURLParts : int32_t { e_Scheme = 0, e_NetLoc = 1, e_Path = 2, e_Params = 3, e_Query = 4, e_Fragment = 5 };

/// One part's place in the URL text: the 1-based position of its first unit (0 when absent) and its length.
struct URLPart {
    int32_t fStart = 0;
    int32_t fLength = 0;
};

/// The characters that are never left plain in an encoded part, with and without the square brackets.
extern const VString UNSAFE_CHARS;
extern const VString UNSAFE_CHARS_WITHOUT_BRACKETS;
/// "file".
extern const VString FILE_SCHEME;
/// "../", one level up in a POSIX path.
extern const VString kPOSIX_SEP;

/// A URL: its text, its parts' places in the text, the text as it was passed when it came percent-encoded,
/// and a validity flag set by every parse. Parts are read out as text, plain or percent-encoded again.
class VURL : public VObject {
public:
    /// Empty.
    VURL();
    VURL(const VURL& other);
    VURL& operator=(const VURL& other);
    /// FromString.
    VURL(const VString& url, bool encoded);
    /// FromFilePath of a path text in a syntax, behind a base text.
    VURL(const VString& path, EURLPathStyle style, const VString& base);
    /// FromRelativePath.
    VURL(const VFolder& folder, const VString& relativePath, EURLPathStyle style);
    /// The "file" URL of a path.
    explicit VURL(const VFilePath& path);
    ~VURL() override;

    /// Dumps the URL text (UTF-16).
    CharSet DebugDump(char* buffer, int32_t& size) const override;

    // ---- Building.

    /// Copies the texts, parts and flag; nothing when given itself.
    void FromURL(const VURL& other);
    /// Takes the text and parses it; when `encoded`, each part is decoded in place and the text itself is kept
    /// as the encoded form when it is made only of URL characters. Returns the validity.
    bool FromString(const VString& url, bool encoded);
    /// The same; a text without "://" is first joined behind `base` (with a "/" between them unless the text
    /// begins with one or the base is empty).
    bool FromString(const VString& url, const VString& base, bool encoded);
    /// The base followed by a path text (converted from its syntax to POSIX), parsed as a path.
    void FromFilePath(const VString& path, EURLPathStyle style, const VString& base);
    /// "file://" and the POSIX text of the path; an invalid path clears the URL.
    void FromFilePath(const VFilePath& path);
    /// The URL of a path relative to the folder.
    void FromRelativePath(const VFolder& folder, const VString& relativePath, EURLPathStyle style);
    /// Empty texts, all parts absent, not valid.
    void Clear();
    /// Parses the URL text again; returns the validity.
    bool _Parse(bool pathOnly);
    bool IsValid() const { return fIsValid; }

    // ---- Reading. With `encoded`, a part is percent-encoded again (square brackets escaped but in the
    // network location).

    /// The URL text; encoded: "about:blank" as it is, the encoded form when there is one, else the URL
    /// rebuilt from its parts (scheme "://" location "/" path "?" query ";" parameters "#" fragment).
    void GetAbsoluteURL(VString& outURL, bool encoded) const;
    void GetScheme(VString& outScheme) const;
    void GetNetworkLocation(VString& outLocation, bool encoded) const;
    /// The path part (without its leading "/"), in the syntax asked.
    void GetPath(VString& outPath, EURLPathStyle style, bool encoded) const;
    void GetParameters(VString& outParameters, bool encoded) const;
    void GetQuery(VString& outQuery, bool encoded) const;
    void GetFragment(VString& outFragment, bool encoded) const;
    /// Any part, never encoded.
    void _GetPart(VString& outPart, EURLParts part) const;
    /// The path part; the style is not applied.
    void GetRelativePath(VString& outPath, EURLPathStyle style, bool encoded) const;
    void _GetRelativePath(VString& outPath) const;
    /// The URL text from the unit after the path to the end.
    void GetResourceSpecifier(VString& outText, bool encoded) const;
    void GetHostName(VString& outHost, bool encoded) const;
    void GetPortNumber(VString& outPort, bool encoded) const;
    void GetUserName(VString& outUser, bool encoded) const;
    void GetPassword(VString& outPassword, bool encoded) const;
    /// The port as a number: its digits read in order (other units skipped); -1 for a space or a number
    /// above 65536; 0 when there is no port.
    int32_t GetPortNumber() const;
    /// The path without one trailing "/", after its last "/".
    void GetLastPathComponent(VString& outName, bool encoded) const;
    /// The URL text; encoded: rebuilt from freshly parsed parts (scheme "://" location "/" path ";"
    /// parameters "?" query "#" fragment).
    void GetRelativeURL(VString& outURL, bool encoded) const;
    /// The colon path of a "file" URL (or of a URL without scheme). False, with the path cleared, for another
    /// scheme, for a host other than "localhost", and for a path whose encoded text held "%2F" or "%00".
    bool GetFilePath(VFilePath& outPath) const;
    /// The path holds no "/", or only one as its last unit.
    bool IsRoot() const;

    // ---- Changing: the text replaces one part and the URL is parsed again.

    void SetScheme(const VString& scheme);
    void SetNetWorkLocation(const VString& location, bool encoded);
    void SetRelativePath(const VString& path, EURLPathStyle style, bool encoded);
    void SetParameters(const VString& parameters, bool encoded);
    void SetQuery(const VString& query, bool encoded);
    void SetFragment(const VString& fragment, bool encoded);
    /// Cuts the path after the "/" before its last component; false at the root.
    bool ToParent();
    /// A copy to which ToParent was applied, owned by the caller; null when ToParent failed.
    VURL* RetainParent() const;
    /// Appends the name to a path that ends with "/"; false otherwise.
    bool ToSubFolder(const VString& name);
    /// Cuts a path that does not end with "/" after its last "/" ("/" when it holds none).
    void _RemoveLastPathComponent();

    // ---- Texts.

    /// The text's UTF-8 bytes with every byte of the escape set (the unsafe characters, with or without the
    /// square brackets, the bytes 0 to 31, 127 and 128 to 255) as "%" and two upper-case hexadecimal digits.
    /// ":" is never escaped, so `keepColons` changes nothing; `decompose` decomposes first.
    static void Encode(VString& ioText, bool keepColons, bool decompose, bool withBrackets);
    /// Each run of escapes becomes its bytes read as ISO-8859-1 (one byte) or UTF-8 (more); a unit that is not
    /// a hexadecimal digit counts as 0, and a "%" among the last two units stays.
    static void Decode(VString& ioText);
    /// Splits a network location into user name, password, host and port; each output may be null.
    static void ParseNetLocation(const VString& location, VString* outUser, VString* outPassword, VString* outHost,
                                 VString* outPort);
    /// Every unit is one of the 85 URL characters (an empty text passes).
    static bool _ContainsOnlySafeCharacters(const VString& text);

    /// The URL of a file or folder path (GetAbsoluteURL of its "file" URL); with a folder, the beginning that is
    /// the folder's URL (made alike) is removed.
    static void GetURLOfPath(const VFilePath& path, const VFolder* folder, VString& outURL, bool encoded);

    // ---- Path syntaxes.

    /// Converts a path text between POSIX and the colon syntax, or between POSIX and Windows; any other pair
    /// leaves the text as it is.
    static void Convert(VString& ioPath, EURLPathStyle from, EURLPathStyle to, bool relative);
    /// A colon text as POSIX: a full path of this volume through the platform (a path holding "." or ".."
    /// components becomes empty); a relative text, or a full path of another volume (put under "/Volumes/"),
    /// by hand.
    static void HFS_to_POSIX(VString& ioPath, bool relative);
    /// A POSIX text as colon text: a full path through the platform, a relative one by hand ("../" and a
    /// final ".." climb one level, "./" and a final "." are dropped).
    static void POSIX_to_HFS(VString& ioPath);
    static void WIN_to_POSIX(VString& ioPath);
    static void POSIX_to_WIN(VString& ioPath);

private:
    static bool _BuildURLArray(const VString& url, bool pathOnly, URLPart* outParts);
    void _DecodeParts();
    void _SetPart(const VString& text, EURLParts part);
    /// _SetPart of the text (decoded first when `encoded`), then a new parse.
    void _SetDecodedPart(const VString& text, EURLParts part, bool encoded);
    void _GetEncodedPart(VString& outPart, EURLParts part, bool encoded, bool withBrackets) const;
    /// The text of a part in `url` placed by `parts`.
    static void _PartOf(const VString& url, const URLPart* parts, EURLParts part, VString& outPart);

    URLPart fParts[6];
    VString fURL;
    VString fEncodedURL;
    bool fIsValid = false;
    /// The path came percent-encoded with "%2F" or "%00" in it, which no file path may take.
    bool fPathHeldEncodedSeparator = false;
};

} // namespace corv
