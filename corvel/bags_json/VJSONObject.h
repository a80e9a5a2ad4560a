// JSON objects, the interface of custom objects and the property iterators.
#pragma once

#include "corvel/bags_json/VJSONGraph.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/text/VString.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corv {

class VJSONCloner;
class VJSONObject;
class VJSONWriter;
class VValue;

/// The answer of a custom object's hooks.
enum EJSONStatus : int32_t {
    /// The hook did the work and succeeded.
    JSON_status_handled = 0,
    /// The hook declines: the container does its own work.
    JSON_status_default = 1,
    /// The hook did the work and failed.
    JSON_status_failed = 2
};

/// An iterator of a custom object's own, handed out by IJSONObject::IJSON_MakeIterator.
class IJSONIterator : public IRefCountable {
public:
    ~IJSONIterator() override;
    /// The next value and true, or false after the last one.
    virtual bool NextValue(VJSONValue& out) = 0;
};

/// A custom object: attached to a VJSONObject, it is asked first by most of the object's operations and can
/// supply or take over properties. Every hook has a default that declines (or does nothing).
class IJSONObject : public IRefCountable {
public:
    ~IJSONObject() override;

    /// Asked by GetProperty with `out` preset to undefined.
    virtual EJSONStatus IJSON_GetProperty(const VJSONObject* object, const VString& name, VJSONValue& out);
    /// Asked before and after a change of several properties at once.
    virtual EJSONStatus IJSON_BeginChangeProperties();
    virtual EJSONStatus IJSON_EndChangeProperties();
    /// Asked by SetProperty: handled stores nothing in the object and succeeds, failed fails.
    virtual EJSONStatus IJSON_SetProperty(VJSONObject* object, const VString& name, const VJSONValue& value);
    /// Asked by RemoveProperty: only the default lets the object remove its own property.
    virtual EJSONStatus IJSON_RemoveProperty(VJSONObject* object, const VString& name);
    /// Called by Clear (the answer is not used). True here.
    virtual bool IJSON_Clear(VJSONObject* object);
    /// Whether the custom object has nothing to show. True here.
    virtual bool IJSON_IsEmpty(const VJSONObject* object);
    /// Asked by the text writer: anything but the default means the custom object wrote `out` itself, with
    /// its error in `outError`.
    virtual EJSONStatus IJSON_Stringify(const VJSONObject* object, VJSONWriter& writer, VString& out, VError* outError);
    /// Asked by cloning.
    virtual EJSONStatus IJSON_Clone(const VJSONObject* object, VJSONCloner& cloner, VJSONValue& out, VError* outError);
    /// The signature of the custom object's binary form; 0, none, here.
    virtual uint32_t IJSON_GetBinarySignature();
    /// May replace the value that the binary writer writes for the object. Nothing here.
    virtual void IJSON_GetValueToWriteToBuffer(VJSONValue& ioValue);
    /// Appends the custom object's binary data. Here: raises ('corv', 216) and fails.
    virtual EJSONStatus IJSON_WriteToBuffer(VMemoryBuffer& buffer, VError* outError);
    /// Adds the names the custom object answers for, listed first by the property iterators. Adds none here.
    virtual EJSONStatus IJSON_GetPropertyNames(std::vector<VString>& outNames);
    /// A new value standing for the object, owned by the caller; null here.
    virtual VValue* IJSON_CreateVValue();
    virtual EJSONStatus IJSON_GetPropertyStamp(const VString& name, uint32_t* outStamp);
    virtual EJSONStatus IJSON_TouchPropertyStamp(const VString& name);
    virtual EJSONStatus IJSON_GetDescription(VString& out);
    /// Asked by GetPropertyByIndex.
    virtual EJSONStatus IJSON_GetPropertyByIndex(const VJSONObject* object, uint32_t index, VJSONValue& out);
    /// An iterator of the custom object's own over the range, with one reference for the caller; null here.
    virtual IJSONIterator* IJSON_MakeIterator(const VJSONObject* object, int32_t from, int32_t to, bool toEnd);
    virtual EJSONStatus IJSON_TypeOf(const VJSONObject* object, const VString& typeName, bool* outAnswer);
    virtual EJSONStatus IJSON_GetClassName(const VJSONObject* object, VString& out);
    virtual EJSONStatus IJSON_DeepEqualTo(const VJSONObject* object, const VJSONObject* other, bool* outEqual);
};

