// The file-manager services of this platform: status codes, item references and path conversions over POSIX.
#include "corvel/files/mac/XMacFileManager.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VUUID.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {

namespace {

// The two separators trade places between the syntaxes: a unit that separates components in one
// may be an ordinary character of a name in the other, which is why names are swapped unit by
// unit.
const UniChar kColon = u':';
const UniChar kSlash = u'/';

/// The units [start, end) as a string.
VString Component(const UniChar* units, int32_t start, int32_t end) {
    VString part;
    part.FromUniString(units + start, end - start);
    return part;
}

// Positions given to GetUniChar count from 1, unlike the pointer from GetCPointer, which is
// indexed from 0.
bool IsDotName(const VString& name) {
    const int32_t length = name.GetLength();
    return (length == 1 && name.GetUniChar(1) == u'.') ||
           (length == 2 && name.GetUniChar(1) == u'.' && name.GetUniChar(2) == u'.');
}

/// Appends `name` with "/" and ":" exchanged.
void AppendSwapped(VString& out, const VString& name) {
    const UniChar* units = name.GetCPointer();
    for (int32_t i = 0; i < name.GetLength(); ++i) {
        const UniChar c = units[i];
        out.AppendUniChar(c == kSlash ? kColon : (c == kColon ? kSlash : c));
    }
}

/// Splits `text` at every `separator`; an empty text gives no part.
std::vector<VString> Split(const VString& text, UniChar separator) {
    std::vector<VString> parts;
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    if (length == 0)
        return parts;
    int32_t start = 0;
    // The loop runs one step past the last unit so that the end of the text closes the final part.
    // A trailing separator therefore yields an empty last part: "Disk:a:" gives "Disk", "a" and
    // "", which HFSToPosix uses to recognise a folder path.
    for (int32_t i = 0; i <= length; ++i) {
        if (i == length || units[i] == separator) {
            parts.push_back(Component(units, start, i));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

VError XMacFileManager::CarbonStatus(int16_t status) {
    return status == noErr ? VE_OK : MakeVError(kCOMPONENT_CARBON, status);
}

// Several errno values can end in one status (EACCES and EPERM both give permErr), so a caller
// that must tell them apart has to look at errno before converting it.
VError XMacFileManager::StatusFromErrno(int err) {
    switch (err) {
    case 0:
        return VE_OK;
    case ENOENT:
        return CarbonStatus(fnfErr);
    case ENOTDIR:
        return CarbonStatus(dirNFErr);
    case EACCES:
    case EPERM:
        return CarbonStatus(permErr);
    case EROFS:
        return CarbonStatus(vLckdErr);
    case ENOSPC:
        return CarbonStatus(dskFulErr);
    case EEXIST:
        return CarbonStatus(dupFNErr);
    case ENOTEMPTY:
        return CarbonStatus(fBsyErr);
    case EXDEV:
        return CarbonStatus(diffVolErr);
    default:
        return MakePosixError(err);
    }
}

// Splits first, then swaps inside each component, so a "/" within a name cannot become a
// separator: "Disk:a/b:c" gives "/a:b/c". The output is cleared before the input is read, so the
// two must be different strings.
XMacFileManager::EConversion XMacFileManager::HFSToPosix(const VString& hfs, bool isFolder, VString& outPosix) {
    outPosix.Clear();
    const std::vector<VString> parts = Split(hfs, kColon);
    if (parts.empty() || !parts[0].EqualToUSASCIICString(kVolumeName))
        return EConversion::kNotHandled;
    for (int32_t i = 0; i < hfs.GetLength(); ++i) {
        if (hfs.GetCPointer()[i] == 0)
            return EConversion::kRefused;
    }
    // The empty part after a final colon only marks a folder and is left out of the loop; an empty
    // part anywhere else, as in "Disk::a", is refused.
    const bool endsWithColon = parts.size() > 1 && parts.back().IsEmpty();
    const size_t last = endsWithColon ? parts.size() - 1 : parts.size();
    outPosix.AppendUniChar(kSlash);
    for (size_t i = 1; i < last; ++i) {
        if (parts[i].IsEmpty() || IsDotName(parts[i])) {
            outPosix.Clear();
            return EConversion::kRefused;
        }
        if (i > 1)
            outPosix.AppendUniChar(kSlash);
        AppendSwapped(outPosix, parts[i]);
    }
    // For the root the output is already "/", and the test on the last unit keeps it from becoming
    // "//".
    if ((endsWithColon || isFolder) && outPosix.GetUniChar(outPosix.GetLength()) != kSlash)
        outPosix.AppendUniChar(kSlash);
    return EConversion::kDone;
}

// Resolves "." and ".." on the text alone, without asking the disk, so ".." after a symbolic link
// drops the link's own name. "/a/./b/.." keeps only "a" and, ending in "..", gives "Disk:a:".
XMacFileManager::EConversion XMacFileManager::PosixToHFS(const VString& posix, bool isFolder, VString& outHFS) {
    outHFS.Clear();
    if (posix.GetUniChar(1) != kSlash)
        return EConversion::kNotHandled;
    std::vector<VString> kept;
    bool endsAtFolder = false;
    for (const VString& part : Split(posix, kSlash)) {
        if (part.IsEmpty())
            continue;
        // Cleared for each non-empty component, so only the last one decides: "/a/../b" ends at a
        // plain name and gets no final colon unless another condition asks for it.
        endsAtFolder = false;
        if (IsDotName(part)) {
            if (part.GetLength() == 2 && !kept.empty())
                kept.pop_back();
            endsAtFolder = true;
            continue;
        }
        kept.push_back(part);
    }
    if (posix.GetUniChar(posix.GetLength()) == kSlash)
        endsAtFolder = true;
    outHFS.AppendCString(kVolumeName);
    outHFS.AppendUniChar(kColon);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            outHFS.AppendUniChar(kColon);
        AppendSwapped(outHFS, kept[i]);
    }
    // With nothing kept the result is "Disk:", which already ends with its colon; another would
    // add an empty component that HFSToPosix refuses.
    if (!kept.empty() && (isFolder || endsAtFolder))
        outHFS.AppendUniChar(kColon);
    return EConversion::kDone;
}

VError XMacFileManager::PosixNameFromHFSName(const VString& name, std::string& outName) {
    outName.clear();
    // The colon must be rejected before the swap, which would turn it into "/" and make one name
    // span two path levels. A "/" is accepted and becomes ":". FindUniChar answers 0 when the unit
    // is absent.
    if (name.IsEmpty() || IsDotName(name) || name.FindUniChar(kColon) != 0 || name.FindUniChar(0) != 0)
        return CarbonStatus(bdNamErr);
    VString swapped;
    AppendSwapped(swapped, name);
    StStringConverter<char> utf8(swapped, VTC_UTF8);
    if (!utf8.IsOK())
        return CarbonStatus(bdNamErr);
    outName.assign(utf8.GetCPointer(), utf8.GetSize());
    return VE_OK;
}

// The reference is emptied first, so a failure leaves no stale path; `posixPath` must therefore
// not point into `outRef.fPath`. Without following the final link, a link to a folder gives
// fIsFolder false.
VError XMacFileManager::MakeRef(const char* posixPath, bool followFinalLink, FSRef& outRef) {
    outRef.fPath.clear();
    outRef.fIsFolder = false;
    if (posixPath == nullptr || posixPath[0] == 0)
        return CarbonStatus(fnfErr);
    struct stat info;
    const int result = followFinalLink ? ::stat(posixPath, &info) : ::lstat(posixPath, &info);
    if (result != 0)
        return StatusFromErrno(errno);
    outRef.fPath = posixPath;
    outRef.fIsFolder = S_ISDIR(info.st_mode);
    return VE_OK;
}

bool XMacFileManager::FolderExists(const char* posixPath) {
    struct stat info;
    return posixPath != nullptr && posixPath[0] != 0 && ::stat(posixPath, &info) == 0 && S_ISDIR(info.st_mode);
}

bool XMacFileManager::SplitPosixPath(const std::string& path, std::string& outParent, std::string& outName) {
    outParent.clear();
    outName.clear();
    size_t end = path.size();
    // Stops at one character so that the root keeps its "/". For "/a/b/" `end` becomes 4, the
    // slash is found at 2, and the results are "/a" and "b"; for "/a" the slash is at 0 and the
    // parent is "/".
    while (end > 1 && path[end - 1] == '/')
        --end;
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    if (end == 0 || slash == std::string::npos || (slash == 0 && end == 1))
        return false;
    outName = path.substr(slash + 1, end - slash - 1);
    outParent = slash == 0 ? std::string("/") : path.substr(0, slash);
    return !outName.empty();
}

int XMacFileManager::ReadLinkAt(int folder, const char* name, std::string& outContent) {
    outContent.clear();
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name, buffer.data(), buffer.size());
        if (length < 0)
            return errno;
        // readlinkat neither terminates the content nor reports truncation, so only a length below
        // the buffer's size proves it complete. A content of exactly 256 bytes takes a second pass
        // with 512.
        if (size_t(length) < buffer.size()) {
            outContent.assign(buffer.data(), size_t(length));
            return 0;
        }
        // A content that fills the buffer may have been cut: once more with twice the room.
        if (buffer.size() >= (size_t(1) << 24))
            return ENAMETOOLONG;
        buffer.resize(buffer.size() * 2);
    }
}

int XMacFileManager::ReadAt(int descriptor, void* buffer, size_t count, uint64_t position) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's own position alone, and a short read just continues at
        // `position + done`. On failure the buffer may already be partly filled.
        const ssize_t got = ::pread(descriptor, bytes + done, count - done, off_t(position + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return EIO;
        done += size_t(got);
    }
    return 0;
}

// Advances the descriptor's position as it goes; after an error the bytes written so far stay in
// the file.
int XMacFileManager::WriteAll(int descriptor, const void* buffer, size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(descriptor, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += size_t(put);
    }
    return 0;
}

std::string XMacFileManager::JoinPosix(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Nothing is looked up on disk: uniqueness rests on the random UUID alone.
std::string XMacFileManager::MakeTemporaryName() {
    VString random;
    VUUID(true).GetString(random);
    random.AppendCString(".temp");
    StStringConverter<char> utf8(random, VTC_UTF8);
    return std::string(utf8.GetCPointer(), utf8.GetSize());
}

namespace {

/// An environment variable that holds an absolute path, else empty.
std::string AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] == '/') ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = AbsoluteFromEnvironment("HOME");
    if (home.empty()) {
        // The entry lives in storage that later user database calls may overwrite, so its path is
        // copied into the string at once.
        if (const struct passwd* entry = ::getpwuid(::geteuid()))
            home = entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
    }
    return home;
}

} // namespace

