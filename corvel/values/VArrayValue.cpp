// The value array base: block operations, appends, the multi-criteria and synchronized sorts, the stream frame.
#include "corvel/values/VArrayValue.h"

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VObject.h"
#include "corvel/values/VStream.h"

#include <cstdarg>
#include <cstring>

namespace corv {

namespace {

// Marks the element blocks in the memory manager. The short-lived sort and swap buffers carry the
// other tag, so the two uses can be told apart.
constexpr VMemTag kArrayTag = VMemTag(FourCC("varr"));
constexpr VMemTag kSortTag = VMemTag(FourCC("sort"));
/// The arrays a synchronized sort takes at most, the first included.
constexpr int32_t kMaxSynchronizedArrays = 15;

} // namespace

// Relies on the five relations being the contiguous values -2 to 2. A relation added outside that
// range would need this test changed too.
bool IsCompareMethod(CompareMethod method) { return method >= CM_BIGGER_OR_EQUAL && method <= CM_SMALLER_OR_EQUAL; }

// `order` is the element's position relative to the value sought: element 3 against a sought 5
// gives CR_SMALLER, which CM_SMALLER and CM_SMALLER_OR_EQUAL accept. CR_UNCOMPARABLE matches no
// case, so such an element is never wanted.
bool IsWantedRelation(CompareResult order, CompareMethod method) {
    switch (method) {
    case CM_EQUAL:
        return order == CR_EQUAL;
    case CM_SMALLER:
        return order == CR_SMALLER;
    case CM_SMALLER_OR_EQUAL:
        return order == CR_SMALLER || order == CR_EQUAL;
    case CM_BIGGER:
        return order == CR_BIGGER;
    case CM_BIGGER_OR_EQUAL:
        return order == CR_BIGGER || order == CR_EQUAL;
    }
    return false;
}

// ---- ISortable

ISortable::~ISortable() = default;

// A sortable that does not keep its elements in one block can leave this as it is. Its
// CompareElements and SwapElements then receive null as `data` and must reach the elements
// themselves.
uint8_t* ISortable::LockAndGetData() const { return nullptr; }

void ISortable::UnlockData() const {}

CompareResult ISortable::MultiCriteriaCompare(ISortable** sortables, uint8_t** data, const uint8_t* descending,
                                              VIndex criteria, VIndex i, VIndex j) {
    // Later keys are looked at only while the earlier ones tie. With two keys, if the first gives
    // CR_EQUAL and the second CR_SMALLER with its descending flag set, the answer is CR_BIGGER.
    for (VIndex k = 0; k < criteria; ++k) {
        const CompareResult order = sortables[k]->CompareElements(data[k], i, j);
        if (order != CR_EQUAL)
            return descending[k] == 0 ? order : (order == CR_BIGGER ? CR_SMALLER : CR_BIGGER);
    }
    return CR_EQUAL;
}

void ISortable::MultiCriteriaSwap(ISortable** sortables, uint8_t** data, VIndex i, VIndex j) {
    // Runs to the null terminator, not to the number of criteria, so the arrays that are not keys
    // get the same exchange and rows stay together.
    for (VIndex k = 0; sortables[k] != nullptr; ++k)
        sortables[k]->SwapElements(data[k], i, j);
}

void ISortable::MultiCriteriaQSort(ISortable** sortables, const uint8_t* descending, VIndex criteria, VIndex first,
                                   VIndex last) {
    if (last - first < 1 || sortables == nullptr)
        return;
    VIndex count = 0;
    while (sortables[count] != nullptr)
        ++count;
    // Each criterion indexes both `sortables` and the data table, so a number above the list's
    // length would read past them.
    if (criteria < 1 || criteria > count)
        return;
    VCppMemMgr* manager = VObject::sCppMemMgr;
    auto** data = manager != nullptr
                      ? static_cast<uint8_t**>(manager->Malloc(uint32_t(count * sizeof(uint8_t*)), false, kSortTag))
                      : nullptr;
    if (data == nullptr)
        return;
    // The pointers are fetched once and used for the whole sort. That holds because exchanges work
    // inside the blocks, and nothing may resize an array until the sort ends.
    for (VIndex k = 0; k < count; ++k)
        data[k] = sortables[k]->LockAndGetData();
    // A key without an order (its elements are not comparable, even with themselves) leaves the order as it is:
    // quicksorting on it would only shuffle, in quadratic time.
    bool ordered = true;
    // Comparing the first position with itself is a cheap probe: a comparable key answers CR_EQUAL
    // there. One uncomparable key is enough to skip the sort, but the unlock and free below still
    // run.
    for (VIndex k = 0; k < criteria && ordered; ++k)
        ordered = sortables[k]->CompareElements(data[k], first, first) != CR_UNCOMPARABLE;
    if (ordered)
        internal::SortRange(
            first, last,
            [&](VIndex i, VIndex j) { return MultiCriteriaCompare(sortables, data, descending, criteria, i, j); },
            [&](VIndex i, VIndex j) { MultiCriteriaSwap(sortables, data, i, j); });
    for (VIndex k = 0; k < count; ++k)
        sortables[k]->UnlockData();
    manager->Free(data);
}

// ---- VArrayValue: the block

VArrayValue::~VArrayValue() { VMemory::DisposePtr(fData); }

void VArrayValue::Clear() { SetCount(0); }

const void* VArrayValue::LoadFromPtr(const void* data, bool /*refOnly*/) { return data; }

void* VArrayValue::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return data; }

