// Tools over the JSON containers: the errors of paths, the cloner of containers and the one-shot setter by path.
#pragma once

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <map>

namespace corv {

class VJSONArray;
class VJSONObject;

/// A bracketed index of a path lacks its closing "]".
constexpr VError VE_JSON_PATH_UNCLOSED_INDEX = VE_CORV(901);
/// A path holds an empty name or index.
constexpr VError VE_JSON_PATH_EMPTY_PART = VE_CORV(902);
/// A name of a path meets a value that is no container ("p1": the previous part).
constexpr VError VE_JSON_PATH_NAME_IN_SCALAR = VE_CORV(903);
/// An index of a path meets a value that is no container ("p1": the previous part).
constexpr VError VE_JSON_PATH_INDEX_IN_SCALAR = VE_CORV(904);

/// True when every unit of the text is an ASCII digit; the empty text too.
bool isvalidnumber(const VString& text);

/// Deep copies of JSON containers. A container reached twice is cloned once and its clone shared in the same
/// places, so cycles are copied as cycles; the clones of one cloner are kept (with their sources) as long as it
/// lives, so several cloning calls of one cloner share their clones. Without `cloneShared`, shared containers are
/// not copied: the clone holds the same shared container.
class VJSONCloner : public VObject {
public:
    explicit VJSONCloner(bool cloneShared);
    ~VJSONCloner() override;
    VJSONCloner(const VJSONCloner&) = delete;
    VJSONCloner& operator=(const VJSONCloner&) = delete;

    /// `out` becomes the container's clone (made on first need through the container's Clone), or undefined for
    /// a null container. The error of the first cloning, or 0.
    [[nodiscard]] VError CloneObject(const VJSONObject* object, VJSONValue& out);
    [[nodiscard]] VError CloneArray(const VJSONArray* array, VJSONValue& out);

    bool ClonesShared() const { return fCloneShared; }

private:
    struct Clone {
        /// Held, so that its address names it as long as the cloner lives.
        VJSONValue fSource;
        VJSONValue fClone;
    };
    [[nodiscard]] VError _Clone(const void* container, const VJSONValue& source, VJSONValue& out);

    bool fCloneShared;
    std::map<const void*, Clone> fClones;
};

/// Sets a value at a path of any JSON value, as a statement: a root that is no object first becomes a new empty
/// plain object (what it held is dropped), then VJSONObject::SetPropertyWithPath stores the value; the result is
/// not reported.
class VJSONAlter {
public:
    VJSONAlter(VJSONValue& root, const VString& path, bool value);
    /// The 32-bit integer as a number.
    VJSONAlter(VJSONValue& root, const VString& path, int32_t value);
    VJSONAlter(VJSONValue& root, const VString& path, double value);
    /// A string sharing the text (a null VString stores null).
    VJSONAlter(VJSONValue& root, const VString& path, const VString& value);
    /// A string of the UTF-8 C string.
    VJSONAlter(VJSONValue& root, const VString& path, const char* value);
    /// A string of the zero-terminated UTF-16 text.
    VJSONAlter(VJSONValue& root, const VString& path, const UniChar* value);
    /// The value itself (a container is shared, not copied).
    VJSONAlter(VJSONValue& root, const VString& path, const VJSONValue& value);
    /// Removal: when the root is an object, RemoveProperty of `name` taken as a plain property name (no path).
    VJSONAlter(VJSONValue& root, const VString& name);

private:
    static void _Set(VJSONValue& root, const VString& path, const VJSONValue& value);
};

} // namespace corv