// A relative value in the variable counts as unset. The folder's existence is not checked.
std::string XMacFileManager::UserFolder(const char* variable, const char* fallback) {
    std::string folder = AbsoluteFromEnvironment(variable);
    if (folder.empty()) {
        const std::string home = HomeFolder();
        if (!home.empty())
            folder = home + fallback;
    }
    return folder;
}

bool XMacFileManager::ResolveDeepestExistingItem(const std::string& posixPath, std::string& outRealPath) {
    if (posixPath.empty() || posixPath[0] != '/')
        return false;
    std::string item = posixPath;
    while (item.size() > 1 && item.back() == '/')
        item.pop_back();
    struct stat info;
    // lstat makes a dangling link count as existing, so the climb stops there and realpath then
    // fails, instead of the link's parent being answered. With only "/a" present, "/a/b/c" is cut
    // to "/a/b" and then "/a". Errors other than a missing item or a non-folder component end the
    // search, since they don't show that the item is absent.
    while (::lstat(item.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        const size_t slash = item.rfind('/');
        // Keeps the "/" when the cut reaches the root, so the path never becomes empty.
        item.resize(slash == 0 ? 1 : slash);
    }
    // Given a null buffer, realpath allocates the result, which has to be released with free after
    // the copy.
    char* resolved = ::realpath(item.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    outRealPath = resolved;
    ::free(resolved);
    return true;
}

} // namespace corv
