// VResourceFile and VMacResFile: files of typed, numbered and optionally named blocks of data, read and written
// through the platform's resource manager.
#pragma once

#include "corvel/files/VFileDesc.h"
#include "corvel/files/mac/XMacResourceManager.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corv {

class VArrayLong;
class VArrayString;
class VBlob;
class VFilePath;
class VResourceIterator;
struct OpaqueHandle;

/// A resource file. Resources are named by a four-character type given as text (a text whose code is 0 is no
/// type) and a 16-bit id, and may carry a name of at most 255 bytes in the system's 8-bit character set. "STR "
/// resources hold one length-prefixed string, "STR#" resources a 16-bit count and that many such strings.
/// Resource data handed out lives in new handles of the library's memory manager, which the caller disposes of.
/// Reference-counted.
///
/// Failures are answered, not pushed: ('corv', 201) no file open, ('corv', 202) a file open already, ('corv', 3)
/// an invalid type, id or name, ('corv', 402) an id outside 16 bits in a look-up, ('corv', 5) a change to a
/// read-only file, ('corv', 104) a handle that cannot be locked; the platform's statuses as ('CARB', status).
class VResourceFile : public VObject, public IRefCountable {
public:
    /// The start-up and the end of the library call these; nothing to do: true.
    static bool Init();
    static void DeInit();

    /// Opens the file at the path with the access; with `create` a missing or empty file becomes an empty
    /// resource file.
    [[nodiscard]] virtual VError Open(const VFilePath& path, FileAccess access, bool create) = 0;
    /// Closes the file, writing its changes: 201 when none is open.
    [[nodiscard]] virtual VError Close() = 0;
    /// A copy of the resource's bytes in a new handle; null when it is absent.
    virtual OpaqueHandle* GetResource(const VString& type, int32_t id) const = 0;
    virtual OpaqueHandle* GetResource(const VString& type, const VString& name) const = 0;
    /// The resource's bytes into the blob (emptied first); true when that succeeded.
    virtual bool GetResource(const VString& type, int32_t id, VBlob& outData) const = 0;
    /// The resource exists (the look-up succeeded and found it).
    virtual bool ResourceExists(const VString& type, int32_t id) const = 0;
    virtual bool ResourceExists(const VString& type, const VString& name) const = 0;
    /// The resource's size; `outSize` is 0 first. The look-up's error on failure.
    [[nodiscard]] virtual VError GetResourceSize(const VString& type, int32_t id, int64_t& outSize) const = 0;
    [[nodiscard]] virtual VError GetResourceSize(const VString& type, const VString& name, int64_t& outSize) const = 0;
    /// Writes the resource, adding it when absent; a name given replaces the resource's name (an empty one
    /// takes it away), none keeps it.
    [[nodiscard]] virtual VError WriteResource(const VString& type, int32_t id, const void* data, uint32_t length,
                                               const VString* name) = 0;
    /// Writes every resource of this file into `target` under the same type, id and name, types and ids from
    /// the last to the first, yielding to other tasks after each; stops at the first failure. 201 unless both
    /// files are open.
    [[nodiscard]] virtual VError CopyResourcesInto(VResourceFile& target) const;
    /// Writes a new resource under an id unused for the type, given in `outID` (0 first).
    [[nodiscard]] virtual VError AddResource(const VString& type, const void* data, uint32_t length,
                                             const VString* name, int32_t& outID) = 0;
    [[nodiscard]] virtual VError DeleteResource(const VString& type, int32_t id) = 0;
    [[nodiscard]] virtual VError DeleteResource(const VString& type, const VString& name) = 0;
    /// The id of the resource of that name (0 first).
    [[nodiscard]] virtual VError GetResourceID(const VString& type, const VString& name, int32_t& outID) const = 0;
    /// The resource's name (emptied first).
    [[nodiscard]] virtual VError GetResourceName(const VString& type, int32_t id, VString& outName) const = 0;
    [[nodiscard]] virtual VError SetResourceName(const VString& type, int32_t id, const VString& name) = 0;
    /// The string of the "STR " resource `id`; false when absent.
    virtual bool GetString(VString& outText, int32_t id) const = 0;
    /// The `index`-th (1-based) string of the "STR#" list `listID`; false when absent.
    virtual bool GetString(VString& outText, int32_t listID, int32_t index) const = 0;
    /// The strings of the list from the first up to the first one missing (the array emptied first).
    virtual void GetStringList(int32_t listID, VArrayString& outStrings) const;
    /// The same for the "STR#" list of that name.
    virtual void GetStringList(const VString& name, VArrayString& outStrings) const;
    /// Writes the changes to the disk; nothing here.
    [[nodiscard]] virtual VError Flush();
    /// A file is open.
    virtual bool IsValid() const = 0;
    /// A new iterator over the resources of the type (the caller deletes it; it must not outlive the file);
    /// null without a file or for an invalid type.
    virtual VResourceIterator* NewIterator(const VString& type) const = 0;
    /// The non-empty names of the type's resources, each once (the array emptied first).
    [[nodiscard]] virtual VError GetResourceListNames(const VString& type, VArrayString& outNames) const = 0;
    /// The ids of the type's resources (the array emptied first).
    [[nodiscard]] virtual VError GetResourceListIDs(const VString& type, VArrayLong& outIDs) const = 0;
    /// The file's types as four-character texts (the array emptied first).
    [[nodiscard]] virtual VError GetResourceListTypes(VArrayString& outTypes) const = 0;

