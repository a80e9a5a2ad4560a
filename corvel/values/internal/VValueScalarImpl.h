// The member definitions of VValueScalar and VValueNumber, for the source files that instantiate them.
#pragma once

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/text/VString.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueScalar.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace corv {

namespace internal {

/// The low bits of `value` that fit in TO, read as TO's type (two's complement).
template <class TO, class FROM> TO LowBits(FROM value) {
    static_assert(std::is_integral<TO>::value && std::is_integral<FROM>::value, "integers only");
    // The detour through the unsigned type reduces the value modulo a power of two. For an int8_t
    // target, 300 becomes 44, and 200 becomes -56.
    return static_cast<TO>(static_cast<std::make_unsigned_t<TO>>(value));
}

} // namespace internal

// ---- VValueScalar

template <class VALUE, class T>
VValueScalar<VALUE, T>::VValueScalar(T value) noexcept : fValue(VALUE::Normalized(value)) {}

// With clear set, or without an address, the datum is T() and value is not read. Only the datum is
// set here; the flags stay as the base class builds them.
template <class VALUE, class T>
VValueScalar<VALUE, T>::VValueScalar(const T* value, bool clear) noexcept
    : fValue(clear || value == nullptr ? T() : VALUE::Normalized(*value)) {}

template <class VALUE, class T> const VValueInfo* VValueScalar<VALUE, T>::GetValueInfo() const { return &VALUE::sInfo; }

// A cleared value is a zero that is not null: _MarkStored takes the null flag away.
template <class VALUE, class T> void VValueScalar<VALUE, T>::Clear() {
    fValue = T();
    _MarkStored();
}

template <class VALUE, class T> VValue* VValueScalar<VALUE, T>::Clone() const {
    VALUE* clone = new VALUE(static_cast<const VALUE&>(*this));
    // The flags are written explicitly, so the clone is null exactly when the source is, whatever
    // the copy constructor leaves. It is dirty in any case.
    clone->fFlags = uint8_t(fFlags | kFlagDirty);
    return clone;
}

// The cast is unchecked: other must be a VALUE and not null. Only the data are compared, not the
// null flags.
template <class VALUE, class T>
CompareResult VValueScalar<VALUE, T>::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    return VALUE::CompareDatum(fValue, static_cast<const VALUE*>(other)->fValue, nullptr);
}

template <class VALUE, class T>
CompareResult VValueScalar<VALUE, T>::CompareToSameKindPtr(const void* data, bool /*diacritical*/) const {
    T stored;
    // The copy through memcpy lets data have any alignment. The bytes are taken in native order,
    // as WriteToPtr leaves them.
    std::memcpy(&stored, data, sizeof stored);
    return VALUE::CompareDatum(fValue, stored, nullptr);
}

template <class VALUE, class T>
CompareResult VValueScalar<VALUE, T>::CompareToSameKindWithOptions(const VValue* other,
                                                                   const VCompareOptions& options) const {
    return VALUE::CompareDatum(fValue, static_cast<const VALUE*>(other)->fValue, &options);
}

template <class VALUE, class T>
CompareResult VValueScalar<VALUE, T>::CompareToSameKindPtrWithOptions(const void* data,
                                                                      const VCompareOptions& options) const {
    T stored;
    std::memcpy(&stored, data, sizeof stored);
    return VALUE::CompareDatum(fValue, stored, &options);
}

// A missing source leaves this value untouched. A null source still hands over its datum along
// with its null flag.
template <class VALUE, class T> bool VValueScalar<VALUE, T>::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    fValue = static_cast<const VALUE*>(other)->fValue;
    _MarkFrom(other->IsNull());
    return true;
}

template <class VALUE, class T> const void* VValueScalar<VALUE, T>::LoadFromPtr(const void* data, bool /*refOnly*/) {
    T stored;
    std::memcpy(&stored, data, sizeof stored);
    // Packed bytes can hold a pattern that the kind would not store itself, so they pass through
    // Normalized as in the constructors. The packed form has no null flag, hence the loaded value
    // is not null.
    fValue = VALUE::Normalized(stored);
    _MarkStored();
    // The address past the datum lets a caller load consecutive values in a chain.
    return static_cast<const unsigned char*>(data) + sizeof(T);
}