// The count is widened before multiplying: 600,000,000 elements of 8 bytes give 4,800,000,000,
// which _ResizeBlock can then refuse, where a 32-bit product would overflow.
int64_t VArrayValue::_BlockSizeFor(VIndex count) const { return int64_t(count) * fElemSize; }

bool VArrayValue::_ResizeBlock(int64_t size) {
    if (size < 0 || size > kMaxDataSize)
        return false;
    if (size == 0) {
        VMemory::DisposePtr(fData);
        fData = nullptr;
        fDataSize = 0;
        return true;
    }
    if (fData != nullptr && size == fDataSize)
        return true;
    const int32_t old = fData != nullptr ? fDataSize : 0;
    auto* block = static_cast<uint8_t*>(fData != nullptr ? VMemory::SetPtrSize(fData, uint32_t(size))
                                                         : VMemory::NewPtrClear(uint32_t(size), kArrayTag));
    // The members are assigned only after this test, so a failed request leaves the old block and
    // its size in place.
    if (block == nullptr)
        return false;
    // Added bytes must be zero because classes such as VArrayOfValues read a null pointer as an
    // absent element. For a first block `old` is 0, so the range covers all of it.
    if (size > old)
        std::memset(block + old, 0, size_t(size - old));
    fData = block;
    fDataSize = int32_t(size);
    return true;
}

bool VArrayValue::SetDataSize(int64_t size) { return _ResizeBlock(size); }

bool VArrayValue::SetCount(VIndex count) {
    if (count == fCount)
        return true;
    if (count < 0) {
        DebugMsg("negative number of elements for array");
        count = 0;
        // Tested again because a negative count has just become 0, and the array may already be
        // empty.
        if (count == fCount)
            return true;
    }
    // Must come before the resize, which drops the tail bytes: a class whose slots own objects
    // could no longer reach them. Going from 5 to 3 elements calls DeleteElements(3, 2), the
    // 0-based positions 3 and 4.
    if (count < fCount)
        DeleteElements(count, fCount - count);
    if (!_ResizeBlock(_BlockSizeFor(count)))
        return false;
    fCount = count;
    return true;
}

// A bad index is reported as well as refused, so this is a check on arguments, not a quiet probe
// for whether an element exists.
bool VArrayValue::ValidIndex(VIndex index) const {
    if (index >= 1 && index <= fCount)
        return true;
    DebugMsg("bad index for VArrayValue::ValidIndex");
    return false;
}

bool VArrayValue::Destroy() { return SetCount(0); }

bool VArrayValue::Insert(VIndex index, VIndex count) {
    const VIndex old = fCount;
    // index == old + 1 is allowed and appends. The sum is formed in 64 bits so that a huge `count`
    // cannot wrap past the limit.
    if (count < 1 || index < 1 || index > old + 1 || int64_t(old) + count > INT32_MAX) {
        DebugMsg("bad index for VArrayValue::ValidIndex");
        return false;
    }
    if (!SetCount(old + count))
        return false;
    // With 4 elements, Insert(2, 3) grows the count to 7 and moves positions 1 to 3 to 4 to 6. An
    // append skips this, since MoveElements reports a count of 0 as bad parameters.
    if (index <= old)
        MoveElements(index - 1, index + count - 1, old - index + 1);
    // The move leaves the old bytes behind in the gap. For pointer elements two slots would then
    // own one object, so the gap is zeroed without releasing anything.
    InitElements(index - 1, count);
    return true;
}

