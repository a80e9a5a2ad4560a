// XMacFileMetadata: the catalog information of an item on this platform: dates, flags, mode, type and creator,
// the space of its volume.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>
#include <string>

namespace corv {

class VTime;

/// Item attribute bits (unsigned 32-bit): read and written by the file and folder objects; other bits of a value
/// read are kept as the caller gave them.
using FileAttributes = uint32_t;
/// The item cannot be changed, renamed or deleted: the file system's immutable flag.
constexpr FileAttributes FATT_LockedFile = 0x01;
/// The item is invisible: its name begins with ".".
constexpr FileAttributes FATT_HiddenFile = 0x02;

/// The three permission bits of GetEffectivePermission.
constexpr uint8_t kPermissionRead = 4;
constexpr uint8_t kPermissionWrite = 2;
constexpr uint8_t kPermissionExecute = 1;

/// Static services over the metadata of the item at a POSIX path (UTF-8). Each `follow` says whether a final
/// symbolic link is followed; without it the link itself is the item. Answers ('CARB', status) or ('POSX', errno)
/// through XMacFileManager::StatusFromErrno, 0 on success.
class XMacFileMetadata {
public:
    XMacFileMetadata() = delete;

    /// The name of the extended attribute that holds an item's type and creator codes: 8 bytes, the type then
    /// the creator, each a four-character code with its first character first.
    static constexpr const char* kTypeCreatorAttribute = "user.corv.type-creator";

    /// The modification, creation and last-access dates, each given output filled in UTC to the second. The
    /// creation date is the birth time where the file system records one, else the modification date.
    [[nodiscard]] static VError GetTimes(const char* path, bool follow, VTime* outModification, VTime* outCreation,
                                         VTime* outAccess);
    /// Writes the modification and last-access dates given (to the millisecond) and leaves the others as they are;
    /// nothing is written when neither is given. A creation date cannot be written on this platform: it is not
    /// used.
    [[nodiscard]] static VError SetTimes(const char* path, bool follow, const VTime* modification,
                                         const VTime* creation, const VTime* access);

    /// Sets or clears FATT_LockedFile and FATT_HiddenFile of `ioAttributes` from the item.
    [[nodiscard]] static VError GetAttributes(const char* path, bool follow, FileAttributes& ioAttributes);
    /// Makes the item hidden or visible and locked or unlocked as the bits say. Visibility comes with the name,
    /// so asking for another visibility than the name gives fails with ('POSX', ENOTSUP) before anything
    /// changes; locking needs the privilege to change the immutable flag.
    [[nodiscard]] static VError SetAttributes(const char* path, bool follow, FileAttributes attributes);

    /// Whether the item `name` of the folder `folderDescriptor` (AT_FDCWD: the current folder) carries the
    /// immutable flag; a final link is not followed, and a link is never locked.
    static bool IsLockedAt(int folderDescriptor, const char* name);
    /// Sets or clears the immutable flag of the item; nothing when it already is as asked. 0 or the errno
    /// (ENOTSUP for a symbolic link or a file system without the flag).
    static int SetLockedAt(int folderDescriptor, const char* name, bool locked);

    /// The item's 16-bit mode: file type bits and permission bits.
    [[nodiscard]] static VError GetMode(const char* path, bool follow, uint16_t& outMode);
    /// Sets the permission bits to exactly `mode` & 07777.
    [[nodiscard]] static VError SetMode(const char* path, bool follow, uint32_t mode);

    /// The free bytes (those the calling user may take) and the total bytes of the item's volume; either output
    /// may be null.
    [[nodiscard]] static VError GetVolumeSpace(const char* path, uint64_t* outFree, uint64_t* outTotal);
    /// The number of the volume (the device) that holds the item.
    [[nodiscard]] static VError GetVolume(const char* path, uint64_t& outVolume);

    /// The item's type and creator codes: 0 and 0 when it has none or its file system keeps no extended
    /// attributes. A stored value that is not 8 bytes long fails with ('POSX', EBADMSG).
    [[nodiscard]] static VError GetTypeAndCreator(const char* path, uint32_t& outType, uint32_t& outCreator);
    /// Stores the type and creator codes (the attribute is written whole).
    [[nodiscard]] static VError SetTypeAndCreator(const char* path, uint32_t type, uint32_t creator);
};

} // namespace corv