// Writes sizeof(T) bytes whatever the maximum, so data must have the room that GetSpace answers.
template <class VALUE, class T>
void* VValueScalar<VALUE, T>::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const {
    std::memcpy(data, &fValue, sizeof(T));
    return static_cast<unsigned char*>(data) + sizeof(T);
}

template <class VALUE, class T> uint32_t VValueScalar<VALUE, T>::GetSpace(uint32_t /*max*/) const {
    return uint32_t(sizeof(T));
}

// The stream form may differ in type and width from T. Bytes are read as Form, put in native
// order, and only then turned into a datum by DatumFromStream.
template <class VALUE, class T> VError VValueScalar<VALUE, T>::ReadFromStream(VStream* stream, int32_t /*param*/) {
    using Form = typename VALUE::StreamForm;
    unsigned char bytes[sizeof(Form)] = {};
    // A failed read leaves the bytes zero and keeps its error in the stream, which is the answer.
    (void)stream->GetData(bytes, uint32_t(sizeof bytes));
    Form form;
    std::memcpy(&form, bytes, sizeof form);
    // Only arithmetic forms have a byte order to correct; any other form is taken byte for byte.
    if constexpr (std::is_arithmetic<Form>::value) {
        if (stream->NeedSwap())
            form = internal::ByteSwap(form);
    }
    fValue = VALUE::DatumFromStream(form);
    return stream->GetLastError();
}

template <class VALUE, class T> VError VValueScalar<VALUE, T>::WriteToStream(VStream* stream, int32_t /*param*/) const {
    using Form = typename VALUE::StreamForm;
    // The conversion to Form comes before the swap, because the swap must act on the width that is
    // written. ReadFromStream undoes the two steps in reverse.
    Form form = Form(fValue);
    if constexpr (std::is_arithmetic<Form>::value) {
        if (stream->NeedSwap())
            form = internal::ByteSwap(form);
    }
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutData(&form, uint32_t(sizeof form));
    return stream->GetLastError();
}

template <class VALUE, class T> uint32_t VValueScalar<VALUE, T>::GetStreamSpace() const {
    return uint32_t(sizeof(typename VALUE::StreamForm));
}

// Reached as VALUE::DatumFromStream, so a kind replaces it by declaring its own static function of
// that name, with no virtual call. The same holds for the other helpers called through VALUE.
template <class VALUE, class T> T VValueScalar<VALUE, T>::DatumFromStream(StreamForm form) {
    return VALUE::Normalized(T(form));
}

template <class VALUE, class T>
CompareResult VValueScalar<VALUE, T>::CompareDatum(T a, T b, const VCompareOptions* /*options*/) {
    return a == b ? CR_EQUAL : (a > b ? CR_BIGGER : CR_SMALLER);
}

// For a datum set directly: the value can no longer be null. _MarkFrom is the counterpart for a
// datum taken from another value, whose null state it copies.
template <class VALUE, class T> void VValueScalar<VALUE, T>::_MarkStored() {
    SetNull(false);
    SetDirty(true);
}

template <class VALUE, class T> void VValueScalar<VALUE, T>::_MarkFrom(bool sourceIsNull) {
    SetNull(sourceIsNull);
    SetDirty(true);
}

// ---- VValueNumber

template <class VALUE, class T> bool VValueNumber<VALUE, T>::GetBoolean() const { return this->fValue != 0; }

// Narrows in two steps, first to 32 bits, then to the low 8. A real of 300.7 gives 300, then 44; a
// real of 1e10 is out of range, gives -2147483648, then 0.
template <class VALUE, class T> int8_t VValueNumber<VALUE, T>::GetByte() const {
    return internal::LowBits<int8_t>(VALUE::DatumToLong(this->fValue));
}

template <class VALUE, class T> int16_t VValueNumber<VALUE, T>::GetWord() const {
    return internal::LowBits<int16_t>(VALUE::DatumToLong(this->fValue));
}

template <class VALUE, class T> int32_t VValueNumber<VALUE, T>::GetLong() const {
    return VALUE::DatumToLong(this->fValue);
}

template <class VALUE, class T> int64_t VValueNumber<VALUE, T>::GetLong8() const {
    return VALUE::DatumToLong8(this->fValue);
}