/// A JSON object: named properties (names are compared unit by unit) kept with their insertion order, an
/// optional custom object, and, when shared, a storage locker. Reference-counted: a new object's count is 1
/// and belongs to its maker.
///
/// A plain object belongs to one task at a time. A shared object is read by any task under its locker's
/// critical section and changed only by the task that holds the locker in use; its changes are refused with
/// the 'OVNX' errors, raised on the calling task's error stack, and a false result. The pseudo-property
/// "__LockerID" of a shared object reads as its locker's id, negated while that locker is a root or not yet
/// attached, and cannot be set.
class VJSONObject : public VJSONContainer {
public:
    /// The locker argument that makes a shared object the root of a container-only group.
    static VStorageLocker* const kNewRootLocker;

    /// Retains `custom` when given. Not shared: no locker, whatever `locker` is. Shared: a new locker when
    /// `locker` is null, a new root locker for kNewRootLocker, else `locker` itself, retained.
    explicit VJSONObject(IJSONObject* custom = nullptr, bool shared = false, VStorageLocker* locker = nullptr);

    /// The property's value (a copy), or undefined. The custom object is asked first: handled gives its
    /// answer, failed undefined.
    VJSONValue GetProperty(const VString& name) const;
    /// Stores a copy of the value (containers are shared, not copied) and gives true. An undefined value
    /// removes the property. A new name comes last in the insertion order; a replaced value keeps its place.
    /// False when the custom object takes the call and fails, or when the shared-object rules refuse it.
    bool SetProperty(const VString& name, const VJSONValue& value);
    /// SetProperty with the text as a string value (a null VString stores null).
    bool SetPropertyAsString(const VString& name, const VString& text);
    /// Removes the property (nothing for an absent name); the names after it move up one place. Needs no use
    /// of a shared object's locker.
    void RemoveProperty(const VString& name);
    /// Empties a present property's value within its kind (VJSONValue::Clear) and stores it back.
    void ClearProperty(const VString& name);
    /// Removes every property, after telling the custom object.
    void Clear();
    /// No property and, with a custom object, that object says it is empty.
    bool IsEmpty() const;
    /// The custom object's property of that index (its status in `outStatus`); plain properties have no index
    /// access: undefined and JSON_status_default.
    VJSONValue GetPropertyByIndex(uint32_t index, EJSONStatus* outStatus) const;
    /// "[object Object]".
    void GetString(VString& out) const;
    /// The number of the object's own properties.
    size_t GetPropertyCount() const;

    /// Stores every property of `other`, in its insertion order, with SetProperty (containers become shared by
    /// both objects, not copied); with `onlyMissing` only those whose names this object lacks. Always success.
    [[nodiscard]] VError MergeWith(const VJSONObject* other, bool onlyMissing);
    /// Deep equality (see VJSONValue::DeepEqualTo), under this object's and then the other's locker.
    bool DeepEqualTo(const VJSONObject* other, const VCompareOptions& options) const;

    // ---- Paths: names separated by "." with indexes in brackets ("a.b[2].c" and "a.b.2.c" alike).

    /// The largest index that SetPropertyWithPath grows an array to; a larger one is refused.
    static constexpr int32_t kMaxPathIndex = (1 << 20) - 1;

