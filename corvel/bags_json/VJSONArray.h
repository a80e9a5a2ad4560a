// JSON arrays.
#pragma once

#include "corvel/bags_json/VJSONGraph.h"
#include "corvel/bags_json/VJSONValue.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace corv {

class VJSONCloner;

/// A JSON array: elements numbered from 0. Reference-counted: a new array's count is 1 and belongs to its
/// maker. A plain array belongs to one task at a time; a shared array is read by any task under its locker's
/// critical section and changed only by the task that holds the locker in use (else 'OVNX' -10720, raised,
/// and a false result).
class VJSONArray : public VJSONContainer {
public:
    /// An empty array; a shared one gets a new locker of its own.
    explicit VJSONArray(bool shared = false);

    uint32_t GetCount() const;
    /// A copy of the element, or undefined for an index at or past the end.
    VJSONValue GetAt(uint32_t index) const;
    /// Replaces the element at `index` and gives true; an index at or past the end stores nothing and gives
    /// true. False when the shared-array rules refuse the change.
    bool SetAt(uint32_t index, const VJSONValue& value);
    /// SetAt(n - 1, value): `n` counts from 1 (0 stores nothing).
    bool SetNth(uint32_t n, const VJSONValue& value);
    /// SetAt for a caller that keeps the index below the count: on a plain array the graph mutex is taken only
    /// when the old or the new element is a container. An index at or past the end stores nothing.
    bool SetAt_unchecked(uint32_t index, const VJSONValue& value);
    /// Appends the value. On a shared array a refused element is not appended.
    bool Push(const VJSONValue& value);
    /// Pushes each element of `other` as it was when the call began (so an array may be concatenated with
    /// itself); true whatever the pushes answer.
    bool Concatenate(const VJSONArray& other);
    /// Removes `count` elements from `index` (clipped to the end); the later ones move down. Needs no use of
    /// a shared array's locker.
    void RemoveAt(uint32_t index, uint32_t count = 1);
    /// Cuts the array to `n` elements or grows it with null elements (undefined on a shared array).
    bool Resize(uint32_t n);
    /// As Resize(n), growing with elements of `kind` as VJSONValue(kind) makes them; an object or array kind
    /// gives every new element a container of its own (sharing this array's locker on a shared array).
    bool Resize(uint32_t n, JSONType kind);
    /// Removes every element.
    void Clear();
    /// The elements' texts (VJSONValue::GetString) joined with ","; an empty array gives an empty text and an
    /// array met again inside its own text an empty text in its place. 0, or the first error of an element's
    /// text (the text then holds the elements before it), or ('corv', 107) when memory runs out.
    [[nodiscard]] VError GetString(VString& out) const;

    /// Deep equality (see VJSONValue::DeepEqualTo), under this array's and then the other's locker.
    bool DeepEqualTo(const VJSONArray* other, const VCompareOptions& options) const;

    /// `out` becomes a new plain array (taken before its elements are cloned, so that a cycle back to it finds it)
    /// holding the elements with every container replaced by its clone from the cloner; without the cloner's
    /// cloneShared a shared array gives itself. On an error the new array stays empty.
    [[nodiscard]] VError Clone(VJSONValue& out, VJSONCloner& cloner) const;
    /// The stamp of the element at `index`; 0 outside the array.
    uint32_t GetStampAt(uint32_t index) const;
    /// Gives the element at `index` a new stamp; nothing outside the array.
    void TouchStampAt(uint32_t index);

    /// The number of arrays alive in the process.
    static std::atomic<int32_t> sCount;

protected:
    ~VJSONArray() override;

    void _GetContainerMembers(std::vector<VJSONContainer*>& out) const override;
    void _ClearForRelease() override { Clear(); }

private:
    friend class VJSONValue;

    /// A shared array of the group of `locker`, which it retains.
    explicit VJSONArray(VStorageLocker* locker);

    /// Stores the value at `index` (below the count) with the graph's bookkeeping. Requires: both locks.
    void _StoreAt(uint32_t index, const VJSONValue& value);
    /// The shared-array checks for a change bringing `value`; a refusal is raised and gives false. Requires:
    /// both locks.
    bool _AdmitSharedChange(const VJSONValue& value) const;
    /// Gives up the container elements from `from` on, then cuts the vector there. Requires: both locks.
    void _CutFrom(uint32_t from);
    [[nodiscard]] VError _GetString(VString& out, VJSONValue::ArraysInProgress& inProgress) const;
    bool _DeepEqualTo(const VJSONArray* other, const VCompareOptions& options, VJSONValue::DeepEqualPairs& pairs) const;

    std::vector<VJSONValue> fElements;
};

} // namespace corv