template <class VALUE, class T> double VValueNumber<VALUE, T>::GetReal() const { return double(this->fValue); }

// This getter and the three below share GiveDatum, which calls a setter of out; the target's own
// class therefore decides how the number becomes a decimal, a duration or a text.
template <class VALUE, class T> void VValueNumber<VALUE, T>::GetFloat(VFloat& out) const {
    VALUE::GiveDatum(this->fValue, out);
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::GetDuration(VDuration& out) const {
    VALUE::GiveDatum(this->fValue, out);
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::GetString(VString& out) const {
    VALUE::GiveDatum(this->fValue, out);
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::GetValue(VValueSingle& out) const {
    VALUE::GiveDatum(this->fValue, out);
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromBoolean(bool value) {
    _Store(VALUE::DatumFromInteger(value ? 1 : 0));
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromByte(int8_t value) {
    _Store(VALUE::DatumFromInteger(value));
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromWord(int16_t value) {
    _Store(VALUE::DatumFromInteger(value));
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromLong(int32_t value) {
    _Store(VALUE::DatumFromInteger(value));
}

// A value too wide for T wraps instead of being limited: 70000 stored in 16 bits becomes 4464.
template <class VALUE, class T> void VValueNumber<VALUE, T>::FromLong8(int64_t value) {
    _Store(VALUE::DatumFromInteger(value));
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromReal(double value) {
    _Store(VALUE::DatumFromReal(value));
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromFloat(const VFloat& value) {
    this->_MarkFrom(value.IsNull());
    this->fValue = VALUE::DatumOf(value);
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromDuration(const VDuration& value) {
    this->_MarkFrom(value.IsNull());
    this->fValue = VALUE::DatumOf(value);
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromString(const VString& value) {
    // Kinds with kNullTextKeepsDatum keep their number when given a null text and only become
    // null. The others go on to convert the text and take over its null flag.
    if (VALUE::kNullTextKeepsDatum && value.IsNull()) {
        this->SetNull(true);
        return;
    }
    this->_MarkFrom(value.IsNull());
    this->fValue = VALUE::DatumOfText(value);
}

template <class VALUE, class T> void VValueNumber<VALUE, T>::FromValue(const VValueSingle& value) {
    this->fValue = VALUE::DatumOf(value);
    this->_MarkFrom(value.IsNull());
}

// The other value is converted and the null flags are not consulted, so a null takes part with
// whatever its getter answers.
template <class VALUE, class T>
CompareResult VValueNumber<VALUE, T>::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    return VALUE::CompareDatumWith(this->fValue, other);
}

template <class VALUE, class T> VError VValueNumber<VALUE, T>::GetJSONValue(VJSONValue& json, uint32_t options) const {
    if (this->IsNull())
        json.SetNull();
    else
        json.SetNumber(VALUE::JSONNumberOf(this->fValue, options));
    return VE_OK;
}

template <class VALUE, class T> VError VValueNumber<VALUE, T>::FromJSONValue(const VJSONValue& json) {
    // With kNullJSONKeepsDatum a JSON null changes only the flags. Otherwise the datum is replaced
    // by what GetNumber answers for it, and the value still becomes null.
    if (VALUE::kNullJSONKeepsDatum && json.IsNull()) {
        this->_MarkFrom(true);
        return VE_OK;
    }
    this->fValue = VALUE::DatumFromJSONNumber(json.GetNumber());
    this->_MarkFrom(json.IsNull());
    return VE_OK;
}

template <class VALUE, class T> double VValueNumber<VALUE, T>::JSONNumberOf(T value, uint32_t /*options*/) {
    return double(value);
}

template <class VALUE, class T> T VValueNumber<VALUE, T>::DatumFromJSONNumber(double number) {
    if constexpr (std::is_floating_point<T>::value) {
        return T(number);
    } else {
        // The bounds are exact doubles (the upper one, max + 1, is a power of two), so the test holds exactly
        // the integers that T holds; a NaN fails it.
        const double floored = std::floor(number);
        // For 8 bits, 127.9 floors to 127 and is kept, while 128 fails and gives 0. For 64 bits,
        // max already rounds up to 2^63 as a double and adding 1.0 leaves it there, so the strict
        // comparison still excludes 2^63.
        if (floored >= double(std::numeric_limits<T>::min()) && floored < double(std::numeric_limits<T>::max()) + 1.0)
            return T(floored);
        return T();
    }
}

template <class VALUE, class T> T VValueNumber<VALUE, T>::DatumFromInteger(int64_t value) {
    // A double holds integers exactly only up to 2^53, so 9007199254740993 becomes
    // 9007199254740992.
    if constexpr (std::is_floating_point<T>::value)
        return T(value);
    else
        return internal::LowBits<T>(value);
}

template <class VALUE, class T> T VValueNumber<VALUE, T>::DatumFromReal(double value) {
    if constexpr (std::is_floating_point<T>::value)
        return T(value);
    else if constexpr (sizeof(T) == 8)
        return T(VValueSingle::TruncRealToLong8(value));
    else
        return internal::LowBits<T>(VValueSingle::TruncRealToLong(value));
}

// Reals and integers treat excess differently: a real beyond 32 bits gives -2147483648, while a
// 64-bit integer keeps its low half, so 4294967298 gives 2.
template <class VALUE, class T> int32_t VValueNumber<VALUE, T>::DatumToLong(T value) {
    if constexpr (std::is_floating_point<T>::value)
        return VValueSingle::TruncRealToLong(value);
    else
        return internal::LowBits<int32_t>(value);
}

template <class VALUE, class T> int64_t VValueNumber<VALUE, T>::DatumToLong8(T value) {
    if constexpr (std::is_floating_point<T>::value)
        return VValueSingle::TruncRealToLong8(value);
    else
        return int64_t(value);
}

// Asks the source through the getter nearest in width to T, so the source's class does the
// conversion. A one-byte kind asks for a word and keeps its low bits: 300 becomes 44.
template <class VALUE, class T> T VValueNumber<VALUE, T>::DatumOf(const VValueSingle& source) {
    if constexpr (std::is_floating_point<T>::value)
        return T(source.GetReal());
    else if constexpr (sizeof(T) == 1)
        return internal::LowBits<T>(source.GetWord());
    else if constexpr (sizeof(T) == 2)
        return T(source.GetWord());
    else if constexpr (sizeof(T) == 4)
        return T(source.GetLong());
    else
        return T(source.GetLong8());
}

template <class VALUE, class T> T VValueNumber<VALUE, T>::DatumOfText(const VString& text) {
    return VALUE::DatumOf(text);
}

// The reverse of DatumOf: the number goes to out through the setter that fits T, bytes being
// widened to words. Only the datum is passed, not a null flag.
template <class VALUE, class T> void VValueNumber<VALUE, T>::GiveDatum(T value, VValueSingle& out) {
    if constexpr (std::is_floating_point<T>::value)
        out.FromReal(double(value));
    else if constexpr (sizeof(T) <= 2)
        out.FromWord(int16_t(value));
    else if constexpr (sizeof(T) == 4)
        out.FromLong(int32_t(value));
    else
        out.FromLong8(int64_t(value));
}

template <class VALUE, class T>
CompareResult VValueNumber<VALUE, T>::CompareDatumWith(T value, const VValueSingle& other) {
    if constexpr (std::is_floating_point<T>::value) {
        // The other value is narrowed to T first. With T as float, a stored 0.1f equals a double
        // 0.1, which it would not if both were compared as doubles.
        return VALUE::CompareDatum(value, T(other.GetReal()), nullptr);
    } else if constexpr (sizeof(T) == 8) {
        const int64_t o = other.GetLong8();
        return value == o ? CR_EQUAL : (value > o ? CR_BIGGER : CR_SMALLER);
    } else {
        // Kinds of up to 32 bits compare as 32-bit numbers and do not narrow the other value to T.
        // A byte of 44 is thus smaller than 300, although 300 stored in a byte would become 44.
        const int32_t v = int32_t(value);
        const int32_t o = other.GetLong();
        return v == o ? CR_EQUAL : (v > o ? CR_BIGGER : CR_SMALLER);
    }
}

// Takes a datum already converted to T by DatumFromInteger or DatumFromReal, and leaves the value
// not null and dirty.
template <class VALUE, class T> void VValueNumber<VALUE, T>::_Store(T value) {
    this->fValue = value;
    this->_MarkStored();
}

} // namespace corv
