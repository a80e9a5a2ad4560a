// VFilePath: a full path in the native colon syntax, with its validity, and the reserved file-name characters.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv {

class VFolder;

/// The syntax of a path text handed in or out.
enum FilePathStyle : int32_t {
    FPS_SYSTEM = 0, ///< the native colon syntax
    FPS_POSIX = 1
};

/// The 129 flags of the UTF-16 units 0 to 128 that are reserved in file names: 0 to 31, '"', '%', '*', '/',
/// ':', '<', '>', '?', '\' and '|'. Units above 128 are never reserved.
extern const bool sReservedFileChar[129];
/// The upper-case hexadecimal digits as UTF-16 units.
extern const UniChar sHexa[16];

/// A full path in the colon syntax: components separated by ":", the first the volume; a path that ends
/// with ":" names a folder, any other valid path a file. "::" stands for the parent of the component
/// before it and is resolved whenever the text is set. Pure text: nothing here touches the disk.
///
/// A path is valid when its text is not empty, holds no NUL unit, does not begin with ":" and does not
/// climb above its volume. An invalid path answers false or an empty text to every question.
class VFilePath : public VObject {
public:
    /// Empty and invalid.
    VFilePath() = default;
    VFilePath(const VFilePath& other) = default;
    VFilePath& operator=(const VFilePath& other) = default;
    /// FromFullPath.
    VFilePath(const VString& fullPath, FilePathStyle style);
    /// FromRelativePath.
    VFilePath(const VFilePath& base, const VString& relativePath, FilePathStyle style,
              bool relativeToFileSystem = false);
    ~VFilePath() override;

    /// Dumps the path text (UTF-16).
    CharSet DebugDump(char* buffer, int32_t& size) const override;

    // ---- Building.

    /// Copies text and validity.
    VFilePath& FromFilePath(const VFilePath& other);
    /// The text in the given syntax (a POSIX text is converted, a folder being given with a trailing "/");
    /// any style but FPS_POSIX is the colon syntax. Then the validity check, which resolves "::".
    VFilePath& FromFullPath(const VString& fullPath, FilePathStyle style);
    /// A path relative to `base`:
    /// - colon syntax: the base text followed by the relative text;
    /// - POSIX without `relativeToFileSystem`: the base followed by the relative text converted ("../" is one
    ///   level up); a text that begins with "/" is a full POSIX path that replaces the base;
    /// - POSIX with `relativeToFileSystem`: only on a valid folder base and for a text that holds no ":"
    ///   (otherwise the path becomes empty and invalid); a text that begins with "/" is converted as a full
    ///   path and still appended to the base.
    /// The validity check then resolves the "::" steps against the base.
    VFilePath& FromRelativePath(const VFilePath& base, const VString& relativePath, FilePathStyle style,
                                bool relativeToFileSystem = false);
    /// The same on the folder's path.
    VFilePath& FromRelativePath(const VFolder& base, const VString& relativePath, FilePathStyle style,
                                bool relativeToFileSystem = false);
    /// Empty and invalid.
    void Clear();

    // ---- Questions.

    bool IsValid() const { return fIsValid; }
    bool IsEmpty() const { return fPath.IsEmpty(); }
    /// Valid and ends with ":".
    bool IsFolder() const;
    /// Valid and does not end with ":".
    bool IsFile() const;

    /// The colon text as it stands (also when invalid).
    const VString& GetPath() const { return fPath; }
    void GetPath(VString& outPath) const { outPath.FromString(fPath); }
    /// The POSIX text of the path; empty when invalid or when the path cannot be written in POSIX.
    void GetPosixPath(VString& outPath) const;

    /// Valid and holds a ":" before its last unit.
    bool HasParent() const;
    /// ToParent or ToFolder on a copy; an invalid source gives an empty, invalid result.
    VFilePath& GetParent(VFilePath& outParent) const;
    VFilePath& GetFolder(VFilePath& outFolder) const;
    /// The number of components (Disk: 1, Disk:A: 2, Disk:A:f 3); 0 when invalid.
    int32_t GetDepth() const;

    /// Both valid, `folder` a folder path, this path begins with it and is longer. Compares units exactly:
    /// names that differ in case or accents are different items on this platform.
    bool IsChildOf(const VFilePath& folder) const;
    /// The same, or equal to it.
    bool IsSameOrChildOf(const VFilePath& folder) const;