    /// Replaces `parts` by one part per name and per bracketed index, spaces around each trimmed. An empty name or
    /// index raises VE_JSON_PATH_EMPTY_PART, a bracketed index without "]" VE_JSON_PATH_UNCLOSED_INDEX; the first
    /// error ends the split (the parts up to the faulty one are kept) and is returned.
    [[nodiscard]] static VError ExtractPath(const VString& path, std::vector<VString>& parts);
    /// Walks the parts from this object: a property of an object; of an array "length" (case and diacritics
    /// aside) its count, any other part the element of that index (undefined outside the array); undefined from
    /// any other value. No parts give this object.
    VJSONValue GetPropertyWithPath(const std::vector<VString>& parts) const;
    /// ExtractPath, then the walk; a faulty path gives undefined (its error stays raised).
    VJSONValue GetPropertyWithPath(const VString& path) const;
    /// Stores the value at the path, making missing or null steps new arrays (before a part of digits only) or
    /// objects, and growing arrays to an index (a negative index stores nothing). False for a faulty path, for an
    /// index above kMaxPathIndex (('corv', 3) raised with the part as "p1"), or when a step meets a value that is
    /// no container (VE_JSON_PATH_NAME_IN_SCALAR or VE_JSON_PATH_INDEX_IN_SCALAR, the previous part as "p1").
    bool SetPropertyWithPath(const VString& path, const VJSONValue& value);
    /// SetProperty of each pair in order, stopping at the first false, between the custom object's
    /// IJSON_BeginChangeProperties (a failure sets nothing) and IJSON_EndChangeProperties (a failure gives
    /// false). True for an empty list.
    bool SetProperties(const std::vector<std::pair<VString, VJSONValue>>& properties);
    /// SetPropertyWithPath of each pair in order, stopping at the first false; true for an empty list.
    bool SetPropertiesWithPaths(const std::vector<std::pair<VString, VJSONValue>>& properties);

    // ---- Property stamps: a stored or touched property takes a new, larger stamp; an absent one has 0.

    /// The stamp of the property (the custom object asked first).
    uint32_t GetPropertyStamp(const VString& name) const;
    /// Gives the property a new stamp and raises the change counter (the custom object asked first); an absent
    /// name changes no stamp. Needs no use of a shared object's locker.
    void TouchPropertyStamp(const VString& name);
    /// The stamp at a path: of a property of the object the path leads to, of an element of an array (the count
    /// for "length"); 0 for a faulty or empty path or a missing place.
    uint32_t GetPropertyStampWithPath(const VString& path) const;
    /// Touches the property or element at a path; nothing for a missing place or "length".
    void TouchPropertyStampWithPath(const VString& path);

    // ---- Cloning, type tests and descriptions.

    /// `out` becomes a deep copy (a new plain object filled by CloneProperties), or, without the cloner's
    /// cloneShared, this object itself when it is shared. A custom object is asked first (IJSON_Clone).
    [[nodiscard]] VError Clone(VJSONValue& out, VJSONCloner& cloner) const;
    /// Replaces the target's properties by this object's, with every container member replaced by its clone
    /// from the cloner. On an error the target keeps its properties. Nothing for a null target.
    [[nodiscard]] VError CloneProperties(VJSONCloner& cloner, VJSONObject* target) const;
    /// True for "Object", for "Shared Object" on a shared object, or when the custom object answers true.
    bool TypeOf(const VString& typeName) const;
    /// The custom object's class name, else "Shared Object" or "Object".
    void getClassName(VString& out) const;
    /// The custom object's description, else the object's JSON text (quoted). A shared object whose locker
    /// another task holds gives "<<Shared #" and the locker's id followed by " Busy>>". The graph mutex is taken
    /// before the locker's critical section.
    void GetDescription(VString& out) const;

    /// The custom object (borrowed), or null.
    IJSONObject* GetCustomObject() const { return fCustom; }
    /// Internal to the binary reader: attaches the custom object made for an object being read (retained),
    /// releasing a former one.
    void _AttachCustomObject(IJSONObject* custom);

    /// The number of objects alive in the process.
    static std::atomic<int32_t> sCount;

protected:
    ~VJSONObject() override;

