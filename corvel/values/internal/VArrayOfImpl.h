// The member definitions of VArrayOf, for the source files that instantiate it.
#pragma once

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/values/VArrayLong.h"
#include "corvel/values/VStream.h"

#include <limits>
#include <type_traits>

namespace corv {

namespace internal {

/// Writes `count` numbers of T with one transfer, each in the stream's byte order.
template <class T> [[nodiscard]] VError PutNumbers(VStream* stream, const T* data, VIndex count) {
    // Numbers of one byte have no byte order, so they go out as raw bytes. The floating-point test
    // has to precede the size tests, or a double would match the 8-byte integer branch. The casts
    // in the integer branches let an unsigned T share the transfer of the signed type of its size.
    if constexpr (sizeof(T) == 1)
        return stream->PutData(data, uint32_t(count));
    else if constexpr (std::is_floating_point<T>::value)
        return stream->PutReals(data, count);
    else if constexpr (sizeof(T) == 2)
        return stream->PutWords(reinterpret_cast<const int16_t*>(data), count);
    else if constexpr (sizeof(T) == 4)
        return stream->PutLongs(reinterpret_cast<const int32_t*>(data), count);
    else
        return stream->PutLong8s(reinterpret_cast<const int64_t*>(data), count);
}

/// Reads `count` numbers of T with one transfer.
template <class T> [[nodiscard]] VError GetNumbers(VStream* stream, T* data, VIndex count) {
    if constexpr (sizeof(T) == 1) {
        return stream->GetData(data, uint32_t(count));
    } else {
        // The typed reads take the count by address, so they get a copy. Whatever they leave in it
        // is dropped, and only the error goes back to the caller.
        int32_t n = count;
        if constexpr (std::is_floating_point<T>::value)
            return stream->GetReals(data, &n);
        else if constexpr (sizeof(T) == 2)
            return stream->GetWords(reinterpret_cast<int16_t*>(data), &n);
        else if constexpr (sizeof(T) == 4)
            return stream->GetLongs(reinterpret_cast<int32_t*>(data), &n);
        else
            return stream->GetLong8s(reinterpret_cast<int64_t*>(data), &n);
    }
}

} // namespace internal

// The base class learns the element size here and works on untyped bytes from then on. A count of
// 0 makes no SetCount call.
template <class ARRAY, class T> VArrayOf<ARRAY, T>::VArrayOf(VIndex count) : VArrayValue(int32_t(sizeof(T))) {
    if (count != 0)
        SetCount(count);
}

// The base is built afresh with the element size instead of being copied, and Copy then brings
// over the content.
template <class ARRAY, class T> VArrayOf<ARRAY, T>::VArrayOf(const VArrayOf& source) : VArrayValue(int32_t(sizeof(T))) {
    Copy(source);
}

template <class ARRAY, class T> VArrayOf<ARRAY, T>::~VArrayOf() = default;

template <class ARRAY, class T> const VValueInfo* VArrayOf<ARRAY, T>::GetValueInfo() const { return &ARRAY::sInfo; }

// ARRAY must be the class deriving from this template with itself as argument. The cast relies on
// that, and copying as ARRAY keeps the fields ARRAY adds.
template <class ARRAY, class T> VValue* VArrayOf<ARRAY, T>::Clone() const {
    return new ARRAY(static_cast<const ARRAY&>(*this));
}

template <class ARRAY, class T> ValueKind VArrayOf<ARRAY, T>::GetElemValueKind() const { return ARRAY::kElemKind; }

// Indexes count from 1. An index outside the array reads as T(), so CompareTo, GetValue and
// CloneValue work with zero there instead of failing.
template <class ARRAY, class T> T VArrayOf<ARRAY, T>::_Get(VIndex index) const {
    return ValidIndex(index) ? _Elements()[index - 1] : T();
}

// An index outside the array leaves the elements unchanged, so FromValue has no effect there
// either.
template <class ARRAY, class T> void VArrayOf<ARRAY, T>::_Set(T value, VIndex index) {
    if (ValidIndex(index))
        _Elements()[index - 1] = value;
}

template <class ARRAY, class T>
CompareResult VArrayOf<ARRAY, T>::CompareTo(const VValueSingle& value, bool /*diacritical*/, VIndex index) const {
    // The conversion is FindDatumOf, as in Find, and not the DatumOf that FromValue stores with,
    // so ARRAY can convert a sought value differently from a stored one.
    return ARRAY::CompareElementData(_Get(index), ARRAY::FindDatumOf(value));
}

template <class ARRAY, class T>
VIndex VArrayOf<ARRAY, T>::Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const {
    return Find(ARRAY::FindDatumOf(value), start, forward, method);
}

// A linear scan from start, itself included, to the end of the array in the chosen direction,
// without wrapping round. Start 3 going backward visits 3, 2 and 1. The answer is a position
// counted from 1, or -1.
template <class ARRAY, class T>
VIndex VArrayOf<ARRAY, T>::Find(T value, VIndex start, bool forward, CompareMethod method) const {
    if (fCount == 0 || start < 1 || start > fCount)
        return -1;
    // A method that is no comparison accepts whatever element comes first, which is the one at
    // start.
    if (!IsCompareMethod(method))
        return start;
    const T* elements = _Elements();
    const VIndex step = forward ? 1 : -1;
    for (VIndex i = start; i >= 1 && i <= fCount; i += step) {
        if (ARRAY::IsInRelation(elements[i - 1], value, method))
            return i;
    }
    return -1;
}

// Binary search, which needs the elements in ascending order of CompareElementData; after a
// descending Sort it would discard the wrong half. Among equal elements it answers whichever it
// meets first, not necessarily the lowest position.
template <class ARRAY, class T> VIndex VArrayOf<ARRAY, T>::QuickFind(T value) const {
    if (fData == nullptr)
        return -1;
    const T* elements = _Elements();
    VIndex lo = 0;
    VIndex hi = fCount - 1;
    while (lo <= hi) {
        const VIndex mid = lo + (hi - lo) / 2;
        // lo, hi and mid count from 0, the answer from 1. In 10, 20, 30 a search for 30 tests mid
        // 1, moves lo to 2, matches there and answers 3.
        if (ARRAY::IsInRelation(elements[mid], value, CM_EQUAL))
            return mid + 1;
        if (ARRAY::CompareElementData(value, elements[mid]) == CR_SMALLER)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

template <class ARRAY, class T> void VArrayOf<ARRAY, T>::GetValue(VValueSingle& out, VIndex index) const {
    ARRAY::GiveDatum(_Get(index), out);
}

template <class ARRAY, class T> void VArrayOf<ARRAY, T>::FromValue(const VValueSingle& value, VIndex index) {
    _Set(ARRAY::DatumOf(value), index);
}

// The new value belongs to the caller.
template <class ARRAY, class T> VValueSingle* VArrayOf<ARRAY, T>::CloneValue(VIndex index) const {
    auto* single = new typename ARRAY::Single();
    GetValue(*single, index);
    return single;
}

template <class ARRAY, class T> void VArrayOf<ARRAY, T>::Sort(VIndex from, VIndex to, bool descending) {
    // Both bounds count from 1 and are included. A range of one element is refused with the
    // message too, since from must be below to.
    if (from < 1 || from >= to || to > fCount) {
        DebugMsg("Bad parameters for sorting");
        return;
    }
    // Sorting 3 to 7 passes the address of the third element and a count of 5.
    QSort(_Elements() + (from - 1), to - from + 1, descending);
}

// Here i and j count from 0 relative to data, unlike the positions of the public methods.
template <class ARRAY, class T> void VArrayOf<ARRAY, T>::SwapElements(uint8_t* data, VIndex i, VIndex j) {
    T* elements = reinterpret_cast<T*>(data);
    const T t = elements[i];
    elements[i] = elements[j];
    elements[j] = t;
}

template <class ARRAY, class T> CompareResult VArrayOf<ARRAY, T>::CompareElements(uint8_t* data, VIndex i, VIndex j) {
    const T* elements = reinterpret_cast<const T*>(data);
    return ARRAY::CompareElementData(elements[i], elements[j]);
}

template <class ARRAY, class T> T VArrayOf<ARRAY, T>::_GetMax() const {
    // An empty array answers this starting value. lowest() is needed because min() of a
    // floating-point type is its smallest positive number, which would beat every negative
    // element.
    T greatest = std::numeric_limits<T>::lowest();
    const T* elements = _Elements();
    for (VIndex i = 0; i < fCount; ++i)
        greatest = elements[i] > greatest ? elements[i] : greatest;
    return greatest;
}

template <class ARRAY, class T> T VArrayOf<ARRAY, T>::_GetMin() const {
    // The starting value is also the answer for an empty array. A NaN element is passed over,
    // because its comparison is false.
    T smallest = std::numeric_limits<T>::max();
    const T* elements = _Elements();
    for (VIndex i = 0; i < fCount; ++i)
        smallest = elements[i] < smallest ? elements[i] : smallest;
    return smallest;
}

template <class ARRAY, class T> VError VArrayOf<ARRAY, T>::WriteToStream(VStream* stream, int32_t param) const {
    // The frame comes first, and the elements follow only when it was written. An empty array
    // consists of the frame alone.
    if (_WriteFrame(stream, param) == VE_OK && fCount > 0)
        // The stream keeps the first failed write's error, which is the answer.
        (void)internal::PutNumbers(stream, _Elements(), fCount);
    return stream->GetLastError();
}

template <class ARRAY, class T> VError VArrayOf<ARRAY, T>::ReadFromStream(VStream* stream, int32_t /*param*/) {
    VIndex count = 0;
    VError result = VE_OK;
    // The count must be read before room can be prepared for it, and either step can end the read
    // with its own result. The byte size is computed in 64 bits, since 600,000,000 elements of 8
    // bytes make 4,800,000,000, beyond 32 bits.
    if (!_ReadCount(stream, count, result) || !_PrepareRead(stream, count, int64_t(count) * int64_t(sizeof(T)), result))
        return result;
    if (count > 0)
        // A failed read keeps its error in the stream, which is the answer.
        (void)internal::GetNumbers(stream, _Elements(), count);
    return stream->GetLastError();
}

} // namespace corv