void VArrayValue::Delete(VIndex index, VIndex count) {
    if (fData == nullptr)
        return;
    const VIndex old = fCount;
    if (count < 1 || index < 1 || int64_t(index) + count - 1 > old) {
        DebugMsg("bad index for VArrayValue::ValidIndex");
        return;
    }
    DeleteElements(index - 1, count);
    // With 5 elements, Delete(2, 2) releases positions 1 and 2, leaves 5 - 2 - 2 + 1 = 2
    // following, and moves positions 3 and 4 to 1 and 2. `fCount` must still be 5 here, as
    // MoveElements checks its ranges against it.
    const VIndex following = old - index - count + 1;
    if (following > 0)
        MoveElements(index + count - 1, index - 1, following);
    // Set directly, not through SetCount: the vacated tail still holds copies of the moved
    // pointers, and SetCount would pass them to DeleteElements and delete live objects.
    fCount = old - count;
    // A smaller block that cannot be had leaves the larger one, which still holds every element.
    _ResizeBlock(_BlockSizeFor(fCount));
}

void VArrayValue::MoveElements(VIndex from, VIndex to, VIndex count) {
    if (from < 0 || to < 0 || count <= 0 || from == to || int64_t(from) + count > fCount ||
        int64_t(to) + count > fCount) {
        DebugMsg("bad parameters for VArrayValue::MoveElements");
        return;
    }
    if (fData == nullptr || fElemSize == 0)
        return;
    // A raw byte move that handles overlapping ranges. Nothing at the target is released and the
    // source keeps its bytes, so the caller must have released the one and must clear or cut off
    // the other.
    std::memmove(fData + int64_t(to) * fElemSize, fData + int64_t(from) * fElemSize, size_t(count) * fElemSize);
}

void VArrayValue::DeleteElements(VIndex /*first*/, VIndex /*count*/) {}

void VArrayValue::InitElements(VIndex first, VIndex count) {
    if (first < 0 || count <= 0 || int64_t(first) + count > fCount || fData == nullptr)
        return;
    // Overwrites without releasing. Slots that own objects must have been released or moved away
    // first, or those objects are lost.
    std::memset(fData + int64_t(first) * fElemSize, 0, size_t(count) * fElemSize);
}

bool VArrayValue::Copy(const VArrayValue& source) {
    if (&source == this)
        return true;
    // The kind's descriptor tells the class, also while a copy constructor runs (when typeid would name a base).
    if (source.GetValueInfo() != GetValueInfo()) {
        DebugMsg("Copy between arrays of different classes");
        return false;
    }
    // The array's own elements are released before their bytes are overwritten. It comes after the
    // class check, so a refused source leaves this array as it was.
    if (fCount != 0)
        SetCount(0);
    if (!_ResizeBlock(source.fDataSize)) {
        DebugMsg("Not enough memory to copy array");
        return false;
    }
    // Copies bytes only. For pointer elements both arrays share the objects at this point, so a
    // class that owns them must put clones in place afterwards, as VArrayOfValues declares for its
    // Copy.
    if (source.fDataSize != 0)
        std::memcpy(fData, source.LockAndGetData(), size_t(source.fDataSize));
    source.UnlockData();
    fCount = source.fCount;
    return true;
}

// ---- Appends

template <class SET> VIndex VArrayValue::_AppendWith(SET set) {
    // After a successful Insert, `fCount` is both the new count and the 1-based index of the added
    // element. If Insert fails, `set` is not called and the old count is returned.
    if (Insert(fCount + 1, 1))
        set(fCount);
    return fCount;
}

VIndex VArrayValue::AppendBoolean(bool value) {
    return _AppendWith([&](VIndex index) { FromBoolean(value, index); });
}

VIndex VArrayValue::AppendByte(int8_t value) {
    return _AppendWith([&](VIndex index) { FromByte(value, index); });
}

VIndex VArrayValue::AppendWord(int16_t value) {
    return _AppendWith([&](VIndex index) { FromWord(value, index); });
}

VIndex VArrayValue::AppendLong(int32_t value) {
    return _AppendWith([&](VIndex index) { FromLong(value, index); });
}

VIndex VArrayValue::AppendLong8(int64_t value) {
    return _AppendWith([&](VIndex index) { FromLong8(value, index); });
}

VIndex VArrayValue::AppendReal(double value) {
    return _AppendWith([&](VIndex index) { FromReal(value, index); });
}

VIndex VArrayValue::AppendFloat(const VFloat& value) {
    return _AppendWith([&](VIndex index) { FromFloat(value, index); });
}

VIndex VArrayValue::AppendDuration(const VDuration& value) {
    return _AppendWith([&](VIndex index) { FromDuration(value, index); });
}

VIndex VArrayValue::AppendTime(const VTime& value) {
    return _AppendWith([&](VIndex index) { FromTime(value, index); });
}

