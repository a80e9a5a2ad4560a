// The value array base: the element block, block operations, appends, the multi-criteria sort and the stream frame.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/values/VValue.h"
#include "corvel/values/internal/VArraySort.h"

#include <cstdint>

namespace corv {

class VValueSingle;

/// The relation a search looks for: the element found is the first, in the search direction, that stands in this
/// relation to the value sought. Any other value examines nothing and answers the start index.
enum CompareMethod : int32_t {
    CM_EQUAL = 0,
    CM_SMALLER = 1,
    CM_SMALLER_OR_EQUAL = 2,
    CM_BIGGER = -1,
    CM_BIGGER_OR_EQUAL = -2,
};

/// True when `order`, the order of an element relative to the value sought, is the relation `method` asks for.
/// Requires: `method` is one of the five relations.
bool IsWantedRelation(CompareResult order, CompareMethod method);
/// True when `method` is one of the five relations.
bool IsCompareMethod(CompareMethod method);

/// The typed quicksort of numeric elements: `count` elements at `data`, ascending or descending. Not stable.
template <class T> void QSort(T* data, VIndex count, bool descending) {
    internal::SortRange(
        0, count - 1,
        [data, descending](VIndex i, VIndex j) {
            const T& a = data[i];
            const T& b = data[j];
            const CompareResult order = a < b ? CR_SMALLER : (b < a ? CR_BIGGER : CR_EQUAL);
            return descending ? VValue::InvertCompResult(order) : order;
        },
        [data](VIndex i, VIndex j) {
            const T t = data[i];
            data[i] = data[j];
            data[j] = t;
        });
}

/// What the multi-criteria sort reaches the elements of an array through. Positions are 0-based.
class ISortable {
public:
    virtual ~ISortable();

    /// The first byte of the element data; null here.
    virtual uint8_t* LockAndGetData() const;
    /// Ends the access LockAndGetData began; nothing here.
    virtual void UnlockData() const;
    /// Exchanges elements i and j of `data`, which LockAndGetData gave.
    virtual void SwapElements(uint8_t* data, VIndex i, VIndex j) = 0;
    /// The order of element i relative to element j of `data`.
    virtual CompareResult CompareElements(uint8_t* data, VIndex i, VIndex j) = 0;

    /// Sorts positions `first` to `last` of every sortable of the null-terminated list `sortables` at once: the
    /// first `criteria` sortables are the keys in order of precedence, each ascending or descending by its flag in
    /// `descending`; the others follow the exchanges. Nothing is sorted without the memory for the table of data
    /// pointers, when `criteria` is not from 1 to the number of sortables, or when a key's elements are not
    /// comparable (CR_UNCOMPARABLE).
    static void MultiCriteriaQSort(ISortable** sortables, const uint8_t* descending, VIndex criteria, VIndex first,
                                   VIndex last);
    /// The order of positions i and j: the first criterion that tells them apart decides, inverted when descending.
    static CompareResult MultiCriteriaCompare(ISortable** sortables, uint8_t** data, const uint8_t* descending,
                                              VIndex criteria, VIndex i, VIndex j);
    /// SwapElements on every sortable of the list, in list order.
    static void MultiCriteriaSwap(ISortable** sortables, uint8_t** data, VIndex i, VIndex j);
};

/// The base of the typed value arrays. Elements are numbered from 1 in every public operation; the block operations
/// (MoveElements, DeleteElements, InitElements) and the ISortable ones use 0-based positions.
///
/// The elements lie in one block of the memory manager (tag 'varr') with no spare capacity: every change of the
/// count resizes it to exactly what the count needs, bytes added being zero. Block sizes are computed in 64 bits and
/// refused beyond kMaxDataSize. Misuse (a bad index, bad bounds, a negative count) goes to DebugMsg and gets a
/// neutral answer; no array operation raises an error or changes the null or dirty flag.
///
/// Stream form (numbers in the stream's byte order): with the parameter 'VVAL' a 32-bit kind word (GetValueKind,
/// 65535); then the 32-bit count; then, when the count is above 0, the elements in the form of the class. Reading
/// takes no kind word: a negative count ends the read at once with 0; a count whose elements cannot fit in what the
/// stream holds (or its maximum read length), or that the array cannot hold, stores the stream's error.
class VArrayValue : public VValueMultiple, public ISortable {
public:
    /// The largest element block.
    static constexpr int64_t kMaxDataSize = INT32_MAX;
    /// The parameter word that asks for the kind word.
    static constexpr int32_t kKindWordParam = int32_t(FourCC("VVAL"));

    ~VArrayValue() override;

    /// SetCount(0).
    void Clear() override;
    /// Arrays have no packed form: nothing is read or written, and the pointers come back unchanged.
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    VIndex GetCount() const override { return fCount; }

