// The stream forms of the values that the result cache keeps as the bytes the server sent.
#pragma once

#include "corvel/values/VFloat.h"

#include "driver/convert/ODBCParsing.h"

#include <climits>
#include <cstdint>
#include <cstring>

/// The value classes whose stream forms the cache can keep as bytes, to be delivered from them without a value
/// object: a 16-, 32- or 64-bit integer, a double, a time (of the server's time columns), a string, a decimal.
enum class ERowForm : uint8_t { eNone, eWord, eLong, eLong8, eReal, eTime, eText, eDecimal };

/// The form the cache keeps for a column of the SQL type (normalised for ODBC 3); eNone for the types whose
/// values it keeps as objects.
ERowForm RowFormOf(Eodbc3Type sqlType);

/// The size of a decimal's stream form at `bytes` (`available` of them at hand) when the cache may keep it.
inline uint32_t MeasureDecimalForm(const uint8_t* bytes, int64_t available, int64_t maxReadLength) {
    const uint32_t size = corv::VFloat::MeasureSmallForm(bytes, available);
    // The digit bytes are the length the object checks.
    return size > 0 && int64_t(size - corv::VFloat::kFormHeader) <= maxReadLength ? size : 0;
}

/// The longest text kept as bytes, in UTF-16 units; a longer one is read into its object.
constexpr int64_t kLongestFormText = int64_t(1) << 20;

/// The size of a form that any bytes of that size make (a number or a time), which MeasureRowForm takes whenever they
/// are there; 0 for the forms whose bytes decide their size or whether the cache keeps them.
constexpr uint32_t FixedRowFormSize(ERowForm form) {
    switch (form) {
    case ERowForm::eWord:
        return 2;
    case ERowForm::eLong:
        return 4;
    case ERowForm::eLong8:
    case ERowForm::eReal:
        return 8;
    case ERowForm::eNone:
    case ERowForm::eTime:
    case ERowForm::eText:
    case ERowForm::eDecimal:
        break;
    }
    return 0;
}

/// The size of the stream form of `form` that starts at `bytes`, of which `available` bytes are at hand, when the
/// cache may keep it as bytes: the whole form is there, reading it as the column's value object would succeed and
/// give a value that is not NULL for the cache's own reasons, and no length in it exceeds `maxReadLength`. 0
/// otherwise, and the value object reads it. For a text, `outUnits` receives its length in UTF-16 units.
inline uint32_t MeasureRowForm(ERowForm form, const uint8_t* bytes, int64_t available, int64_t maxReadLength,
                               int64_t* outUnits) {
    switch (form) {
    case ERowForm::eWord:
    case ERowForm::eLong:
    case ERowForm::eLong8:
    case ERowForm::eReal:
        return available >= int64_t(FixedRowFormSize(form)) ? FixedRowFormSize(form) : 0;
    case ERowForm::eTime: {
        // Any other eight bytes read as a time (a bad date gives the null time, which the delivery leaves to the
        // object); the zero time of the server's time columns is NULL: that is for the object to say.
        uint64_t stamp = 0;
        if (available < 8)
            return 0;
        std::memcpy(&stamp, bytes, sizeof stamp);
        return stamp != 0 ? 8 : 0;
    }
    case ERowForm::eText: {
        // The current form only: minus the length, then the units. An empty text and the older forms are read
        // into the object.
        int32_t n = 0;
        if (available < 4)
            return 0;
        std::memcpy(&n, bytes, sizeof n);
        if (n >= 0 || n == INT32_MIN)
            return 0;
        const int64_t units = -int64_t(n);
        if (units > kLongestFormText || 2 * units > maxReadLength || 4 + 2 * units > available)
            return 0;
        *outUnits = units;
        return uint32_t(4 + 2 * units);
    }
    case ERowForm::eDecimal:
        return MeasureDecimalForm(bytes, available, maxReadLength);
    case ERowForm::eNone:
        break;
    }
    return 0;
}