    void _GetContainerMembers(std::vector<VJSONContainer*>& out) const override;
    void _ClearForRelease() override { Clear(); }

private:
    friend class VJSONPropertyIteratorBase;
    friend class VJSONValue;

    struct Property {
        VJSONValue fValue;
        uint32_t fIndex;
    };
    struct NameHash {
        size_t operator()(const VString& name) const { return name.GetHashValue(); }
    };
    struct NameEqual {
        bool operator()(const VString& a, const VString& b) const { return a.EqualToStringRaw(b); }
    };
    using PropertyMap = std::unordered_map<VString, Property, NameHash, NameEqual>;

    /// Removes one property: the order indexes above it go down and a container value leaves the graph.
    void _RemoveInternalProperty(PropertyMap::iterator it);
    bool _DeepEqualTo(const VJSONObject* other, const VCompareOptions& options,
                      VJSONValue::DeepEqualPairs& pairs) const;

    PropertyMap fProperties;
    IJSONObject* fCustom = nullptr;
};

/// The common part of the property iterators: the custom object's names first (when asked), then the
/// object's own properties. The iterator holds the object without retaining it: the object must outlive it.
class VJSONPropertyIteratorBase : public VObject {
public:
    VJSONPropertyIteratorBase(const VJSONPropertyIteratorBase&) = delete;
    VJSONPropertyIteratorBase& operator=(const VJSONPropertyIteratorBase&) = delete;

    bool IsValid() const { return fPosition < fNames.size() + fEntries.size(); }
    /// Moves to the next name. Requires: IsValid().
    void Next() { ++fPosition; }
    /// The current name. Requires: IsValid().
    const VString& GetName() const;
    /// The current property's value (a copy): read directly for an own property of a plain object, else
    /// through GetProperty. Requires: IsValid().
    VJSONValue GetValue() const;

protected:
    enum class Order { kHash, kInsertion };
    /// With `takeUse`, a shared object's locker is first taken in use by the calling task (and given back by
    /// the destructor). Requires: `object` is not null.
    VJSONPropertyIteratorBase(const VJSONObject* object, bool withCustom, Order order, bool takeUse);
    ~VJSONPropertyIteratorBase() override;
    /// Whether the current name is one of the custom object's.
    bool _IsCustomName() const { return fPosition < fCustomNames; }

    const VJSONObject* fObject;
    /// The custom object's names, then, for a shared object, a copy of its own names.
    std::vector<VString> fNames;
    size_t fCustomNames = 0;
    /// The own properties of a plain object, in iteration order.
    std::vector<const VJSONObject::PropertyMap::value_type*> fEntries;
    size_t fPosition = 0;
    bool fUsing = false;
};

/// Walks an object to change it: the custom object's names, then the own properties in hash order. On a
/// shared object the calling task holds the locker in use for the whole walk.
class VJSONPropertyIterator : public VJSONPropertyIteratorBase {
public:
    /// On a shared object, waits until the calling task holds the use. Requires: `object` is not null.
    explicit VJSONPropertyIterator(VJSONObject* object);

    /// Sets the current name's value through SetProperty. An undefined value is ignored on an own property
    /// (the current entry cannot be removed while walking) and passed on (so it removes) for a custom name.
    void SetValue(const VJSONValue& value);

private:
    VJSONObject* fTarget;
};

/// Reads an object: the custom object's names, then the own properties in hash order (on a shared object a
/// copy of the names taken under its locker).
class VJSONPropertyConstIterator : public VJSONPropertyIteratorBase {
public:
    explicit VJSONPropertyConstIterator(const VJSONObject* object);
};

/// Reads an object in the order writers use: the custom object's names first when asked, then on a plain
/// object the properties in insertion order, on a shared object a copy of the names in hash order.
class VJSONPropertyConstOrderedIterator : public VJSONPropertyIteratorBase {
public:
    VJSONPropertyConstOrderedIterator(const VJSONObject* object, bool withCustom);
};

} // namespace corv