    /// The kind of one element.
    virtual ValueKind GetElemValueKind() const = 0;
    /// Equal to the count: true at once. A negative count is taken as 0. Shrinking releases the elements that go
    /// first. False when the block cannot be had (the count unchanged).
    virtual bool SetCount(VIndex count);
    /// Inserts `count` cleared elements before element `index` (1 to count + 1); false when the array cannot grow
    /// or for bad arguments.
    virtual bool Insert(VIndex index, VIndex count);
    /// Deletes `count` elements from element `index`; nothing for bad bounds or without a block.
    virtual void Delete(VIndex index, VIndex count);
    /// The index of the first element from `start` (forwards or backwards) in the relation `method` to `value`,
    /// or -1.
    virtual VIndex Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const = 0;
    /// Sorts elements `from` to `to` (1 <= from < to <= count) with the multi-criteria sort of this array alone.
    virtual void Sort(VIndex from, VIndex to, bool descending);
    /// A fixed shuffle of the elements: for a, b, c, d, e it gives e, c, b, d, a.
    virtual void Unsort();
    /// The element at `index` takes `value`, converted to the element kind.
    virtual void FromValue(const VValueSingle& value, VIndex index) = 0;
    /// `out` takes the element at `index`.
    virtual void GetValue(VValueSingle& out, VIndex index) const = 0;
    /// A new single value holding the element at `index`, owned by the caller.
    virtual VValueSingle* CloneValue(VIndex index) const = 0;
    /// This array becomes a copy of `source`. False, and nothing changed, when `source` is of another class;
    /// false and an empty array without memory.
    virtual bool Copy(const VArrayValue& source);

    uint8_t* LockAndGetData() const override { return fData; }
    void UnlockData() const override {}

    /// Moves `count` elements from position `from` to `to` (0-based, overlapping allowed). Requires both ranges
    /// within the count, from != to and count > 0; else nothing moves.
    virtual void MoveElements(VIndex from, VIndex to, VIndex count);
    /// Releases the elements of positions `first` to first + count - 1; nothing here.
    virtual void DeleteElements(VIndex first, VIndex count);
    /// Clears the elements of positions `first` to first + count - 1.
    virtual void InitElements(VIndex first, VIndex count);

    /// Resizes the block to `size` bytes as SetCount does, the count untouched; false beyond kMaxDataSize or
    /// without memory.
    bool SetDataSize(int64_t size);
    int32_t GetDataSize() const { return fDataSize; }
    /// True for an index from 1 to the count.
    bool ValidIndex(VIndex index) const;
    /// SetCount(0).
    bool Destroy();

    // Appends: one element after the last, set through the setter of the type; the new count (the old one when the
    // array cannot grow). A value the class does not take leaves a cleared element.
    VIndex AppendBoolean(bool value);
    VIndex AppendByte(int8_t value);
    VIndex AppendWord(int16_t value);
    VIndex AppendLong(int32_t value);
    VIndex AppendLong8(int64_t value);
    VIndex AppendReal(double value);
    VIndex AppendFloat(const VFloat& value);
    VIndex AppendDuration(const VDuration& value);
    VIndex AppendTime(const VTime& value);
    VIndex AppendString(const VString& value);

    /// Sorts all elements of `first` and applies every exchange to each further array of the list, which ends at a
    /// null pointer or after 15 arrays in all; only `first` is compared. Nothing happens when a further array has
    /// fewer elements than `first`.
    static void SynchronizedSort(bool descending, VArrayValue* first, ...);

protected:
    /// Inserts one element after the last and hands its index to `set`; the new count.
    template <class SET> VIndex _AppendWith(SET set);

    /// An empty array of elements of `elemSize` bytes, without a block.
    explicit VArrayValue(int32_t elemSize) noexcept : fElemSize(elemSize) {}
    VArrayValue(const VArrayValue&) = delete;
    VArrayValue& operator=(const VArrayValue&) = delete;

    /// The block size for `count` elements: count x element size here.
    virtual int64_t _BlockSizeFor(VIndex count) const;
    /// Resizes the block to exactly `size` bytes (0 frees it), zeroing what is added; false beyond kMaxDataSize or
    /// without memory, the block then unchanged.
    bool _ResizeBlock(int64_t size);
    /// Writes the frame before the elements: the kind word when `param` asks for it, then the count.
    [[nodiscard]] VError _WriteFrame(VStream* stream, int32_t param) const;
    /// Reads the count. False when the elements are not to be read: a failed read (`outResult` the stream's error)
    /// or a negative count (`outResult` 0, the array unchanged).
    bool _ReadCount(VStream* stream, VIndex& outCount, VError& outResult);
    /// Before reading `count` elements whose forms take at least `leastBytes` in all: checks that the stream can
    /// hold them (CheckReadLength) and sizes the array to the count. False, with the error stored in the stream,
    /// when either fails.
    bool _PrepareRead(VStream* stream, VIndex count, int64_t leastBytes, VError& outResult);

    int32_t fElemSize;
    VIndex fCount = 0;
    uint8_t* fData = nullptr;
    int32_t fDataSize = 0;
};

} // namespace corv
