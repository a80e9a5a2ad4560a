// XMacResourceManager: the resource manager of this platform: resource files in the classic layout, kept in the
// data fork of ordinary files.
#include "corvel/files/mac/XMacResourceManager.h"

#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/files/mac/XMacFileMetadata.h"
#include "corvel/files/mac/internal/XMacBigEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

namespace {

using internal::ReadBigEndian;
using internal::WriteBigEndian;

// ---- The layout

constexpr uint32_t kHeaderSize = 16;
/// The header and the reserved bytes before the data of a file written here.
constexpr uint32_t kDataStart = 256;
// This is 256 - 16 = 240 bytes. ReadMap keeps them from the old file and WriteFile puts them back,
// so an update does not lose what stands there.
constexpr uint32_t kReservedSize = kDataStart - kHeaderSize;
/// The copy of the header, the next map (4), the reference number (2), the attributes (2), the offsets of the
/// type list and of the name list (2 each).
constexpr uint32_t kMapHeaderSize = 28;
// This and the next two positions count from the start of the map. The two list offsets stored
// there also count from the start of the map, while the reference offsets inside the type list
// count from the start of that list.
constexpr uint32_t kAttributesAt = 22;
constexpr uint32_t kTypeListAt = 24;
constexpr uint32_t kNameListAt = 26;
// An entry holds the type code (4 bytes), the number of its resources less one (2) and the offset
// of its first reference from the start of the type list (2).
constexpr uint32_t kTypeEntrySize = 8;
// A reference holds the id (2 bytes), the name offset (2), the attributes (1) and the data offset
// (3). The last 4 bytes are ignored when read and left zero when written.
constexpr uint32_t kReferenceSize = 12;
// Stored as the name offset of a resource without a name, so no real name may start at this
// offset; BuildMap refuses to write one there.
constexpr uint16_t kNoName = 0xFFFF;
/// The largest offset of a resource's data: 24 bits.
constexpr uint64_t kMaxDataOffset = 0xFFFFFF;
/// The largest map this layer reads: its offsets of 16 bits address less.
constexpr uint32_t kMaxMapSize = 0x30000;
/// The resource attribute that says the resource changed; it is not written.
constexpr uint8_t kResChanged = 0x02;
/// The first id UniqueID gives.
constexpr int16_t kFirstUniqueID = 128;

[[nodiscard]] VError Carbon(int16_t status) { return XMacFileManager::CarbonStatus(status); }
[[nodiscard]] VError StatusOf(int err) { return XMacFileManager::StatusFromErrno(err); }

// One resource as the map describes it. Its bytes stay on disk until a change needs them: while
// fLoaded is false they are found through fDiskOffset, and once it is true fData alone counts and
// fDiskOffset is stale until the next Update.
struct Resource {
    int16_t fID = 0;
    uint8_t fAttributes = 0;
    // Kept apart from fName because a resource may have an empty name, which is stored as a zero
    // length byte, or no name at all, which is stored as kNoName.
    bool fHasName = false;
    std::string fName;
    /// Where its length word stands, from the start of the data in the file on disk.
    uint32_t fDiskOffset = 0;
    // The current size, without the 4 bytes of the length word. While fLoaded is true it must
    // equal fData.size(), since WriteFile writes the length word from here but the bytes from
    // fData.
    uint32_t fSize = 0;
    /// The bytes are held here (the resource was written since the file was read).
    bool fLoaded = false;
    std::vector<unsigned char> fData;
};

// The resources of one type code, in map order, with no id twice. The list can become empty when
// RemoveResource takes the last one; such a type is skipped by BuildMap and GetTypes and dropped
// by the next successful Update.
struct Type {
    uint32_t fCode = 0;
    std::vector<Resource> fResources;
};

// An open file: its map in memory and a descriptor for the bytes not yet loaded. Changes touch
// only the memory; the descriptor is never written through, because Update builds a new file and
// then swaps descriptors.
struct ResFile {
    // Closing here lets OpenResFile return early at any check without leaking the descriptor. The
    // test spares a ResFile that never had one, such as the empty one in CreateResFile.
    ~ResFile() {
        if (fDescriptor >= 0)
            ::close(fDescriptor);
    }

