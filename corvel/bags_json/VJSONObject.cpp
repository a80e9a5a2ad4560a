// JSON objects, the default hooks of custom objects and the property iterators.
#include "corvel/bags_json/VJSONObject.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/kernel/VError.h"

#include <cstdint>
#include <new>

namespace corv {

namespace {

// Keeps named values in a hash map whose entries carry their insertion index, and lets an attached
// custom object answer or take over many operations before the map is used. SetProperty,
// RemoveProperty and Clear change the map and keep the container graph in step with the containers
// stored in it. Where a method here takes both locks, the graph mutex comes before the section
// lock. The iterators collect names or entry pointers once, at construction, and then step through
// them by position.
constexpr char kLockerIDName[] = "__LockerID";

// Gives the locker that the new object will hold, with a reference for it: a passed locker is
// retained, a new one is handed over as made. kNewRootLocker is only a marker address, so it must
// be recognised before the Retain call, which would otherwise use it as a real object.
VStorageLocker* LockerFor(bool shared, VStorageLocker* locker) {
    if (!shared)
        return nullptr;
    if (locker == nullptr)
        return new (std::nothrow) VStorageLocker(false);
    if (locker == VJSONObject::kNewRootLocker)
        return new (std::nothrow) VStorageLocker(true);
    locker->Retain();
    return locker;
}

} // namespace

// ---- Custom objects -------------------------------------------------------------------------------------

IJSONIterator::~IJSONIterator() = default;

IJSONObject::~IJSONObject() = default;

// Like most default hooks here, this one declines and leaves its out parameter untouched, so the
// caller goes on with its own work.
EJSONStatus IJSONObject::IJSON_GetProperty(const VJSONObject*, const VString&, VJSONValue&) {
    return JSON_status_default;
}
EJSONStatus IJSONObject::IJSON_BeginChangeProperties() { return JSON_status_default; }
EJSONStatus IJSONObject::IJSON_EndChangeProperties() { return JSON_status_default; }
EJSONStatus IJSONObject::IJSON_SetProperty(VJSONObject*, const VString&, const VJSONValue&) {
    return JSON_status_default;
}
EJSONStatus IJSONObject::IJSON_RemoveProperty(VJSONObject*, const VString&) { return JSON_status_default; }
bool IJSONObject::IJSON_Clear(VJSONObject*) { return true; }
// True lets VJSONObject::IsEmpty depend on the property map alone when a custom object does not
// override this.
bool IJSONObject::IJSON_IsEmpty(const VJSONObject*) { return true; }
EJSONStatus IJSONObject::IJSON_Stringify(const VJSONObject*, VJSONWriter&, VString&, VError*) {
    return JSON_status_default;
}
EJSONStatus IJSONObject::IJSON_Clone(const VJSONObject*, VJSONCloner&, VJSONValue&, VError*) {
    return JSON_status_default;
}
uint32_t IJSONObject::IJSON_GetBinarySignature() { return 0; }
void IJSONObject::IJSON_GetValueToWriteToBuffer(VJSONValue&) {}
// Unlike the declining defaults, this one fails: a custom object that is to be written in binary
// form has to override it. The error is raised first and then also copied to the caller when
// outError is given.
EJSONStatus IJSONObject::IJSON_WriteToBuffer(VMemoryBuffer&, VError* outError) {
    const VError error = _ThrowError(VE_CORV(216));
    if (outError != nullptr)
        *outError = error;
    return JSON_status_failed;
}
EJSONStatus IJSONObject::IJSON_GetPropertyNames(std::vector<VString>&) { return JSON_status_default; }
VValue* IJSONObject::IJSON_CreateVValue() { return nullptr; }
EJSONStatus IJSONObject::IJSON_GetPropertyStamp(const VString&, uint32_t*) { return JSON_status_default; }
EJSONStatus IJSONObject::IJSON_TouchPropertyStamp(const VString&) { return JSON_status_default; }
EJSONStatus IJSONObject::IJSON_GetDescription(VString&) { return JSON_status_default; }
EJSONStatus IJSONObject::IJSON_GetPropertyByIndex(const VJSONObject*, uint32_t, VJSONValue&) {
    return JSON_status_default;
}
IJSONIterator* IJSONObject::IJSON_MakeIterator(const VJSONObject*, int32_t, int32_t, bool) { return nullptr; }
EJSONStatus IJSONObject::IJSON_TypeOf(const VJSONObject*, const VString&, bool*) { return JSON_status_default; }
EJSONStatus IJSONObject::IJSON_GetClassName(const VJSONObject*, VString&) { return JSON_status_default; }
EJSONStatus IJSONObject::IJSON_DeepEqualTo(const VJSONObject*, const VJSONObject*, bool*) {
    return JSON_status_default;
}

// ---- Objects --------------------------------------------------------------------------------------------

VStorageLocker* const VJSONObject::kNewRootLocker = reinterpret_cast<VStorageLocker*>(~uintptr_t(0));

std::atomic<int32_t> VJSONObject::sCount{0};

VJSONObject::VJSONObject(IJSONObject* custom, bool shared, VStorageLocker* locker)
    : VJSONContainer(false, LockerFor(shared, locker)), fCustom(custom) {
    if (fCustom != nullptr)
        fCustom->Retain();
    sCount.fetch_add(1);
}

VJSONObject::~VJSONObject() {
    StGraphLocker lock;
    _LeaveGraph();
    if (fCustom != nullptr)
        fCustom->Release();
    sCount.fetch_sub(1);
    // The members go under the graph mutex, each releasing what it holds.
    PropertyMap gone;
    // The local map is declared after the lock, so it is destroyed before the lock is released.
    // Values left in fProperties would be destroyed only after the destructor's body, without the
    // mutex.
    gone.swap(fProperties);
}

VJSONValue VJSONObject::GetProperty(const VString& name) const {
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    // The hook runs with the graph mutex and the section lock held. Only the default status
    // reaches the lookups below; a failure does not fall back to a stored property of the same
    // name.
    if (fCustom != nullptr) {
        VJSONValue out(JSON_undefined);
        const EJSONStatus status = fCustom->IJSON_GetProperty(this, name, out);
        if (status == JSON_status_handled)
            return out;
        if (status == JSON_status_failed)
            return VJSONValue(JSON_undefined);
    }
    // This comes after the hook, so a custom object can answer for this name itself. On a plain
    // object it is an ordinary property name.
    if (IsShared() && name.EqualToUSASCIICString(kLockerIDName))
        return VJSONValue(double(fLocker->GetVisibleID()));
    const auto found = fProperties.find(name);
    return found != fProperties.end() ? found->second.fValue : VJSONValue(JSON_undefined);
}

bool VJSONObject::SetProperty(const VString& name, const VJSONValue& value) {
    // Undefined is never stored by this method, and the result is true even when the name was
    // absent or the custom object took the removal.
    if (value.IsUndefined()) {
        RemoveProperty(name);
        return true;
    }
    // The hook is asked before this method takes its locks, in contrast to GetProperty. When it
    // handles the call, the shared-object checks below are not made.
    if (fCustom != nullptr) {
        const EJSONStatus status = fCustom->IJSON_SetProperty(this, name, value);
        if (status != JSON_status_default)
            return status == JSON_status_handled;
    }
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    VJSONContainer* member = ContainerOf(value);
    // The checks run before the map is touched, so a refused value leaves the properties as they
    // were. The use of the locker is tested first, then a container is submitted for admission,
    // and only other values meet the root rule. Null passes that rule, so a root can hold null but
    // not a number or a string.
    if (IsShared()) {
        if (name.EqualToUSASCIICString(kLockerIDName))
            return false;
        VError error = VE_OK;
        if (!fLocker->IsUsedByCurrentTask())
            error = VE_JSON_OBJECT_NOT_IN_USE;
        else if (member != nullptr)
            error = _AdmitSharedMember(member);
        else if (!value.IsNull() && fLocker->IsRoot())
            error = VE_JSON_SCALAR_IN_ROOT;
        if (error != VE_OK) {
            _ThrowError(error);
            return false;
        }
    } else {
        _Changed();
    }
    VJSONValue replaced; // dropped last, once the map is consistent again
    const auto found = fProperties.find(name);
    if (found != fProperties.end()) {
        // The old container is disconnected while the map still holds it, and the new one is
        // connected after it is stored. Storing the same container again therefore removes one
        // link and adds one.
        if (VJSONContainer* old = ContainerOf(found->second.fValue))
            _DisconnectMember(old);
        replaced = std::move(found->second.fValue);
        found->second.fValue = value;
    } else {
        // The size is read before the insertion, so a fourth property gets index 3 after 0, 1 and
        // 2.
        fProperties.emplace(name, Property{value, uint32_t(fProperties.size())});
    }
    if (member != nullptr)
        VJSONGraph::Connect(this, member);
    return true;
}

bool VJSONObject::SetPropertyAsString(const VString& name, const VString& text) {
    return SetProperty(name, VJSONValue(text));
}

void VJSONObject::RemoveProperty(const VString& name) {
    // Both handled and failed end the call here, leaving the object's own property in place.
    if (fCustom != nullptr && fCustom->IJSON_RemoveProperty(this, name) != JSON_status_default)
        return;
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    const auto found = fProperties.find(name);
    if (found != fProperties.end())
        _RemoveInternalProperty(found);
    // This is reached for an absent name too, so such a call also counts as a change.
    _Changed();
}

// Closes the gap in the insertion order by walking the whole map: with a, b and c at 0, 1 and 2,
// removing b moves c to 1. The indexes must stay dense from 0 to size - 1, because the ordered
// iterator uses them as positions. The caller holds the locks.
void VJSONObject::_RemoveInternalProperty(PropertyMap::iterator it) {
    const uint32_t index = it->second.fIndex;
    for (auto& entry : fProperties) {
        if (entry.second.fIndex > index)
            --entry.second.fIndex;
    }
    if (VJSONContainer* member = ContainerOf(it->second.fValue))
        _DisconnectMember(member);
    // The value is moved out so that it is released at the end of the method, after the entry has
    // left the map; releasing a container may run further code that must find the map consistent.
    VJSONValue removed(std::move(it->second.fValue));
    fProperties.erase(it);
}

// Works on a copy read with GetProperty and stores it with SetProperty, so the custom object and
// the shared-object rules apply to both steps. The locks are not held between the two. An absent
// name is not created.
void VJSONObject::ClearProperty(const VString& name) {
    VJSONValue value = GetProperty(name);
    if (value.IsUndefined())
        return;
    value.Clear();
    SetProperty(name, value);
}

void VJSONObject::Clear() {
    if (fCustom != nullptr)
        fCustom->IJSON_Clear(this);
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    PropertyMap gone;
    // After the swap the object is already empty while its former members are disconnected and
    // released. The local map is declared after the locks, so what remains in it is also destroyed
    // under them.
    gone.swap(fProperties);
    for (auto& entry : gone) {
        if (VJSONContainer* member = ContainerOf(entry.second.fValue)) {
            _DisconnectMember(member);
            // Drops the container's reference straight after its link is removed, instead of
            // keeping it until the whole map is destroyed.
            entry.second.fValue.SetNull();
        }
    }
    _Changed();
}

bool VJSONObject::IsEmpty() const {
    StLocker sectionLock(_GetSection());
    // The hook is asked only when the map is empty; one own property is enough for false.
    return fProperties.empty() && (fCustom == nullptr || fCustom->IJSON_IsEmpty(this));
}

VJSONValue VJSONObject::GetPropertyByIndex(uint32_t index, EJSONStatus* outStatus) const {
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    VJSONValue out(JSON_undefined);
    // Without a custom object this status and the undefined value are returned as they stand,
    // whatever the index.
    EJSONStatus status = JSON_status_default;
    if (fCustom != nullptr)
        status = fCustom->IJSON_GetPropertyByIndex(this, index, out);
    if (outStatus != nullptr)
        *outStatus = status;
    return out;
}

void VJSONObject::GetString(VString& out) const { out.FromString(VJSONValue::sObjectString); }

size_t VJSONObject::GetPropertyCount() const {
    StLocker sectionLock(_GetSection());
    return fProperties.size();
}

// The pointers are added without a reference of their own, and a container stored under two names
// is listed twice.
void VJSONObject::_GetContainerMembers(std::vector<VJSONContainer*>& out) const {
    StLocker sectionLock(_GetSection());
    for (const auto& entry : fProperties) {
        if (VJSONContainer* member = ContainerOf(entry.second.fValue))
            out.push_back(member);
    }
}

// Merging an object with itself or with null changes nothing and succeeds. The walk over the other
// object leaves out its custom object's names, so only its own properties are taken.
VError VJSONObject::MergeWith(const VJSONObject* other, bool onlyMissing) {
    if (other == nullptr || other == this)
        return VE_OK;
    // The other's properties are copied out first, so that the two objects' locks are never held together.
    std::vector<std::pair<VString, VJSONValue>> taken;
    for (VJSONPropertyConstOrderedIterator it(other, false); it.IsValid(); it.Next())
        taken.emplace_back(it.GetName(), it.GetValue());
    for (const auto& [name, value] : taken) {
        if (onlyMissing) {
            // Looks only at this object's own map, so a name that just the custom object answers
            // for counts as missing. The lock ends with this block, before SetProperty, which
            // takes the graph mutex first; keeping it would reverse the lock order.
            StLocker mine(_GetSection());
            if (fProperties.count(name) != 0)
                continue;
        }
        SetProperty(name, value);
    }
    return VE_OK;
}

// Starts with an empty set of visited pairs, which the recursion shares through nested values so
// that cyclic structures come to an end.
bool VJSONObject::DeepEqualTo(const VJSONObject* other, const VCompareOptions& options) const {
    VJSONValue::DeepEqualPairs pairs;
    return _DeepEqualTo(other, options, pairs);
}

bool VJSONObject::_DeepEqualTo(const VJSONObject* other, const VCompareOptions& options,
                               VJSONValue::DeepEqualPairs& pairs) const {
    if (other == nullptr)
        return false;
    // A pair met again is either being compared further up (a cycle) or was found equal: the first
    // difference ends the whole comparison.
    if (!pairs.insert({this, other}).second)
        return true;
    StLocker mine(_GetSection());
    StLocker theirs(other->_GetSection());
    // Only this object's custom object is asked, not the other's. A handled answer of equal is not
    // final: the own properties still have to match.
    if (fCustom != nullptr) {
        bool equal = false;
        const EJSONStatus status = fCustom->IJSON_DeepEqualTo(this, other, &equal);
        if (status == JSON_status_failed || (status == JSON_status_handled && !equal))
            return equal;
    }
    // Names are unique within a map, so with equal sizes, finding each name of this object in the
    // other proves that the name sets are the same. The insertion order plays no part.
    if (fProperties.size() != other->fProperties.size())
        return false;
    for (const auto& entry : fProperties) {
        const auto found = other->fProperties.find(entry.first);
        if (found == other->fProperties.end() ||
            !entry.second.fValue._DeepEqualTo(found->second.fValue, options, pairs))
            return false;
    }
    return true;
}

// ---- Property iterators ---------------------------------------------------------------------------------

VJSONPropertyIteratorBase::VJSONPropertyIteratorBase(const VJSONObject* object, bool withCustom, Order order,
                                                     bool takeUse)
    : fObject(object) {
    // The use is taken before the names are collected, so the list is made while the task already
    // holds the object. The result is kept so that the destructor gives back only a use that was
    // obtained.
    if (takeUse && object->IsShared())
        fUsing = object->GetLocker()->Use();
    if (withCustom && object->fCustom != nullptr) {
        object->fCustom->IJSON_GetPropertyNames(fNames);
        // Recorded before own names are appended to the same list; it is the boundary that
        // _IsCustomName tests.
        fCustomNames = fNames.size();
    }
    // Copied names let other tasks change the object during the walk. Values are fetched later by
    // name, so a property removed meanwhile reads as undefined unless the custom object supplies
    // it.
    if (object->IsShared()) {
        StLocker sectionLock(object->_GetSection());
        for (const auto& entry : object->fProperties)
            fNames.push_back(entry.first);
    } else if (order == Order::kHash) {
        // Pointers to the entries of an unordered_map stay valid when it grows, but not when their
        // entry is erased, so a plain object must not lose properties during a walk.
        for (const auto& entry : object->fProperties)
            fEntries.push_back(&entry);
    } else {
        // Each entry goes straight to the slot of its index, without sorting: entries met with
        // indexes 2, 0 and 1 fill those slots. A gap in the indexes would leave a null slot and
        // write past the end.
        fEntries.resize(object->fProperties.size(), nullptr);
        for (const auto& entry : object->fProperties)
            fEntries[entry.second.fIndex] = &entry;
    }
}

VJSONPropertyIteratorBase::~VJSONPropertyIteratorBase() {
    if (fUsing)
        fObject->GetLocker()->EndUse();
}

// One position runs over both lists: with 2 names and 3 entries, position 3 is fEntries[1]. For a
// shared object fEntries is empty and every name comes from fNames.
const VString& VJSONPropertyIteratorBase::GetName() const {
    return fPosition < fNames.size() ? fNames[fPosition] : fEntries[fPosition - fNames.size()]->first;
}

VJSONValue VJSONPropertyIteratorBase::GetValue() const {
    if (fPosition < fNames.size())
        return fObject->GetProperty(fNames[fPosition]);
    // An own property of a plain object is read without a lock and without asking the custom
    // object, so the result can differ from GetProperty for the same name.
    return fEntries[fPosition - fNames.size()]->second.fValue;
}

// Takes the use because SetProperty refuses changes to a shared object that the task does not
// hold. fTarget keeps the non-const pointer that the base class lacks.
VJSONPropertyIterator::VJSONPropertyIterator(VJSONObject* object)
    : VJSONPropertyIteratorBase(object, true, Order::kHash, true), fTarget(object) {}

void VJSONPropertyIterator::SetValue(const VJSONValue& value) {
    // Passing undefined on would reach RemoveProperty and erase the entry that fEntries points to.
    // Replacing a value leaves the entry where it is, so the walk can go on.
    if (!_IsCustomName() && value.IsUndefined())
        return;
    fTarget->SetProperty(GetName(), value);
}

// Takes no use, so on a shared object another task may change values between two steps.
VJSONPropertyConstIterator::VJSONPropertyConstIterator(const VJSONObject* object)
    : VJSONPropertyIteratorBase(object, true, Order::kHash, false) {}

// The insertion order applies to plain objects only; the base class collects a shared object's
// names before it looks at the order.
VJSONPropertyConstOrderedIterator::VJSONPropertyConstOrderedIterator(const VJSONObject* object, bool withCustom)
    : VJSONPropertyIteratorBase(object, withCustom, Order::kInsertion, false) {}

} // namespace corv
