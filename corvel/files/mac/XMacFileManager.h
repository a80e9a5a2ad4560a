// The file-manager services of this platform: status codes, item references and path conversions over POSIX.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>
#include <string>

namespace corv {

class VString;

// The Carbon statuses the file back ends answer, as ('CARB', status) codes.
constexpr int16_t noErr = 0;
constexpr int16_t qErr = -1;
constexpr int16_t dskFulErr = -34;
constexpr int16_t bdNamErr = -37;
constexpr int16_t eofErr = -39;
constexpr int16_t fnfErr = -43;
constexpr int16_t vLckdErr = -46;
constexpr int16_t fBsyErr = -47;
constexpr int16_t dupFNErr = -48;
constexpr int16_t paramErr = -50;
constexpr int16_t permErr = -54;
constexpr int16_t wrPermErr = -61;
constexpr int16_t dirNFErr = -120;
constexpr int16_t diffVolErr = -1303;

/// A reference to an item that existed when it was made: its POSIX path (UTF-8) and whether it is a folder.
/// Every operation finds the item again by the path.
struct FSRef {
    std::string fPath;
    bool fIsFolder = false;
};

/// Static services shared by the file and folder back ends.
///
/// There is one volume: the POSIX root "/" is the volume named kVolumeName, so the colon path "Disk:a:b"
/// is "/a/b" and a folder path gets a trailing "/". Inside one component a "/" of the colon syntax is a
/// ":" of POSIX and the reverse.
class XMacFileManager {
public:
    XMacFileManager() = delete;

    /// The name of the one volume: the first component of every colon path of this file system.
    static constexpr const char* kVolumeName = "Disk";

    /// The code of a Carbon status: ('CARB', status), 0 for noErr.
    [[nodiscard]] static VError CarbonStatus(int16_t status);
    /// The code of an errno value: ENOENT fnfErr, ENOTDIR dirNFErr, EACCES and EPERM permErr, EROFS vLckdErr,
    /// ENOSPC dskFulErr, EEXIST dupFNErr, ENOTEMPTY fBsyErr, EXDEV diffVolErr; 0 gives 0; any other value
    /// ('POSX', err). The one errno mapping of the file back ends.
    [[nodiscard]] static VError StatusFromErrno(int err);

    /// What a conversion between the syntaxes did.
    enum class EConversion {
        kDone,       ///< the output holds the converted path
        kNotHandled, ///< the text is not a full path of this volume; the output is empty
        kRefused     ///< the text holds a component that must not be converted ("." "..", empty, NUL)
    };

    /// A colon path of this volume as a POSIX path: "Disk:" and "Disk" give "/"; a path that ends with ":"
    /// or is `isFolder` ends with "/". Components "." and ".." and empty components inside the path are
    /// refused; so is a NUL unit. A first component that is not kVolumeName is not handled.
    static EConversion HFSToPosix(const VString& hfs, bool isFolder, VString& outPosix);
    /// A POSIX path that begins with "/" as a colon path: empty components and "." are dropped and ".."
    /// climbs one level (never above the root), so the result names a folder when the text ends with "/",
    /// when `isFolder`, or when its last component is "." or "..". Any other text is not handled.
    static EConversion PosixToHFS(const VString& posix, bool isFolder, VString& outHFS);

    /// The POSIX name (UTF-8) of one colon-syntax component. bdNamErr for an empty name, ".", "..", a name
    /// holding ":" or a NUL unit.
    [[nodiscard]] static VError PosixNameFromHFSName(const VString& name, std::string& outName);

    /// Finds the item at a POSIX path, following a final symbolic link or not. fnfErr (or the status of
    /// the failure) when there is none.
    [[nodiscard]] static VError MakeRef(const char* posixPath, bool followFinalLink, FSRef& outRef);
    /// Whether a folder exists at the POSIX path (links followed).
    static bool FolderExists(const char* posixPath);

    /// Splits a POSIX path into its parent folder's path and its last component (a trailing "/" ignored);
    /// false when it has no parent (the root or an empty text).
    static bool SplitPosixPath(const std::string& path, std::string& outParent, std::string& outName);

    /// The content of the symbolic link `name` of the folder open as `folder` (AT_FDCWD: a path), whatever its
    /// length. 0 or the errno.
    static int ReadLinkAt(int folder, const char* name, std::string& outContent);

    /// Reads `count` bytes at `position` whole, resuming after interruptions. 0, the errno, or EIO when the
    /// file ends before them.
    static int ReadAt(int descriptor, void* buffer, size_t count, uint64_t position);
    /// Writes `count` bytes at the descriptor's position whole, resuming after interruptions; 0 or the errno.
    static int WriteAll(int descriptor, const void* buffer, size_t count);

    /// `folder` and `name` joined by one "/".
    static std::string JoinPosix(const std::string& folder, const std::string& name);
    /// A fresh name for a temporary item beside others: 32 random hexadecimal digits and ".temp" (UTF-8).
    static std::string MakeTemporaryName();

    /// The user's folder named by the XDG variable `variable` when it holds an absolute path, else `fallback`
    /// (which begins with "/") under the home folder ($HOME, else the user database's entry); empty when there
    /// is no home folder.
    static std::string UserFolder(const char* variable, const char* fallback);

    /// The real path (links resolved, no "." or "..") of the deepest existing item on the absolute POSIX path
    /// `posixPath`: the item itself when it exists, else its nearest existing ancestor. False when that item
    /// cannot be resolved (a dangling or looping link, no access).
    static bool ResolveDeepestExistingItem(const std::string& posixPath, std::string& outRealPath);
};

} // namespace corv
