// VFSObjectIterator, VFileIterator and VFolderIterator: the files or the subfolders of a folder, one at a time.
#pragma once

#include "corvel/files/VFile.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/mac/XMacCarbonFileIterator.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>

namespace corv {

/// Walks the items of a folder through a platform iterator: the current item (retained) stays valid until the
/// next step; at the end the current item is null. The folder is retained for the walk's life.
template <class T, class Platform> class VFSObjectIterator : public VObject {
public:
    VFSObjectIterator(const VFolder* folder, FileIteratorOptions options)
        : fFolder(folder), fOptions(options), fPlatform(new Platform(folder, options)) {
        if (fFolder != nullptr)
            fFolder->Retain();
        _Next();
    }
    ~VFSObjectIterator() override {
        delete fPlatform;
        if (fCurrent != nullptr)
            fCurrent->Release();
        if (fFolder != nullptr)
            fFolder->Release();
    }
    VFSObjectIterator(const VFSObjectIterator&) = delete;
    VFSObjectIterator& operator=(const VFSObjectIterator&) = delete;

    /// The current item (borrowed), null at the end.
    T* Current() const { return fCurrent; }
    bool IsValid() const { return fCurrent != nullptr; }
    T* operator->() const { return fCurrent; }
    VFSObjectIterator& operator++() {
        _Next();
        return *this;
    }
    /// The number of items returned so far.
    int32_t GetCount() const { return fCount; }
    FileIteratorOptions GetOptions() const { return fOptions; }

    /// Releases the current item and takes the next; the platform iterator is deleted at the end.
    void _Next() {
        if (fCurrent != nullptr) {
            fCurrent->Release();
            fCurrent = nullptr;
        }
        if (fPlatform == nullptr)
            return;
        fCurrent = fPlatform->Next();
        if (fCurrent != nullptr) {
            ++fCount;
        } else {
            delete fPlatform;
            fPlatform = nullptr;
        }
    }

private:
    const VFolder* fFolder;
    T* fCurrent = nullptr;
    FileIteratorOptions fOptions;
    Platform* fPlatform;
    int32_t fCount = 0;
};

/// The files of a folder (options: FI_WANT_FILES and the others).
class VFileIterator : public VFSObjectIterator<VFile, XMacCarbonFileIterator> {
public:
    using VFSObjectIterator::VFSObjectIterator;
    ~VFileIterator() override;
};

/// The subfolders of a folder (options: FI_WANT_FOLDERS and the others).
class VFolderIterator : public VFSObjectIterator<VFolder, XMacCarbonFolderIterator> {
public:
    using VFSObjectIterator::VFSObjectIterator;
    ~VFolderIterator() override;
};

} // namespace corv
