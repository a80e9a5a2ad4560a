// VFileSystem and VFileSystemNamespace: a short name for a root folder, and a registry of such names.
#include "corvel/files/VFileSystem.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VURL.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/text/VTextConverters.h"

#include <new>
#include <string>

namespace corv {

namespace {

const StPackedDictionaryKey kNameParameter("name", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kPathParameter("path", StPackedDictionaryKey::Borrow());
constexpr VError VE_FS_NULL_FILE = VE_CORV(1);
constexpr VError VE_FS_INVALID_PATH = VE_CORV(680);
constexpr VError VE_FS_OUTSIDE_ROOT = VE_CORV(681);
constexpr VError VE_FS_NOTHING_THERE = VE_CORV(682);
constexpr VError VE_FS_NOT_WRITABLE = VE_CORV(684);
constexpr VError VE_FS_QUOTA_EXCEEDED = VE_CORV(685);
constexpr VError VE_FS_BAD_NAME = VE_CORV(686);
constexpr VError VE_FS_BAD_DEFINITION_FILE = VE_CORV(687);

/// The real path of the deepest existing item of a path; false when it cannot be had.
bool RealPathOf(const VFilePath& path, std::string& outReal) {
    // An empty POSIX form, a text that cannot be converted to UTF-8 and an item that cannot be
    // resolved all give false, which IsAuthorized treats as being outside the root.
    VString posix;
    path.GetPosixPath(posix);
    if (posix.IsEmpty())
        return false;
    StStringConverter<char> utf8(posix, VTC_UTF8);
    return utf8.IsOK() &&
           XMacFileManager::ResolveDeepestExistingItem(std::string(utf8.GetCPointer(), utf8.GetSize()), outReal);
}

/// `item` is `root` or below it, both real POSIX paths.
bool IsSameOrInsidePosix(const std::string& item, const std::string& root) {
    if (item.compare(0, root.size(), root) != 0)
        return false;
    // A shared prefix is not enough. With the root "/a/b", the item "/a/bc" has the same first
    // four characters, but the next one is "c" and not "/", so it is a sibling and the answer is
    // false. The root "/" needs its own case because it already ends with the slash.
    return item.size() == root.size() || root == "/" || item[root.size()] == '/';
}

/// The text of a string member, empty when absent or of another type.
VString StringMember(const VJSONObject* object, const char* name, bool* outPresent = nullptr) {
    // The type is tested before the text is read, so a number or a null under that name counts as
    // absent. LoadFromJSONArray uses `outPresent` to tell a missing "parent" from one given as an
    // empty string.
    const VJSONValue value = object->GetProperty(VString(name));
    VString text;
    const bool isString = value.GetType() == JSON_string;
    if (isString)
        // A string value always gives its text.
        (void)value.GetString(text);
    if (outPresent != nullptr)
        *outPresent = isString;
    return text;
}

} // namespace

// A quota of 100 with 30 in use starts with 70 free. The amount in use must not exceed the quota,
// because the subtraction is unsigned and Relinquish relies on the free amount staying within the
// quota. A quota of 0 means no limit: Request and Relinquish then leave fFree alone.
VFileSystem::VFileSystem(const VString& name, const VFilePath& root, uint32_t flags, uint32_t quota,
                         uint32_t amountInUse)
    : fName(name), fRoot(root), fQuota(quota), fFlags(flags), fFree(quota - amountInUse) {}

VFileSystem::~VFileSystem() {
    if ((fFlags & kDeleteRootWhenDestroyed) == 0)
        return;
    StErrorContextInstaller dropErrors(false, false);
    VRefPtr<VFolder> root;
    // The folder is made without a file system. Passing this object would make the folder retain
    // and release something whose destruction has already begun.
    root.Adopt(new VFolder(fRoot));
    if (root->Exists())
        // Removing the folder is best effort on the way out: its errors are dropped above.
        (void)root->Delete(true);
}

VFileSystem* VFileSystem::Create(const VString& name, const VFilePath& root, uint32_t flags, uint32_t quota,
                                 uint32_t amountInUse, VError* outError) {
    if (outError != nullptr)
        *outError = VE_OK;
    if (name.IsEmpty() || name.IsNull() || name.FindUniChar(u'/') != 0) {
        // When there is no memory for the error object, only the push is skipped; the caller still
        // gets null and the code in `outError`.
        if (VErrorBase* error = new (std::nothrow) VErrorBase(VE_FS_BAD_NAME)) {
            error->SetParameter(kNameParameter, name);
            _PushRetainedError(error, VE_OK);
        }
        if (outError != nullptr)
            *outError = VE_FS_BAD_NAME;
        return nullptr;
    }
    return new VFileSystem(name, root, flags, quota, amountInUse);
}

bool VFileSystem::IsAuthorized(const VFilePath& path) const {
    // The comparison of the paths needs no disk access and settles most strays early, but it
    // cannot see links. With the root "/data" and a link "/data/out" to "/etc", the path
    // "/data/out" passes here and fails below, where it resolves to "/etc". The root is resolved
    // as well, since it may itself be reached through a link, as "/tmp" is on macOS.
    if (!path.IsSameOrChildOf(fRoot))
        return false;
    std::string realRoot;
    std::string realItem;
    return RealPathOf(fRoot, realRoot) && RealPathOf(path, realItem) && IsSameOrInsidePosix(realItem, realRoot);
}

VError VFileSystem::Request(uint32_t amount) {
    if ((fFlags & kWritable) == 0)
        return VE_FS_NOT_WRITABLE;
    if (fQuota == 0)
        return VE_OK;
    uint32_t free = fFree.load();
    // A failed exchange loads the current value into `free`, so the limit is tested again on each
    // round. If two threads each ask for 60 of 100, one succeeds; the other then sees 40 and is
    // refused, with nothing taken.
    do {
        if (amount > free)
            return VE_FS_QUOTA_EXCEEDED;
    } while (!fFree.compare_exchange_weak(free, free - amount));
    return VE_OK;
}

VError VFileSystem::Relinquish(uint32_t amount) {
    if ((fFlags & kWritable) == 0)
        return VE_FS_NOT_WRITABLE;
    if (fQuota == 0)
        return VE_OK;
    uint32_t free = fFree.load();
    uint32_t raised = 0;
    do {
        // The test subtracts because `free + amount` could wrap around. With a quota of 100 and 70
        // free, giving back 50 compares 50 with 30 and sets the free amount to 100; giving back 20
        // sets it to 90.
        raised = amount > fQuota - free ? fQuota : free + amount;
    } while (!fFree.compare_exchange_weak(free, raised));
    return VE_OK;
}

VError VFileSystem::ParsePosixPath(const VString& text, const VFilePath& base, bool throwIfMissing,
                                   VFilePath& outPath) const {
    if (text.IsEmpty() || text.IsNull())
        return _ThrowError(VE_FS_INVALID_PATH);
    VFilePath path;
    // Positions in a VString start at 1. The text "/a/b.txt" has 8 units, so the rest is the 7
    // units from position 2, "a/b.txt", which is then taken relative to the root and not to the
    // disk. "/" alone has no rest and gives the root directly.
    if (text.GetUniChar(1) == u'/') {
        if (text.GetLength() == 1) {
            path.FromFilePath(fRoot);
        } else {
            VString rest;
            text.GetSubString(2, text.GetLength() - 1, rest);
            path.FromRelativePath(fRoot, rest, FPS_POSIX, false);
        }
    } else {
        path.FromRelativePath(base, text, FPS_POSIX, false);
    }
    if (!path.IsValid())
        return _ThrowError(VE_FS_INVALID_PATH);
    // This comes before the existence test, so a path outside the root gives 681 whether or not
    // anything is there.
    if (!IsAuthorized(path))
        return _ThrowError(VE_FS_OUTSIDE_ROOT);
    bool exists = false;
    if (path.IsFolder()) {
        VRefPtr<VFolder> folder;
        folder.Adopt(new VFolder(path));
        exists = folder->Exists();
    } else {
        VRefPtr<VFile> file;
        file.Adopt(new VFile(path));
        exists = file->Exists();
        if (!exists) {
            // A text without a closing "/" was parsed as a file path. Adding the HFS separator to
            // the same path names a folder, so "docs" still finds the folder "docs" when there is
            // no file of that name. A file is preferred because it is tried first.
            VString folderText(path.GetPath());
            folderText.AppendUniChar(u':');
            const VFilePath asFolder(folderText, FPS_SYSTEM);
            VRefPtr<VFolder> folder;
            folder.Adopt(new VFolder(asFolder));
            if (asFolder.IsFolder() && folder->Exists()) {
                path.FromFilePath(asFolder);
                exists = true;
            }
        }
    }
    // The path is handed out before the result is decided, so a caller that gets 682 still knows
    // which item is missing and can create it. With 680 and 681 `outPath` is left as it was.
    outPath.FromFilePath(path);
    if (exists)
        return VE_OK;
    return throwIfMissing ? _ThrowError(VE_FS_NOTHING_THERE) : VE_FS_NOTHING_THERE;
}

VError VFileSystem::ParseURL(const VURL& url, const VFilePath& base, bool throwIfMissing, VFilePath& outPath) const {
    VString text;
    url.GetRelativePath(text, eURL_POSIX_STYLE, false);
    return ParsePosixPath(text, base, throwIfMissing, outPath);
}

void VFileSystem::GetPosixPathOf(const VFilePath& path, VString& outPath) const {
    VString relative;
    // For a file system named "data" and the item "a/b.txt" below its root, the result is
    // "/data/a/b.txt", the form that ParsePathWithFileSystem takes apart.
    path.GetRelativePosixPath(fRoot, relative);
    outPath.FromUniChar(u'/');
    outPath.AppendString(fName).AppendUniChar(u'/').AppendString(relative);
}

// ---- VFileSystemNamespace

VFileSystemNamespace::VFileSystemNamespace(VFileSystemNamespace* parent) : fParent(parent) {
    if (fParent != nullptr)
        fParent->Retain();
}

VFileSystemNamespace::~VFileSystemNamespace() {
    // The map holds bare pointers, and each entry stands for one count taken by
    // RegisterFileSystem. Whatever removes or replaces an entry has to give that count back.
    for (auto& entry : fFileSystems)
        entry.second->Release();
    if (fParent != nullptr)
        fParent->Release();
}

void VFileSystemNamespace::RegisterFileSystem(VFileSystem* fileSystem) {
    if (fileSystem == nullptr)
        return;
    StLocker locker(&fMutex);
    // Retaining comes before the release of the earlier entry. When the same object is registered
    // again, its count goes up and then down and cannot reach 0 in between.
    fileSystem->Retain();
    // For a name already present, emplace changes nothing and returns the old entry, so the
    // pointer is exchanged by hand below.
    auto [entry, added] = fFileSystems.emplace(fileSystem->GetName(), fileSystem);
    if (!added) {
        entry->second->Release();
        entry->second = fileSystem;
    }
}

VError VFileSystemNamespace::RegisterFileSystem(const VString& name, const VFilePath& root, uint32_t flags) {
    VError error = VE_OK;
    VRefPtr<VFileSystem> fileSystem;
    fileSystem.Adopt(VFileSystem::Create(name, root, flags, 0, 0, &error));
    // A failed creation leaves null here, which the other overload ignores, and `error` carries
    // the reason.
    RegisterFileSystem(fileSystem.Get());
    return error;
}

void VFileSystemNamespace::UnregisterFileSystem(const VString& name) {
    StLocker locker(&fMutex);
    auto entry = fFileSystems.find(name);
    if (entry != fFileSystems.end()) {
        // Only the registry's own count ends here; a folder or caller that retained the file
        // system keeps it alive.
        entry->second->Release();
        fFileSystems.erase(entry);
    }
}

VFileSystem* VFileSystemNamespace::RetainFileSystem(const VString& name, uint32_t options) const {
    {
        // The lock ends with this block, so the parent is searched without it. LoadFromJSONArray
        // calls this method while holding the lock, so the mutex must let the same thread enter
        // again.
        StLocker locker(&fMutex);
        auto entry = fFileSystems.find(name);
        if (entry != fFileSystems.end()) {
            VFileSystem* found = entry->second;
            // A hidden entry still occupies its name: the search ends here, and a parent's file
            // system of the same name is not returned instead. In RetainMapOfFileSystems, by
            // contrast, the parent's entry stays in the map.
            if ((options & kHideCodeRegistered) != 0 && (found->GetFlags() & VFileSystem::kRegisteredByCode) != 0)
                return nullptr;
            // The count must be taken under the lock. Otherwise another thread could unregister
            // the file system and destroy it before the caller holds it.
            found->Retain();
            return found;
        }
    }
    if ((options & kSearchParents) != 0 && fParent != nullptr)
        return fParent->RetainFileSystem(name, options);
    return nullptr;
}

VFolder* VFileSystemNamespace::RetainFileSystemRootFolder(const VString& name, uint32_t options) const {
    VRefPtr<VFileSystem> fileSystem;
    fileSystem.Adopt(RetainFileSystem(name, options));
    // The new folder takes a count of its own; the one from the look-up ends with `fileSystem`.
    return fileSystem ? new VFolder(fileSystem->GetRoot(), fileSystem.Get()) : nullptr;
}

VError VFileSystemNamespace::RetainMapOfFileSystems(FileSystemMap& ioMap, uint32_t options) const {
    // The parents go first because later assignments overwrite earlier ones: when both hold
    // "data", this registry's entry wins. The map is not cleared, so entries the caller already
    // had stay unless their names recur.
    if ((options & kSearchParents) != 0 && fParent != nullptr)
        // Always 0: the parents' file systems are merged in whatever they hold.
        (void)fParent->RetainMapOfFileSystems(ioMap, options);
    StLocker locker(&fMutex);
    for (const auto& [name, fileSystem] : fFileSystems) {
        if ((options & kHideCodeRegistered) != 0 && (fileSystem->GetFlags() & VFileSystem::kRegisteredByCode) != 0)
            continue;
        ioMap[name] = VRefPtr<VFileSystem>(fileSystem);
    }
    return VE_OK;
}

VError VFileSystemNamespace::LoadFromDefinitionFile(const VFile* file) {
    if (file == nullptr)
        return _ThrowError(VE_FS_NULL_FILE);
    VJSONValue definitions;
    VError error =
        VJSONImporter::ParseFile(file, definitions, VJSONImporter::kUndefinedOnError | VJSONImporter::kStrict);
    if (error == VE_OK && definitions.IsArray())
        error = LoadFromJSONArray(definitions.GetArray());
    if (error != VE_OK) {
        if (VErrorBase* failure = new (std::nothrow) VErrorBase(VE_FS_BAD_DEFINITION_FILE)) {
            VString path;
            file->GetPath(path, FPS_SYSTEM, false);
            failure->SetParameter(kPathParameter, path);
            _PushRetainedError(failure, VE_OK);
        }
    }
    return error;
}

VError VFileSystemNamespace::LoadFromJSONArray(const VJSONArray* definitions) {
    if (definitions == nullptr)
        return VE_OK;
    // One lock around the whole loop keeps other threads from seeing a half-loaded list.
    // RetainFileSystem and RegisterFileSystem take it again inside the loop.
    StLocker locker(&fMutex);
    const uint32_t count = definitions->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const VJSONValue element = definitions->GetAt(i);
        const VJSONObject* definition = element.GetObject();
        if (!element.IsObject() || definition == nullptr)
            continue;
        const VString name = StringMember(definition, "name");
        VString path = StringMember(definition, "path");
        bool hasParent = false;
        const VString parentName = StringMember(definition, "parent", &hasParent);
        const VJSONValue writable = definition->GetProperty(VString("writable"));
        const bool isWritable = writable.IsBool() && writable.GetBool();
        // A definition without a root would otherwise stand for the top of the disk.
        if (path.IsEmpty())
            return _ThrowError(VE_FS_INVALID_PATH);
        // The root has to be a folder path, which the closing separator marks: "/srv/docs" becomes
        // "/srv/docs/".
        const UniChar last = path.GetUniChar(path.GetLength());
        if (last != u'/' && last != u'\\')
            path.AppendUniChar(u'/');

        VFilePath root;
        if (!hasParent) {
            root.FromFullPath(path, FPS_POSIX);
        } else {
            VRefPtr<VFileSystem> parent;
            // Each definition is registered before the next is read, so an earlier element of the
            // array can serve as the parent of a later one. File systems registered by code are
            // not hidden from this look-up and can be parents too.
            parent.Adopt(RetainFileSystem(parentName, kSearchParents));
            if (parent)
                root.FromRelativePath(parent->GetRoot(), path, FPS_POSIX, false);
        }

        VRefPtr<VFileSystem> existing;
        // An entry that did not come from a definition file wins over the definition, even when it
        // is in a parent registry. One with kDefinedByFile is replaced. Entries with
        // kRegisteredByCode are hidden from this look-up, so they do not hold a definition back.
        existing.Adopt(RetainFileSystem(name, kHideCodeRegistered | kSearchParents));
        if (existing && (existing->GetFlags() & VFileSystem::kDefinedByFile) == 0)
            continue;
        VError error = VE_OK;
        VRefPtr<VFileSystem> made;
        made.Adopt(VFileSystem::Create(
            name, root, (isWritable ? VFileSystem::kWritable : 0) | VFileSystem::kDefinedByFile, 0, 0, &error));
        if (!made)
            return error;
        RegisterFileSystem(made.Get());
    }
    return VE_OK;
}

bool VFileSystemNamespace::ParsePathWithFileSystem(const VString& text, VFilePath& outPath, VFileSystem** outFileSystem,
                                                   uint32_t options) const {
    if (outFileSystem != nullptr)
        *outFileSystem = nullptr;
    // The search starts at position 3 so that the name has at least one unit. In "/docs/a/b.txt"
    // the second slash is at 6: the name is the 4 units from position 2, "docs", and the rest is
    // the 13 - 6 = 7 units from position 7, "a/b.txt". "/docs" has no second slash and gives
    // false.
    const int32_t second = text.GetUniChar(1) == u'/' ? text.FindUniChar(u'/', 3) : 0;
    if (second == 0)
        return false;
    VString name;
    VString rest;
    text.GetSubString(2, second - 2, name);
    text.GetSubString(second + 1, text.GetLength() - second, rest);
    VRefPtr<VFileSystem> fileSystem;
    fileSystem.Adopt(RetainFileSystem(name, options));
    if (!fileSystem)
        return false;
    const VFilePath candidate(fileSystem->GetRoot(), rest, FPS_POSIX, false);
    if (!fileSystem->IsAuthorized(candidate))
        return false;
    outPath.FromFilePath(candidate);
    // Forget passes the look-up's count to the caller, who must release it.
    if (outFileSystem != nullptr)
        *outFileSystem = fileSystem.Forget();
    return true;
}

bool VFileSystemNamespace::ParsePathWithFileSystem(const VString& text, VFile** outFile, VFolder** outFolder,
                                                   uint32_t options) const {
    if (outFile != nullptr)
        *outFile = nullptr;
    if (outFolder != nullptr)
        *outFolder = nullptr;
    VFilePath path;
    VFileSystem* fileSystem = nullptr;
    if (!ParsePathWithFileSystem(text, path, &fileSystem, options))
        return false;
    VRefPtr<VFileSystem> held;
    // This takes over the count that the parse returned and ends it on return, after the file or
    // folder has been built with the file system.
    held.Adopt(fileSystem);
    // When the path is of a kind the caller did not ask for, the result is still true and both
    // outputs stay null. CreateFileFromFileSystemPath and CreateFolderFromFileSystemPath therefore
    // go by the pointer and ignore the result.
    if (path.IsFile() && outFile != nullptr)
        *outFile = new VFile(path, fileSystem);
    else if (path.IsFolder() && outFolder != nullptr)
        *outFolder = new VFolder(path, fileSystem);
    return true;
}

VFile* VFileSystemNamespace::CreateFileFromFileSystemPath(const VString& text, const VFolder* folder,
                                                          const VFileSystemNamespace* fileSystems) {
    if (text.IsEmpty())
        return nullptr;
    if (text.GetUniChar(1) == u'/') {
        VFile* file = nullptr;
        if (fileSystems != nullptr)
            fileSystems->ParsePathWithFileSystem(text, &file, nullptr, kHideCodeRegistered | kSearchParents);
        return file;
    }
    // A relative text goes through the folder, which checks it against its own file system if it
    // has one.
    return folder != nullptr ? folder->RetainRelativeFile(text, FPS_POSIX) : nullptr;
}

VFolder* VFileSystemNamespace::CreateFolderFromFileSystemPath(const VString& text, const VFolder* folder,
                                                              const VFileSystemNamespace* fileSystems) {
    if (text.IsEmpty())
        return nullptr;
    if (text.GetUniChar(1) == u'/') {
        // The closing "/" makes the rest a folder path, and it lets a bare name work: "/docs" has
        // no second slash and would not parse, while "/docs/" gives the root of "docs".
        VString folderText(text);
        if (folderText.GetUniChar(folderText.GetLength()) != u'/')
            folderText.AppendUniChar(u'/');
        VFolder* found = nullptr;
        if (fileSystems != nullptr)
            fileSystems->ParsePathWithFileSystem(folderText, nullptr, &found, kHideCodeRegistered | kSearchParents);
        return found;
    }
    return folder != nullptr ? folder->RetainRelativeFolder(text, FPS_POSIX) : nullptr;
}

} // namespace corv