    /// The last component: for a folder path without its ":" (the volume's name for a volume path); the
    /// whole text when it holds no ":".
    void GetName(VString& outName) const;
    /// File paths only (else empty): the last component, without its extension unless asked.
    void GetFileName(VString& outName, bool withExtension = true) const;
    /// Folder paths only (else empty): the last component without ":" and, unless asked, its extension;
    /// for a volume path the whole text with its ":".
    void GetFolderName(VString& outName, bool withExtension = true) const;
    /// The text after the last "." of the last component; empty when there is none or it ends the component.
    void GetExtension(VString& outExtension) const;
    /// The path ends with "." and the extension (and ":" for a folder path).
    bool MatchExtension(const VString& extension, bool diacritical) const;

    /// When both paths are valid and this one begins with `folder` (compared exactly), the text after it,
    /// and true; else the whole text (empty when this path is invalid) and false.
    bool GetRelativePath(const VFilePath& folder, VString& outRelative) const;
    /// The same, leaving `outRelative` untouched on failure.
    bool _GetRelativePath(const VFilePath& folder, VString& outRelative) const;
    /// The relative text in POSIX form ("/" and ":" exchanged), and true; on failure the whole path as POSIX
    /// text, and false.
    bool GetRelativePosixPath(const VFilePath& folder, VString& outRelative) const;

    // ---- Changes. Each leaves an invalid path as it is, unless said otherwise, and checks the new text.

    /// Cuts after the ":" before the last component; a path with no such ":" becomes empty and invalid.
    VFilePath& ToParent();
    /// Cuts after the last ":" (a folder path is unchanged; a text without ":" becomes empty).
    VFilePath& ToFolder();
    /// On a folder path, appends the name and ":"; nothing on a file path.
    VFilePath& ToSubFolder(const VString& name);
    /// On a folder path, appends the name; nothing on a file path.
    VFilePath& ToSubFile(const VString& name);
    /// A file path keeps its folder and takes the name; a folder path becomes its parent with the name and
    /// ":". A path whose folder or parent is empty becomes empty and invalid.
    VFilePath& SetName(const VString& name);
    /// On a folder path, appends the name; on a file path replaces the last component, keeping the old
    /// extension unless the name carries its own.
    VFilePath& SetFileName(const VString& name, bool withExtension = true);
    /// Folder paths only: replaces the last component (keeping the old extension unless the name carries
    /// its own) and keeps the ":".
    VFilePath& SetFolderName(const VString& name, bool withExtension = true);
    /// SetFileExtension on a file path, SetFolderExtension on a folder path.
    VFilePath& SetExtension(const VString& extension);
    /// Replaces, adds or (with an empty extension) removes the extension of the last component.
    VFilePath& SetFileExtension(const VString& extension);
    /// The same on the last component of a folder path, before its ":".
    VFilePath& SetFolderExtension(const VString& extension);
    /// Removes white space at both ends of the text and on both sides of every ":".
    VFilePath& RemoveBlanks();

    // ---- The same rules on bare texts.

    /// The text of ToParent; true when it is not empty.
    static bool _GetParent(const VString& path, VString& outParent);
    /// The text of ToFolder; true when it is not empty.
    static bool _GetFolder(const VString& path, VString& outFolder);
    /// Resolves the "::" steps in place. True for an empty text; false when the text begins with ":" or a
    /// step climbs above the volume (the text is then left as it was).
    static bool _ResolveRelative(VString& ioPath);
    static void _RemoveBlanks(VString& ioPath);
    /// Every character is accepted inside a path: true.
    static bool _CheckInvalidChars(const VString& path);

    // ---- Reserved characters of file names.

    /// Every reserved unit as "%" and two upper-case hexadecimal digits (a:b gives a%3Ab).
    static VString EncodeReservedFileCharacters(const VString& text);
    /// Every "%" followed by at least two units replaced by the unit those two units give as hexadecimal; a
    /// "%" among the last two units stays.
    static VString DecodeReservedFileCharacters(const VString& text);

private:
    /// Resolves "::" and sets the validity from the text.
    bool _Validate();

    VString fPath;
    bool fIsValid = false;
};

} // namespace corv
