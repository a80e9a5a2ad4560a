// The typed value arrays of fixed-size elements: the shared template, the Boolean array and the numeric arrays.
#pragma once

#include "corvel/values/VArrayValue.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueInfo.h"

#include <cstdint>

namespace corv {

/// An array whose elements are numbers of type T kept by value in the element block. ARRAY is the class itself
/// (it derives from this template) and declares: `Single`, the single value class of an element; `kElemKind`; its
/// descriptor `sInfo`; `DatumOf(const VValueSingle&)`, the element a single value gives to FromValue; and
/// `GiveDatum(T, VValueSingle&)`, how an element reaches a single value. It may declare again, under the same names:
/// `FindDatumOf` (the element sought when a single value is searched for or compared; DatumOf here) and
/// `CompareElementData` (signed order of the type here, for reals -1 when smaller, 1 when greater, else 0) and
/// `IsInRelation` (the relation a search tests, by CompareElementData here).
///
/// Searches, the binary search and the sort work on the raw block. Stream form after the frame: the elements as
/// numbers of their width in the stream's byte order (bytes as they are).
///
/// The member definitions are in corvel/values/internal/VArrayOfImpl.h, which the source of ARRAY includes to
/// instantiate the template.
template <class ARRAY, class T> class VArrayOf : public VArrayValue {
public:
    using Element = T;

    /// `count` elements, each 0.
    explicit VArrayOf(VIndex count = 0);
    /// A copy of the source's elements.
    VArrayOf(const VArrayOf& source);
    ~VArrayOf() override;

    const VValueInfo* GetValueInfo() const override;
    /// A new ARRAY with the same elements.
    VValue* Clone() const override;
    ValueKind GetElemValueKind() const override;

    /// The element at `index` against FindDatumOf(value): -1, 0 or 1 (the flag is not used); a bad index compares
    /// the value with 0.
    CompareResult CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const override;
    /// Find of FindDatumOf(value).
    VIndex Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const override;
    /// The index of the first element from `start` (examined first), towards the last when `forward`, else towards
    /// the first, in the relation `method` to `value`; -1 for an empty array, a start outside 1 to the count, or
    /// when none is. A method that is none of the five answers `start` itself.
    virtual VIndex Find(T value, VIndex start, bool forward, CompareMethod method) const;
    /// The binary search of an ascending array: the index of an element equal to `value`, or -1.
    VIndex QuickFind(T value) const;
    /// GiveDatum of the element (0 for a bad index).
    void GetValue(VValueSingle& out, VIndex index) const override;
    /// Stores DatumOf(value).
    void FromValue(const VValueSingle& value, VIndex index) override;
    /// A new Single filled by GetValue.
    VValueSingle* CloneValue(VIndex index) const override;
    /// The typed quicksort on elements `from` to `to` (1 <= from < to <= count).
    void Sort(VIndex from, VIndex to, bool descending) override;
    void SwapElements(uint8_t* data, VIndex i, VIndex j) override;
    CompareResult CompareElements(uint8_t* data, VIndex i, VIndex j) override;

    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;

protected:
    /// The element at `index`; 0 for a bad index.
    T _Get(VIndex index) const;
    /// Stores `value` at `index`; nothing for a bad index.
    void _Set(T value, VIndex index);
    /// The greatest and the smallest element; for an empty array the lowest and the highest number of T.
    T _GetMax() const;
    T _GetMin() const;
    T* _Elements() const { return reinterpret_cast<T*>(fData); }

    static T FindDatumOf(const VValueSingle& value) { return ARRAY::DatumOf(value); }
    static CompareResult CompareElementData(T a, T b) { return a < b ? CR_SMALLER : (b < a ? CR_BIGGER : CR_EQUAL); }
    /// Whether `element` stands in the relation `method` to `value`: by CompareElementData here.
    static bool IsInRelation(T element, T value, CompareMethod method) {
        return IsWantedRelation(ARRAY::CompareElementData(element, value), method);
    }
};

/// Signed bytes (kind 101). FromValue takes the value's GetByte; a search for a value takes the low byte of its
/// GetWord.
class VArrayByte : public VArrayOf<VArrayByte, int8_t> {
public:
    using Single = VByte;
    static constexpr ValueKind kElemKind = VK_BYTE;

    using VArrayOf::VArrayOf;
    ~VArrayByte() override;

    void FromByte(int8_t value, VIndex index) override { _Set(value, index); }
    /// The element; 0 for a bad index.
    virtual int8_t GetByte(VIndex index) const { return _Get(index); }
    /// -128 for an empty array.
    int8_t GetMax() const { return _GetMax(); }
    /// 127 for an empty array.
    int8_t GetMin() const { return _GetMin(); }

