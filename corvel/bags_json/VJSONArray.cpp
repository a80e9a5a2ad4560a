// JSON arrays.
#include "corvel/bags_json/VJSONArray.h"

#include "corvel/bags_json/VJSONObject.h"
#include "corvel/kernel/VError.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace corv {

namespace {

constexpr VError kTextTooLong = VE_CORV(107);

// Adds the reference that the new array will hold on a locker it shares with others. Null passes
// through.
VStorageLocker* RetainedLocker(VStorageLocker* locker) {
    if (locker != nullptr)
        locker->Retain();
    return locker;
}

/// Gives up each container among `values` inside `owner`'s graph and drops the values one by one, so that
/// each release check sees the reference it is about to lose. Requires: the graph mutex.
template <class Disconnect> void DropOneByOne(std::vector<VJSONValue>& values, Disconnect disconnect) {
    // The member pointer is borrowed from the value, so the disconnect has to come before SetNull,
    // which may drop the last reference. A container held twice is disconnected and dropped twice,
    // once per element. Plain values are left to the vector's destructor.
    for (VJSONValue& value : values) {
        if (VJSONContainer* member = VJSONContainer::ContainerOf(value)) {
            disconnect(member);
            value.SetNull();
        }
    }
}

} // namespace

std::atomic<int32_t> VJSONArray::sCount{0};

VJSONArray::VJSONArray(bool shared)
    : VJSONContainer(true, shared ? new (std::nothrow) VStorageLocker(false) : nullptr) {
    sCount.fetch_add(1);
}

VJSONArray::VJSONArray(VStorageLocker* locker) : VJSONContainer(true, RetainedLocker(locker)) { sCount.fetch_add(1); }

VJSONArray::~VJSONArray() {
    StGraphLocker lock;
    _LeaveGraph();
    sCount.fetch_sub(1);
    // The elements are moved out so that the array is already empty while they are released. Being
    // declared after the lock, this vector is destroyed before it, so the releases still happen
    // under the graph mutex.
    std::vector<VJSONValue> gone;
    gone.swap(fElements);
}

uint32_t VJSONArray::GetCount() const {
    StLocker sectionLock(_GetSection());
    return uint32_t(fElements.size());
}

VJSONValue VJSONArray::GetAt(uint32_t index) const {
    if (!IsShared())
        return index < fElements.size() ? fElements[index] : VJSONValue(JSON_undefined);
    // The graph mutex comes before the section, the order the changing methods use too; taking
    // them the other way round could deadlock. The value is copied while both are held.
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    return index < fElements.size() ? fElements[index] : VJSONValue(JSON_undefined);
}

// Requires a shared array, since fLocker is used unchecked. The current task must be using the
// array, and a container must also pass _AdmitSharedMember; plain values need no second check. A
// refusal is thrown as an error and returned as false.
bool VJSONArray::_AdmitSharedChange(const VJSONValue& value) const {
    VError error = VE_OK;
    if (!fLocker->IsUsedByCurrentTask())
        error = VE_JSON_ARRAY_NOT_IN_USE;
    else if (VJSONContainer* member = ContainerOf(value))
        error = _AdmitSharedMember(member);
    if (error != VE_OK)
        _ThrowError(error);
    return error == VE_OK;
}

// Requires the graph mutex and an index within the array. The old member is disconnected while the
// array still holds its reference, and the new one is connected once it is in place.
void VJSONArray::_StoreAt(uint32_t index, const VJSONValue& value) {
    if (VJSONContainer* old = ContainerOf(fElements[index]))
        _DisconnectMember(old);
    VJSONValue replaced(std::move(fElements[index])); // dropped last, once the array is consistent again
    fElements[index] = value;
    if (VJSONContainer* member = ContainerOf(value))
        VJSONGraph::Connect(this, member);
}

bool VJSONArray::SetAt(uint32_t index, const VJSONValue& value) {
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    if (IsShared() && !_AdmitSharedChange(value))
        return false;
    // An index past the end stores nothing and still returns true; the array does not grow.
    if (index < fElements.size())
        _StoreAt(index, value);
    return true;
}

// Counts from 1. The test for 0 keeps n - 1 from wrapping to 4294967295 and makes that call a
// successful no-op.
bool VJSONArray::SetNth(uint32_t n, const VJSONValue& value) { return n == 0 || SetAt(n - 1, value); }