    /// WriteResource of a handle's bytes: an empty handle writes an empty resource; a handle that cannot be
    /// locked gives 104.
    [[nodiscard]] VError WriteResourceHandle(const VString& type, int32_t id, OpaqueHandle* handle,
                                             const VString* name);
    /// AddResource of a handle's bytes, as WriteResourceHandle.
    [[nodiscard]] VError AddResourceHandle(const VString& type, OpaqueHandle* handle, const VString* name,
                                           int32_t& outID);
};

/// A resource file of this platform's resource manager (XMacResourceManager): a file opened here from a path
/// (closed with the object), or one already open elsewhere by its reference number (left open). There is no
/// resource chain: a file is looked up alone, whatever the chain flag says.
class VMacResFile : public VResourceFile {
public:
    /// Over the open resource file `refNum`, read-only when its map says so; a reference that names no open file
    /// gives an invalid object.
    explicit VMacResFile(int16_t refNum);
    /// Opens the file at the path (see Open); IsValid says whether that succeeded.
    VMacResFile(const VFilePath& path, FileAccess access, bool create);
    /// Closes a file opened here, or writes the changes of another unless it is read-only.
    ~VMacResFile() override;

    /// Look resources up through the whole resource chain instead of this file alone (false in every
    /// constructor); this platform has no chain, so it changes nothing.
    void SetUseResourceChain(bool useChain) { fUseChain = useChain; }
    bool GetUseResourceChain() const { return fUseChain; }
    bool IsReadOnly() const { return fReadOnly; }
    int16_t GetRefNum() const { return fRefNum; }

    /// 202 when a file is open. Access 0 opens for reading (the file is then read-only), 1 for writing, 2 for
    /// shared reading and writing, any other value as the file allows. With `create`, a missing file is made an
    /// empty resource file, and so is an existing empty one; a file that holds other data is never replaced.
    [[nodiscard]] VError Open(const VFilePath& path, FileAccess access, bool create) override;
    /// A file opened here is closed (its changes written; the status of that answered); the object becomes
    /// invalid and read-only in any case.
    [[nodiscard]] VError Close() override;
    OpaqueHandle* GetResource(const VString& type, int32_t id) const override;
    OpaqueHandle* GetResource(const VString& type, const VString& name) const override;
    bool GetResource(const VString& type, int32_t id, VBlob& outData) const override;
    bool ResourceExists(const VString& type, int32_t id) const override;
    bool ResourceExists(const VString& type, const VString& name) const override;
    [[nodiscard]] VError GetResourceSize(const VString& type, int32_t id, int64_t& outSize) const override;
    [[nodiscard]] VError GetResourceSize(const VString& type, const VString& name, int64_t& outSize) const override;
    /// Data of at most 4096 bytes replaces the resource's whole; longer data is written by resizing the resource
    /// and writing it in place. A new resource that cannot be written whole is taken away again.
    [[nodiscard]] VError WriteResource(const VString& type, int32_t id, const void* data, uint32_t length,
                                       const VString* name) override;
    [[nodiscard]] VError AddResource(const VString& type, const void* data, uint32_t length, const VString* name,
                                     int32_t& outID) override;
    [[nodiscard]] VError DeleteResource(const VString& type, int32_t id) override;
    [[nodiscard]] VError DeleteResource(const VString& type, const VString& name) override;
    [[nodiscard]] VError GetResourceID(const VString& type, const VString& name, int32_t& outID) const override;
    [[nodiscard]] VError GetResourceName(const VString& type, int32_t id, VString& outName) const override;
    [[nodiscard]] VError SetResourceName(const VString& type, int32_t id, const VString& name) override;
    bool GetString(VString& outText, int32_t id) const override;
    /// For a read-only file the list is kept while the same list is asked for.
    bool GetString(VString& outText, int32_t listID, int32_t index) const override;
    /// Forgets the kept list and writes the changes unless the file is read-only.
    [[nodiscard]] VError Flush() override;
    bool IsValid() const override;
    VResourceIterator* NewIterator(const VString& type) const override;
    [[nodiscard]] VError GetResourceListNames(const VString& type, VArrayString& outNames) const override;
    [[nodiscard]] VError GetResourceListIDs(const VString& type, VArrayLong& outIDs) const override;
    [[nodiscard]] VError GetResourceListTypes(VArrayString& outTypes) const override;

protected:
    /// Closes a file that is still open, then deletes the object.
    void DoOnRefCountZero() override;

private:
    [[nodiscard]] VError _Open(const VFilePath& path, FileAccess access, bool create);
    /// The look-up behind every read: the checks (201, 402 for an id outside 16 bits when there is no `name`,
    /// 3), then the resource by id or by name into `outInfo`; resNotFound when it is absent.
    [[nodiscard]] VError _Find(const VString& type, int32_t id, const VString* name, uint32_t& outType,
                               XMacResourceManager::ResourceInfo& outInfo) const;
    [[nodiscard]] VError _Delete(const VString& type, int32_t id, const VString* name);
    [[nodiscard]] VError _GetSize(const VString& type, int32_t id, const VString* name, int64_t& outSize) const;
    /// The type's resources, after the checks of a file (201) and a type (3).
    [[nodiscard]] VError _ListResources(const VString& type,
                                        std::vector<XMacResourceManager::ResourceInfo>& outResources) const;
    /// The resource's bytes after _Find.
    [[nodiscard]] VError _Read(const VString& type, int32_t id, const VString* name,
                               std::vector<unsigned char>& outData) const;
    void _ForgetStringList() const;

    /// The last "STR#" list read from a read-only file, and its id.
    mutable std::vector<unsigned char> fStringList;
    mutable int32_t fStringListID = 0;
    mutable bool fHasStringList = false;
    int16_t fRefNum;
    bool fUseChain = false;
    bool fOpenedHere = false;
    bool fReadOnly = true;
};

} // namespace corv
