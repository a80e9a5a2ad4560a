// The typed value arrays of fixed-size elements and their kind descriptors.
#include "corvel/values/VArrayLong.h"

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/values/VStream.h"
#include "corvel/values/internal/VArrayOfImpl.h"

#include <cmath>
#include <cstring>

namespace corv {

// Each descriptor binds an array class to its kind constant and its storage type. For the arrays
// instantiated below, the storage type repeats the element type given to VArrayOf, so the two
// lists must change together. VArrayBoolean names uint8_t because its elements are bits packed
// into bytes.
const VValueInfo_array<VArrayBoolean, VK_ARRAY_BOOLEAN, uint8_t> VArrayBoolean::sInfo;
const VValueInfo_array<VArrayByte, VK_ARRAY_BYTE, int8_t> VArrayByte::sInfo;
const VValueInfo_array<VArrayWord, VK_ARRAY_WORD, int16_t> VArrayWord::sInfo;
const VValueInfo_array<VArrayLong, VK_ARRAY_LONG, int32_t> VArrayLong::sInfo;
const VValueInfo_array<VArrayLong8, VK_ARRAY_LONG8, int64_t> VArrayLong8::sInfo;
const VValueInfo_array<VArrayReal, VK_ARRAY_REAL, double> VArrayReal::sInfo;
const VValueInfo_array<VArrayTime, VK_ARRAY_TIME, uint64_t> VArrayTime::sInfo;
const VValueInfo_array<VArrayDuration, VK_ARRAY_DURATION, int64_t> VArrayDuration::sInfo;

// The template bodies come from VArrayOfImpl.h, and these lines generate them here for the seven
// element types. VArrayBoolean is absent because it implements its packed storage itself, further
// down.
template class VArrayOf<VArrayByte, int8_t>;
template class VArrayOf<VArrayWord, int16_t>;
template class VArrayOf<VArrayLong, int32_t>;
template class VArrayOf<VArrayLong8, int64_t>;
template class VArrayOf<VArrayReal, double>;
template class VArrayOf<VArrayTime, uint64_t>;
template class VArrayOf<VArrayDuration, int64_t>;

// ---- The numeric arrays

VArrayByte::~VArrayByte() = default;
VArrayWord::~VArrayWord() = default;
VArrayLong::~VArrayLong() = default;
VArrayLong8::~VArrayLong8() = default;
VArrayReal::~VArrayReal() = default;

VArrayLong& VArrayLong::operator=(const VArrayLong& source) {
    Copy(source);
    return *this;
}

// NaN stands in no relation to anything, itself included, so the test fails for every method
// before CompareElementData has to order it.
bool VArrayReal::IsInRelation(double element, double value, CompareMethod method) {
    if (std::isnan(element) || std::isnan(value))
        return false;
    return IsWantedRelation(CompareElementData(element, value), method);
}

double VArrayReal::GetSum() const {
    double sum = 0.0;
    const double* elements = _Elements();
    for (VIndex i = 0; i < fCount; ++i)
        sum += elements[i];
    return sum;
}

double VArrayReal::GetAverage() const { return fCount == 0 ? 0.0 : GetSum() / fCount; }

// Sums the squared distances from the average, not the squares of the elements, in a second pass
// after GetAverage. For 1, 2, 3 the average is 2 and the result is 1 + 0 + 1 = 2.
double VArrayReal::GetSquareSum() const {
    if (fCount == 0)
        return 0.0;
    const double average = GetAverage();
    double sum = 0.0;
    const double* elements = _Elements();
    for (VIndex i = 0; i < fCount; ++i)
        sum += (elements[i] - average) * (elements[i] - average);
    return sum;
}

double VArrayReal::GetStdDev() const { return fCount == 0 ? 0.0 : GetSquareSum() / fCount; }

// ---- Times and durations

VArrayTime::~VArrayTime() = default;

void VArrayTime::FromTime(const VTime& value, VIndex index) { _Set(value.GetStamp(), index); }

// An index out of range leaves `out` as the caller passed it. Indexes are 1-based, the storage
// 0-based.
void VArrayTime::GetTime(VTime& out, VIndex index) const {
    if (ValidIndex(index))
        out.FromStamp(_Elements()[index - 1]);
}

// Compares through a temporary VTime, so the ordering rules are those of VTime and not of the raw
// stamps.
CompareResult VArrayTime::CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const {
    return VTime(_Get(index)).CompareTo(value, diacritical);
}

// Turns any single value into the form in which elements are stored, by way of VTime's own
// conversion; GiveDatum goes the other way.
uint64_t VArrayTime::DatumOf(const VValueSingle& value) {
    VTime time;
    time.FromValue(value);
    return time.GetStamp();
}

void VArrayTime::GiveDatum(uint64_t element, VValueSingle& out) { out.FromTime(VTime(element)); }

VArrayDuration::~VArrayDuration() = default;

void VArrayDuration::FromDuration(const VDuration& value, VIndex index) { _Set(value.ConvertToMilliseconds(), index); }

void VArrayDuration::GetDuration(VDuration& out, VIndex index) const { out.FromNbMilliseconds(_Get(index)); }

CompareResult VArrayDuration::CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const {
    return VDuration(_Get(index)).CompareTo(value, diacritical);
}

int64_t VArrayDuration::DatumOf(const VValueSingle& value) {
    VDuration duration;
    value.GetDuration(duration);
    return duration.ConvertToMilliseconds();
}

void VArrayDuration::GiveDatum(int64_t element, VValueSingle& out) { out.FromDuration(VDuration(element)); }

// ---- VArrayBoolean

namespace {

/// The number of set bits of each byte value.
struct ByteWeights {
    // Indexed by the byte itself: 13 is binary 1101, so fWeight[13] is 3. Sort uses it to count
    // eight elements with one lookup.
    uint8_t fWeight[256];
    constexpr ByteWeights() : fWeight() {
        for (int v = 0; v < 256; ++v)
            fWeight[v] = uint8_t((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1) + ((v >> 4) & 1) +
                                 ((v >> 5) & 1) + ((v >> 6) & 1) + ((v >> 7) & 1));
    }
};

constexpr ByteWeights sByteWeight;

} // namespace

// The base starts with no elements, and the growth happens in the body, where SetCount is this
// class's version and clears the new bits. A negative count is reported and leaves an empty array
// with a block sized for zero elements.
VArrayBoolean::VArrayBoolean(VIndex count) : VArrayValue(0) {
    if (count < 0) {
        DebugMsg("negative number of elements for array");
        _ResizeBlock(_BlockSizeFor(0));
    } else if (count > 0) {
        SetCount(count);
    }
}

VArrayBoolean::VArrayBoolean(const VArrayBoolean& source) : VArrayValue(0) { Copy(source); }

VArrayBoolean::~VArrayBoolean() = default;

const VValueInfo* VArrayBoolean::GetValueInfo() const { return &sInfo; }

VValue* VArrayBoolean::Clone() const { return new VArrayBoolean(*this); }

ValueKind VArrayBoolean::GetElemValueKind() const { return VK_BOOLEAN; }

// Equals count / 8 + 1, so at least one spare bit always follows the last element: 0 and 7
// elements take 1 byte, 8 take 2. The streamed size depends on this formula too, so changing it
// changes the stored format. Widening first keeps the addition from overflowing.
int64_t VArrayBoolean::_BlockSizeFor(VIndex count) const { return (int64_t(count) + 8) / 8; }

// Positions are 0-based and run from the lowest bit of each byte: position 10 is bit 2 of byte 1.
// Nothing is checked here, so callers must validate the position first.
bool VArrayBoolean::_Bit(const uint8_t* data, VIndex position) {
    return (data[position / 8] & (1u << (position % 8))) != 0;
}

void VArrayBoolean::_SetBit(uint8_t* data, VIndex position, bool value) {
    const uint8_t mask = uint8_t(1u << (position % 8));
    data[position / 8] = uint8_t(value ? data[position / 8] | mask : data[position / 8] & ~mask);
}

// Keeps the rule that the bits beyond the last element are zero. A position past the block, or a
// missing block, is ignored.
void VArrayBoolean::_ClearBitsFrom(VIndex position) {
    if (fData == nullptr || int64_t(position) >= int64_t(fDataSize) * 8)
        return;
    // The bits of the first byte from `position` on, then the whole bytes after it.
    int32_t byte = position / 8;
    // The mask keeps the bits below `position`: for 10 it is (1 << 2) - 1 = 3, which saves
    // positions 8 and 9. At a multiple of 8 it is 0 and the whole byte is cleared.
    fData[byte] = uint8_t(fData[byte] & ((1u << (position % 8)) - 1));
    ++byte;
    if (byte < fDataSize)
        std::memset(fData + byte, 0, size_t(fDataSize - byte));
}

bool VArrayBoolean::SetCount(VIndex count) {
    // Must be read before the base call, which changes fCount.
    const VIndex old = fCount;
    if (!VArrayValue::SetCount(count))
        return false;
    // Clearing starts at the smaller count. Growing from 10 to 20 makes elements 11 to 20 false;
    // shrinking from 20 to 10 wipes the abandoned bits.
    if (fData != nullptr)
        _ClearBitsFrom(old < fCount ? old : fCount);
    return true;
}

void VArrayBoolean::Delete(VIndex index, VIndex count) {
    VArrayValue::Delete(index, count);
    // fCount is already the reduced count here, and the bits after it may still hold old elements.
    if (fData != nullptr)
        _ClearBitsFrom(fCount);
}

// Takes 0-based positions, unlike the 1-based public indexes. It goes bit by bit because either
// run may begin in the middle of a byte. An empty run or equal positions count as bad parameters.
void VArrayBoolean::MoveElements(VIndex from, VIndex to, VIndex count) {
    if (from < 0 || to < 0 || count <= 0 || from == to || int64_t(from) + count > fCount ||
        int64_t(to) + count > fCount) {
        DebugMsg("bad parameters for VArrayValue::MoveElements");
        return;
    }
    // The runs may overlap, so an upward move copies from the end. Moving 3 elements from 0 to 1
    // copies 2 to 3, 1 to 2, then 0 to 1; the opposite order would spread element 0 over the whole
    // run.
    if (to > from) {
        for (VIndex k = count - 1; k >= 0; --k)
            _SetBit(fData, to + k, _Bit(fData, from + k));
    } else {
        for (VIndex k = 0; k < count; ++k)
            _SetBit(fData, to + k, _Bit(fData, from + k));
    }
}

// False is the initial value. A bad range is ignored without a message, unlike in MoveElements.
void VArrayBoolean::InitElements(VIndex first, VIndex count) {
    if (first < 0 || count <= 0 || int64_t(first) + count > fCount)
        return;
    for (VIndex k = 0; k < count; ++k)
        _SetBit(fData, first + k, false);
}

void VArrayBoolean::FromBoolean(bool value, VIndex index) {
    if (ValidIndex(index))
        _SetBit(fData, index - 1, value);
}

// The index test comes first, so an invalid index gives false without touching the data.
bool VArrayBoolean::GetBoolean(VIndex index) const { return ValidIndex(index) && _Bit(fData, index - 1); }

// Tests for equality whatever the method is. The search includes `start`, does not wrap around,
// and returns a 1-based index or -1. An empty array leaves at the first check, before any data is
// read.
VIndex VArrayBoolean::Find(bool value, VIndex start, bool forward, CompareMethod /*method*/) const {
    if (start < 1 || start > fCount)
        return -1;
    const VIndex step = forward ? 1 : -1;
    for (VIndex i = start; i >= 1 && i <= fCount; i += step) {
        if (_Bit(fData, i - 1) == value)
            return i;
    }
    return -1;
}

VIndex VArrayBoolean::Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const {
    return Find(value.GetBoolean(), start, forward, method);
}

void VArrayBoolean::GetValue(VValueSingle& out, VIndex index) const { out.FromBoolean(GetBoolean(index)); }

void VArrayBoolean::FromValue(const VValueSingle& value, VIndex index) { FromBoolean(value.GetBoolean(), index); }

// The object is newly allocated and handed over as a raw pointer.
VValueSingle* VArrayBoolean::CloneValue(VIndex index) const {
    auto* single = new VBoolean();
    GetValue(*single, index);
    return single;
}

// False orders before true, and an index out of range compares as false.
CompareResult VArrayBoolean::CompareTo(const VValueSingle& value, bool /*diacritical*/, VIndex index) const {
    const bool element = GetBoolean(index);
    const bool other = value.GetBoolean();
    return element == other ? CR_EQUAL : (element ? CR_BIGGER : CR_SMALLER);
}

// With only two values, a full sort needs no comparisons: it counts the true elements and rewrites
// the bits as two runs. A partial range goes to the general sort of the base. The bounds are
// 1-based and inclusive, and a range of one element is reported as bad.
void VArrayBoolean::Sort(VIndex from, VIndex to, bool descending) {
    if (from < 1 || from >= to || to > fCount) {
        DebugMsg("Bad parameters for sorting");
        return;
    }
    if (from != 1 || to != fCount) {
        VArrayValue::Sort(from, to, descending);
        return;
    }
    VIndex trueCount = 0;
    const VIndex wholeBytes = fCount / 8;
    for (VIndex b = 0; b < wholeBytes; ++b)
        trueCount += sByteWeight.fWeight[fData[b]];
    // The last, partly used byte is counted bit by bit, so that only real elements enter the
    // total.
    for (VIndex p = wholeBytes * 8; p < fCount; ++p)
        trueCount += _Bit(fData, p) ? 1 : 0;
    // Ascending: the false elements first; descending: the true ones.
    const VIndex firstRun = descending ? trueCount : fCount - trueCount;
    // The first run holds true exactly when descending. With 5 elements, 2 of them true, ascending
    // gives firstRun 3: positions 0 to 2 become false, 3 and 4 true.
    for (VIndex p = 0; p < fCount; ++p)
        _SetBit(fData, p, (p < firstRun) == descending);
    _ClearBitsFrom(fCount);
}

void VArrayBoolean::Unsort() {}

// The first bit is saved before it is overwritten. Both bits may share a byte, so each write reads
// that byte afresh.
void VArrayBoolean::SwapElements(uint8_t* data, VIndex i, VIndex j) {
    const bool a = _Bit(data, i);
    _SetBit(data, i, _Bit(data, j));
    _SetBit(data, j, a);
}

CompareResult VArrayBoolean::CompareElements(uint8_t* data, VIndex i, VIndex j) {
    const bool a = _Bit(data, i);
    const bool b = _Bit(data, j);
    return a == b ? CR_EQUAL : (a ? CR_BIGGER : CR_SMALLER);
}

// Writes the frame, then the packed bits as they lie in memory, spare bits included; an empty
// array has no data part. Eight elements therefore write 2 bytes, and ReadFromStream must derive
// the same size.
VError VArrayBoolean::WriteToStream(VStream* stream, int32_t param) const {
    if (_WriteFrame(stream, param) == VE_OK && fCount > 0)
        // The stream keeps the first failed write's error, which is the answer.
        (void)stream->PutData(fData, uint32_t(_BlockSizeFor(fCount)));
    return stream->GetLastError();
}

VError VArrayBoolean::ReadFromStream(VStream* stream, int32_t /*param*/) {
    VIndex count = 0;
    VError result = VE_OK;
    if (!_ReadCount(stream, count, result))
        return result;
    // Mirrors WriteToStream: no data bytes follow a count of 0, although _BlockSizeFor(0) is 1.
    const int64_t bytes = count > 0 ? _BlockSizeFor(count) : 0;
    // Has to succeed before GetData, which writes `bytes` bytes straight into fData.
    if (!_PrepareRead(stream, count, bytes, result))
        return result;
    if (count > 0) {
        // A failed read keeps its error in the stream, which is the answer.
        (void)stream->GetData(fData, uint32_t(bytes));
        _ClearBitsFrom(fCount); // the bits beyond the count are the writer's, not ours
    }
    return stream->GetLastError();
}

} // namespace corv
