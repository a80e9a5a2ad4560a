// XMacCarbonFileIterator and XMacCarbonFolderIterator: the platform iterators over the items of a folder.
#include "corvel/files/mac/XMacCarbonFileIterator.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/mac/XMacCarbonFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace corv {

namespace {

// Walks one folder's directory stream and hands out its files or its subfolders as new objects.
// The constructor turns the folder into a POSIX path and opens the stream; Next then runs the
// shared _NextItem, which reads entries until one passes the name, kind and root filters, and
// wraps the resulting colon path in a VFile or VFolder. The stream's position carries the progress
// and is not rewound, so an iterator goes through its folder once. A null stream stands for both
// the end and a folder that could not be opened.
DIR* Stream(void* stream) { return static_cast<DIR*>(stream); }

bool IsInvisibleName(const char* name) { return name[0] == '.'; }

} // namespace

XMacCarbonItemIterator::XMacCarbonItemIterator(const VFolder* folder, FileIteratorOptions options)
    : fFileSystem(folder != nullptr ? folder->GetFileSystem() : nullptr), fOptions(options) {
    FSRef ref;
    if (folder == nullptr || !folder->MAC_GetFSRef(ref) || !ref.fIsFolder)
        return;
    fFolderPath = ref.fPath;
    // _NextItem appends entry names straight to this path, so it has to end in a slash; the root
    // "/" already does.
    if (fFolderPath.empty() || fFolderPath.back() != '/')
        fFolderPath.push_back('/');
    // A folder that cannot be read ends the iteration at once.
    fStream = ::opendir(fFolderPath.c_str());
}

XMacCarbonItemIterator::~XMacCarbonItemIterator() {
    if (fStream != nullptr)
        ::closedir(Stream(fStream));
}

bool XMacCarbonItemIterator::_NextItem(bool wantFolders, VFilePath& outPath) {
    const bool wanted = (fOptions & (wantFolders ? FI_WANT_FOLDERS : FI_WANT_FILES)) != 0;
    const bool invisibles = (fOptions & FI_WANT_INVISIBLES) != 0;
    // fStream turns null once readdir has no more to give, so later calls answer false without
    // touching the closed stream.
    while (fStream != nullptr) {
        const struct dirent* entry = ::readdir(Stream(fStream));
        if (entry == nullptr) {
            ::closedir(Stream(fStream));
            fStream = nullptr;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (!invisibles && IsInvisibleName(name))
            continue;
        std::string itemPath = fFolderPath + name;
        struct stat info;
        // The link itself is examined, not its target: without FI_RESOLVE_ALIASES a link to a
        // folder counts as a file. An entry deleted since readdir fails here and is skipped.
        if (::fstatat(::dirfd(Stream(fStream)), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        bool isFolder = S_ISDIR(info.st_mode);
        if (S_ISLNK(info.st_mode) && (fOptions & FI_RESOLVE_ALIASES) != 0) {
            char* target = ::realpath(itemPath.c_str(), nullptr);
            struct stat targetInfo;
            const bool resolved = target != nullptr && ::stat(target, &targetInfo) == 0;
            if (resolved)
                itemPath = target;
            std::free(target);
            if (!resolved)
                continue;
            const size_t slash = itemPath.rfind('/');
            // The target's own name must pass as well: a visible link "a" to "/x/.b" is skipped
            // unless invisible items are wanted.
            if (!invisibles && slash != std::string::npos && IsInvisibleName(itemPath.c_str() + slash + 1))
                continue;
            isFolder = S_ISDIR(targetInfo.st_mode);
        }
        if (isFolder != wantFolders || !wanted)
            continue;
        VString colonPath;
        if (XMacCarbonFile::FSRefToHFSPath(FSRef{itemPath, isFolder}, colonPath) != VE_OK)
            continue;
        // FSRefToHFSPath leaves off the colon that marks a folder path.
        if (isFolder)
            colonPath.AppendUniChar(u':');
        outPath.FromFullPath(colonPath, FPS_SYSTEM);
        // A resolved link can lead out of the iterated folder, so the root is tested on the final
        // path.
        if (!outPath.IsValid() || (fFileSystem != nullptr && !outPath.IsChildOf(fFileSystem->GetRoot())))
            continue;
        ++fCount;
        return true;
    }
    return false;
}

XMacCarbonFileIterator::XMacCarbonFileIterator(const VFolder* folder, FileIteratorOptions options)
    : XMacCarbonItemIterator(folder, options) {}

VFile* XMacCarbonFileIterator::Next() {
    VFilePath path;
    return _NextItem(false, path) ? new VFile(path, fFileSystem) : nullptr;
}

XMacCarbonFolderIterator::XMacCarbonFolderIterator(const VFolder* folder, FileIteratorOptions options)
    : XMacCarbonItemIterator(folder, options) {}

VFolder* XMacCarbonFolderIterator::Next() {
    VFilePath path;
    return _NextItem(true, path) ? new VFolder(path, fFileSystem) : nullptr;
}

} // namespace corv
