// XMacTypeIdentifiers: the type identifiers this platform knows, from a compiled-in table of public types.
#include "corvel/files/mac/XMacTypeIdentifiers.h"

#include "corvel/files/VFileKind.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <cstring>
#include <vector>

namespace corv {

namespace {

/// One declared type. Extensions, OS types and parents are lists separated by spaces.
struct TypeDeclaration {
    // The key of every look-up by identifier. FindType compares it without regard to ASCII case,
    // and results give this spelling, not the caller's.
    const char* fIdentifier;
    const char* fDescription;
    // Extensions are listed without their dot; an empty string means the type claims none, so no
    // extension leads to it.
    const char* fExtensions;
    // A code that ends in a space loses it here, because the space also separates words: "RTF " is
    // split into "RTF". OsTypeFromText pads it back to four characters, so the look-up still
    // compares 0x52544620.
    const char* fOsTypes;
    // Each word should be the identifier of another entry: the conformance walk looks it up again
    // to reach the grandparents, and stops at a name the table does not hold.
    const char* fParents;
};

// Parents come before their children only for readability; the look-ups do not depend on the order, but the
// first type that lists an extension or an OS type is its preferred type.
constexpr TypeDeclaration kTypes[] = {
    {"public.item", "Item", "", "", ""},
    {"public.content", "Content", "", "", ""},
    {"public.data", "Data", "", "", "public.item"},
    {"public.directory", "Directory", "", "", "public.item"},
    {"public.folder", "Folder", "", "", "public.directory"},
    {"public.volume", "Volume", "", "", "public.folder"},
    {"public.symlink", "Symbolic link", "", "", "public.item"},
    {"public.executable", "Executable", "", "", "public.item"},
    {"public.unix-executable", "Unix executable", "", "", "public.data public.executable"},
    {"public.text", "Text", "", "", "public.data public.content"},
    {"public.plain-text", "Plain text", "txt text", "TEXT", "public.text"},
    {"public.utf8-plain-text", "Unicode text (UTF-8)", "", "utf8", "public.plain-text"},
    {"public.utf16-plain-text", "Unicode text (UTF-16)", "", "utxt", "public.plain-text"},
    {"public.rtf", "Rich text", "rtf", "RTF ", "public.text"},
    {"public.html", "HTML text", "html htm shtml", "HTML", "public.text"},
    {"public.xml", "XML text", "xml", "", "public.text"},
    {"public.json", "JSON text", "json", "", "public.text"},
    {"public.comma-separated-values-text", "Comma-separated values", "csv", "", "public.text"},
    {"public.tab-separated-values-text", "Tab-separated values", "tsv", "", "public.text"},
    {"public.log", "Log file", "log", "", "public.plain-text"},
    {"public.source-code", "Source code", "", "", "public.plain-text"},
    {"public.c-source", "C source", "c", "", "public.source-code"},
    {"public.c-header", "C header", "h", "", "public.source-code"},
    {"public.c-plus-plus-source", "C++ source", "cpp cc cxx c++", "", "public.source-code"},
    {"public.c-plus-plus-header", "C++ header", "hpp hh hxx", "", "public.source-code"},
    {"public.script", "Script", "", "", "public.source-code"},
    {"public.shell-script", "Shell script", "sh command", "", "public.script"},
    {"public.python-script", "Python script", "py", "", "public.script"},
    {"public.perl-script", "Perl script", "pl pm", "", "public.script"},
    {"public.ruby-script", "Ruby script", "rb", "", "public.script"},
    {"public.php-script", "PHP script", "php", "", "public.script"},
    {"public.image", "Image", "", "", "public.data public.content"},
    {"public.jpeg", "JPEG image", "jpg jpeg jpe", "JPEG", "public.image"},
    {"public.png", "PNG image", "png", "PNGf", "public.image"},
    {"public.tiff", "TIFF image", "tif tiff", "TIFF", "public.image"},
    {"public.svg-image", "SVG image", "svg svgz", "", "public.image"},
    {"public.audiovisual-content", "Audiovisual content", "", "", "public.data public.content"},
    {"public.audio", "Audio", "", "", "public.audiovisual-content"},
    {"public.mp3", "MP3 audio", "mp3", "MPG3", "public.audio"},
    {"public.movie", "Movie", "", "", "public.audiovisual-content"},
    {"public.mpeg-4", "MPEG-4 movie", "mp4 mpg4", "mpg4", "public.movie"},
    {"public.archive", "Archive", "", "", "public.data"},
    {"public.zip-archive", "Zip archive", "zip", "ZIP ", "public.data public.archive"},
    {"public.database", "Database", "", "", "public.data"},
    {"public.url", "URL", "", "", "public.data"},
    {"public.font", "Font", "", "", "public.data"},
};

/// The depth of the deepest chain of parents in the table, with room to spare: a bound on the conformance walk.
constexpr int kMaxParentDepth = 16;

// Compares `length` bytes at `ascii`, which need no terminating zero, so a word can be compared in
// place inside a longer list. Only A to Z are folded on either side; other units must be equal as
// they stand.
bool EqualFolded(const VString& text, const char* ascii, size_t length) {
    // With equal lengths, one index stays in range for both sides in the loop below.
    if (size_t(text.GetLength()) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        // VString counts its units from 1, the byte array from 0.
        UniChar c = text.GetUniChar(int32_t(i) + 1);
        char a = ascii[i];
        if (c >= u'A' && c <= u'Z')
            c = UniChar(c - u'A' + u'a');
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        // The cast through uint8_t keeps a byte above 0x7F from being sign-extended where char is
        // signed.
        if (c != UniChar(uint8_t(a)))
            return false;
    }
    return true;
}

/// The words of a list separated by spaces.
std::vector<VString> Words(const char* list) {
    std::vector<VString> words;
    const char* start = list;
    // The loop has no end condition because the terminating zero must also pass through the body:
    // it closes the last word before the break.
    for (const char* p = list;; ++p) {
        if (*p == ' ' || *p == 0) {
            // An empty stretch gives no word, so an empty list gives an empty vector, and leading,
            // trailing or doubled spaces do no harm.
            if (p > start)
                words.emplace_back(static_cast<const void*>(start), uint32_t(p - start), VTC_UTF8);
            if (*p == 0)
                break;
            start = p + 1;
        }
    }
    return words;
}

/// Whether the list holds the word (case ignored).
bool ListHolds(const char* list, const VString& word) {
    // Splits as Words does, but compares in place without building strings. Whole words must
    // match: for "htm" in "html htm shtml", the first word fails on its length (4 against 3) and
    // the second matches.
    const char* start = list;
    for (const char* p = list;; ++p) {
        if (*p == ' ' || *p == 0) {
            if (p > start && EqualFolded(word, start, size_t(p - start)))
                return true;
            if (*p == 0)
                return false;
            start = p + 1;
        }
    }
}

// The result points into the static table, so it stays valid for the whole run and is not to be
// freed.
const TypeDeclaration* FindType(const VString& identifier) {
    for (const TypeDeclaration& type : kTypes) {
        if (EqualFolded(identifier, type.fIdentifier, std::strlen(type.fIdentifier)))
            return &type;
    }
    return nullptr;
}

bool SameIdentifier(const VString& a, const VString& b) {
    // The converter must outlive the comparison, which reads the bytes it holds.
    StStringConverter<char> ascii(b, VTC_UTF8);
    return EqualFolded(a, ascii.GetCPointer(), ascii.GetSize());
}

// A depth-first walk up the parents. For "public.zip-archive" against "public.archive", the first
// parent, "public.data", leads to "public.item", which has no parents and fails; the second parent
// then matches.
bool ConformsWithin(const VString& identifier, const VString& other, int depth) {
    // Tested before the table is consulted, so an identifier the table does not hold still
    // conforms to itself.
    if (SameIdentifier(identifier, other))
        return true;
    const TypeDeclaration* type = FindType(identifier);
    // The depth limit ends the recursion even if an edit to the table made a type its own
    // ancestor. The longest chain now, from a script type such as "public.php-script" up to
    // "public.item", takes 6 steps.
    if (type == nullptr || depth >= kMaxParentDepth)
        return false;
    for (const VString& parent : Words(type->fParents)) {
        if (ConformsWithin(parent, other, depth + 1))
            return true;
    }
    return false;
}

} // namespace

VFileKind* XMacTypeIdentifiers::CreateFileKind(const VString& identifier) {
    const TypeDeclaration* type = FindType(identifier);
    if (type == nullptr)
        return nullptr;
    return VFileKind::Create(VString(type->fIdentifier), std::vector<VString>(), VString(type->fDescription),
                             Words(type->fExtensions), Words(type->fParents), true);
}

bool XMacTypeIdentifiers::GetPreferredIdentifierForExtension(const VString& extension, VString& outIdentifier) {
    // Cleared before any test, so a false result always leaves an empty identifier and not the
    // caller's old value.
    outIdentifier.Clear();
    if (extension.IsEmpty())
        return false;
    // The scan stops at the first match, so moving entries in the table can change the answer if
    // two of them list the same extension.
    for (const TypeDeclaration& type : kTypes) {
        if (ListHolds(type.fExtensions, extension)) {
            outIdentifier.FromCString(type.fIdentifier);
            return true;
        }
    }
    return false;
}

bool XMacTypeIdentifiers::GetPreferredIdentifierForOsType(uint32_t osType, VString& outIdentifier) {
    outIdentifier.Clear();
    for (const TypeDeclaration& type : kTypes) {
        for (const VString& code : Words(type.fOsTypes)) {
            // Codes are compared as numbers, so case counts here, unlike for extensions: 'TEXT' is
            // found and 'text' is not. A type without OS types yields no words and cannot match a
            // code of four spaces.
            if (OsTypeFromText(code) == osType) {
                outIdentifier.FromCString(type.fIdentifier);
                return true;
            }
        }
    }
    return false;
}

void XMacTypeIdentifiers::GetContentTypeOfFile(const VString& extension, VString& outIdentifier) {
    // An empty extension is also refused by the look-up, so a file without one becomes
    // "public.data" too.
    if (!GetPreferredIdentifierForExtension(extension, outIdentifier))
        outIdentifier.FromCString("public.data");
}

bool XMacTypeIdentifiers::ConformsTo(const VString& identifier, const VString& otherIdentifier) {
    // Without the tests for emptiness, two empty identifiers would compare equal and count as
    // conforming.
    return !identifier.IsEmpty() && !otherIdentifier.IsEmpty() && ConformsWithin(identifier, otherIdentifier, 0);
}

uint32_t XMacTypeIdentifiers::OsTypeFromText(const VString& text) {
    uint32_t code = 0;
    for (int32_t i = 1; i <= 4; ++i) {
        // Units after the fourth are ignored, and an empty text gives four spaces, 0x20202020, not
        // 0.
        const UniChar c = i <= text.GetLength() ? text.GetUniChar(i) : u' ';
        if (c > 0xFF)
            return 0;
        // Each step moves the earlier characters up one byte: "PNGf" grows from 0x50 through
        // 0x504E and 0x504E47 to 0x504E4766.
        code = (code << 8) | uint32_t(c);
    }
    return code;
}

} // namespace corv