// FromString is virtual, so the array's class decides what is stored. In a VArrayString the slot
// just inserted is absent and becomes a copy of `value`.
VIndex VArrayValue::AppendString(const VString& value) {
    return _AppendWith([&](VIndex index) { FromString(value, index); });
}

// ---- Sorting

void VArrayValue::Sort(VIndex from, VIndex to, bool descending) {
    // A range of one element is refused with the message too, because `from` must be below `to`.
    if (from < 1 || from >= to || to > fCount) {
        DebugMsg("Bad parameters for sorting");
        return;
    }
    ISortable* sortables[] = {this, nullptr};
    const uint8_t direction = descending ? 1 : 0;
    ISortable::MultiCriteriaQSort(sortables, &direction, 1, from - 1, to - 1);
}

void VArrayValue::Unsort() {
    if (fCount < 2 || fElemSize == 0)
        return;
    auto* buffer = static_cast<uint8_t*>(VMemory::NewPtr(uint32_t(fElemSize), kSortTag));
    if (buffer == nullptr) {
        DebugMsg("Not enough memory to allocate swap buffer");
        return;
    }
    uint8_t* data = LockAndGetData();
    const VIndex last = fCount - 1;
    const size_t size = size_t(fElemSize);
    // For a, b, c, d, e `last` is 4: the pairs (0, 4) and (2, 1) are exchanged, giving e, b, c, d,
    // a and then e, c, b, d, a. `j` goes back to `last` when a step of 3 would pass the start.
    for (VIndex i = 0, j = last; i < last; i += 2, j = j - 3 < 0 ? last : j - 3) {
        uint8_t* a = data + size_t(i) * size;
        uint8_t* b = data + size_t(j) * size;
        std::memcpy(buffer, a, size);
        // The two positions can coincide: with 6 elements the second step has i = 2 and j = 2.
        // memmove allows that overlap, which memcpy does not.
        std::memmove(a, b, size);
        std::memcpy(b, buffer, size);
    }
    UnlockData();
    VMemory::DisposePtr(buffer);
}

void VArrayValue::SynchronizedSort(bool descending, VArrayValue* first, ...) {
    if (first == nullptr)
        return;
    ISortable* sortables[kMaxSynchronizedArrays + 1] = {first};
    VIndex count = 1;
    va_list others;
    va_start(others, first);
    // Reads at most 14 further arrays, leaving the sixteenth slot for the terminator. The
    // arguments are untyped, so callers must pass each one as a VArrayValue pointer and end a
    // shorter list with a null one.
    while (count < kMaxSynchronizedArrays) {
        VArrayValue* array = va_arg(others, VArrayValue*);
        if (array == nullptr)
            break;
        // A longer array is accepted and its extra elements stay put. A shorter one would have
        // exchanges reaching beyond its elements.
        if (array->GetCount() < first->GetCount()) {
            va_end(others);
            DebugMsg("Bad parameters for sorting");
            return;
        }
        sortables[count++] = array;
    }
    va_end(others);
    sortables[count] = nullptr;
    const uint8_t direction = descending ? 1 : 0;
    // One criterion makes `first` the only key. When it is empty the last position is -1, and the
    // sort returns at its range check.
    ISortable::MultiCriteriaQSort(sortables, &direction, 1, 0, first->GetCount() - 1);
}

// ---- The stream frame

VError VArrayValue::_WriteFrame(VStream* stream, int32_t param) const {
    if (param == kKindWordParam)
        // The stream keeps a failed write's error, and the next write answers it.
        (void)stream->PutLong(int32_t(GetValueKind()));
    return stream->PutLong(fCount);
}

bool VArrayValue::_ReadCount(VStream* stream, VIndex& outCount, VError& outResult) {
    int32_t count = 0;
    outResult = stream->GetLong(count);
    if (outResult != VE_OK)
        return false;
    // Returns false with VE_OK, so a caller must pass on `outResult` and not take false for an
    // error. `outCount` is left unset.
    if (count < 0) {
        outResult = VE_OK;
        return false;
    }
    outCount = count;
    return true;
}

bool VArrayValue::_PrepareRead(VStream* stream, VIndex count, int64_t leastBytes, VError& outResult) {
    // Checked before SetCount, so a count the stream cannot back is refused before the existing
    // elements are touched or memory is requested for it.
    outResult = stream->CheckReadLength(leastBytes);
    if (outResult != VE_OK)
        return false;
    if (!SetCount(count)) {
        outResult = stream->StoreError(VE_STREAM_NO_MEMORY);
        return false;
    }
    return true;
}

} // namespace corv