bool VJSONArray::SetAt_unchecked(uint32_t index, const VJSONValue& value) {
    if (IsShared())
        return SetAt(index, value);
    if (index >= fElements.size())
        return true;
    // The graph changes only when a container leaves or enters the slot. Replacing one plain value
    // by another in an unshared array therefore skips the mutex.
    if (ContainerOf(fElements[index]) != nullptr || ContainerOf(value) != nullptr) {
        StGraphLocker graphLock;
        _StoreAt(index, value);
    } else {
        fElements[index] = value;
    }
    return true;
}

bool VJSONArray::Push(const VJSONValue& value) {
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    // Checked before anything is appended, so a refused element leaves nothing behind.
    if (IsShared() && !_AdmitSharedChange(value))
        return false;
    if (!IsShared())
        _Changed();
    fElements.push_back(value);
    if (VJSONContainer* member = ContainerOf(value))
        VJSONGraph::Connect(this, member);
    return true;
}

bool VJSONArray::Concatenate(const VJSONArray& other) {
    // The count is taken once, before the first Push, so an array can be appended to itself: [1,2]
    // becomes [1,2,1,2] and the loop ends.
    const uint32_t count = other.GetCount();
    for (uint32_t i = 0; i < count; ++i)
        Push(other.GetAt(i));
    return true;
}

void VJSONArray::RemoveAt(uint32_t index, uint32_t count) {
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    if (index >= fElements.size() || count == 0)
        return;
    // The count is cut to what remains before it is added, so the sum cannot overflow: with 5
    // elements, index 3 and count 4294967295 give end 5.
    const uint32_t end = index + std::min<uint32_t>(count, uint32_t(fElements.size()) - index);
    // The elements are moved out and their slots erased first, so the array is consistent by the
    // time members are disconnected and released.
    std::vector<VJSONValue> removed(std::make_move_iterator(fElements.begin() + index),
                                    std::make_move_iterator(fElements.begin() + end));
    fElements.erase(fElements.begin() + index, fElements.begin() + end);
    DropOneByOne(removed, [this](VJSONContainer* member) { _DisconnectMember(member); });
    _Changed();
}

// Drops the elements from `from` to the end, and nothing when there are none. Requires the graph
// mutex; calling _Changed is left to the caller.
void VJSONArray::_CutFrom(uint32_t from) {
    if (from >= fElements.size())
        return;
    std::vector<VJSONValue> cut(std::make_move_iterator(fElements.begin() + from),
                                std::make_move_iterator(fElements.end()));
    fElements.erase(fElements.begin() + from, fElements.end());
    DropOneByOne(cut, [this](VJSONContainer* member) { _DisconnectMember(member); });
}