    int fDescriptor = -1;
    // The path with its symbolic links resolved, as realpath gave it at opening. Update renames
    // the new file onto this path, so a link used to open the file stays a link.
    std::string fPath;
    bool fWritable = false;
    // Device and inode identify the file whatever path it was opened by. OpenResFile compares them
    // to refuse a second writer, and Update refreshes them because the rewritten file has a new
    // inode.
    dev_t fDevice = 0;
    ino_t fNode = 0;
    uint16_t fAttributes = 0;
    unsigned char fReserved[kReservedSize] = {};
    /// Where the data begins in the file on disk.
    uint64_t fDataStart = 0;
    std::vector<Type> fTypes;
    // Set by AddResource and ChangeResource, and cleared only when Update has succeeded, so a
    // failed update can be tried again.
    bool fChanged = false;
};

// Guards sFiles, sLastRefNum and everything inside the open files. The helpers below expect the
// caller to hold it. It is not recursive, so code running under it, including the callbacks of
// ChangeResource, must not call a public method that locks.
std::mutex sMutex;
std::map<int16_t, std::unique_ptr<ResFile>> sFiles;
int16_t sLastRefNum = 0;

// ---- Reading

/// Reads and checks the header and the map of the file open as `descriptor`, and the length of every resource.
[[nodiscard]] VError ReadMap(int descriptor, uint64_t fileSize, ResFile& file) {
    // A file too short for a header is refused, and so is an empty one: CreateResFile must have
    // given it an empty map before it can be opened.
    if (fileSize < kHeaderSize)
        return Carbon(mapReadErr);
    unsigned char header[kHeaderSize];
    if (XMacFileManager::ReadAt(descriptor, header, sizeof(header), 0) != 0)
        return Carbon(mapReadErr);
    // The four header words are widened to 64 bits so that the sums of offset and length below
    // cannot wrap around and slip past the comparison with the file size.
    const uint64_t dataOffset = ReadBigEndian<uint32_t>(header);
    const uint64_t mapOffset = ReadBigEndian<uint32_t>(header + 4);
    const uint64_t dataLength = ReadBigEndian<uint32_t>(header + 8);
    const uint64_t mapLength = ReadBigEndian<uint32_t>(header + 12);
    // The smallest map accepted is 28 + 2 = 30 bytes: the map header and a type count, which is
    // what a file without resources has. The upper limit also bounds the allocation of the map
    // buffer.
    if (dataOffset < kHeaderSize || dataOffset + dataLength > fileSize || mapOffset < kHeaderSize ||
        mapOffset + mapLength > fileSize || mapLength < kMapHeaderSize + 2 || mapLength > kMaxMapSize)
        return Carbon(mapReadErr);
    // The reserved bytes between the header and the data (as many as there are room for) are kept.
    const uint64_t reserved = std::min<uint64_t>(kReservedSize, dataOffset - kHeaderSize);
    if (reserved > 0 && XMacFileManager::ReadAt(descriptor, file.fReserved, size_t(reserved), kHeaderSize) != 0)
        return Carbon(mapReadErr);

    std::vector<unsigned char> map(static_cast<size_t>(mapLength));
    if (XMacFileManager::ReadAt(descriptor, map.data(), map.size(), mapOffset) != 0)
        return Carbon(mapReadErr);
    const unsigned char* bytes = map.data();
    file.fAttributes = ReadBigEndian<uint16_t>(bytes + kAttributesAt);
    const uint64_t typeList = ReadBigEndian<uint16_t>(bytes + kTypeListAt);
    const uint64_t nameList = ReadBigEndian<uint16_t>(bytes + kNameListAt);
    if (typeList + 2 > mapLength || nameList > mapLength)
        return Carbon(mapReadErr);
    // The count is stored less one, so a file without types holds 0xFFFF. Adding one gives
    // 0x10000, which the mask turns into 0; a stored 0 means one type.
    const uint64_t typeCount = (ReadBigEndian<uint16_t>(bytes + typeList) + 1u) & 0xFFFFu;
    if (typeList + 2 + typeCount * kTypeEntrySize > mapLength)
        return Carbon(mapReadErr);

    file.fTypes.clear();
    file.fTypes.reserve(size_t(typeCount));
    for (uint64_t t = 0; t < typeCount; ++t) {
        const unsigned char* entry = bytes + typeList + 2 + t * kTypeEntrySize;
        Type type;
        type.fCode = ReadBigEndian<uint32_t>(entry);
        // Also stored less one, but without a mask: a type listed in a file has at least one
        // resource, and 0xFFFF means 65536.
        const uint64_t count = uint64_t(ReadBigEndian<uint16_t>(entry + 4)) + 1;
        const uint64_t references = typeList + ReadBigEndian<uint16_t>(entry + 6);
        // Checked before the reserve and the loop below, so a wrong count can neither ask for a
        // huge allocation nor lead reads past the end of the map.
        if (references + count * kReferenceSize > mapLength)
            return Carbon(mapReadErr);
        // A repeated type code fails the whole file, as does a repeated id further down. FindType
        // and FindResource stop at the first match and rely on there being no second one.
        for (const Type& other : file.fTypes) {
            if (other.fCode == type.fCode)
                return Carbon(mapReadErr);
        }
        type.fResources.reserve(size_t(count));
        for (uint64_t r = 0; r < count; ++r) {
            const unsigned char* reference = bytes + references + r * kReferenceSize;
            Resource resource;
            resource.fID = ReadBigEndian<int16_t>(reference);
            const uint16_t nameOffset = ReadBigEndian<uint16_t>(reference + 2);
            resource.fAttributes = uint8_t(reference[4] & ~kResChanged);
            // The data offset has three bytes, highest first: 01 02 03 gives 0x010203, or 66051.
            // It counts from the start of the data, not of the file.
            const uint32_t dataAt = (uint32_t(reference[5]) << 16) | (uint32_t(reference[6]) << 8) | reference[7];
            if (nameOffset != kNoName) {
                const uint64_t at = nameList + nameOffset;
                // A name is one length byte followed by its characters. The first test makes it
                // valid to read the length byte, the second keeps the characters inside the map.
                if (at >= mapLength || at + 1 + bytes[at] > mapLength)
                    return Carbon(mapReadErr);
                resource.fHasName = true;
                resource.fName.assign(reinterpret_cast<const char*>(bytes + at + 1), bytes[at]);
            }
            unsigned char length[4];
            if (uint64_t(dataAt) + 4 > dataLength ||
                XMacFileManager::ReadAt(descriptor, length, 4, dataOffset + dataAt) != 0)
                return Carbon(mapReadErr);
            resource.fSize = ReadBigEndian<uint32_t>(length);
            // Only the length word is read now, but the whole resource must lie within the data.
            // With a data length of 23, a resource at 14 may have at most 5 bytes, as 14 + 4 + 5 =
            // 23.
            if (uint64_t(dataAt) + 4 + resource.fSize > dataLength)
                return Carbon(mapReadErr);
            resource.fDiskOffset = dataAt;
            for (const Resource& other : type.fResources) {
                if (other.fID == resource.fID)
                    return Carbon(mapReadErr);
            }
            // The pointers FindResource hands out point into this vector, so they hold only until
            // a resource is added or removed.
            type.fResources.push_back(std::move(resource));
        }
        file.fTypes.push_back(std::move(type));
    }
    file.fDataStart = dataOffset;
    return VE_OK;
}

// ---- Looking up

ResFile* FindFile(int16_t refNum) {
    const auto found = sFiles.find(refNum);
    return found == sFiles.end() ? nullptr : found->second.get();
}

Type* FindType(ResFile& file, uint32_t code) {
    for (Type& type : file.fTypes) {
        if (type.fCode == code)
            return &type;
    }
    return nullptr;
}

Resource* FindResource(ResFile& file, uint32_t code, int16_t id) {
    Type* type = FindType(file, code);
    if (type == nullptr)
        return nullptr;
    for (Resource& resource : type->fResources) {
        if (resource.fID == id)
            return &resource;
    }
    return nullptr;
}

/// The file and the resource, or the status of their absence.
[[nodiscard]] VError Find(int16_t refNum, uint32_t type, int16_t id, ResFile*& outFile, Resource*& outResource) {
    // Both results are set even on failure: an unknown file leaves both null, while a missing
    // resource still leaves outFile set, which FindForChange and AddResource use.
    outResource = nullptr;
    outFile = FindFile(refNum);
    if (outFile == nullptr)
        return Carbon(resFNotFound);
    outResource = FindResource(*outFile, type, id);
    return outResource == nullptr ? Carbon(resNotFound) : VE_OK;
}

/// The same for a change: the file must be open for writing, and its map not read-only.
[[nodiscard]] VError FindForChange(int16_t refNum, uint32_t type, int16_t id, ResFile*& outFile,
                                   Resource*& outResource) {
    const VError status = Find(refNum, type, id, outFile, outResource);
    // A missing permission takes precedence over resNotFound. AddResource depends on this: when it
    // sees resNotFound, it knows that the file exists, that it may be changed and that the id is
    // free.
    if (outFile != nullptr && (!outFile->fWritable || (outFile->fAttributes & XMacResourceManager::kMapReadOnly) != 0))
        return Carbon(wrPermErr);
    return status;
}

/// Under the lock, applies `change` to the resource of a file open for writing; the file is marked changed when
/// `change` succeeds.
template <class Change>
[[nodiscard]] VError ChangeResource(int16_t refNum, uint32_t type, int16_t id, Change&& change) {
    // The lock is held while `change` runs, and neither the resource pointer nor the reference
    // given to `change` may be kept beyond that. After the call only `file` is used, so `change`
    // may remove the resource.
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = nullptr;
    Resource* resource = nullptr;
    VError status = FindForChange(refNum, type, id, file, resource);
    if (status == VE_OK)
        status = change(*file, *resource);
    if (status == VE_OK)
        file->fChanged = true;
    return status;
}

XMacResourceManager::ResourceInfo InfoOf(const Resource& resource) {
    XMacResourceManager::ResourceInfo info;
    info.fID = resource.fID;
    info.fHasName = resource.fHasName;
    info.fName = resource.fName;
    info.fAttributes = resource.fAttributes;
    info.fSize = resource.fSize;
    return info;
}

/// Brings the resource's bytes into memory.
[[nodiscard]] VError Load(const ResFile& file, Resource& resource) {
    // Loaded bytes may be newer than those on disk, so they must not be read again over a change.
    if (resource.fLoaded)
        return VE_OK;
    // The bytes are read into a local buffer and moved in only when complete, so a failed read
    // leaves the resource as it was. The 4 added to the position skips the length word.
    std::vector<unsigned char> data(resource.fSize);
    const int err =
        XMacFileManager::ReadAt(file.fDescriptor, data.data(), data.size(), file.fDataStart + resource.fDiskOffset + 4);
    if (err != 0)
        return err == EIO ? Carbon(eofErr) : StatusOf(err);
    resource.fData = std::move(data);
    resource.fLoaded = true;
    return VE_OK;
}

// ---- Writing

/// The map of the file as it is written, with every resource's data offset in `outOffsets` (in map order);
/// dskFulErr when the resources do not fit the layout's offsets.
[[nodiscard]] VError BuildMap(const ResFile& file, uint32_t dataLength, const std::vector<uint32_t>& offsets,
                              std::vector<unsigned char>& outMap) {
    size_t referenceCount = 0;
    size_t typeCount = 0;
    for (const Type& type : file.fTypes) {
        // Types emptied by RemoveResource add nothing to either count, since the stored count less
        // one has no way to say zero resources.
        referenceCount += type.fResources.size();
        typeCount += type.fResources.empty() ? 0 : 1;
    }
    const uint64_t typeListSize = 2 + uint64_t(typeCount) * kTypeEntrySize + uint64_t(referenceCount) * kReferenceSize;
    const uint64_t nameListAt = kMapHeaderSize + typeListSize;
    // The name list offset must fit 16 bits, and the reference offsets, which are smaller, then
    // fit too. With a single type, 28 + 2 + 8 + 12 * 5458 = 65534 still fits, while one more
    // resource does not.
    if (nameListAt > 0xFFFF || typeCount > 0x10000)
        return Carbon(dskFulErr);
    std::vector<unsigned char> names;
    outMap.assign(size_t(nameListAt), 0);
    unsigned char* map = outMap.data();
    WriteBigEndian<uint32_t>(map, kDataStart);
    // The map follows the data directly: with 23 bytes of data it starts at 256 + 23 = 279. These
    // first 16 bytes of the map are also what WriteFile uses as the header of the file.
    WriteBigEndian<uint32_t>(map + 4, kDataStart + dataLength);
    WriteBigEndian<uint32_t>(map + 8, dataLength);
    WriteBigEndian<uint16_t>(map + kAttributesAt, file.fAttributes);
    WriteBigEndian<uint16_t>(map + kTypeListAt, uint16_t(kMapHeaderSize));
    WriteBigEndian<uint16_t>(map + kNameListAt, uint16_t(nameListAt));
    // Without types the subtraction wraps and 0xFFFF is stored, which ReadMap turns back into
    // zero.
    WriteBigEndian<uint16_t>(map + kMapHeaderSize, uint16_t(typeCount - 1));
    // The references of all types follow the last type entry, and this offset runs on across
    // types. For two types the first reference is at 2 + 2 * 8 = 18 from the start of the type
    // list.
    uint64_t references = 2 + uint64_t(typeCount) * kTypeEntrySize;
    size_t entry = 0;
    size_t index = 0;
    for (const Type& type : file.fTypes) {
        if (type.fResources.empty())
            continue;
        // `map` stays valid through the loop because names are gathered in a vector of their own
        // and outMap does not grow until the loop is done.
        unsigned char* typeEntry = map + kMapHeaderSize + 2 + entry * kTypeEntrySize;
        WriteBigEndian<uint32_t>(typeEntry, type.fCode);
        WriteBigEndian<uint16_t>(typeEntry + 4, uint16_t(type.fResources.size() - 1));
        WriteBigEndian<uint16_t>(typeEntry + 6, uint16_t(references));
        for (const Resource& resource : type.fResources) {
            unsigned char* reference = map + kMapHeaderSize + references;
            WriteBigEndian<int16_t>(reference, resource.fID);
            uint16_t nameOffset = kNoName;
            if (resource.fHasName) {
                // Offsets up to 0xFFFE are usable. Only the start of a name is limited, so the
                // last name may run past that point.
                if (names.size() >= kNoName)
                    return Carbon(dskFulErr);
                nameOffset = uint16_t(names.size());
                names.push_back(static_cast<unsigned char>(resource.fName.size()));
                names.insert(names.end(), resource.fName.begin(), resource.fName.end());
            }
            WriteBigEndian<uint16_t>(reference + 2, nameOffset);
            // `offsets` is input, one entry per resource in the order in which WriteFile walked
            // the same types. Empty types have no entries, so skipping them does not shift the
            // index.
            const uint32_t dataAt = offsets[index++];
            reference[4] = uint8_t(resource.fAttributes & ~kResChanged);
            reference[5] = uint8_t(dataAt >> 16);
            reference[6] = uint8_t(dataAt >> 8);
            reference[7] = uint8_t(dataAt);
            references += kReferenceSize;
        }
        ++entry;
    }
    outMap.insert(outMap.end(), names.begin(), names.end());
    // The map length is known only now that the names are appended. The pointer is fetched again
    // because the insertion may have moved the buffer.
    WriteBigEndian<uint32_t>(outMap.data() + 12, uint32_t(outMap.size()));
    return VE_OK;
}

/// Copies `count` bytes of the old file at `position` to `target`.
int CopyFromOld(int old, uint64_t position, uint32_t count, int target) {
    // At most 64 KiB are held at a time: 150000 bytes go in pieces of 65536, 65536 and 18928. A
    // count of zero gives an empty buffer and skips the loop.
    std::vector<unsigned char> buffer(std::min<uint32_t>(count, 1u << 16));
    while (count > 0) {
        const uint32_t piece = std::min<uint32_t>(count, uint32_t(buffer.size()));
        int err = XMacFileManager::ReadAt(old, buffer.data(), piece, position);
        if (err == 0)
            err = XMacFileManager::WriteAll(target, buffer.data(), piece);
        if (err != 0)
            return err;
        position += piece;
        count -= piece;
    }
    return 0;
}

/// Writes the file anew into `target`: the header, the reserved bytes, the data and the map.
[[nodiscard]] VError WriteFile(const ResFile& file, int target) {
    std::vector<uint32_t> offsets;
    uint64_t dataLength = 0;
    for (const Type& type : file.fTypes) {
        for (const Resource& resource : type.fResources) {
            // Only the start of a resource must fit 24 bits, so the last one may extend beyond 16
            // MiB. Resources of 10 and 5 bytes get the offsets 0 and 14 and a data length of 23,
            // each including its length word.
            if (dataLength > kMaxDataOffset)
                return Carbon(dskFulErr);
            offsets.push_back(uint32_t(dataLength));
            dataLength += 4 + uint64_t(resource.fSize);
        }
    }
    // Leaves room for the largest map, so that the map offset and the end of the file stay within
    // 32 bits.
    if (kDataStart + dataLength > UINT32_MAX - kMaxMapSize)
        return Carbon(dskFulErr);
    std::vector<unsigned char> map;
    // The map is built before anything is written, because the header at the start of the file
    // needs its length and a layout that does not fit should fail first.
    const VError status = BuildMap(file, uint32_t(dataLength), offsets, map);
    if (status != VE_OK)
        return status;
    unsigned char start[kDataStart];
    std::memcpy(start, map.data(), kHeaderSize);
    std::memcpy(start + kHeaderSize, file.fReserved, kReservedSize);
    int err = XMacFileManager::WriteAll(target, start, sizeof(start));
    // The data goes out in the order the offsets were assigned above; both loops must stay alike.
    // After a failure the remaining steps are skipped and the first error is answered.
    for (const Type& type : file.fTypes) {
        for (const Resource& resource : type.fResources) {
            unsigned char length[4];
            WriteBigEndian<uint32_t>(length, resource.fSize);
            if (err == 0)
                err = XMacFileManager::WriteAll(target, length, sizeof(length));
            if (err == 0 && resource.fLoaded)
                err = XMacFileManager::WriteAll(target, resource.fData.data(), resource.fData.size());
            else if (err == 0)
                err = CopyFromOld(file.fDescriptor, file.fDataStart + resource.fDiskOffset + 4, resource.fSize, target);
        }
    }
    if (err == 0)
        err = XMacFileManager::WriteAll(target, map.data(), map.size());
    return StatusOf(err);
}

// Writes the changed file beside the old one and renames it into place. Until the rename succeeds,
// the old file, its descriptor and the resources in memory stay untouched, so the call can be
// repeated after a failure. A file that is unchanged or not writable needs no work.
[[nodiscard]] VError Update(ResFile& file) {
    if (!file.fWritable || !file.fChanged)
        return VE_OK;
    std::string folder;
    std::string name;
    if (!XMacFileManager::SplitPosixPath(file.fPath, folder, name))
        return Carbon(fnfErr);
    // The temporary file is in the same folder because rename cannot cross file systems.
    const std::string temporary = XMacFileManager::JoinPosix(folder, "." + XMacFileManager::MakeTemporaryName());
    // Opened for reading as well, since this descriptor becomes the file's own after the rename.
    // Mode 0600 keeps other users out until the old permissions are carried over.
    const int target = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (target < 0)
        return StatusOf(errno);
    VError status = WriteFile(file, target);
    struct stat info;
    // The owner is set before the mode because a change of owner can clear the set-user-ID and
    // set-group-ID bits. If the old file cannot be examined, the new one keeps mode 0600.
    if (status == VE_OK && ::fstat(file.fDescriptor, &info) == 0) {
        // The new file takes the old one's place: its owner, permissions and codes carry over.
        if (info.st_uid != ::geteuid() || info.st_gid != ::getegid())
            (void)::fchown(target, info.st_uid, info.st_gid);
        ::fchmod(target, info.st_mode & 07777);
        uint32_t type = 0;
        uint32_t creator = 0;
        if (XMacFileMetadata::GetTypeAndCreator(file.fPath.c_str(), type, creator) == VE_OK && (type | creator) != 0)
            // The type and creator are a courtesy of the copy: the copy stands without them.
            (void)XMacFileMetadata::SetTypeAndCreator(temporary.c_str(), type, creator);
    }
    // The contents are flushed before the rename, so the name does not pass to the new file while
    // its data is still unwritten.
    if (status == VE_OK && ::fdatasync(target) != 0)
        status = StatusOf(errno);
    if (status == VE_OK && ::rename(temporary.c_str(), file.fPath.c_str()) != 0)
        status = StatusOf(errno);
    if (status != VE_OK) {
        ::close(target);
        ::unlink(temporary.c_str());
        return status;
    }
    ::close(file.fDescriptor);
    // The old descriptor was needed until here, since CopyFromOld read the unloaded resources
    // through it. Another reader that has the old file open keeps its own descriptor and goes on
    // reading the old contents.
    file.fDescriptor = target;
    file.fDataStart = kDataStart;
    struct stat written;
    if (::fstat(target, &written) == 0) {
        file.fDevice = written.st_dev;
        file.fNode = written.st_ino;
    }
    // Repeats the offset calculation of WriteFile so that each resource points into the new file;
    // its checks already ensured that the sum fits. The bytes held in memory can then be let go.
    uint32_t offset = 0;
    for (Type& type : file.fTypes) {
        for (Resource& resource : type.fResources) {
            resource.fDiskOffset = offset;
            offset += 4 + resource.fSize;
            resource.fLoaded = false;
            resource.fData.clear();
            resource.fData.shrink_to_fit();
        }
    }
    // The written map has no empty types, and dropping them here makes the memory match it.
    file.fTypes.erase(std::remove_if(file.fTypes.begin(), file.fTypes.end(),
                                     [](const Type& type) { return type.fResources.empty(); }),
                      file.fTypes.end());
    file.fChanged = false;
    return VE_OK;
}

/// A reference number that no open file uses; kNoFile when all are taken.
int16_t NewRefNum() {
    // Each of the numbers 1 to 32767 is tried at most once, starting after the last one given.
    // After 32767 comes 1 again, so a closed file's number is not reused at once and a stale
    // number tends to be noticed.
    for (int32_t tried = 0; tried < INT16_MAX; ++tried) {
        sLastRefNum = int16_t(sLastRefNum == INT16_MAX ? 1 : sLastRefNum + 1);
        if (sFiles.find(sLastRefNum) == sFiles.end())
            return sLastRefNum;
    }
    return XMacResourceManager::kNoFile;
}

// A null name means no name and fits. The limit matters because BuildMap stores the length in a
// single byte.
bool NameFits(const std::string* name) { return name == nullptr || name->size() <= XMacResourceManager::kMaxNameBytes; }

} // namespace