    static int8_t DatumOf(const VValueSingle& value) { return value.GetByte(); }
    static int8_t FindDatumOf(const VValueSingle& value) { return int8_t(value.GetWord()); }
    static void GiveDatum(int8_t element, VValueSingle& out) { out.FromByte(element); }

    static const VValueInfo_array<VArrayByte, VK_ARRAY_BYTE, int8_t> sInfo;
};

/// Signed 16-bit integers (kind 102).
class VArrayWord : public VArrayOf<VArrayWord, int16_t> {
public:
    using Single = VWord;
    static constexpr ValueKind kElemKind = VK_WORD;

    using VArrayOf::VArrayOf;
    ~VArrayWord() override;

    void FromWord(int16_t value, VIndex index) override { _Set(value, index); }
    virtual int16_t GetWord(VIndex index) const { return _Get(index); }
    /// -32768 for an empty array.
    int16_t GetMax() const { return _GetMax(); }
    /// 32767 for an empty array.
    int16_t GetMin() const { return _GetMin(); }

    static int16_t DatumOf(const VValueSingle& value) { return value.GetWord(); }
    static void GiveDatum(int16_t element, VValueSingle& out) { out.FromWord(element); }

    static const VValueInfo_array<VArrayWord, VK_ARRAY_WORD, int16_t> sInfo;
};

/// Signed 32-bit integers (kind 103), the family's model.
class VArrayLong : public VArrayOf<VArrayLong, int32_t> {
public:
    using Single = VLong;
    static constexpr ValueKind kElemKind = VK_LONG;

    using VArrayOf::VArrayOf;
    VArrayLong(const VArrayLong& source) = default;
    /// Copy of the source; the array itself.
    VArrayLong& operator=(const VArrayLong& source);
    ~VArrayLong() override;

    void FromLong(int32_t value, VIndex index) override { _Set(value, index); }
    virtual int32_t GetLong(VIndex index) const { return _Get(index); }
    /// -2147483648 for an empty array.
    int32_t GetMax() const { return _GetMax(); }
    /// 2147483647 for an empty array.
    int32_t GetMin() const { return _GetMin(); }

    static int32_t DatumOf(const VValueSingle& value) { return value.GetLong(); }
    static void GiveDatum(int32_t element, VValueSingle& out) { out.FromLong(element); }

    static const VValueInfo_array<VArrayLong, VK_ARRAY_LONG, int32_t> sInfo;
};

/// Signed 64-bit integers (kind 104).
class VArrayLong8 : public VArrayOf<VArrayLong8, int64_t> {
public:
    using Single = VLong8;
    static constexpr ValueKind kElemKind = VK_LONG8;

    using VArrayOf::VArrayOf;
    ~VArrayLong8() override;

    void FromLong8(int64_t value, VIndex index) override { _Set(value, index); }
    virtual int64_t GetLong8(VIndex index) const { return _Get(index); }

    static int64_t DatumOf(const VValueSingle& value) { return value.GetLong8(); }
    static void GiveDatum(int64_t element, VValueSingle& out) { out.FromLong8(element); }

    static const VValueInfo_array<VArrayLong8, VK_ARRAY_LONG8, int64_t> sInfo;
};

/// IEEE doubles (kind 105). A NaN stands in no relation to anything; it compares equal to every element in a sort.
class VArrayReal : public VArrayOf<VArrayReal, double> {
public:
    using Single = VReal;
    static constexpr ValueKind kElemKind = VK_REAL;

    using VArrayOf::VArrayOf;
    ~VArrayReal() override;

    void FromReal(double value, VIndex index) override { _Set(value, index); }
    virtual double GetReal(VIndex index) const { return _Get(index); }

    // Statistics, summed in index order; each is 0 for an empty array.
    double GetSum() const;
    double GetAverage() const;
    /// The sum of the squared differences from the average.
    double GetSquareSum() const;
    /// GetSquareSum divided by the count: the population variance (no square root is taken).
    double GetStdDev() const;

    static double DatumOf(const VValueSingle& value) { return value.GetReal(); }
    static void GiveDatum(double element, VValueSingle& out) { out.FromReal(element); }
    /// A NaN, on either side, is in no relation.
    static bool IsInRelation(double element, double value, CompareMethod method);

    static const VValueInfo_array<VArrayReal, VK_ARRAY_REAL, double> sInfo;
};

/// Instants (kind 107), each kept as the 64-bit stamp of a VTime (GetStamp, FromStamp), ordered as unsigned
/// numbers. A single value given to the array, searched for or compared is first made a time (VTime::FromValue).
class VArrayTime : public VArrayOf<VArrayTime, uint64_t> {
public:
    using Single = VTime;
    static constexpr ValueKind kElemKind = VK_TIME;

