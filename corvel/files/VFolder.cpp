// VFolder: the reference-counted object for one folder named by a folder path, and the system folders.
#include "corvel/files/VFolder.h"

#include "corvel/files/VFSObjectIterator.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFileError.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VURL.h"
#include "corvel/files/mac/XMacCarbonFile.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/values/VArrayString.h"
#include "corvel/values/VTime.h"

#include <memory>

namespace corv {

namespace {

/// The folder iterator's options of emptiness tests and deletions: invisible items count.
constexpr FileIteratorOptions kAllFolders = FI_WANT_FOLDERS | FI_WANT_INVISIBLES;
constexpr FileIteratorOptions kAllFiles = FI_WANT_FILES | FI_WANT_INVISIBLES;

/// The relative text with the separator of its syntax at the end.
VString WithSeparator(const VString& relativePath, FilePathStyle style) {
    // An empty text stays empty; a lone separator would be a path of its own and not "no further
    // step". Otherwise "a/b" becomes "a/b/" in POSIX style and "a:b" becomes "a:b:" in HFS style,
    // and a text that already ends with its separator is unchanged.
    VString text(relativePath);
    const UniChar separator = style == FPS_POSIX ? u'/' : u':';
    if (!text.IsEmpty() && text.GetUniChar(text.GetLength()) != separator)
        text.AppendUniChar(separator);
    return text;
}

} // namespace

// The copy starts with a reference count of its own, and its fImpl is bound to the new object and
// not to `other`. The file system is shared, with a count that the destructor gives back.
VFolder::VFolder(const VFolder& other) : VObject(other), IRefCountable(), fImpl(this), fPath(other.fPath) {
    CopyRefCountable(&fFileSystem, other.fFileSystem);
}

VFolder::VFolder(const VFilePath& path, VFileSystem* fileSystem) : fImpl(this), fPath(path) {
    CopyRefCountable(&fFileSystem, fileSystem);
}

VFolder::VFolder(const VString& fullPath, FilePathStyle style) : fImpl(this), fPath(fullPath, style) {}

VFolder::VFolder(const VFolder& parent, const VString& relativePath, FilePathStyle style)
    : fImpl(this), fPath(parent.fPath, WithSeparator(relativePath, style), style, parent.fFileSystem != nullptr) {
    VFileSystem* fileSystem = parent.fFileSystem;
    // The folder keeps the parent's file system only when its path is the root or below it. This
    // compares paths alone; RetainRelativeFolder goes further and asks IsAuthorized, which also
    // resolves links.
    if (fileSystem != nullptr && fPath.IsSameOrChildOf(fileSystem->GetRoot()))
        CopyRefCountable(&fFileSystem, fileSystem);
}

VFolder::VFolder(const FSRef& ref) : fImpl(this) {
    VString path;
    // A constructor has no result: a reference without a path gives the empty path, which names no folder.
    (void)XMacCarbonFile::FSRefToHFSPath(ref, path);
    // In an HFS path the closing colon marks a folder: "Disk:Docs" becomes "Disk:Docs:".
    path.AppendUniChar(u':');
    fPath.FromFullPath(path, FPS_SYSTEM);
}

VFolder::~VFolder() {
    if (fFileSystem != nullptr)
        fFileSystem->Release();
}

CharSet VFolder::DebugDump(char* buffer, int32_t& size) const { return fPath.DebugDump(buffer, size); }

// ---- Questions

void VFolder::GetPath(VString& outPath, FilePathStyle style, bool relativeToFileSystem) const {
    // Clearing first means that a style other than the two below gives an empty text.
    outPath.Clear();
    if (style == FPS_SYSTEM) {
        outPath.FromString(fPath.GetPath());
    } else if (style == FPS_POSIX) {
        // The form relative to the file system begins with its name, such as "/data/a/", and is
        // not a path on the disk. Without a file system the request for it is ignored. The
        // implementation's POSIX path is preferred, and the conversion of the stored path steps in
        // when the path is no folder or the implementation fails.
        if (relativeToFileSystem && fFileSystem != nullptr)
            fFileSystem->GetPosixPathOf(fPath, outPath);
        else if (!fPath.IsFolder() || fImpl.GetPosixPath(outPath) != VE_OK)
            fPath.GetPosixPath(outPath);
    }
}

// The path is tested first, so a file path gives false without asking the implementation.
bool VFolder::Exists() const { return fPath.IsFolder() && fImpl.Exists(); }

bool VFolder::IsEmpty() const {
    // A missing folder counts as empty. Delete depends on this: it skips the contents and lets the
    // implementation report that nothing is there.
    if (!Exists())
        return true;
    // Invisible items count, since a folder holding only those cannot be removed as an empty one.
    // Each iterator is only asked whether it has a first item, so a large folder costs little.
    return !VFolderIterator(this, kAllFolders).IsValid() && !VFileIterator(this, kAllFiles).IsValid();
}

// Found items are added to the end of both lists, which are not cleared first. Invisible items are
// left out, so two empty lists do not prove that IsEmpty would be true.
void VFolder::GetContents(std::vector<VRefPtr<VFile>>& outFiles, std::vector<VRefPtr<VFolder>>& outFolders) const {
    if (!Exists())
        return;
    for (VFileIterator file(this, FI_WANT_FILES); file.IsValid(); ++file)
        outFiles.emplace_back(file.Current());
    for (VFolderIterator folder(this, FI_WANT_FOLDERS); folder.IsValid(); ++folder)
        outFolders.emplace_back(folder.Current());
}

VArrayString* VFolder::GetContents(FolderFilter filter) const {
    if (!Exists())
        return nullptr;
    // The caller owns the array and must delete it, as Contains does through its unique_ptr. Null
    // means the folder does not exist, while an existing folder without matching items gives an
    // empty array. Files come before folders.
    VArrayString* names = new VArrayString;
    VString name;
    if (filter == FF_FILES_AND_FOLDERS || filter == FF_FILES) {
        for (VFileIterator file(this, FI_WANT_FILES); file.IsValid(); ++file) {
            file->GetName(name);
            names->AppendString(name);
        }
    }
    if (filter == FF_FILES_AND_FOLDERS || filter == FF_FOLDERS) {
        for (VFolderIterator folder(this, FI_WANT_FOLDERS); folder.IsValid(); ++folder) {
            folder->GetName(name);
            names->AppendString(name);
        }
    }
    return names;
}

// The text is matched against the end of each file name, so ".txt" is found when the folder holds
// "notes.txt". Only visible files directly in this folder are looked at, not folders or anything
// deeper.
bool VFolder::Contains(const VString& text) const {
    const std::unique_ptr<VArrayString> files(GetContents(FF_FILES));
    if (files == nullptr)
        return false;
    VString name;
    // Positions in the array start at 1, so the last valid one is the count itself.
    for (VIndex i = 1; i <= files->GetCount(); ++i) {
        files->GetString(name, i);
        if (name.EndsWith(text, false))
            return true;
    }
    return false;
}

// Only the path texts are compared, without looking at the disk: one folder reached by two
// different paths, for example through a link, counts as two.
bool VFolder::IsSameFolder(const VFolder* other) const {
    return other != nullptr && fPath.GetPath().EqualTo(other->fPath.GetPath(), false);
}

bool VFolder::MAC_GetFSRef(FSRef& outRef) const {
    return XMacCarbonFile::HFSPathToFSRef(fPath.GetPath(), outRef) == VE_OK;
}

VFolder* VFolder::RetainParentFolder(bool sandboxed) const {
    VFilePath parent;
    fPath.GetParent(parent);
    if (!parent.IsValid())
        return nullptr;
    // The parent keeps the file system as long as it lies inside. At the root itself the parent is
    // outside: a sandboxed call then gets null, and any other call gets a plain folder without a
    // file system. CreateRecursive asks for the second form so that it can climb above the root.
    if (fFileSystem != nullptr && fFileSystem->IsAuthorized(parent))
        return new VFolder(parent, fFileSystem);
    if (sandboxed && fFileSystem != nullptr)
        return nullptr;
    return new VFolder(parent);
}

VFolder* VFolder::RetainRelativeFolder(const VString& relativePath, FilePathStyle style) const {
    const VFilePath path(fPath, WithSeparator(relativePath, style), style, fFileSystem != nullptr);
    // Besides the kind of path, the file system's rule is applied here, links included, so a text
    // such as "../x" that climbs out of the root gives null. Without a file system any valid
    // folder path is accepted, whether or not the folder exists.
    if (!path.IsFolder() || (fFileSystem != nullptr && !fFileSystem->IsAuthorized(path)))
        return nullptr;
    return new VFolder(path, fFileSystem);
}

VFile* VFolder::RetainRelativeFile(const VString& relativePath, FilePathStyle style) const {
    const VFilePath path(fPath, relativePath, style, fFileSystem != nullptr);
    // The text gets no separator added, unlike in RetainRelativeFolder, so one that ends with a
    // separator names a folder and gives null.
    if (!path.IsFile() || (fFileSystem != nullptr && !fFileSystem->IsAuthorized(path)))
        return nullptr;
    return new VFile(path, fFileSystem);
}

VFolder* VFolder::RetainSystemFolder(ESystemFolderKind kind, bool create) {
    VFolder* folder = nullptr;
    // A folder that cannot be had stays null, which is the answer.
    (void)XMacCarbonFolder::RetainSystemFolder(kind, create, &folder);
    return folder;
}

VError VFolder::GetURL(VString& outURL, bool encoded) const {
    VURL::GetURLOfPath(fPath, nullptr, outURL, encoded);
    return VE_OK;
}

VError VFolder::GetRelativeURL(const VFolder* folder, VString& outURL, bool encoded) const {
    VURL::GetURLOfPath(fPath, folder, outURL, encoded);
    return VE_OK;
}

// ---- Operations

VError VFolder::Create() const {
    // An existing folder is a success, so callers need not test for it first.
    if (Exists())
        return VE_OK;
    return VFileError::ThrowNative(fImpl.Create(), VE_FOLDER_CANNOT_CREATE, fPath);
}

VError VFolder::CreateRecursive(bool makeWritableByAll) {
    if (Exists())
        return VE_OK;
    // The recursion climbs to the nearest existing folder and creates on the way back down. With
    // only "Disk:a:" present, a call for "Disk:a:b:c:" creates "b" and then "c". It also ends when
    // a path has no valid parent; Create then reports the failure.
    VRefPtr<VFolder> parent;
    parent.Adopt(RetainParentFolder(false));
    if (parent) {
        const VError error = parent->CreateRecursive(makeWritableByAll);
        if (error != VE_OK)
            return error;
    }
    VError error = Create();
    // Only folders created by this call are made writable by all; those that existed returned
    // earlier and keep their permissions.
    if (error == VE_OK && makeWritableByAll)
        error = VFileError::ThrowNative(fImpl.MakeWritableByAll(), VE_FOLDER_CANNOT_SET_ATTRIBUTES, fPath);
    return error;
}

VError VFolder::Delete(bool withContents) const {
    // A path that is no folder has to be refused here, because IsEmpty would report it as empty
    // and the deletion would go on.
    if (!fPath.IsFolder())
        return VFileError::Throw(VE_FOLDER_CANNOT_DELETE, fPath);
    if (!IsEmpty()) {
        if (!withContents)
            return VFileError::Throw(VE_FOLDER_NOT_EMPTY, fPath);
        const VError error = DeleteContents(true);
        if (error != VE_OK)
            return error;
    }
    const VError status = fImpl.Delete();
    // A folder that is not there, or that vanished since the test above, is the state the caller
    // wanted, so "file not found" counts as success.
    if (status == XMacFileManager::CarbonStatus(fnfErr))
        return VE_OK;
    return VFileError::ThrowNative(status, VE_FOLDER_CANNOT_DELETE, fPath);
}

VError VFolder::DeleteContents(bool recursive) const {
    VError error = VE_OK;
    if (recursive) {
        // FI_ITERATE_DELETE is passed because each item is removed before the iterator moves on.
        // The loop ends at the first failure, and what was deleted until then stays deleted.
        for (VFolderIterator folder(this, kAllFolders | FI_ITERATE_DELETE); folder.IsValid() && error == VE_OK;
             ++folder) {
            // The subfolder is emptied first, so Delete(false) finds nothing inside. If something
            // remains or was added meanwhile, it fails with VE_FOLDER_NOT_EMPTY instead of
            // removing it. The yield gives other tasks a turn during a long deletion.
            error = folder->DeleteContents(true);
            VTaskMgr::Yield();
            if (error == VE_OK)
                error = folder->Delete(false);
        }
    }
    // Files are deleted in both modes. Without `recursive` the subfolders stay, so the folder may
    // still not be empty afterwards.
    for (VFileIterator file(this, kAllFiles | FI_ITERATE_DELETE); file.IsValid() && error == VE_OK; ++file)
        error = file->Delete();
    return error;
}

VError VFolder::DeleteForced() const {
    // The implementation gets the first try at the whole folder. Only the status VE_CORV(2) leads
    // to the item-by-item way; any other failure is raised as VE_ACCESS_DENIED.
    const VError status = fImpl.DeleteForced();
    if (status == VE_OK)
        return VE_OK;
    if (status == VE_CORV(2)) {
        // A back end that cannot walk the tree itself: the contents one by one, then the folder.
        VError error = DeleteContents(true);
        if (error == VE_OK)
            error = VFileError::ThrowNative(fImpl.Delete(), VE_FOLDER_CANNOT_DELETE, fPath);
        return error;
    }
    return VFileError::ThrowNative(status, VE_ACCESS_DENIED, fPath);
}

// This object keeps its old path after a success, so it then names a folder that is no longer
// there. A caller that wants to go on working with the folder needs `outFolder`, which has the new
// name and the same file system.
VError VFolder::Rename(const VString& newName, VFolder** outFolder) const {
    if (outFolder != nullptr)
        *outFolder = nullptr;
    const VError status = fImpl.Rename(newName);
    if (status != VE_OK) {
        return VFileError::ThrowNative(status, VE_FOLDER_CANNOT_RENAME, fPath,
                                       {FileErrorParameter::Text(FileErrorKeys::newname, newName)});
    }
    if (outFolder != nullptr) {
        VFilePath renamed(fPath);
        renamed.SetName(newName);
        *outFolder = new VFolder(renamed, fFileSystem);
    }
    return VE_OK;
}

// ---- Copy, move, trash

bool VFolder::_IsSameOrHolds(const VFolder& other) const {
    // The path comparison answers the plain cases without the disk. The second test is for folders
    // that are the same or nested on disk although their paths do not show it.
    return other.fPath.IsSameOrChildOf(fPath) || fImpl.IsSameOrHoldsOnDisk(other.fPath);
}

VError VFolder::CopyTo(const VFolder& destination, VFolder** outFolder, FileCopyOptions options) const {
    VString name;
    GetName(name);
    return CopyTo(destination, name, outFolder, options);
}

VError VFolder::CopyTo(const VFolder& destinationParent, const VString& name, VFolder** outFolder,
                       FileCopyOptions options) const {
    if (outFolder != nullptr)
        *outFolder = nullptr;
    // Copying a folder into itself would have no end, since the copy becomes part of what is being
    // copied: "Disk:a:" cannot go into "Disk:a:b:".
    if (_IsSameOrHolds(destinationParent)) {
        return VFileError::Throw(
            VE_FOLDER_CANNOT_COPY, fPath,
            {FileErrorParameter::Text(FileErrorKeys::destination, destinationParent.fPath.GetPath())});
    }
    // The parent alone does not show every conflict. Copying "Disk:a:a:" to "Disk:" under the name
    // "a" has the target "Disk:a:", which holds the source, so the target itself is tested in both
    // directions.
    VRefPtr<VFolder> target;
    target.Adopt(new VFolder(destinationParent, name, FPS_SYSTEM));
    // Replacing a folder that is this one, or that holds it, would delete the source.
    if (target->_IsSameOrHolds(*this) || _IsSameOrHolds(*target)) {
        return VFileError::Throw(VE_FOLDER_CANNOT_COPY, fPath,
                                 {FileErrorParameter::Text(FileErrorKeys::destination, target->fPath.GetPath())});
    }
    VError error = VE_OK;
    // Without FCP_Overwrite an existing target is kept, and the contents are copied into it beside
    // what it already holds.
    if ((options & FCP_Overwrite) == 0) {
        error = CopyContentsTo(*target, options);
    } else {
        // A link there is replaced itself: deleting through it would empty the folder it leads to.
        if (target->fImpl.IsSymbolicLink()) {
            // Without its closing colon the path names the link as a file: "Disk:x:link:" becomes
            // "Disk:x:link". VFile can then remove the link and leave the folder behind it alone.
            VString linkPath(target->fPath.GetPath());
            linkPath.Truncate(linkPath.GetLength() - 1);
            error = VFile(VFilePath(linkPath, FPS_SYSTEM)).Delete();
        } else if (target->Exists()) {
            error = target->Delete(true);
        }
        // A whole copy that fails leaves nothing behind; the items then go one by one.
        if (error == VE_OK && fImpl.CopyToNonExistingFolder(destinationParent, name) != VE_OK)
            error = CopyContentsTo(*target, options);
    }
    // The target is handed out even when the copy failed, so the caller must release it whatever
    // the result. Only the two refusals above leave null.
    if (outFolder != nullptr)
        *outFolder = target.Forget();
    return error;
}

VError VFolder::CopyContentsTo(const VFolder& destination, FileCopyOptions options) const {
    // CopyTo has made this test for its target, but this method can also be called directly.
    if (_IsSameOrHolds(destination)) {
        return VFileError::Throw(VE_FOLDER_CANNOT_COPY, fPath,
                                 {FileErrorParameter::Text(FileErrorKeys::destination, destination.fPath.GetPath())});
    }
    VError first = destination.Exists() ? VE_OK : destination.Create();
    if (first != VE_OK)
        return first;
    // `first` keeps the earliest error. With FCP_ContinueOnError, if the second and the fifth item
    // fail, all the others are still tried and the second item's error is returned. Without the
    // option the copy stops at the second.
    const bool goOn = (options & FCP_ContinueOnError) != 0;
    const FileIteratorOptions invisibles = (options & FCP_SkipInvisibles) != 0 ? 0 : FI_WANT_INVISIBLES;
    VString name;
    for (VFolderIterator folder(this, FI_WANT_FOLDERS | invisibles); folder.IsValid(); ++folder) {
        folder->GetName(name);
        // The recursion runs through CopyTo, which comes back to this method for the subfolder
        // with the same options, so overwriting and going on after errors apply at every depth it
        // walks.
        const VError error = folder->CopyTo(destination, name, nullptr, options);
        if (first == VE_OK)
            first = error;
        if (error != VE_OK && !goOn)
            return first;
    }
    for (VFileIterator file(this, FI_WANT_FILES | invisibles); file.IsValid(); ++file) {
        const VError error = file->CopyTo(destination, nullptr, options);
        if (first == VE_OK)
            first = error;
        if (error != VE_OK && !goOn)
            return first;
    }
    return first;
}

VError VFolder::Move(const VFolder& destination, VFolder** outFolder) const {
    return Move(destination, VString(), outFolder);
}

VError VFolder::Move(const VFolder& destination, const VString& newName, VFolder** outFolder) const {
    return VFileError::ThrowNative(fImpl.Move(destination, &newName, outFolder), VE_FOLDER_CANNOT_RENAME, fPath);
}

VError VFolder::MoveToTrash() const {
    // A missing folder counts as done, as it does in Delete.
    if (!Exists())
        return VE_OK;
    return VFileError::ThrowNative(fImpl.MoveToTrash(), VE_FOLDER_CANNOT_MOVE_TO_TRASH, fPath);
}

// ---- Attributes, permissions, volume space

VError VFolder::GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const {
    // All requested times are cleared before the call so that a failure does not leave old values
    // behind. Each pointer may be null when that time is not wanted.
    for (VTime* time : {outModification, outCreation, outAccess}) {
        if (time != nullptr)
            time->Clear();
    }
    return VFileError::ThrowNative(fImpl.GetTimeAttributes(outModification, outCreation, outAccess),
                                   VE_FOLDER_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFolder::SetTimeAttributes(const VTime* modification, const VTime* creation, const VTime* access) const {
    return VFileError::ThrowNative(fImpl.SetTimeAttributes(modification, creation, access),
                                   VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFolder::GetVolumeCapacity(int64_t* outTotal) const {
    uint64_t total = 0;
    const VError status = fImpl.GetVolumeSpace(nullptr, &total);
    // The amount is unsigned and the output signed, so anything above INT64_MAX is cut to it; a
    // plain cast of 2^63 would come out negative. The output is written before the status is
    // raised, so it is set on failure too.
    if (outTotal != nullptr)
        *outTotal = int64_t(total > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : total);
    return VFileError::ThrowNative(status, VE_FOLDER_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFolder::GetVolumeFreeSpace(int64_t* outFree, bool) const {
    uint64_t free = 0;
    const VError status = fImpl.GetVolumeSpace(&free, nullptr);
    // The same limit as in GetVolumeCapacity keeps the free space from turning negative.
    if (outFree != nullptr)
        *outFree = int64_t(free > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : free);
    return VFileError::ThrowNative(status, VE_FOLDER_CANNOT_GET_ATTRIBUTES, fPath);
}

// The status is returned as it is and raises nothing, unlike in the other attribute methods.
VError VFolder::IsHidden(bool& outHidden) const { return fImpl.IsHidden(outHidden); }

VError VFolder::MakeWritableByAll() const {
    return VFileError::ThrowNative(fImpl.MakeWritableByAll(), VE_FOLDER_CANNOT_SET_ATTRIBUTES, fPath);
}

VError VFolder::MAC_SetPermissions(uint32_t mode) const {
    return VFileError::ThrowNative(fImpl.SetPermissions(mode), VE_FOLDER_CANNOT_SET_ATTRIBUTES, fPath);
}

VError VFolder::MAC_GetPermissions(uint16_t& outMode) const {
    return VFileError::ThrowNative(fImpl.GetPermissions(outMode), VE_FOLDER_CANNOT_GET_ATTRIBUTES, fPath);
}

// ---- Finder operations

VError VFolder::RevealInFinder(bool) const {
    return VFileError::ThrowNative(fImpl.RevealInFinder(), VE_FOLDER_CANNOT_REVEAL, fPath);
}

VError VFolder::ResolveAliasFolder(VFolder** ioFolder, bool deleteInvalidAlias) {
    if (ioFolder == nullptr || *ioFolder == nullptr)
        return VE_OK;
    VFolder* folder = *ioFolder;
    // Only a folder path with no folder behind it is of interest, because an alias is a file that
    // may stand in its place.
    if (!folder->fPath.IsFolder() || folder->Exists())
        return VE_OK;
    VString text(folder->fPath.GetPath());
    // Dropping the closing colon turns "Disk:x:Docs:" into "Disk:x:Docs", the path of the alias
    // file.
    text.Truncate(text.GetLength() - 1);
    const VFile alias(VFilePath(text, FPS_SYSTEM));
    if (!alias.Exists() || !alias.IsAliasFile())
        return VE_OK;
    VFilePath target;
    const VError status = alias.GetImpl().ResolveAlias(target);
    if (status == VE_OK && target.IsFolder() && VFolder(target).Exists()) {
        *ioFolder = new VFolder(target);
        // The caller's count on the old folder ends here, and the new folder, with its own count
        // of 1, takes its place. On every other way out `*ioFolder` is unchanged and still belongs
        // to the caller.
        folder->Release();
        return VE_OK;
    }
    // This covers an alias that cannot be resolved, one whose target is missing and one that leads
    // to a file. When the deletion succeeds, `*ioFolder` still names the folder that does not
    // exist, and its place is now free for creating it.
    if (deleteInvalidAlias)
        return alias.Delete();
    if (status != VE_OK)
        return VFileError::ThrowNative(status, VE_FILE_CANNOT_RESOLVE_ALIAS, folder->fPath);
    // An alias to an existing file gets its own code, so the caller can tell it from one that
    // leads nowhere.
    if (target.IsFile() && VFile(target).Exists())
        return VFileError::Throw(VE_FILE_ALIAS_TARGET_NOT_A_FOLDER, folder->fPath);
    return VFileError::Throw(VE_FILE_CANNOT_RESOLVE_ALIAS, folder->fPath);
}

VFolder* VFolder::CreateAndResolveAlias(const VFolder& folder, const VString& relativePath) {
    VFolder* result = new VFolder(folder, relativePath, FPS_SYSTEM);
    // On failure `result` is still the folder made above, since it is exchanged only on success,
    // so this is the one count to release. A returned folder need not exist: with no alias in its
    // place, or after a useless one was deleted, it only names the path.
    if (ResolveAliasFolder(&result, true) != VE_OK) {
        result->Release();
        return nullptr;
    }
    return result;
}

} // namespace corv