// There is no current file in this layer; every other operation on an open file takes its
// reference number.
int16_t XMacResourceManager::CurResFile() { return kNoFile; }

bool XMacResourceManager::IsOpenResFile(int16_t refNum) {
    std::lock_guard<std::mutex> lock(sMutex);
    return FindFile(refNum) != nullptr;
}

// Makes a file without resources: 256 bytes of header and reserved space and a map of 30, 286 in
// all. It takes no lock, as it touches neither the table nor an open file.
VError XMacResourceManager::CreateResFile(const char* posixPath) {
    if (posixPath == nullptr)
        return Carbon(fnfErr);
    // Without O_EXCL an existing empty file is accepted and filled in; one with contents is
    // refused below. O_NOFOLLOW makes a final symbolic link fail with ELOOP, which is answered as
    // an existing item.
    const int descriptor = ::open(posixPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return StatusOf(errno == ELOOP ? EEXIST : errno);
    struct stat info;
    VError status = ::fstat(descriptor, &info) == 0 ? VE_OK : StatusOf(errno);
    if (status == VE_OK && (!S_ISREG(info.st_mode) || info.st_size != 0))
        status = Carbon(dupFNErr);
    // When writing fails, the file is cut back to zero length instead of being left with half a
    // map, so a later call can still accept it as empty.
    if (status == VE_OK) {
        const ResFile empty;
        status = WriteFile(empty, descriptor);
        if (status != VE_OK)
            (void)::ftruncate(descriptor, 0);
    }
    ::close(descriptor);
    return status;
}

// Reads the whole map but no resource data. outRefNum is kNoFile unless the call succeeds.
VError XMacResourceManager::OpenResFile(const char* posixPath, EPermission permission, int16_t& outRefNum) {
    outRefNum = kNoFile;
    char* real = posixPath != nullptr ? ::realpath(posixPath, nullptr) : nullptr;
    if (real == nullptr)
        return (posixPath == nullptr || errno == ENOENT || errno == ENOTDIR) ? Carbon(fnfErr) : StatusOf(errno);
    auto file = std::make_unique<ResFile>();
    file->fPath = real;
    std::free(real);
    const int readWrite = O_RDWR | O_CLOEXEC;
    switch (permission) {
    case kReadPermission:
        file->fDescriptor = ::open(file->fPath.c_str(), O_RDONLY | O_CLOEXEC);
        break;
    case kWritePermission:
    case kSharedPermission:
        file->fDescriptor = ::open(file->fPath.c_str(), readWrite);
        file->fWritable = true;
        break;
    default:
        // Other permissions ask for writing but settle for reading when access is denied or the
        // file system is read-only. Callers learn from IsWritable which they got.
        file->fDescriptor = ::open(file->fPath.c_str(), readWrite);
        file->fWritable = file->fDescriptor >= 0;
        if (file->fDescriptor < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            file->fDescriptor = ::open(file->fPath.c_str(), O_RDONLY | O_CLOEXEC);
        break;
    }
    // Opening a folder for writing fails with EISDIR, which is answered as if nothing were there.
    // Opened for reading, a folder gets past this point and is refused by the S_ISREG test.
    if (file->fDescriptor < 0)
        return StatusOf(errno == EISDIR ? ENOENT : errno);
    struct stat info;
    if (::fstat(file->fDescriptor, &info) != 0)
        return StatusOf(errno);
    if (!S_ISREG(info.st_mode))
        return Carbon(fnfErr);
    file->fDevice = info.st_dev;
    file->fNode = info.st_ino;

    std::lock_guard<std::mutex> lock(sMutex);
    // Only a second writer is refused: each would rewrite the file from its own copy of the map
    // and undo the other's changes. Readers may open the file beside a writer.
    if (file->fWritable) {
        for (const auto& open : sFiles) {
            if (open.second->fWritable && open.second->fDevice == info.st_dev && open.second->fNode == info.st_ino)
                return Carbon(opWrErr);
        }
    }
    const VError status = ReadMap(file->fDescriptor, uint64_t(info.st_size), *file);
    if (status != VE_OK)
        return status;
    const int16_t refNum = NewRefNum();
    if (refNum == kNoFile)
        return Carbon(tmfoErr);
    sFiles[refNum] = std::move(file);
    outRefNum = refNum;
    return VE_OK;
}

// The file is closed and its number given up even when the update fails, and the unsaved changes
// are then gone. A caller that wants to try again should call UpdateResFile first.
VError XMacResourceManager::CloseResFile(int16_t refNum) {
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = FindFile(refNum);
    if (file == nullptr)
        return Carbon(resFNotFound);
    const VError status = Update(*file);
    sFiles.erase(refNum);
    return status;
}

VError XMacResourceManager::UpdateResFile(int16_t refNum) {
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = FindFile(refNum);
    return file == nullptr ? Carbon(resFNotFound) : Update(*file);
}

VError XMacResourceManager::GetResFileAttrs(int16_t refNum, uint16_t& outAttributes) {
    outAttributes = 0;
    std::lock_guard<std::mutex> lock(sMutex);
    const ResFile* file = FindFile(refNum);
    if (file == nullptr)
        return Carbon(resFNotFound);
    outAttributes = file->fAttributes;
    return VE_OK;
}

// Tells how the file was opened. Changes can still fail with wrPermErr when the map carries
// kMapReadOnly.
bool XMacResourceManager::IsWritable(int16_t refNum) {
    std::lock_guard<std::mutex> lock(sMutex);
    const ResFile* file = FindFile(refNum);
    return file != nullptr && file->fWritable;
}

VError XMacResourceManager::GetResourceInfo(int16_t refNum, uint32_t type, int16_t id, ResourceInfo& outInfo) {
    outInfo = ResourceInfo();
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = nullptr;
    Resource* resource = nullptr;
    const VError status = Find(refNum, type, id, file, resource);
    if (status == VE_OK)
        outInfo = InfoOf(*resource);
    return status;
}

// Names are compared byte for byte, so case matters. They need not be unique: the first match in
// map order wins. An empty `name` finds a resource with an empty name, not one without a name.
VError XMacResourceManager::GetNamedResourceInfo(int16_t refNum, uint32_t type, const std::string& name,
                                                 ResourceInfo& outInfo) {
    outInfo = ResourceInfo();
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = FindFile(refNum);
    if (file == nullptr)
        return Carbon(resFNotFound);
    if (const Type* found = FindType(*file, type)) {
        for (const Resource& resource : found->fResources) {
            if (resource.fHasName && resource.fName == name) {
                outInfo = InfoOf(resource);
                return VE_OK;
            }
        }
    }
    return Carbon(resNotFound);
}

VError XMacResourceManager::ReadResource(int16_t refNum, uint32_t type, int16_t id,
                                         std::vector<unsigned char>& outData) {
    outData.clear();
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = nullptr;
    Resource* resource = nullptr;
    VError status = Find(refNum, type, id, file, resource);
    if (status != VE_OK)
        return status;
    // Changed bytes come from memory. Others are read straight into outData and not kept, so
    // reading does not make the file grow in memory.
    if (resource->fLoaded) {
        outData = resource->fData;
        return VE_OK;
    }
    outData.resize(resource->fSize);
    const int err = XMacFileManager::ReadAt(file->fDescriptor, outData.data(), outData.size(),
                                            file->fDataStart + resource->fDiskOffset + 4);
    if (err != 0) {
        outData.clear();
        status = err == EIO ? Carbon(eofErr) : StatusOf(err);
    }
    return status;
}

VError XMacResourceManager::AddResource(int16_t refNum, uint32_t type, int16_t id, const std::string* name,
                                        const void* data, uint32_t size) {
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = nullptr;
    Resource* resource = nullptr;
    const VError status = FindForChange(refNum, type, id, file, resource);
    // Finding the resource is the failure here, since the id is taken; resNotFound is the status
    // that lets the addition go on.
    if (status == VE_OK)
        return Carbon(addResFailed);
    if (status != Carbon(resNotFound))
        return status;
    // Checked before the type is looked up or made, so a refused call leaves no empty type behind.
    if (!NameFits(name) || (data == nullptr && size != 0))
        return Carbon(paramErr);
    // May find a type that RemoveResource emptied, which is then used again and keeps its place in
    // the order.
    Type* found = FindType(*file, type);
    if (found == nullptr) {
        file->fTypes.emplace_back();
        found = &file->fTypes.back();
        found->fCode = type;
    }
    Resource added;
    added.fID = id;
    added.fHasName = name != nullptr;
    if (name != nullptr)
        added.fName = *name;
    added.fSize = size;
    added.fLoaded = true;
    const auto* bytes = static_cast<const unsigned char*>(data);
    added.fData.assign(bytes, bytes + size);
    found->fResources.push_back(std::move(added));
    file->fChanged = true;
    return VE_OK;
}

// The old bytes need not be loaded, as none of them survive; name and attributes stay. A null
// `data` with size 0 leaves an empty resource.
VError XMacResourceManager::ReplaceResource(int16_t refNum, uint32_t type, int16_t id, const void* data,
                                            uint32_t size) {
    if (data == nullptr && size != 0)
        return Carbon(paramErr);
    return ChangeResource(refNum, type, id, [data, size](ResFile&, Resource& resource) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        resource.fData.assign(bytes, bytes + size);
        resource.fSize = size;
        resource.fLoaded = true;
        return VE_OK;
    });
}

VError XMacResourceManager::SetResourceSize(int16_t refNum, uint32_t type, int16_t id, uint32_t size) {
    return ChangeResource(refNum, type, id, [size](ResFile& file, Resource& resource) {
        // Loading must come first, because Load takes the number of bytes to read from fSize.
        // Growing from 4 to 10 then keeps the 4 bytes and adds 6 zeros; shrinking cuts the end
        // off.
        const VError status = Load(file, resource);
        if (status == VE_OK) {
            resource.fData.resize(size, 0);
            resource.fSize = size;
        }
        return status;
    });
}

VError XMacResourceManager::WritePartialResource(int16_t refNum, uint32_t type, int16_t id, uint32_t offset,
                                                 const void* data, uint32_t count) {
    return ChangeResource(refNum, type, id, [offset, data, count](ResFile& file, Resource& resource) {
        // The sum is made in 64 bits so it cannot wrap. Writing 4 bytes at offset 8 of a 10-byte
        // resource is refused, as 12 > 10: this call never grows a resource.
        if (uint64_t(offset) + count > resource.fSize)
            return Carbon(writingPastEnd);
        if (count == 0)
            return VE_OK;
        if (data == nullptr)
            return Carbon(paramErr);
        // The whole resource is loaded even for a small write, since WriteFile takes its bytes
        // either all from memory or all from the old file.
        const VError status = Load(file, resource);
        if (status == VE_OK)
            std::memcpy(resource.fData.data() + offset, data, count);
        return status;
    });
}

VError XMacResourceManager::SetResourceName(int16_t refNum, uint32_t type, int16_t id, const std::string* name) {
    if (!NameFits(name))
        return Carbon(paramErr);
    return ChangeResource(refNum, type, id, [name](ResFile&, Resource& resource) {
        resource.fHasName = name != nullptr;
        resource.fName = name != nullptr ? *name : std::string();
        return VE_OK;
    });
}

VError XMacResourceManager::RemoveResource(int16_t refNum, uint32_t type, int16_t id) {
    return ChangeResource(refNum, type, id, [type](ResFile& file, Resource& resource) {
        // The type is there, because ChangeResource has just found the resource in it. The
        // resource's index is its distance from the start of the vector; after the erase,
        // `resource` must not be used.
        std::vector<Resource>& resources = FindType(file, type)->fResources;
        resources.erase(resources.begin() + (&resource - resources.data()));
        return VE_OK;
    });
}

VError XMacResourceManager::UniqueID(int16_t refNum, uint32_t type, int16_t& outID) {
    outID = 0;
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = FindFile(refNum);
    if (file == nullptr)
        return Carbon(resFNotFound);
    // The counter is wider than an id so that it can pass 32767 and end the loop. The id is free
    // only within this type and is not reserved: a second call before AddResource gives the same
    // one.
    for (int32_t id = kFirstUniqueID; id <= INT16_MAX; ++id) {
        if (FindResource(*file, type, int16_t(id)) == nullptr) {
            outID = int16_t(id);
            return VE_OK;
        }
    }
    return Carbon(addResFailed);
}

VError XMacResourceManager::GetTypes(int16_t refNum, std::vector<uint32_t>& outTypes) {
    outTypes.clear();
    std::lock_guard<std::mutex> lock(sMutex);
    const ResFile* file = FindFile(refNum);
    if (file == nullptr)
        return Carbon(resFNotFound);
    for (const Type& type : file->fTypes) {
        // A type whose last resource was removed is still in memory until the next update, but is
        // not reported.
        if (!type.fResources.empty())
            outTypes.push_back(type.fCode);
    }
    return VE_OK;
}

VError XMacResourceManager::GetResources(int16_t refNum, uint32_t type, std::vector<ResourceInfo>& outResources) {
    outResources.clear();
    std::lock_guard<std::mutex> lock(sMutex);
    ResFile* file = FindFile(refNum);
    if (file == nullptr)
        return Carbon(resFNotFound);
    // A type the file does not have gives an empty list and success, unlike the lookups of a
    // single resource, which answer resNotFound.
    if (const Type* found = FindType(*file, type)) {
        for (const Resource& resource : found->fResources)
            outResources.push_back(InfoOf(resource));
    }
    return VE_OK;
}

} // namespace corv
