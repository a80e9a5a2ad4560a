// XMacResourceManager: the resource manager of this platform: resource files in the classic layout, kept in the
// data fork of ordinary files.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corv {

// The resource manager's statuses, as ('CARB', status) codes.
constexpr int16_t tmfoErr = -42;
constexpr int16_t opWrErr = -49;
constexpr int16_t writingPastEnd = -189;
constexpr int16_t resNotFound = -192;
constexpr int16_t resFNotFound = -193;
constexpr int16_t addResFailed = -194;
constexpr int16_t mapReadErr = -199;

/// The resource files of this platform. A resource file is an ordinary file holding the classic resource-file
/// layout, all numbers big-endian:
/// - a header of 16 bytes: the offsets of the data and of the map from the start of the file, their lengths;
///   then 240 reserved bytes (kept as read);
/// - the data: for each resource its length (32 bits) and its bytes;
/// - the map: a copy of the header, 6 reserved bytes, the file's attributes (16 bits), the offsets of the type
///   list and of the name list from the start of the map (16 bits each); the type list: the number of types
///   minus 1, then for each type its code, its number of resources minus 1 and the offset of its references
///   from the start of the type list; each reference (12 bytes): the id, the offset of the name from the start
///   of the name list (0xFFFF: no name), the attributes (8 bits), the offset of the data from the start of the
///   data (24 bits) and 4 reserved bytes; the name list: each name a length byte and at most 255 bytes.
///
/// Opening reads and checks the whole map: every offset, length and count read from the file is checked
/// against the bytes it claims before anything is allocated or copied, and a file that fails any check does not
/// open (mapReadErr). The data of a resource is read when asked for. Changes are kept in memory until the file
/// is updated, which writes the whole file anew beside it and renames it over it, keeping its permission bits,
/// owner, and type and creator codes, so that an update that fails leaves the file as it was.
///
/// Files are known by a positive reference number. There is no resource chain: each file is looked up alone.
/// The calls may come from any thread: one lock guards every file.
class XMacResourceManager {
public:
    XMacResourceManager() = delete;

    /// The reference of no open file.
    static constexpr int16_t kNoFile = -1;
    /// The map attribute that says the file's changes are never written.
    static constexpr uint16_t kMapReadOnly = 0x80;
    /// The bytes of a name at most.
    static constexpr size_t kMaxNameBytes = 255;

    /// How a file is opened.
    enum EPermission : int32_t {
        kCurrentPermission = 0, ///< writing when the file allows it, else reading
        kReadPermission = 1,
        kWritePermission = 2,
        kSharedPermission = 4 ///< reading and writing
    };

    /// What the map tells of one resource.
    struct ResourceInfo {
        int16_t fID = 0;
        bool fHasName = false;
        std::string fName; ///< bytes in the system's 8-bit character set
        uint8_t fAttributes = 0;
        uint32_t fSize = 0;
    };

    /// The current resource file of the process: none (kNoFile); the process has no resource file of its own.
    static int16_t CurResFile();
    /// Whether `refNum` names an open file.
    static bool IsOpenResFile(int16_t refNum);

    /// Makes an empty resource file at the POSIX path: a new file, or an existing empty one; a file that holds
    /// data already is left alone (dupFNErr).
    [[nodiscard]] static VError CreateResFile(const char* posixPath);
    /// Opens the resource file at the POSIX path. A file already open for writing cannot be opened for writing
    /// again (opWrErr); fnfErr for a missing file or a folder; mapReadErr for a file that is not a sound
    /// resource file; tmfoErr when every reference number is taken.
    [[nodiscard]] static VError OpenResFile(const char* posixPath, EPermission permission, int16_t& outRefNum);
    /// Writes the changes, then closes the file in any case; the status of the writing.
    [[nodiscard]] static VError CloseResFile(int16_t refNum);
    /// Writes the changes of a file open for writing; nothing for a file without changes or open for reading.
    /// dskFulErr when the resources no longer fit the layout (offsets of 16 or 24 bits).
    [[nodiscard]] static VError UpdateResFile(int16_t refNum);
    /// The map's attributes.
    [[nodiscard]] static VError GetResFileAttrs(int16_t refNum, uint16_t& outAttributes);
    /// Whether the file was opened for writing.
    static bool IsWritable(int16_t refNum);

    // ---- Resources of one file. A file that is not open gives resFNotFound; a resource that is not there
    // resNotFound; a change to a file open for reading, or whose map is read-only, wrPermErr.

    [[nodiscard]] static VError GetResourceInfo(int16_t refNum, uint32_t type, int16_t id, ResourceInfo& outInfo);
    /// The first resource of the type with that name.
    [[nodiscard]] static VError GetNamedResourceInfo(int16_t refNum, uint32_t type, const std::string& name,
                                                     ResourceInfo& outInfo);
    /// The resource's bytes.
    [[nodiscard]] static VError ReadResource(int16_t refNum, uint32_t type, int16_t id,
                                             std::vector<unsigned char>& outData);
    /// Adds a resource of the bytes, with a name or none; addResFailed when the type and id are taken, paramErr
    /// for a name of more than kMaxNameBytes.
    [[nodiscard]] static VError AddResource(int16_t refNum, uint32_t type, int16_t id, const std::string* name,
                                            const void* data, uint32_t size);
    /// Replaces the resource's bytes.
    [[nodiscard]] static VError ReplaceResource(int16_t refNum, uint32_t type, int16_t id, const void* data,
                                                uint32_t size);
    /// Resizes the resource, keeping the bytes that stay and adding zeros.
    [[nodiscard]] static VError SetResourceSize(int16_t refNum, uint32_t type, int16_t id, uint32_t size);
    /// Writes bytes into the resource at an offset; writingPastEnd when they do not fit in its size.
    [[nodiscard]] static VError WritePartialResource(int16_t refNum, uint32_t type, int16_t id, uint32_t offset,
                                                     const void* data, uint32_t count);
    /// Sets the resource's name, or takes it away for null.
    [[nodiscard]] static VError SetResourceName(int16_t refNum, uint32_t type, int16_t id, const std::string* name);
    [[nodiscard]] static VError RemoveResource(int16_t refNum, uint32_t type, int16_t id);
    /// The lowest id from 128 up that the type does not use; addResFailed when there is none.
    [[nodiscard]] static VError UniqueID(int16_t refNum, uint32_t type, int16_t& outID);
    /// The types of the file, in the file's order.
    [[nodiscard]] static VError GetTypes(int16_t refNum, std::vector<uint32_t>& outTypes);
    /// The resources of the type, in the file's order (none for a type the file does not hold).
    [[nodiscard]] static VError GetResources(int16_t refNum, uint32_t type, std::vector<ResourceInfo>& outResources);
};

} // namespace corv
