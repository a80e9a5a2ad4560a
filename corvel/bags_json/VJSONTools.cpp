// Tools over the JSON containers: paths, property stamps, alteration, cloning, type tests, descriptions and the
// conversion of JSON values to library values.
#include "corvel/bags_json/VJSONTools.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/kernel/VError.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include <cmath>
#include <new>
#include <utility>

namespace corv {

namespace {

/// An index of a path beyond the bound.
constexpr VError kIndexOutOfBound = VE_CORV(3);

const VStr<6> kLengthPart(L"length");

/// A new empty container for the path step before `next`: an array before a part of digits only, else an object.
VJSONValue NewContainerFor(const VString& next) { return VJSONValue(isvalidnumber(next) ? JSON_array : JSON_object); }

/// Replaces a member that is a container by the cloner's clone of it; other members stay as they are.
[[nodiscard]] VError CloneMember(VJSONCloner& cloner, VJSONValue& ioMember) {
    // The clone is built apart and assigned only on success, so after an error the member still
    // refers to the original container.
    VJSONValue clone;
    VError error = VE_OK;
    if (const VJSONObject* object = ioMember.GetObject())
        error = cloner.CloneObject(object, clone);
    else if (const VJSONArray* array = ioMember.GetArray())
        error = cloner.CloneArray(array, clone);
    else
        return VE_OK;
    if (error == VE_OK)
        ioMember = clone;
    return error;
}

} // namespace

// Empty text passes, as no unit fails the test. A sign, a space or a decimal point makes it false.
bool isvalidnumber(const VString& text) {
    const UniChar* units = text.GetCPointer();
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        if (units[i] < u'0' || units[i] > u'9')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Paths

VError VJSONObject::ExtractPath(const VString& path, std::vector<VString>& parts) {
    // Splits at dots first, then each segment at opening brackets: a.b[2] gives a, b and 2.
    // Because dots go first, a dot inside brackets also splits: a[x.y] yields the piece x without
    // its closing bracket and fails.
    parts.clear();
    std::vector<VString> segments;
    path.GetSubStrings(u'.', segments, true, true);
    std::vector<VString> pieces;
    for (const VString& segment : segments) {
        segment.GetSubStrings(u'[', pieces, true, true);
        for (size_t i = 0; i < pieces.size(); ++i) {
            VString piece(pieces[i]);
            VError error = VE_OK;
            if (i > 0) {
                // Every piece after the first followed an opening bracket and must end with the
                // closing one. GetUniChar counts from 1, so the position `length` is the last
                // unit.
                const int32_t length = piece.GetLength();
                if (length > 0 && piece.GetUniChar(length) == u']') {
                    piece.Truncate(length - 1);
                    piece.TrimeSpaces();
                } else {
                    error = VE_JSON_PATH_UNCLOSED_INDEX;
                }
            }
            // Tested after the bracket and spaces are removed, so a[] fails here as an empty part.
            if (error == VE_OK && piece.IsEmpty())
                error = VE_JSON_PATH_EMPTY_PART;
            // The part is added before the error is thrown, so on failure `parts` ends with the
            // offending one. Callers must test the error and not whether `parts` is empty.
            parts.push_back(piece);
            if (error != VE_OK)
                return _ThrowError(error);
        }
    }
    return VE_OK;
}

// Walks down one container per part and never changes or creates anything. No parts at all gives
// this object itself; a part applied to a scalar gives a default VJSONValue without an error. The
// const_cast is there because a VJSONValue refers to a non-const object.
VJSONValue VJSONObject::GetPropertyWithPath(const std::vector<VString>& parts) const {
    VJSONValue current(const_cast<VJSONObject*>(this));
    for (const VString& part : parts) {
        if (current.IsObject()) {
            current = current.GetProperty(part);
        } else if (const VJSONArray* array = current.GetArray()) {
            const uint32_t count = array->GetCount();
            if (part.EqualToString(kLengthPart, false)) {
                current = VJSONValue(double(count));
            } else {
                const int32_t index = part.GetLong();
                // The sign is tested before the cast to unsigned. An index outside the array reads
                // as a default VJSONValue; the array grows only in SetPropertyWithPath.
                current = index >= 0 && uint32_t(index) < count ? array->GetAt(uint32_t(index)) : VJSONValue();
            }
        } else {
            return VJSONValue();
        }
    }
    return current;
}

VJSONValue VJSONObject::GetPropertyWithPath(const VString& path) const {
    std::vector<VString> parts;
    if (ExtractPath(path, parts) != VE_OK)
        return VJSONValue();
    return GetPropertyWithPath(parts);
}

// Walks the path and makes missing containers on the way. With a.b[2] on an empty object, a
// becomes an object because b is not a number, b becomes an array because 2 is, and that array is
// resized to 3 before its element 2 is set. Containers already made stay in place when a later
// part fails.
bool VJSONObject::SetPropertyWithPath(const VString& path, const VJSONValue& value) {
    std::vector<VString> parts;
    if (ExtractPath(path, parts) != VE_OK)
        return false;
    VJSONValue current(this);
    for (size_t i = 0; i < parts.size(); ++i) {
        const VString& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (VJSONObject* object = current.GetObject()) {
            if (last) {
                object->SetProperty(part, value);
                break;
            }
            VJSONValue child = object->GetProperty(part);
            // A null member is treated like a missing one and gives way to a new container; a
            // scalar is kept and makes the next step fail.
            if (child.IsUndefined() || child.IsNull())
                child = NewContainerFor(parts[i + 1]);
            // The child is stored before the walk goes down. The value refers to its container, so
            // what later steps set in `current` shows up in the stored member.
            object->SetProperty(part, child);
            current = child;
        } else if (VJSONArray* array = current.GetArray()) {
            const int32_t index = part.GetLong();
            if (index < 0) {
                // Stored nowhere: the rest of the path is applied to a container of its own.
                if (last)
                    break;
                current = NewContainerFor(parts[i + 1]);
                continue;
            }
            // This bound must come before the Resize, as it is what limits how much memory a
            // single path can ask for. kMaxPathIndex itself is still accepted.
            if (index > kMaxPathIndex) {
                _ThrowError(kIndexOutOfBound, &part);
                return false;
            }
            // Grows just enough: index 4 in an array of 2 elements makes it 5 long. An array that
            // is long enough is never shortened.
            if (uint32_t(index) >= array->GetCount())
                array->Resize(uint32_t(index) + 1);
            if (last) {
                array->SetAt(uint32_t(index), value);
                break;
            }
            VJSONValue child = array->GetAt(uint32_t(index));
            if (child.IsUndefined() || child.IsNull())
                child = NewContainerFor(parts[i + 1]);
            array->SetAt(uint32_t(index), child);
            current = child;
        } else {
            // The error carries the part that led to the scalar, not the one that could not be
            // applied: when a holds 5, a.b reports a with the name error and a[0] reports a with
            // the index error.
            const VString previous = i > 0 ? parts[i - 1] : VString();
            _ThrowError(isvalidnumber(part) ? VE_JSON_PATH_INDEX_IN_SCALAR : VE_JSON_PATH_NAME_IN_SCALAR, &previous);
            return false;
        }
    }
    return true;
}

// Stores the properties in order and stops at the first failure, leaving the earlier ones stored.
// An empty list returns before the custom object is told of any change.
bool VJSONObject::SetProperties(const std::vector<std::pair<VString, VJSONValue>>& properties) {
    if (properties.empty())
        return true;
    bool stored = true;
    if (fCustom != nullptr && fCustom->IJSON_BeginChangeProperties() == JSON_status_failed) {
        stored = false;
    } else {
        for (const auto& property : properties) {
            if (!SetProperty(property.first, property.second)) {
                stored = false;
                break;
            }
        }
    }
    // The end call is made even after a failed begin or a failed property, so a custom object must
    // accept an end without a successful begin. Its failure turns the whole result to false.
    if (fCustom != nullptr && fCustom->IJSON_EndChangeProperties() == JSON_status_failed)
        stored = false;
    return stored;
}

// Stops at the first path that fails; what earlier paths set is not undone.
bool VJSONObject::SetPropertiesWithPaths(const std::vector<std::pair<VString, VJSONValue>>& properties) {
    for (const auto& property : properties) {
        if (!SetPropertyWithPath(property.first, property.second))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Property stamps

uint32_t VJSONObject::GetPropertyStamp(const VString& name) const {
    // The custom object is asked first, and any status but JSON_status_default makes its answer
    // final, with 0 if it set no stamp. Otherwise the stamp comes from the stored member, and an
    // absent one gives 0.
    StLocker sectionLock(_GetSection());
    if (fCustom != nullptr) {
        uint32_t stamp = 0;
        if (fCustom->IJSON_GetPropertyStamp(name, &stamp) != JSON_status_default)
            return stamp;
    }
    const auto found = fProperties.find(name);
    return found != fProperties.end() ? found->second.fValue.GetStamp() : 0;
}

void VJSONObject::TouchPropertyStamp(const VString& name) {
    StLocker sectionLock(_GetSection());
    // When the custom object handles the touch, neither this object nor its member is marked here.
    if (fCustom != nullptr && fCustom->IJSON_TouchPropertyStamp(name) != JSON_status_default)
        return;
    // Runs even when the name is absent; only a member that exists gets a new stamp.
    _Changed();
    const auto found = fProperties.find(name);
    if (found != fProperties.end())
        found->second.fValue.fStamp = VJSONValue::_NewStamp();
}

// Stamps are asked of the container that holds the member, so the last part is split off and the
// rest of the path is resolved to that parent. A path of one part needs no walk. A bad path or a
// scalar parent gives 0.
uint32_t VJSONObject::GetPropertyStampWithPath(const VString& path) const {
    std::vector<VString> parts;
    if (ExtractPath(path, parts) != VE_OK || parts.empty())
        return 0;
    if (parts.size() == 1)
        return GetPropertyStamp(parts[0]);
    // Copied and not referenced, since pop_back destroys the element.
    const VString last = parts.back();
    parts.pop_back();
    const VJSONValue parent = GetPropertyWithPath(parts);
    if (const VJSONObject* object = parent.GetObject())
        return object->GetPropertyStamp(last);
    if (const VJSONArray* array = parent.GetArray()) {
        // The length has no stamp of its own, so the element count stands for it: it differs
        // whenever the size does.
        if (last.EqualToUSASCIICString("length"))
            return array->GetCount();
        const int32_t index = last.GetLong();
        return index >= 0 ? array->GetStampAt(uint32_t(index)) : 0;
    }
    return 0;
}

// Resolves the parent as GetPropertyStampWithPath does. Touching the length of an array, a
// negative index or a path whose parent is a scalar does nothing.
void VJSONObject::TouchPropertyStampWithPath(const VString& path) {
    std::vector<VString> parts;
    if (ExtractPath(path, parts) != VE_OK || parts.empty())
        return;
    if (parts.size() == 1) {
        TouchPropertyStamp(parts[0]);
        return;
    }
    const VString last = parts.back();
    parts.pop_back();
    const VJSONValue parent = GetPropertyWithPath(parts);
    if (VJSONObject* object = parent.GetObject()) {
        object->TouchPropertyStamp(last);
    } else if (VJSONArray* array = parent.GetArray()) {
        const int32_t index = last.GetLong();
        if (!last.EqualToUSASCIICString("length") && index >= 0)
            array->TouchStampAt(uint32_t(index));
    }
}

// An index past the end gives 0, the same answer an object gives for a missing property.
uint32_t VJSONArray::GetStampAt(uint32_t index) const {
    StLocker sectionLock(_GetSection());
    return index < fElements.size() ? fElements[index].GetStamp() : 0;
}

void VJSONArray::TouchStampAt(uint32_t index) {
    StLocker sectionLock(_GetSection());
    if (index < fElements.size())
        fElements[index].fStamp = VJSONValue::_NewStamp();
}

// The root must be an object; with an array or a scalar as root the answer is false whatever the
// path.
bool VJSONValue::GetBoolByPath(const VJSONValue& root, const VString& path) {
    const VJSONObject* object = root.GetObject();
    return object != nullptr && object->GetPropertyWithPath(path).IsTrue();
}

// Anything but a number gives 0. Numbers are cut toward zero and then held within the int32_t
// range: -2.7 gives -2 and 1e12 gives INT32_MAX.
int32_t VJSONValue::GetLongByPath(const VJSONValue& root, const VString& path) {
    const VJSONObject* object = root.GetObject();
    if (object == nullptr)
        return 0;
    const VJSONValue value = object->GetPropertyWithPath(path);
    if (!value.IsNumber())
        return 0;
    const double number = std::trunc(value.GetNumber());
    if (std::isnan(number))
        return 0;
    // The limits are tested before the cast, because converting a double outside the int32_t range
    // is undefined in C++. Infinities end at these limits too, while NaN would pass both
    // comparisons and is therefore answered above.
    if (number >= double(INT32_MAX))
        return INT32_MAX;
    if (number <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(number);
}

// `out` is left as it was when the result is false.
bool VJSONValue::GetStringByPath(const VJSONValue& root, const VString& path, VString& out) {
    const VJSONObject* object = root.GetObject();
    if (object == nullptr)
        return false;
    const VJSONValue value = object->GetPropertyWithPath(path);
    if (!value.IsString())
        return false;
    // A string value always gives its text.
    (void)value.GetString(out);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Alteration

void VJSONAlter::_Set(VJSONValue& root, const VString& path, const VJSONValue& value) {
    // A root that is not an object, an array included, is replaced by a new empty object and its
    // former value is dropped.
    if (!root.IsObject())
        root = VJSONValue(JSON_object);
    if (VJSONObject* object = root.GetObject())
        object->SetPropertyWithPath(path, value);
}

// All the work is done on `root` inside the constructor, which has no result to give back: the
// false of a path that could not be applied is not passed on.
VJSONAlter::VJSONAlter(VJSONValue& root, const VString& path, bool value) {
    _Set(root, path, value ? VJSONValue::sTrue : VJSONValue::sFalse);
}

VJSONAlter::VJSONAlter(VJSONValue& root, const VString& path, int32_t value) {
    _Set(root, path, VJSONValue(double(value)));
}

VJSONAlter::VJSONAlter(VJSONValue& root, const VString& path, double value) { _Set(root, path, VJSONValue(value)); }

VJSONAlter::VJSONAlter(VJSONValue& root, const VString& path, const VString& value) {
    _Set(root, path, VJSONValue(value));
}

// Without this overload a string literal would pick the bool one, since C++ prefers the built-in
// pointer to bool conversion over one that constructs a VString.
VJSONAlter::VJSONAlter(VJSONValue& root, const VString& path, const char* value) {
    _Set(root, path, VJSONValue(VString(value)));
}

// Needed beside the bool overload for the same reason as the char one. The text runs up to its
// zero unit; a null pointer stores a default VString.
VJSONAlter::VJSONAlter(VJSONValue& root, const VString& path, const UniChar* value) {
    VString text;
    if (value != nullptr) {
        int32_t count = 0;
        while (value[count] != 0)
            ++count;
        text.FromUniString(value, count);
    }
    _Set(root, path, VJSONValue(text));
}

VJSONAlter::VJSONAlter(VJSONValue& root, const VString& path, const VJSONValue& value) { _Set(root, path, value); }

// Takes a plain member name and not a path, so a dot is part of the name. A root that is not an
// object is left alone.
VJSONAlter::VJSONAlter(VJSONValue& root, const VString& name) {
    if (VJSONObject* object = root.GetObject())
        object->RemoveProperty(name);
}

// ---------------------------------------------------------------------------------------------------------
// Cloning

VJSONCloner::VJSONCloner(bool cloneShared) : fCloneShared(cloneShared) {}

VJSONCloner::~VJSONCloner() = default;

// A null container is no error: it clones to undefined. The cast only lets a VJSONValue refer to
// the object.
VError VJSONCloner::CloneObject(const VJSONObject* object, VJSONValue& out) {
    if (object == nullptr) {
        out.SetUndefined();
        return VE_OK;
    }
    return _Clone(object, VJSONValue(const_cast<VJSONObject*>(object)), out);
}

VError VJSONCloner::CloneArray(const VJSONArray* array, VJSONValue& out) {
    if (array == nullptr) {
        out.SetUndefined();
        return VE_OK;
    }
    return _Clone(array, VJSONValue(const_cast<VJSONArray*>(array)), out);
}

// Gives one clone per container for the life of the cloner, keyed by address: two members that
// refer to the same container end up referring to the same clone. The entry also keeps `source`,
// whose reference holds the container alive so that its address cannot pass to another one.
VError VJSONCloner::_Clone(const void* container, const VJSONValue& source, VJSONValue& out) {
    auto found = fClones.find(container);
    VError error = VE_OK;
    if (found == fClones.end()) {
        try {
            found = fClones.emplace(container, Clone{source, VJSONValue()}).first;
        } catch (const std::bad_alloc&) {
            return _ThrowError(VE_MEMORY_FULL);
        }
        // The entry is the clone's place from now on: a cycle back to the container finds it (std::map keeps
        // its entries in place while others are added).
        VJSONValue& clone = found->second.fClone;
        if (const VJSONObject* object = source.GetObject())
            error = object->Clone(clone, *this);
        else if (const VJSONArray* array = source.GetArray())
            error = array->Clone(clone, *this);
    }
    // Set even when `error` is not VE_OK, and in a cycle the clone may still be partly filled, so
    // callers must rely on the error.
    out = found->second.fClone;
    return error;
}

// A shared object is handed back itself, not copied, unless the cloner clones shared ones. A
// custom object may do the whole job; otherwise an empty copy is made and CloneProperties fills
// it.
VError VJSONObject::Clone(VJSONValue& out, VJSONCloner& cloner) const {
    if (!cloner.ClonesShared() && IsShared()) {
        out = VJSONValue(const_cast<VJSONObject*>(this));
        return VE_OK;
    }
    // The graph lock comes before the section, the order used in CloneProperties and
    // GetDescription too; reversing it in one place could deadlock. CloneProperties takes both
    // again on this thread, so they must allow re-entry.
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    if (fCustom != nullptr) {
        VError error = VE_OK;
        if (fCustom->IJSON_Clone(this, cloner, out, &error) != JSON_status_default)
            return error;
    }
    VJSONObject* copy = new (std::nothrow) VJSONObject();
    if (copy == nullptr)
        return _ThrowError(VE_MEMORY_FULL);
    // `out` is the cloner's own entry when _Clone calls, so it must hold the copy before the
    // members are walked: a member that leads back here then finds it. SetObject takes its own
    // reference, and the Release gives up the one from new.
    out.SetObject(copy);
    copy->Release();
    return CloneProperties(cloner, copy);
}

// Replaces all the members of the target by clones of these. The cloning is done on a separate map
// first, so an error up to the swap leaves the target as it was. A null target is accepted and
// does nothing.
VError VJSONObject::CloneProperties(VJSONCloner& cloner, VJSONObject* target) const {
    if (target == nullptr)
        return VE_OK;
    StGraphLocker graphLock;
    StLocker mine(_GetSection());
    StLocker theirs(target->_GetSection());
    PropertyMap copy;
    try {
        // A shallow copy: its container values still refer to the originals until CloneMember
        // replaces them.
        copy = fProperties;
    } catch (const std::bad_alloc&) {
        return _ThrowError(VE_MEMORY_FULL);
    }
    for (auto& entry : copy) {
        const VError error = CloneMember(cloner, entry.second.fValue);
        if (error != VE_OK)
            return error; // the copy goes; the target keeps its properties
    }
    // The target's former members leave its graph before they go, then the clones join it.
    PropertyMap gone;
    gone.swap(target->fProperties);
    for (auto& entry : gone) {
        if (VJSONContainer* member = ContainerOf(entry.second.fValue)) {
            target->_DisconnectMember(member);
            entry.second.fValue.SetNull();
        }
    }
    // Each member joins the graph as it is stored, as the setters do, so that a connection never walks into a
    // member that is not connected yet.
    try {
        // The former members have already been taken out, so running out of memory from here on
        // leaves the target with only the clones stored so far.
        target->fProperties.reserve(copy.size());
        for (auto& entry : copy) {
            const auto stored = target->fProperties.emplace(entry.first, std::move(entry.second)).first;
            // The member is read from the stored entry because the one in `copy` has been moved
            // from.
            if (VJSONContainer* member = ContainerOf(stored->second.fValue))
                VJSONGraph::Connect(target, member);
        }
    } catch (const std::bad_alloc&) {
        return _ThrowError(VE_MEMORY_FULL);
    }
    target->_Changed();
    return VE_OK;
}

// Follows the object's Clone, without a custom object to ask. `out` gets the empty copy before the
// elements are cloned, so an array that contains itself finds its own clone. After an error the
// copy in `out` is still empty, since elements are stored only once all are cloned.
VError VJSONArray::Clone(VJSONValue& out, VJSONCloner& cloner) const {
    if (!cloner.ClonesShared() && IsShared()) {
        out = VJSONValue(const_cast<VJSONArray*>(this));
        return VE_OK;
    }
    VJSONArray* copy = new (std::nothrow) VJSONArray();
    if (copy == nullptr)
        return _ThrowError(VE_MEMORY_FULL);
    out.SetArray(copy);
    copy->Release();
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    std::vector<VJSONValue> elements;
    try {
        elements = fElements;
    } catch (const std::bad_alloc&) {
        return _ThrowError(VE_MEMORY_FULL);
    }
    for (VJSONValue& element : elements) {
        const VError error = CloneMember(cloner, element);
        if (error != VE_OK)
            return error;
    }
    try {
        // With the room reserved here, the push_back calls below need no new memory and so stand
        // outside a try block.
        copy->fElements.reserve(elements.size());
    } catch (const std::bad_alloc&) {
        return _ThrowError(VE_MEMORY_FULL);
    }
    // Each element joins the graph as it is stored, as Push does.
    for (VJSONValue& element : elements) {
        copy->fElements.push_back(std::move(element));
        // Looks at the stored element, as `element` has been moved from.
        if (VJSONContainer* member = ContainerOf(copy->fElements.back()))
            VJSONGraph::Connect(copy, member);
    }
    return VE_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Type tests, class names, descriptions

bool VJSONObject::TypeOf(const VString& typeName) const {
    // A custom object can only add type names: when it says no, the built-in names are still
    // tried. A shared object answers to both Shared Object and Object.
    if (fCustom != nullptr) {
        bool answer = false;
        if (fCustom->IJSON_TypeOf(this, typeName, &answer) != JSON_status_default && answer)
            return true;
    }
    if (IsShared() && typeName.EqualToUSASCIICString("Shared Object"))
        return true;
    return typeName.EqualToUSASCIICString("Object");
}

void VJSONObject::getClassName(VString& out) const {
    out.Clear();
    if (fCustom != nullptr) {
        VString name;
        // An empty or null name from the custom object counts as no answer, and the built-in name
        // is used.
        if (fCustom->IJSON_GetClassName(this, name) != JSON_status_default && !name.IsEmpty() && !name.IsNull()) {
            out.FromString(name);
            return;
        }
    }
    out.FromCString(IsShared() ? "Shared Object" : "Object");
}

// For a shared object the description does not wait for the locker's critical section: if another
// thread holds it, the text is a short mark with the locker's number, such as <<Shared #12 Busy>>.
// Unshared objects are written without either lock being taken here.
void VJSONObject::GetDescription(VString& out) const {
    if (fCustom != nullptr && fCustom->IJSON_GetDescription(out) != JSON_status_default)
        return;
    out.Clear();
    VJSONWriter writer(VJSONWriter::kQuoted);
    if (!IsShared()) {
        // A description has no error to answer: what the writer could not write is left out.
        (void)writer.StringifyObject(this, out);
        return;
    }
    // The graph mutex first, as everywhere: the writer's reads take it after the locker's critical section.
    StGraphLocker graphLock;
    // Relies on a shared object having a locker, as the pointer is not tested.
    VCriticalSection& section = fLocker->GetCriticalSection();
    if (section.TryToLock()) {
        // A description has no error to answer: what the writer could not write is left out.
        (void)writer.StringifyObject(this, out);
        // No guard object releases this section, so any new way out of this block must unlock it
        // too.
        section.Unlock();
        return;
    }
    out.FromCString("<<Shared #");
    out.AppendLong(fLocker->GetID());
    out.AppendCString(" Busy>>");
}

// The new object is retained and put in place before the former one is released, so whatever that
// release sets off already sees the new one. Null detaches the custom object.
void VJSONObject::_AttachCustomObject(IJSONObject* custom) {
    if (custom == fCustom)
        return;
    if (custom != nullptr)
        custom->Retain();
    IJSONObject* former = fCustom;
    fCustom = custom;
    if (former != nullptr)
        former->Release();
}

// ---------------------------------------------------------------------------------------------------------
// Conversion to library values

VValue* VJSONValue::CreateVValue(bool markContainers) const {
    // Each case that makes a value here returns it from new, so it is the caller's to release.
    // Types without a counterpart give a VString set to null instead of a null pointer; a custom
    // object decides its own result.
    switch (fType) {
    case JSON_false:
    case JSON_true:
        return new (std::nothrow) VBoolean(fType == JSON_true);
    case JSON_string:
        return new VString(_GetInline());
    case JSON_number:
        return new (std::nothrow) VReal(fNumber);
    case JSON_date: {
        VTime* time = new (std::nothrow) VTime();
        // The allocation gives a null pointer when memory runs out, and that null is then the
        // result.
        if (time != nullptr)
            GetTime(*time);
        return time;
    }
    case JSON_object:
        // An object without a custom object is treated like an array from here on.
        if (IJSONObject* custom = fObject->GetCustomObject())
            return custom->IJSON_CreateVValue();
        [[fallthrough]];
    case JSON_array:
        if (markContainers) {
            // The marks are four control units, of which the last tells the kind: 1, 2, 3, 1 for
            // an object and 1, 2, 3, 2 for an array. When marks are not asked for, a container
            // ends as the null string below.
            const UniChar marks[4] = {1, 2, 3, UniChar(fType == JSON_object ? 1 : 2)};
            VString* text = new VString();
            if (text != nullptr)
                text->FromUniString(marks, 4);
            return text;
        }
        [[fallthrough]];
    default: {
        VString* nothing = new VString();
        if (nothing != nullptr)
            nothing->SetNull(true);
        return nothing;
    }
    }
}

} // namespace corv
