// VFilePath: a full path in the native colon syntax, with its validity, and the reserved file-name characters.
#include "corvel/files/VFilePath.h"

#include "corvel/files/VFolder.h"
#include "corvel/files/VURL.h"
#include "corvel/text/VIntlMgr.h"

#include <vector>

namespace corv {

namespace {

// Handles full paths as pure text in the colon syntax, where a trailing ":" marks a folder. A
// path's state is its text and a validity flag: methods that compose a new text pass it to
// _Validate, which resolves "::" steps and sets the flag, and the questions about components
// depend on that flag. ToParent and ToFolder merely cut the text, so they set the flag themselves.
// VString positions are 1-based, with 0 for not found, whereas pointers from GetCPointer are
// indexed from 0. The reserved-character functions work on single names, apart from the path
// state.
constexpr UniChar kColon = u':';
constexpr UniChar kDot = u'.';

/// The units [from, to] (1-based, inclusive) of `text`.
VString Units(const VString& text, int32_t from, int32_t to) {
    VString out;
    // An empty range gives an empty text, and callers rely on it: the part before the dot in ".x"
    // is Units(name, 1, 0).
    if (to >= from)
        text.GetSubString(from, to - from + 1, out);
    return out;
}

bool HoldsNul(const VString& text) {
    const UniChar* units = text.GetCPointer();
    // Runs over the stored length, since a NUL inside the text must be found rather than end the
    // scan.
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        if (units[i] == 0)
            return true;
    }
    return false;
}

// Expects a non-empty text, as it reads the unit at the position given by the length. Its callers
// test the validity first, which excludes an empty path.
bool EndsWithColon(const VString& text) { return text.GetUniChar(text.GetLength()) == kColon; }

/// `text` begins with `prefix`, unit by unit.
bool BeginsWithRaw(const VString& text, const VString& prefix) {
    if (prefix.GetLength() > text.GetLength())
        return false;
    const UniChar* a = text.GetCPointer();
    const UniChar* b = prefix.GetCPointer();
    for (int32_t i = 0; i < prefix.GetLength(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

/// The position of the last "." of `name`, 0 when there is none.
int32_t LastDot(const VString& name) { return name.FindUniChar(kDot, name.GetLength(), true); }

/// The part of `name` before its last ".", the whole name when it has none.
VString WithoutExtension(const VString& name) {
    // "a.tar.gz" has its last dot at 6, so units 1 to 5 remain: "a.tar".
    const int32_t dot = LastDot(name);
    return dot == 0 ? name : Units(name, 1, dot - 1);
}

/// Replaces, adds or removes the extension of `core`, whose last component starts after `componentStart`.
void ChangeExtension(VString& core, int32_t componentStart, const VString& extension) {
    const int32_t dot = LastDot(core);
    // A dot before the start belongs to an earlier component. In "Disk:a.b:f" the last dot is at 7
    // and the component starts after 9, so "f" has no extension and one is added.
    const bool hasDot = dot > componentStart;
    if (extension.IsEmpty()) {
        if (hasDot)
            core.Truncate(dot - 1);
        return;
    }
    // Truncating to `dot` keeps the dot for the new extension, whereas the removal above cuts it
    // off too.
    if (hasDot)
        core.Truncate(dot);
    else
        core.AppendUniChar(kDot);
    core.AppendString(extension);
}

bool IsBlank(UniChar c) { return VIntlMgr::_CharTest(c, VIntlMgr::GetUniSpaceRanges()); }

/// Exchanges "/" and ":" in place.
void SwapSeparators(VString& ioText) {
    for (int32_t i = 1; i <= ioText.GetLength(); ++i) {
        const UniChar c = ioText.GetUniChar(i);
        // The branches exclude each other, so a unit just exchanged is not exchanged back: "A:b/c"
        // becomes "A/b:c".
        if (c == u'/')
            ioText.SetUniChar(i, kColon);
        else if (c == kColon)
            ioText.SetUniChar(i, u'/');
    }
}

} // namespace

// Indexed directly by the UTF-16 unit, so a reader must first test that the unit is at most 128.
// "%" is flagged as well, because one left bare in a name could be taken for an escape when
// decoding.
const bool sReservedFileChar[129] = {
    // 0 to 31
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true,
    // ' ' ! " # $ % & ' ( ) * + , - . /
    false, false, true, false, false, true, false, false, false, false, true, false, false, false, false, true,
    // 0 to 9 : ; < = > ?
    false, false, false, false, false, false, false, false, false, false, true, false, true, false, true, true,
    // @ A to O
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    // P to Z [ \ ] ^ _
    false, false, false, false, false, false, false, false, false, false, false, false, true, false, false, false,
    // ` a to o
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    // p to z { | } ~ DEL, 128
    false, false, false, false, false, false, false, false, false, false, false, false, true, false, false, false,
    false};

const UniChar sHexa[16] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',
                           u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};

VFilePath::VFilePath(const VString& fullPath, FilePathStyle style) { FromFullPath(fullPath, style); }

VFilePath::VFilePath(const VFilePath& base, const VString& relativePath, FilePathStyle style,
                     bool relativeToFileSystem) {
    FromRelativePath(base, relativePath, style, relativeToFileSystem);
}

VFilePath::~VFilePath() = default;

CharSet VFilePath::DebugDump(char* buffer, int32_t& size) const { return fPath.DebugDump(buffer, size); }

// ---- Building

VFilePath& VFilePath::FromFilePath(const VFilePath& other) {
    // A copy onto itself is skipped, which lets GetParent and GetFolder accept this path as their
    // own output.
    if (&other != this) {
        fPath.FromString(other.fPath);
        fIsValid = other.fIsValid;
    }
    return *this;
}

VFilePath& VFilePath::FromFullPath(const VString& fullPath, FilePathStyle style) {
    fPath.FromString(fullPath);
    if (style == FPS_POSIX)
        VURL::Convert(fPath, eURL_POSIX_STYLE, eURL_HFS_STYLE, false);
    _Validate();
    return *this;
}

VFilePath& VFilePath::FromRelativePath(const VFilePath& base, const VString& relativePath, FilePathStyle style,
                                       bool relativeToFileSystem) {
    // The base text, its folder state and the relative text are taken before fPath changes,
    // because `base` may be this very object and `relativePath` a reference to its text.
    const VString baseText(base.fPath);
    const bool baseIsFolder = base.IsFolder();
    VString relative(relativePath);
    const bool absolute = relative.GetUniChar(1) == u'/';
    if (style == FPS_SYSTEM) {
        // Plain joining is enough, as _Validate resolves the steps: "Disk:A:" and ":f" give
        // "Disk:A::f", then "Disk:f".
        fPath.FromString(baseText);
        fPath.AppendString(relative);
    } else if (style == FPS_POSIX) {
        if (relativeToFileSystem && (!baseIsFolder || relative.FindUniChar(kColon) != 0)) {
            // The emptied text fails the check at the end, which is how the refusal reaches the
            // caller.
            fPath.Clear();
        } else {
            VURL::Convert(relative, eURL_POSIX_STYLE, eURL_HFS_STYLE, !absolute);
            if (absolute && !relativeToFileSystem) {
                fPath.FromString(relative);
            } else {
                fPath.FromString(baseText);
                fPath.AppendString(relative);
            }
        }
    }
    _Validate();
    return *this;
}

VFilePath& VFilePath::FromRelativePath(const VFolder& base, const VString& relativePath, FilePathStyle style,
                                       bool relativeToFileSystem) {
    return FromRelativePath(base.GetPath(), relativePath, style, relativeToFileSystem);
}

void VFilePath::Clear() {
    fPath.Clear();
    fIsValid = false;
}

bool VFilePath::_Validate() {
    // The order matters. _ResolveRelative accepts an empty text, so emptiness is tested
    // separately, and it may rewrite fPath, so a text holding NUL is turned away before it.
    fIsValid = !fPath.IsEmpty() && !HoldsNul(fPath) && _ResolveRelative(fPath);
    return fIsValid;
}

// ---- Questions

bool VFilePath::IsFolder() const { return fIsValid && EndsWithColon(fPath); }

bool VFilePath::IsFile() const { return fIsValid && !EndsWithColon(fPath); }

void VFilePath::GetPosixPath(VString& outPath) const {
    outPath.Clear();
    if (!fIsValid)
        return;
    outPath.FromString(fPath);
    VURL::Convert(outPath, eURL_HFS_STYLE, eURL_POSIX_STYLE, false);
}

bool VFilePath::HasParent() const {
    // The search starts before the last unit, so the closing ":" of a folder is passed over:
    // "Disk:A:" has a parent through the ":" at 5, "Disk:" has none.
    const int32_t length = fPath.GetLength();
    return fIsValid && length >= 2 && fPath.FindUniChar(kColon, length - 1, true) != 0;
}

VFilePath& VFilePath::GetParent(VFilePath& outParent) const {
    outParent.FromFilePath(*this);
    if (fIsValid)
        outParent.ToParent();
    else
        outParent.Clear();
    return outParent;
}

VFilePath& VFilePath::GetFolder(VFilePath& outFolder) const {
    outFolder.FromFilePath(*this);
    if (fIsValid)
        outFolder.ToFolder();
    else
        outFolder.Clear();
    return outFolder;
}

int32_t VFilePath::GetDepth() const {
    if (!fIsValid)
        return 0;
    int32_t depth = 0;
    VString text(fPath);
    VString parent;
    // Each pass drops one component: "Disk:A:f", "Disk:A:", "Disk:", then empty, which gives 3.
    // The loop ends because a parent is shorter than its path.
    while (!text.IsEmpty()) {
        ++depth;
        _GetParent(text, parent);
        text.FromString(parent);
    }
    return depth;
}

bool VFilePath::IsChildOf(const VFilePath& folder) const {
    // The folder text ends with ":", so a matching prefix ends at a component boundary:
    // "Disk:AB:f" is not a child of "Disk:A:".
    return fIsValid && folder.IsFolder() && fPath.GetLength() > folder.fPath.GetLength() &&
           BeginsWithRaw(fPath, folder.fPath);
}

bool VFilePath::IsSameOrChildOf(const VFilePath& folder) const {
    return fIsValid && folder.IsFolder() && BeginsWithRaw(fPath, folder.fPath);
}

void VFilePath::GetName(VString& outName) const {
    outName.Clear();
    if (!fIsValid)
        return;
    const int32_t length = fPath.GetLength();
    if (EndsWithColon(fPath)) {
        // With no earlier ":" the position is 0, so the same formula yields the volume's name:
        // "Disk:" gives units 1 to 4.
        const int32_t colon = fPath.FindUniChar(kColon, length - 1, true);
        outName.FromString(Units(fPath, colon + 1, length - 1));
    } else {
        const int32_t colon = fPath.FindUniChar(kColon, length, true);
        outName.FromString(Units(fPath, colon + 1, length));
    }
}

void VFilePath::GetFileName(VString& outName, bool withExtension) const {
    outName.Clear();
    if (!IsFile())
        return;
    GetName(outName);
    if (!withExtension)
        outName.FromString(WithoutExtension(outName));
}

void VFilePath::GetFolderName(VString& outName, bool withExtension) const {
    outName.Clear();
    if (!IsFolder())
        return;
    const int32_t length = fPath.GetLength();
    const int32_t colon = fPath.FindUniChar(kColon, length - 1, true);
    // A volume path keeps its ":" here and ignores withExtension, unlike GetName, which returns
    // "Disk" for "Disk:".
    if (colon == 0) {
        outName.FromString(fPath);
        return;
    }
    outName.FromString(Units(fPath, colon + 1, length - 1));
    if (!withExtension)
        outName.FromString(WithoutExtension(outName));
}

void VFilePath::GetExtension(VString& outExtension) const {
    VString name;
    GetName(name);
    const int32_t dot = LastDot(name);
    outExtension.Clear();
    // A dot that ends the name counts as no extension: "a." gives an empty text, "a.txt" gives
    // "txt".
    if (dot != 0 && dot < name.GetLength())
        outExtension.FromString(Units(name, dot + 1, name.GetLength()));
}

bool VFilePath::MatchExtension(const VString& extension, bool diacritical) const {
    if (!fIsValid)
        return false;
    // Compares the end of the path rather than the result of GetExtension, so the extension may
    // itself hold a dot: "tar.gz" matches "Disk:a.tar.gz".
    VString suffix(kDot);
    suffix.AppendString(extension);
    if (IsFolder())
        suffix.AppendUniChar(kColon);
    return fPath.EndsWith(suffix, diacritical);
}

bool VFilePath::_GetRelativePath(const VFilePath& folder, VString& outRelative) const {
    if (!fIsValid || !folder.fIsValid || !BeginsWithRaw(fPath, folder.fPath))
        return false;
    outRelative.FromString(Units(fPath, folder.fPath.GetLength() + 1, fPath.GetLength()));
    return true;
}

bool VFilePath::GetRelativePath(const VFilePath& folder, VString& outRelative) const {
    if (_GetRelativePath(folder, outRelative))
        return true;
    if (fIsValid)
        outRelative.FromString(fPath);
    else
        outRelative.Clear();
    return false;
}

bool VFilePath::GetRelativePosixPath(const VFilePath& folder, VString& outRelative) const {
    if (_GetRelativePath(folder, outRelative)) {
        SwapSeparators(outRelative);
        return true;
    }
    GetPosixPath(outRelative);
    return false;
}

// ---- Changes

VFilePath& VFilePath::ToParent() {
    if (fIsValid) {
        VString parent;
        _GetParent(fPath, parent);
        fPath.FromString(parent);
        // What remains is the leading part of a resolved path, cut after a ":", so it needs no
        // check beyond not being empty.
        fIsValid = !fPath.IsEmpty();
    }
    return *this;
}

VFilePath& VFilePath::ToFolder() {
    if (fIsValid) {
        VString folder;
        _GetFolder(fPath, folder);
        fPath.FromString(folder);
        fIsValid = !fPath.IsEmpty();
    }
    return *this;
}

VFilePath& VFilePath::ToSubFolder(const VString& name) {
    if (IsFolder()) {
        // The name may itself hold ":", so the joined text is checked anew: "Disk:A:" with ":B"
        // gives "Disk:A::B:", then "Disk:B:".
        fPath.AppendString(name);
        fPath.AppendUniChar(kColon);
        _Validate();
    }
    return *this;
}

VFilePath& VFilePath::ToSubFile(const VString& name) {
    if (IsFolder()) {
        fPath.AppendString(name);
        _Validate();
    }
    return *this;
}

VFilePath& VFilePath::SetName(const VString& name) {
    if (!fIsValid)
        return *this;
    VString base;
    // A folder needs _GetParent, since _GetFolder would return the folder itself: "Disk:A:" named
    // "B" is built on "Disk:" and becomes "Disk:B:".
    const bool folder = IsFolder();
    if (folder)
        _GetParent(fPath, base);
    else
        _GetFolder(fPath, base);
    if (base.IsEmpty()) {
        Clear();
        return *this;
    }
    fPath.FromString(base);
    fPath.AppendString(name);
    if (folder)
        fPath.AppendUniChar(kColon);
    _Validate();
    return *this;
}

VFilePath& VFilePath::SetFileName(const VString& name, bool withExtension) {
    if (IsFolder()) {
        fPath.AppendString(name);
        _Validate();
    } else if (IsFile()) {
        // Read before fPath is cut, since GetExtension works on the current text. "Disk:a.txt"
        // with "b" and withExtension false becomes "Disk:b.txt".
        VString extension;
        GetExtension(extension);
        VString folder;
        _GetFolder(fPath, folder);
        fPath.FromString(folder);
        fPath.AppendString(name);
        if (!withExtension && !extension.IsEmpty()) {
            fPath.AppendUniChar(kDot);
            fPath.AppendString(extension);
        }
        _Validate();
    }
    return *this;
}

VFilePath& VFilePath::SetFolderName(const VString& name, bool withExtension) {
    if (!IsFolder())
        return *this;
    VString extension;
    GetExtension(extension);
    // Truncating here keeps the ":" before the last component. For a volume path the position is
    // 0, so the whole text goes and the volume itself takes the new name, where SetName would
    // clear the path.
    const int32_t colon = fPath.FindUniChar(kColon, fPath.GetLength() - 1, true);
    fPath.Truncate(colon);
    fPath.AppendString(name);
    if (!withExtension && !extension.IsEmpty()) {
        fPath.AppendUniChar(kDot);
        fPath.AppendString(extension);
    }
    fPath.AppendUniChar(kColon);
    _Validate();
    return *this;
}

VFilePath& VFilePath::SetExtension(const VString& extension) {
    if (IsFolder())
        return SetFolderExtension(extension);
    return SetFileExtension(extension);
}

VFilePath& VFilePath::SetFileExtension(const VString& extension) {
    if (!IsFile())
        return *this;
    // The last ":" marks where the file's name starts, so dots in folder names are left alone; 0
    // stands for a text without ":".
    ChangeExtension(fPath, fPath.FindUniChar(kColon, fPath.GetLength(), true), extension);
    _Validate();
    return *this;
}

VFilePath& VFilePath::SetFolderExtension(const VString& extension) {
    if (!IsFolder())
        return *this;
    // The closing ":" is set aside while the extension changes and put back after: "Disk:A.x:"
    // with "y" goes through "Disk:A.x" and "Disk:A.y" to "Disk:A.y:".
    VString core(Units(fPath, 1, fPath.GetLength() - 1));
    ChangeExtension(core, core.FindUniChar(kColon, core.GetLength(), true), extension);
    core.AppendUniChar(kColon);
    fPath.FromString(core);
    _Validate();
    return *this;
}

VFilePath& VFilePath::RemoveBlanks() {
    if (fIsValid) {
        _RemoveBlanks(fPath);
        // Trimming can empty a component, leaving a leading ":" or a "::", so the result has to be
        // checked and resolved again.
        _Validate();
    }
    return *this;
}

// ---- Bare texts

bool VFilePath::_GetParent(const VString& path, VString& outParent) {
    // The output is cleared before the path is read, so `path` and `outParent` must be different
    // objects; callers pass a local text. The same holds for _GetFolder.
    outParent.Clear();
    const int32_t length = path.GetLength();
    const int32_t colon = length >= 2 ? path.FindUniChar(kColon, length - 1, true) : 0;
    if (colon != 0)
        outParent.FromString(Units(path, 1, colon));
    return !outParent.IsEmpty();
}

bool VFilePath::_GetFolder(const VString& path, VString& outFolder) {
    outFolder.Clear();
    // The search includes the last unit, so a folder path comes back whole, where _GetParent would
    // go one level up.
    const int32_t colon = path.FindUniChar(kColon, path.GetLength(), true);
    if (colon != 0)
        outFolder.FromString(Units(path, 1, colon));
    return !outFolder.IsEmpty();
}

bool VFilePath::_ResolveRelative(VString& ioPath) {
    const int32_t length = ioPath.GetLength();
    if (length == 0)
        return true;
    if (ioPath.GetUniChar(1) == kColon)
        return false;
    const UniChar* units = ioPath.GetCPointer();
    bool hasStep = false;
    // Looks for two adjacent ":" first, so an ordinary path returns without being split and
    // rebuilt.
    for (int32_t i = 1; i < length && !hasStep; ++i)
        hasStep = units[i] == kColon && units[i - 1] == kColon;
    if (!hasStep)
        return true;

    // Each empty component between two ":" drops the component before it; the volume is never dropped.
    std::vector<VString> kept;
    // `start` and `i` count from 0 and Units from 1, so the component at start to i - 1 is fetched
    // as start + 1 to i. The pass at i == length closes the last component. "Disk:A::f" keeps Disk
    // and A, drops A at index 7, then keeps f, giving "Disk:f".
    int32_t start = 0;
    bool endsAsFolder = false;
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && units[i] != kColon)
            continue;
        if (i == start && start > 0) {
            // An empty piece at the very end comes from the closing ":" of a folder and is no step
            // up: "Disk:A::" drops A at index 7 and ends as "Disk:".
            if (i == length) {
                endsAsFolder = true;
            } else {
                // A single kept component is the volume, so a further step up fails; ioPath has
                // not been written yet and stays as it was.
                if (kept.size() <= 1)
                    return false;
                kept.pop_back();
            }
        } else if (i > start) {
            kept.push_back(Units(ioPath, start + 1, i));
        }
        start = i + 1;
    }
    VString resolved;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            resolved.AppendUniChar(kColon);
        resolved.AppendString(kept[i]);
    }
    if (endsAsFolder)
        resolved.AppendUniChar(kColon);
    // Written last, since `units` points into this text during the scan.
    ioPath.FromString(resolved);
    return true;
}

