// VFileSystem and VFileSystemNamespace: a short name for a root folder, and a registry of such names.
#include "corvel/files/VFileSystem.h"

#include "corvel/files/VFolder.h"
#include "corvel/kernel/VErrorContext.h"

#include <new>

namespace corv {

namespace {

const StPackedDictionaryKey kNameParameter("name", StPackedDictionaryKey::Borrow());
constexpr VError VE_FS_BAD_NAME = VE_CORV(686);

} // namespace

VFileSystem::VFileSystem(const VString& name, const VFilePath& root, uint32_t flags, uint32_t quota,
                         uint32_t amountInUse)
    : fName(name), fRoot(root), fQuota(quota), fFlags(flags), fFree(quota - amountInUse) {}

VFileSystem::~VFileSystem() {
    if ((fFlags & kDeleteRootWhenDestroyed) == 0)
        return;
    StErrorContextInstaller dropErrors(false, false);
    VRefPtr<VFolder> root;
    root.Adopt(new VFolder(fRoot));
    if (root->Exists())
        root->Delete(true);
}

VFileSystem* VFileSystem::Create(const VString& name, const VFilePath& root, uint32_t flags, uint32_t quota,
                                 uint32_t amountInUse, VError* outError) {
    if (outError != nullptr)
        *outError = VE_OK;
    if (name.IsEmpty() || name.IsNull() || name.FindUniChar(u'/') != 0) {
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

bool VFileSystem::IsAuthorized(const VFilePath& path) const { return path.IsSameOrChildOf(fRoot); }

void VFileSystem::GetPosixPathOf(const VFilePath& path, VString& outPath) const {
    VString relative;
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
    for (auto& entry : fFileSystems)
        entry.second->Release();
    if (fParent != nullptr)
        fParent->Release();
}

void VFileSystemNamespace::RegisterFileSystem(VFileSystem* fileSystem) {
    if (fileSystem == nullptr)
        return;
    StLocker locker(&fMutex);
    fileSystem->Retain();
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
    RegisterFileSystem(fileSystem.Get());
    return error;
}

void VFileSystemNamespace::UnregisterFileSystem(const VString& name) {
    StLocker locker(&fMutex);
    auto entry = fFileSystems.find(name);
    if (entry != fFileSystems.end()) {
        entry->second->Release();
        fFileSystems.erase(entry);
    }
}

VFileSystem* VFileSystemNamespace::RetainFileSystem(const VString& name, uint32_t options) const {
    {
        StLocker locker(&fMutex);
        auto entry = fFileSystems.find(name);
        if (entry != fFileSystems.end()) {
            VFileSystem* found = entry->second;
            if ((options & kHideCodeRegistered) != 0 && (found->GetFlags() & VFileSystem::kRegisteredByCode) != 0)
                return nullptr;
            found->Retain();
            return found;
        }
    }
    if ((options & kSearchParents) != 0 && fParent != nullptr)
        return fParent->RetainFileSystem(name, options);
    return nullptr;
}

bool VFileSystemNamespace::ParsePathWithFileSystem(const VString& text, VFilePath& outPath, VFileSystem** outFileSystem,
                                                   uint32_t options) const {
    if (outFileSystem != nullptr)
        *outFileSystem = nullptr;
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
    if (!candidate.IsSameOrChildOf(fileSystem->GetRoot()))
        return false;
    outPath.FromFilePath(candidate);
    if (outFileSystem != nullptr)
        *outFileSystem = fileSystem.Forget();
    return true;
}

} // namespace corv