bool VJSONArray::Resize(uint32_t n) {
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    if (IsShared() && !fLocker->IsUsedByCurrentTask()) {
        _ThrowError(VE_JSON_ARRAY_NOT_IN_USE);
        return false;
    }
    if (n < fElements.size()) {
        _CutFrom(n);
    } else {
        try {
            // New slots read as undefined in a shared array and as null in an unshared one.
            fElements.resize(n, VJSONValue(IsShared() ? JSON_undefined : JSON_null));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (!IsShared())
        _Changed();
    return true;
}

bool VJSONArray::Resize(uint32_t n, JSONType kind) {
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    if (IsShared() && !fLocker->IsUsedByCurrentTask()) {
        _ThrowError(VE_JSON_ARRAY_NOT_IN_USE);
        return false;
    }
    if (!IsShared())
        _Changed();
    if (n < fElements.size()) {
        _CutFrom(n);
        return true;
    }
    try {
        // Reserving up front means the push_back calls below need no reallocation, so running out
        // of memory for the slots is found before any is added.
        fElements.reserve(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Each new slot gets an object or array of its own, made in the loop; one model copied into
    // all slots would make them share a single container.
    const bool containers = kind == JSON_object || kind == JSON_array;
    const VJSONValue model(containers ? JSON_null : kind);
    while (fElements.size() < n) {
        if (!containers) {
            fElements.push_back(model);
            continue;
        }
        VJSONContainer* made = nullptr;
        if (kind == JSON_object)
            made = new (std::nothrow) VJSONObject(nullptr, IsShared(), fLocker);
        else
            made = IsShared() ? new (std::nothrow) VJSONArray(fLocker) : new (std::nothrow) VJSONArray();
        // The containers added so far stay: growing from 2 to 5 and failing on the third leaves 4
        // elements.
        if (made == nullptr)
            return false;
        if (IsShared())
            fLocker->SetAttached();
        fElements.push_back(kind == JSON_object ? VJSONValue(static_cast<VJSONObject*>(made))
                                                : VJSONValue(static_cast<VJSONArray*>(made)));
        // The stored value holds its own reference, so the one from creation is given up here,
        // leaving the array as the holder. The pointer stays valid for Connect because of the
        // element.
        made->Release();
        VJSONGraph::Connect(this, made);
    }
    return true;
}

void VJSONArray::Clear() {
    StGraphLocker graphLock;
    StLocker sectionLock(_GetSection());
    std::vector<VJSONValue> gone;
    gone.swap(fElements);
    DropOneByOne(gone, [this](VJSONContainer* member) { _DisconnectMember(member); });
    if (!IsShared())
        _Changed();
}

VError VJSONArray::GetString(VString& out) const {
    VJSONValue::ArraysInProgress inProgress;
    return _GetString(out, inProgress);
}

VError VJSONArray::_GetString(VString& out, VJSONValue::ArraysInProgress& inProgress) const {
    // inProgress holds the arrays being written on the current path. One met inside itself gives
    // an empty text, so a = [1,a] becomes "1,". The Clear is needed because `out` may still hold
    // the previous element's text.
    if (std::find(inProgress.begin(), inProgress.end(), this) != inProgress.end()) {
        out.Clear();
        return VE_OK;
    }
    StLocker sectionLock(_GetSection());
    inProgress.push_back(this);
    VString joined;
    VString piece;
    VError error = VE_OK;
    // The length the text should have, kept apart from the string to notice an append that fell
    // short. For "ab" and "c" it goes 2, 3, 4.
    int64_t expected = 0;
    for (size_t i = 0; i < fElements.size() && error == VE_OK; ++i) {
        error = fElements[i]._GetString(piece, inProgress);
        if (error != VE_OK)
            break;
        if (i > 0) {
            joined.AppendUniChar(u',');
            ++expected;
        }
        joined.AppendString(piece);
        expected += piece.GetLength();
        if (joined.GetLength() != expected) {
            error = _ThrowError(kTextTooLong);
            break;
        }
    }
    // Leaving the path lets an array that occurs twice side by side be written in full both times:
    // with b = [2], [b,b] gives "2,2". After an error, `out` still receives the text joined so
    // far.
    inProgress.pop_back();
    out.FromString(joined);
    return error;
}

// Appends to `out` without clearing it. The pointers are borrowed, with no reference added, and a
// container held twice is listed twice.
void VJSONArray::_GetContainerMembers(std::vector<VJSONContainer*>& out) const {
    StLocker sectionLock(_GetSection());
    for (const VJSONValue& element : fElements) {
        if (VJSONContainer* member = ContainerOf(element))
            out.push_back(member);
    }
}

bool VJSONArray::DeepEqualTo(const VJSONArray* other, const VCompareOptions& options) const {
    VJSONValue::DeepEqualPairs pairs;
    return _DeepEqualTo(other, options, pairs);
}

bool VJSONArray::_DeepEqualTo(const VJSONArray* other, const VCompareOptions& options,
                              VJSONValue::DeepEqualPairs& pairs) const {
    if (other == nullptr)
        return false;
    // A pair met again counts as equal, which ends cycles: for a = [a] and b = [b] the element
    // leads back to the pair (a, b), and the arrays compare equal. Pairs stay recorded, so a
    // repeated pair is not walked twice.
    if (!pairs.insert({this, other}).second)
        return true;
    StLocker mine(_GetSection());
    StLocker theirs(other->_GetSection());
    if (fElements.size() != other->fElements.size())
        return false;
    for (size_t i = 0; i < fElements.size(); ++i) {
        if (!fElements[i]._DeepEqualTo(other->fElements[i], options, pairs))
            return false;
    }
    return true;
}

} // namespace corv
