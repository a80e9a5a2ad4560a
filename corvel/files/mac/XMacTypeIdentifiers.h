// XMacTypeIdentifiers: the type identifiers this platform knows, from a compiled-in table of public types.
#pragma once

#include <cstdint>

namespace corv {

class VFileKind;
class VString;

/// Answers what the platform's type declarations answer, from a table of common public type identifiers with
/// their descriptions, file-name extensions, classic OS types and parent identifiers. Identifiers and
/// extensions compare without regard to ASCII case.
class XMacTypeIdentifiers {
public:
    XMacTypeIdentifiers() = delete;

    /// A new public kind (count 1, the caller's) for an identifier of the table; null for any other.
    static VFileKind* CreateFileKind(const VString& identifier);
    /// The identifier of the first type that lists the extension; false when none does.
    static bool GetPreferredIdentifierForExtension(const VString& extension, VString& outIdentifier);
    /// The identifier of the first type that lists the OS type; false when none does.
    static bool GetPreferredIdentifierForOsType(uint32_t osType, VString& outIdentifier);
    /// The content type of a file with the extension: its type in the table, else "public.data".
    static void GetContentTypeOfFile(const VString& extension, VString& outIdentifier);
    /// The identifier equals the other, or one of its parents (through the table, transitively) does.
    static bool ConformsTo(const VString& identifier, const VString& otherIdentifier);
    /// The four-character code of the first four units of the text, the first in the most significant byte
    /// (shorter texts padded with spaces); 0 when a unit does not fit a byte.
    static uint32_t OsTypeFromText(const VString& text);
};

} // namespace corv