void VFilePath::_RemoveBlanks(VString& ioPath) {
    VString cleaned;
    const int32_t length = ioPath.GetLength();
    int32_t start = 1;
    // Runs one past the end so that the last component is trimmed like the others: " Disk : A "
    // becomes "Disk:A".
    for (int32_t i = 1; i <= length + 1; ++i) {
        if (i <= length && ioPath.GetUniChar(i) != kColon)
            continue;
        int32_t from = start;
        int32_t to = i - 1;
        while (from <= to && IsBlank(ioPath.GetUniChar(from)))
            ++from;
        while (to >= from && IsBlank(ioPath.GetUniChar(to)))
            --to;
        cleaned.AppendString(Units(ioPath, from, to));
        if (i <= length)
            cleaned.AppendUniChar(kColon);
        start = i + 1;
    }
    ioPath.FromString(cleaned);
}

bool VFilePath::_CheckInvalidChars(const VString& /*path*/) { return true; }

// ---- Reserved characters

VString VFilePath::EncodeReservedFileCharacters(const VString& text) {
    VString encoded;
    bool changed = false;
    for (int32_t i = 1; i <= text.GetLength(); ++i) {
        const UniChar c = text.GetUniChar(i);
        // The range test must come first, as it keeps the index inside the table. For ":", 0x3A,
        // the two digits are 3 and A, giving "%3A"; "%" itself becomes "%25".
        if (c <= 128 && sReservedFileChar[c]) {
            encoded.AppendUniChar(u'%');
            encoded.AppendUniChar(sHexa[(c >> 4) & 0xF]);
            encoded.AppendUniChar(sHexa[c & 0xF]);
            changed = true;
        } else {
            encoded.AppendUniChar(c);
        }
    }
    return changed ? encoded : text;
}

VString VFilePath::DecodeReservedFileCharacters(const VString& text) {
    if (text.FindUniChar(u'%') == 0)
        return text;
    VString decoded;
    const int32_t length = text.GetLength();
    for (int32_t i = 1; i <= length; ++i) {
        const UniChar c = text.GetUniChar(i);
        // Two units must follow. In "%3A" the "%" is at 1 and 3 fits the length; the skip of two
        // and the loop's own step then move on to 4. A decoded unit is not scanned again, so
        // "%253A" gives "%3A".
        if (c == u'%' && i + 2 <= length) {
            decoded.AppendUniChar(UniChar(Units(text, i + 1, i + 2).GetHexLong()));
            i += 2;
        } else {
            decoded.AppendUniChar(c);
        }
    }
    return decoded;
}

} // namespace corv