    using VArrayOf::VArrayOf;
    ~VArrayTime() override;

    /// Stores the time's stamp.
    void FromTime(const VTime& value, VIndex index) override;
    /// The element into `out` (FromStamp); a bad index leaves `out` as it is.
    virtual void GetTime(VTime& out, VIndex index) const;
    /// A time made from the element (the zero date for a bad index) against the value (VTime::CompareTo).
    CompareResult CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const override;

    static uint64_t DatumOf(const VValueSingle& value);
    /// out.FromTime of a time made from the stamp.
    static void GiveDatum(uint64_t element, VValueSingle& out);

    static const VValueInfo_array<VArrayTime, VK_ARRAY_TIME, uint64_t> sInfo;
};

/// Durations (kind 108), each kept as its signed 64-bit count of milliseconds. A single value given to the array,
/// searched for or compared is read with its GetDuration.
class VArrayDuration : public VArrayOf<VArrayDuration, int64_t> {
public:
    using Single = VDuration;
    static constexpr ValueKind kElemKind = VK_DURATION;

    using VArrayOf::VArrayOf;
    ~VArrayDuration() override;

    /// Stores the count of milliseconds.
    void FromDuration(const VDuration& value, VIndex index) override;
    /// The element into `out` (FromNbMilliseconds); 0 milliseconds for a bad index.
    virtual void GetDuration(VDuration& out, VIndex index) const;
    /// A duration made from the element against the value (VDuration::CompareTo).
    CompareResult CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const override;
    /// The binary search of an ascending array for the duration's count; the index found or -1.
    VIndex QuickFind(const VDuration& value) const { return VArrayOf::QuickFind(value.ConvertToMilliseconds()); }

    static int64_t DatumOf(const VValueSingle& value);
    /// out.FromDuration of a duration of the count.
    static void GiveDatum(int64_t element, VValueSingle& out);

    static const VValueInfo_array<VArrayDuration, VK_ARRAY_DURATION, int64_t> sInfo;
};

/// Booleans (kind 100) as packed bits: element i is bit (i - 1) mod 8 of byte (i - 1) / 8, the least significant
/// bit first, in a block of (count + 8) / 8 bytes (so an array of 8 elements has 2 bytes). Bits beyond the count
/// are kept 0. False sorts before true. Stream form after the frame: the block's bytes.
class VArrayBoolean : public VArrayValue {
public:
    /// `count` false elements; a count of 0 allocates nothing, a negative one leaves an empty array with a one-byte
    /// block.
    explicit VArrayBoolean(VIndex count = 0);
    VArrayBoolean(const VArrayBoolean& source);
    ~VArrayBoolean() override;

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override;
    ValueKind GetElemValueKind() const override;

    /// As the base; the bits of new elements, and those beyond a smaller count, are cleared.
    bool SetCount(VIndex count) override;
    void Delete(VIndex index, VIndex count) override;
    /// Bit by bit, backwards when the destination lies above the source.
    void MoveElements(VIndex from, VIndex to, VIndex count) override;
    void InitElements(VIndex first, VIndex count) override;

    void FromBoolean(bool value, VIndex index) override;
    /// The element; false for a bad index.
    virtual bool GetBoolean(VIndex index) const;
    /// The first element equal to `value` from `start`, forwards or backwards (the method is not used); -1 for a
    /// start outside 1 to the count or when none is.
    virtual VIndex Find(bool value, VIndex start, bool forward, CompareMethod method) const;
    /// Find of the value's GetBoolean.
    VIndex Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const override;
    void GetValue(VValueSingle& out, VIndex index) const override;
    void FromValue(const VValueSingle& value, VIndex index) override;
    VValueSingle* CloneValue(VIndex index) const override;
    /// 0 when the element equals the value's GetBoolean, 1 when it is true and the value false, else -1.
    CompareResult CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const override;

    /// The whole array is sorted by counting its true elements; a part of it by the multi-criteria sort.
    void Sort(VIndex from, VIndex to, bool descending) override;
    /// Bits are not shuffled.
    void Unsort() override;
    void SwapElements(uint8_t* data, VIndex i, VIndex j) override;
    CompareResult CompareElements(uint8_t* data, VIndex i, VIndex j) override;

    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;

    static const VValueInfo_array<VArrayBoolean, VK_ARRAY_BOOLEAN, uint8_t> sInfo;

protected:
    int64_t _BlockSizeFor(VIndex count) const override;

private:
    static bool _Bit(const uint8_t* data, VIndex position);
    static void _SetBit(uint8_t* data, VIndex position, bool value);
    /// Clears the bits from `position` to the end of the block.
    void _ClearBitsFrom(VIndex position);
};

} // namespace corv
