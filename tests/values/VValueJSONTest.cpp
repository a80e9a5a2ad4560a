// Tests of the values' JSON value forms: each kind to and from VJSONValue, the defaults of the base classes,
// the JSON scalar conversion, the kinds' JSON types and the JSON form of the comparison options.
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/text/VString.h"
#include "corvel/values/VArrayLong.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"
#include "corvel/values/VValueSingle.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/support/StCommaLocale.h"
#include "tests/support/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace corv {
namespace {

using test::NewObjectValue;
using test::Parsed;
using test::Stringified;
using test::UTF8;

// NaN compares unequal to itself, so a table row that expects it has to be checked with std::isnan
// instead of EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Besides being a real datum, this is also the result expected when a duration does not fit 64
// bits, so the two cases cannot be told apart by the number.
constexpr int64_t kLong8Min = std::numeric_limits<int64_t>::min();
// The text is compared unchanged with what VUUID writes, so it must keep this exact form: 32
// hexadecimal digits, upper case, without dashes.
constexpr const char* kIdentifierText = "6F9619FF8B86D011B42D00C04FC964FF";

using VValueJSONTest = test::JSONFixture;

/// A new value of a registered kind, as a single value.
std::unique_ptr<VValueSingle> NewSingle(ValueKind kind) {
    VValue* made = VValue::NewValueFromValueKind(kind);
    EXPECT_NE(made, nullptr) << kind;
    // A registered kind need not be a single value; the cast method then gives null and the object
    // is deleted below, since the returned pointer could not own it. Callers must check the result
    // with ASSERT_NE before using it.
    VValueSingle* single = made != nullptr ? made->IsVValueSingle() : nullptr;
    if (single == nullptr)
        delete made;
    return std::unique_ptr<VValueSingle>(single);
}

// Builds the JSON string from a VString, so a row can pass a plain literal without it being taken
// for another constructor's argument.
VJSONValue Text(const char* text) { return VJSONValue(VString(text)); }

// JSON null is not the same input as VJSONValue(), which is undefined: a long read from null
// becomes null, while one read from undefined becomes a plain 0.
VJSONValue JSONNull() { return VJSONValue(JSON_null); }

/// The datum of an integer-like value: milliseconds for a duration, GetLong8 for the others.
int64_t IntegerDatum(const VValueSingle& value) { return value.GetLong8OrMilliSeconds(); }

/// A new value built by its class's constructor, then given the null flag.
template <class VALUE, class... ARGS> std::unique_ptr<VValueSingle> Single(bool null, ARGS... args) {
    // The arguments are deduced and passed by value, so a row must give the exact integer type,
    // such as int8_t(-128), to reach the intended constructor.
    auto value = std::make_unique<VALUE>(args...);
    // Setting the flag after construction leaves the datum in place. A null duration built with
    // 1500 therefore still carries a count, which the code under test must not let through.
    value->SetNull(null);
    return value;
}

// ---- From a JSON value

struct IntegerFromJSONRow {
    const char* name;
    ValueKind kind;
    VJSONValue json;
    // Compared with IntegerDatum, so duration rows state milliseconds although their JSON input is
    // in seconds.
    int64_t datum;
    // The expected flag. The test first sets its opposite on the value, so a conversion that
    // forgets to write the flag fails in both directions.
    bool null;
};

// Integers are floored first and tested for range afterwards: 2147483647.9 becomes 2147483647 and
// fits, while -2147483648.5 becomes -2147483649 and gives 0, not the nearest limit. Durations
// follow another rule: -0.0015 seconds is -1.5 milliseconds and gives -1, where rounding to
// nearest would give -2, yet 1.001 seconds must give 1001 despite its inexact binary form.
// Booleans take any non-empty text as true, even "0".
TEST_F(VValueJSONTest, IntegerKindsTakeTheFlooredNumberWhenItFits) {
    // Every value holds 7 (seven seconds for the duration) and the opposite null flag before it is read into.
    const IntegerFromJSONRow rows[] = {
        {"long rounds a positive fraction down", VK_LONG, VJSONValue(2.5), 2, false},
        {"long rounds a negative fraction down", VK_LONG, VJSONValue(-2.5), -3, false},
        {"long beyond 32 bits is 0", VK_LONG, VJSONValue(3e9), 0, false},
        {"long keeps its largest value", VK_LONG, VJSONValue(2147483647.9), 2147483647, false},
        {"long keeps its smallest value", VK_LONG, VJSONValue(-2147483648.0), INT32_MIN, false},
        {"long just below its range", VK_LONG, VJSONValue(-2147483648.5), 0, false},
        {"long of NaN", VK_LONG, VJSONValue(kNaN), 0, false},
        {"long of infinity", VK_LONG, VJSONValue(-kInf), 0, false},
        {"long of JSON null", VK_LONG, JSONNull(), 0, true},
        {"long of undefined", VK_LONG, VJSONValue(), 0, false},
        {"long of true", VK_LONG, VJSONValue(JSON_true), 1, false},
        {"long of a hexadecimal text", VK_LONG, Text("0x1F"), 31, false},
        {"long of a decimal text", VK_LONG, Text("12.7"), 12, false},
        {"long of an object", VK_LONG, VJSONValue(JSON_object), 0, false},
        {"byte keeps 127", VK_BYTE, VJSONValue(127.5), 127, false},
        {"byte of 128 is 0", VK_BYTE, VJSONValue(128.0), 0, false},
        {"byte keeps -128", VK_BYTE, VJSONValue(-128.0), -128, false},
        {"byte below -128 is 0", VK_BYTE, VJSONValue(-128.5), 0, false},
        {"byte of JSON null", VK_BYTE, JSONNull(), 0, true},
        {"word keeps 32767", VK_WORD, VJSONValue(32767.2), 32767, false},
        {"word of 32768 is 0", VK_WORD, VJSONValue(32768.0), 0, false},
        {"word keeps -32768", VK_WORD, VJSONValue(-32768.0), -32768, false},
        {"word below -32768 is 0", VK_WORD, VJSONValue(-32768.5), 0, false},
        {"long8 beyond 32 bits", VK_LONG8, VJSONValue(3e9), 3000000000, false},
        {"long8 rounds down", VK_LONG8, VJSONValue(-0.5), -1, false},
        {"long8 keeps its smallest value", VK_LONG8, VJSONValue(-9223372036854775808.0), kLong8Min, false},
        {"long8 of 2^63 is 0", VK_LONG8, VJSONValue(9223372036854775808.0), 0, false},
        {"long8 below its range", VK_LONG8, VJSONValue(-1e19), 0, false},
        {"long8 of NaN", VK_LONG8, VJSONValue(kNaN), 0, false},
        {"long8 of JSON null", VK_LONG8, JSONNull(), 0, true},
        {"boolean of true", VK_BOOLEAN, VJSONValue(JSON_true), 1, false},
        {"boolean of false", VK_BOOLEAN, VJSONValue(JSON_false), 0, false},
        {"boolean of JSON null", VK_BOOLEAN, JSONNull(), 0, true},
        {"boolean of undefined", VK_BOOLEAN, VJSONValue(), 0, false},
        {"boolean of the empty text", VK_BOOLEAN, Text(""), 0, false},
        {"boolean of the text 0", VK_BOOLEAN, Text("0"), 1, false},
        {"boolean of the number 0", VK_BOOLEAN, VJSONValue(0.0), 0, false},
        {"boolean of NaN", VK_BOOLEAN, VJSONValue(kNaN), 1, false},
        {"boolean of 0.5", VK_BOOLEAN, VJSONValue(0.5), 1, false},
        {"boolean of an empty object", VK_BOOLEAN, VJSONValue(JSON_object), 1, false},
        {"duration of seconds", VK_DURATION, VJSONValue(1.5), 1500, false},
        {"duration truncates toward zero", VK_DURATION, VJSONValue(-0.0015), -1, false},
        {"duration of a fraction that binary cannot hold", VK_DURATION, VJSONValue(1.001), 1001, false},
        {"duration of a negative such fraction", VK_DURATION, VJSONValue(-86400.001), -86400001, false},
        {"duration of a text", VK_DURATION, Text("2"), 2000, false},
        {"duration of true", VK_DURATION, VJSONValue(JSON_true), 1000, false},
        {"duration beyond 64 bits", VK_DURATION, VJSONValue(1e300), kLong8Min, false},
        {"duration of JSON null keeps its count", VK_DURATION, JSONNull(), 7000, true},
        {"duration of undefined", VK_DURATION, VJSONValue(), 0, false},
    };
    for (const IntegerFromJSONRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<VValueSingle> value = NewSingle(row.kind);
        ASSERT_NE(value, nullptr);
        // A non-zero start makes a leftover datum visible. The null duration row depends on it:
        // the seven seconds must survive as 7000, whereas the other integer kinds drop to 0 on
        // JSON null.
        value->FromLong(7);
        value->SetNull(!row.null);
        // Cleared here so that the IsDirty check after the read proves that FromJSONValue marks
        // the value itself.
        value->SetDirty(false);
        EXPECT_EQ(value->FromJSONValue(row.json), VE_OK);
        EXPECT_EQ(IntegerDatum(*value), row.datum);
        EXPECT_EQ(value->IsNull(), row.null);
        EXPECT_TRUE(value->IsDirty());
    }
    // Unfit numbers, NaN and objects are replaced by a default datum without raising an error, so
    // nothing may have been recorded after the whole table has run.
    EXPECT_TRUE(InnermostCodes().empty());
}

struct TimeFromJSONRow {
    const char* name;
    VJSONValue json;
    // Compared only in rows that are not null; in the others kZero merely fills the field.
    test::Fields fields;
    bool null;
};

// A value that yields no time is reported through the null flag and not through the error code,
// which stays VE_OK. That holds for JSON null, for undefined, for an object and for a text with an
// impossible day such as 30 February. Stray marks around a date are skipped.
TEST_F(VValueJSONTest, TimeReadsTheTextOfAnyJSONValue) {
    constexpr test::Fields kZero = {0, 0, 0, 0, 0, 0, 0};
    const TimeFromJSONRow rows[] = {
        {"RFC 3339 text", Text("2024-01-05T13:04:05.250Z"), {2024, 1, 5, 13, 4, 5, 250}, false},
        {"text between marks", Text("!!2024-01-05!!"), {2024, 1, 5, 0, 0, 0, 0}, false},
        {"date", test::Date(2024, 1, 5), {2024, 1, 5, 0, 0, 0, 0}, false},
        {"number of seconds", VJSONValue(3725.0), {0, 0, 0, 1, 2, 0, 0}, false},
        {"JSON null", JSONNull(), kZero, true},
        {"undefined", VJSONValue(), kZero, true},
        {"true", VJSONValue(JSON_true), kZero, true},
        {"object", VJSONValue(JSON_object), kZero, true},
        {"text of no time", Text("abc"), kZero, true},
        {"text of a bad date", Text("2024-02-30T00:00:00Z"), kZero, true},
    };
    for (const TimeFromJSONRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The start is a time that is not null and has no zero field, so neither an untouched flag
        // nor a leftover field can pass for a result.
        VTime time = test::T(1999, 12, 31, 23, 59, 59, 999);
        // Calling through the base class checks that the virtual call reaches VTime's own
        // conversion.
        VValueSingle& value = time;
        EXPECT_EQ(value.FromJSONValue(row.json), VE_OK);
        EXPECT_EQ(time.IsNull(), row.null);
        if (!row.null) {
            EXPECT_EQ(test::UTCFields(time), row.fields);
        }
    }
}

struct RealFromJSONRow {
    const char* name;
    VJSONValue json;
    double datum;
    bool null;
};

// Unlike the integer kinds, a real takes NaN and infinity as they are, and JSON null changes just
// its flag: the 7.0 set beforehand stays. Undefined and an object give 0.0 with the null flag
// clear.
TEST_F(VValueJSONTest, RealTakesTheNumberAndKeepsItsDatumOnNull) {
    const RealFromJSONRow rows[] = {
        {"number", VJSONValue(-2.25), -2.25, false},
        {"NaN", VJSONValue(kNaN), kNaN, false},
        {"infinity", VJSONValue(kInf), kInf, false},
        {"decimal text", Text("2.5"), 2.5, false},
        {"hexadecimal text", Text("0X10"), 16.0, false},
        {"true", VJSONValue(JSON_true), 1.0, false},
        {"undefined", VJSONValue(), 0.0, false},
        {"object", VJSONValue(JSON_object), 0.0, false},
        {"JSON null keeps the datum", JSONNull(), 7.0, true},
    };
    for (const RealFromJSONRow& row : rows) {
        SCOPED_TRACE(row.name);
        VReal value(7.0);
        // The flag starts as the opposite of the expected one and the dirty mark starts cleared,
        // so both checks after the read depend on what FromJSONValue writes.
        value.SetNull(!row.null);
        value.SetDirty(false);
        EXPECT_EQ(value.FromJSONValue(row.json), VE_OK);
        if (std::isnan(row.datum))
            EXPECT_TRUE(std::isnan(value.GetReal()));
        else
            EXPECT_EQ(value.GetReal(), row.datum);
        EXPECT_EQ(value.IsNull(), row.null);
        EXPECT_TRUE(value.IsDirty());
    }
}

// ---- To a JSON value

struct ToJSONRow {
    const char* name;
    // A factory instead of a value: the object is built inside the loop, where the trace names its
    // row, and the table itself owns no values.
    std::function<std::unique_ptr<VValue>()> make;
    // Passed straight to GetJSONValue. The bits belong to the value's class, so a VDuration
    // constant is meaningful for durations and a VTime constant for times.
    uint32_t options;
    JSONType type;
    double number;    // for JSON_number
    const char* text; // for JSON_string and JSON_date
    // Rows for kinds without a JSON form expect an error here and still state a type, because the
    // output is overwritten in that case too.
    VError result;
};

template <class VALUE, class... ARGS> std::unique_ptr<VValue> Made(ARGS... args) {
    return std::make_unique<VALUE>(args...);
}

// The datum given to the constructor stays under the null flag, so a null long holding 5 must come
// out as JSON null and not as 5.
template <class VALUE, class... ARGS> std::unique_ptr<VValue> MadeNull(ARGS... args) {
    auto value = std::make_unique<VALUE>(args...);
    value->SetNull(true);
    return value;
}

// Two rows show what a double does to 64-bit integers: 9007199254740993 is 2^53 + 1, which has no
// double of its own and becomes 9007199254740992, while the smallest long8 is a power of two and
// stays exact. The options change the form: 1500 milliseconds give 1.5 by default and 1500 with
// the milliseconds option, and a time becomes a date of its day under kJSONQuoted. The null flag
// wins over either option.
TEST_F(VValueJSONTest, EachKindGivesItsJSONValue) {
    const ToJSONRow rows[] = {
        {"long", [] { return Made<VLong>(int32_t(-7)); }, 0, JSON_number, -7, nullptr, VE_OK},
        {"null long", [] { return MadeNull<VLong>(int32_t(5)); }, 0, JSON_null, 0, nullptr, VE_OK},
        {"byte", [] { return Made<VByte>(int8_t(-128)); }, 0, JSON_number, -128, nullptr, VE_OK},
        {"word", [] { return Made<VWord>(int16_t(32767)); }, 0, JSON_number, 32767, nullptr, VE_OK},
        {"long8 rounds to the nearest double", [] { return Made<VLong8>(int64_t(9007199254740993)); }, 0, JSON_number,
         9007199254740992.0, nullptr, VE_OK},
        {"smallest long8", [] { return Made<VLong8>(kLong8Min); }, 0, JSON_number, -9223372036854775808.0, nullptr,
         VE_OK},
        {"true", [] { return Made<VBoolean>(true); }, 0, JSON_true, 0, nullptr, VE_OK},
        {"false", [] { return Made<VBoolean>(false); }, 0, JSON_false, 0, nullptr, VE_OK},
        {"null Boolean", [] { return MadeNull<VBoolean>(true); }, 0, JSON_null, 0, nullptr, VE_OK},
        {"real", [] { return Made<VReal>(0.1); }, 0, JSON_number, 0.1, nullptr, VE_OK},
        {"real NaN stays a number", [] { return Made<VReal>(kNaN); }, 0, JSON_number, kNaN, nullptr, VE_OK},
        {"null real", [] { return MadeNull<VReal>(2.0); }, 0, JSON_null, 0, nullptr, VE_OK},
        {"duration in seconds", [] { return Made<VDuration>(int64_t(1500)); }, 0, JSON_number, 1.5, nullptr, VE_OK},
        {"duration in milliseconds", [] { return Made<VDuration>(int64_t(1500)); }, VDuration::kJSONOptionMilliseconds,
         JSON_number, 1500, nullptr, VE_OK},
        {"negative duration", [] { return Made<VDuration>(int64_t(-250)); }, 0, JSON_number, -0.25, nullptr, VE_OK},
        {"null duration", [] { return MadeNull<VDuration>(int64_t(1500)); }, VDuration::kJSONOptionMilliseconds,
         JSON_null, 0, nullptr, VE_OK},
        {"string", [] { return Made<VString>("abc"); }, 0, JSON_string, 0, "abc", VE_OK},
        {"empty string", [] { return Made<VString>(""); }, 0, JSON_string, 0, "", VE_OK},
        {"null string", [] { return MadeNull<VString>("abc"); }, 0, JSON_null, 0, nullptr, VE_OK},
        {"time as its RFC 3339 text", [] { return std::make_unique<VTime>(test::T(2024, 1, 5, 13, 4, 5, 250)); }, 0,
         JSON_string, 0, "2024-01-05T13:04:05.250Z", VE_OK},
        {"time as a date", [] { return std::make_unique<VTime>(test::T(2024, 1, 5, 13, 4, 5, 250)); },
         VTime::kJSONQuoted, JSON_date, 0, "2024-01-05", VE_OK},
        {"null time", [] { return MadeNull<VTime>(); }, VTime::kJSONQuoted, JSON_null, 0, nullptr, VE_OK},
        {"identifier", [] { return Made<VUUID>(kIdentifierText); }, 0, JSON_string, 0, kIdentifierText, VE_OK},
        {"identifier of zero bytes that is not null",
         [] {
             // A default VUUID is null, as the row after this one shows. Reading 32 zeros clears
             // the flag, so this row proves that JSON null follows the flag and not the bytes
             // being zero.
             auto u = std::make_unique<VUUID>();
             u->FromString(VString(std::string(32, '0').c_str()));
             return u;
         },
         0, JSON_string, 0, "00000000000000000000000000000000", VE_OK},
        {"null identifier", [] { return Made<VUUID>(); }, 0, JSON_null, 0, nullptr, VE_OK},
        {"blob has no JSON value", [] { return Made<VBlobWithPtr>("ab", uint32_t(2)); }, 0, JSON_null, 0, nullptr,
         VE_CORV_NOT_IMPLEMENTED},
        {"decimal has no JSON value", [] { return Made<VFloat>(); }, 0, JSON_null, 0, nullptr, VE_CORV_NOT_IMPLEMENTED},
        {"empty value has no JSON value", [] { return Made<VEmpty>(); }, 0, JSON_null, 0, nullptr,
         VE_CORV_NOT_IMPLEMENTED},
    };
    for (const ToJSONRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<VValue> value = row.make();
        // The output starts as a string so that a call which leaves it alone is noticed, above all
        // in the error rows, which must replace it with JSON null.
        VJSONValue json = Text("before");
        EXPECT_EQ(value->GetJSONValue(json, row.options), row.result);
        EXPECT_EQ(json.GetType(), row.type);
        if (row.type == JSON_number) {
            if (std::isnan(row.number))
                EXPECT_TRUE(std::isnan(json.GetNumber()));
            else
                EXPECT_EQ(json.GetNumber(), row.number);
        }
        // GetString also works on a date, so both types share one check. For the time written as a
        // date it gives the day alone, "2024-01-05".
        if (row.type == JSON_string || row.type == JSON_date) {
            VString text;
            EXPECT_EQ(json.GetString(text), VE_OK);
            EXPECT_EQ(UTF8(text), row.text);
        }
    }
    // The single values answer "not implemented" without raising it.
    EXPECT_TRUE(InnermostCodes().empty());
}

/// A value that keeps every default of the value base class.
class BareValue : public VValue {
public:
    VValue* Clone() const override { return new BareValue(*this); }
};

// These classes raise the error as well as returning it, while the single values only return it.
// They also leave the JSON output undefined where a single value leaves it null, so callers that
// look at the output must not mix up the two.
TEST_F(VValueJSONTest, TheValueBaseAndTheArraysRaiseNotImplemented) {
    BareValue bare;
    VArrayLong array(2);
    // The casts give both pointers one common type, which the braced list needs before the loop
    // can deduce its element type.
    for (VValue* value : {static_cast<VValue*>(&bare), static_cast<VValue*>(&array)}) {
        // Starting from a number shows that GetJSONValue resets its output even though it fails.
        // The same object, by then undefined, serves as the input of FromJSONValue below.
        VJSONValue json(3.0);
        EXPECT_EQ(value->GetJSONValue(json, 0), VE_CORV_NOT_IMPLEMENTED);
        EXPECT_TRUE(json.IsUndefined());
        EXPECT_EQ(value->FromJSONValue(json), VE_CORV_NOT_IMPLEMENTED);
    }
    // A refused read leaves the array's two elements in place, in contrast to the blob and the
    // decimal, which are cleared.
    EXPECT_EQ(array.GetCount(), 2);
    // Two values with two failing calls each make four recorded errors, so this also checks that
    // one call does not raise twice.
    EXPECT_EQ(InnermostCodes(), std::vector<VError>(4, VE_CORV_NOT_IMPLEMENTED));
}

// The error return does not mean that the value is untouched: the three bytes are gone afterwards,
// and the blob is empty but not null. Code that needs the old content after a failed read must
// keep its own copy.
TEST_F(VValueJSONTest, BlobFromJSONValueEmptiesIt) {
    VBlobWithPtr blob("abc", 3);
    EXPECT_EQ(blob.FromJSONValue(Text("xyz")), VE_CORV_NOT_IMPLEMENTED);
    EXPECT_EQ(blob.GetSize(), 0u);
    EXPECT_FALSE(blob.IsNull());
    EXPECT_TRUE(InnermostCodes().empty());
}

// Same rule as for the blob: 2.5 is replaced by zero, not by the 4.0 that was offered, and the
// null flag stays clear although the call reports an error.
TEST_F(VValueJSONTest, DecimalFromJSONValueClearsIt) {
    VFloat value;
    value.FromReal(2.5);
    value.SetDirty(false);
    EXPECT_EQ(value.FromJSONValue(VJSONValue(4.0)), VE_CORV_NOT_IMPLEMENTED);
    EXPECT_EQ(value.GetReal(), 0.0);
    EXPECT_FALSE(value.IsNull());
    EXPECT_TRUE(InnermostCodes().empty());
}

// ---- Both ways

struct RoundTripRow {
    const char* name;
    std::function<std::unique_ptr<VValueSingle>()> make;
};

// The integers stay at magnitudes that a double holds exactly: up to 2^53, plus the smallest
// long8, which is -2^63. Durations are harder because they travel as seconds: 1001 milliseconds
// become 1.001, which binary cannot hold, and must still come back as 1001 and not 1000.
TEST_F(VValueJSONTest, EveryNumberKindComesBackFromItsJSONValue) {
    const RoundTripRow rows[] = {
        {"smallest long", [] { return Single<VLong>(false, INT32_MIN); }},
        {"largest long", [] { return Single<VLong>(false, INT32_MAX); }},
        {"smallest byte", [] { return Single<VByte>(false, int8_t(-128)); }},
        {"largest word", [] { return Single<VWord>(false, int16_t(32767)); }},
        {"long8 at 2^53", [] { return Single<VLong8>(false, int64_t(1) << 53); }},
        {"negative long8 at 2^53", [] { return Single<VLong8>(false, -(int64_t(1) << 53)); }},
        {"smallest long8", [] { return Single<VLong8>(false, kLong8Min); }},
        {"true", [] { return Single<VBoolean>(false, true); }},
        {"false", [] { return Single<VBoolean>(false, false); }},
        {"real", [] { return Single<VReal>(false, 0.1); }},
        {"tiny real", [] { return Single<VReal>(false, -4.9e-324); }},
        {"duration of a millisecond", [] { return Single<VDuration>(false, int64_t(1)); }},
        {"duration with milliseconds", [] { return Single<VDuration>(false, int64_t(1001)); }},
        {"long negative duration", [] { return Single<VDuration>(false, int64_t(-86400001)); }},
        {"duration of a year", [] { return Single<VDuration>(false, int64_t(31536000123)); }},
        {"duration of 2^53 milliseconds", [] { return Single<VDuration>(false, int64_t(1) << 53); }},
        {"time", [] { return std::make_unique<VTime>(test::T(2024, 1, 5, 13, 4, 5, 250)); }},
        {"zero date with a time of day", [] { return std::make_unique<VTime>(test::T(0, 0, 0, 13, 4, 5, 250)); }},
        {"identifier", [] { return Single<VUUID>(false, kIdentifierText); }},
        {"identifier of zero bytes", [] { return Single<VUUID>(false, "00000000000000000000000000000000"); }},
        {"text", [] { return Single<VString>(false, "a \"quoted\" text"); }},
        {"empty text", [] { return Single<VString>(false, ""); }},
    };
    for (const RoundTripRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<VValueSingle> original = row.make();
        VJSONValue json;
        ASSERT_EQ(original->GetJSONValue(json, 0), VE_OK);
        // The target is made from the original's own kind, because CompareToSameKind below
        // requires both sides to be of one kind.
        std::unique_ptr<VValueSingle> back = NewSingle(original->GetValueInfo()->GetKind());
        ASSERT_NE(back, nullptr);
        // JSON that holds a datum must clear the null flag, so the target starts out null.
        back->SetNull(true);
        ASSERT_EQ(back->FromJSONValue(json), VE_OK);
        EXPECT_FALSE(back->IsNull());
        EXPECT_EQ(back->CompareToSameKind(original.get(), true), CR_EQUAL);
        // The datum, the real and the text are compared besides CompareToSameKind, so a difference
        // that the comparison might tolerate still shows.
        EXPECT_EQ(IntegerDatum(*back), IntegerDatum(*original));
        EXPECT_EQ(back->GetReal(), original->GetReal());
        VString originalText, backText;
        original->GetString(originalText);
        back->GetString(backText);
        EXPECT_EQ(UTF8(backText), UTF8(originalText));
    }

    // A null value comes back null, whatever it held.
    for (ValueKind kind :
         {VK_BOOLEAN, VK_BYTE, VK_WORD, VK_LONG, VK_LONG8, VK_REAL, VK_DURATION, VK_STRING, VK_UUID, VK_TIME}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<VValueSingle> original = NewSingle(kind);
        original->SetNull(true);
        VJSONValue json;
        ASSERT_EQ(original->GetJSONValue(json, 0), VE_OK);
        EXPECT_TRUE(json.IsNull());
        std::unique_ptr<VValueSingle> back = NewSingle(kind);
        // The reverse of the loop above: the target starts as not null, so the flag checked at the
        // end must come from the JSON null.
        back->SetNull(false);
        ASSERT_EQ(back->FromJSONValue(json), VE_OK);
        EXPECT_TRUE(back->IsNull());
    }
}

TEST_F(VValueJSONTest, NumbersTravelThroughJSONTextWithADecimalPoint) {
    // Switches the process to a decimal comma until the end of the test, so it must outlive each
    // conversion below. Without such a locale on the host the test proves nothing and is skipped.
    test::StCommaLocale locale;
    if (!locale.IsActive())
        GTEST_SKIP() << "the host has no locale with a decimal comma";
    VJSONValue json;
    ASSERT_EQ(VReal(-2.5).GetJSONValue(json, 0), VE_OK);
    EXPECT_EQ(Stringified(json), "-2.5");
    ASSERT_EQ(VDuration(int64_t(1250)).GetJSONValue(json, 0), VE_OK);
    EXPECT_EQ(Stringified(json), "1.25");
    ASSERT_EQ(VReal(1.0 / 3.0).GetJSONValue(json, 0), VE_OK);
    // JSON text carries 14 significant digits, so one third is cut to fourteen threes and would
    // not come back as the same double.
    EXPECT_EQ(Stringified(json), "0.33333333333333");

    // Keeps the array alive while its elements are read. The number 0.75 is seconds for a
    // duration, hence 750 milliseconds, and the text "2.5" must be split at the point: a reader
    // following the locale would stop there, giving 2 for the real.
    const VJSONValue parsed = Parsed("[0.75, \"2.5\"]");
    VDuration duration;
    EXPECT_EQ(duration.FromJSONValue(parsed.GetArray()->GetAt(0)), VE_OK);
    EXPECT_EQ(duration.GetLong8OrMilliSeconds(), 750);
    VReal real;
    EXPECT_EQ(real.FromJSONValue(parsed.GetArray()->GetAt(1)), VE_OK);
    EXPECT_EQ(real.GetReal(), 2.5);
    VWord word;
    EXPECT_EQ(word.FromJSONValue(parsed.GetArray()->GetAt(1)), VE_OK);
    // The word takes the same text, reads 2.5 and floors it to 2.
    EXPECT_EQ(word.GetLong(), 2);
}

// ---- JSON scalars and JSON types of the kinds

struct ScalarRow {
    const char* name;
    std::function<std::unique_ptr<VValueSingle>()> make;
    // Changes the outcome for durations: the same 1500 milliseconds become the real 1.5 without it
    // and 1500 with it.
    bool inMilliseconds;
    ValueKind kind;
    bool null;
    // An empty text means that the text is not checked, as for the null numbers and the time; it
    // does not claim that the scalar's text is empty.
    std::string text;
};

// The integer kinds, the decimal and the duration turn into reals and the identifier into a
// string, while Boolean, real, string, time and the empty value are cloned. A cloned null keeps
// its datum, which is why the null Boolean still reads "true". The long8 row uses 2^40, whose 13
// digits fit the 14 that the text of a real shows.
TEST_F(VValueJSONTest, JSONScalarsAreRealsStringsOrClones) {
    const ScalarRow rows[] = {
        {"long becomes a real", [] { return Single<VLong>(false, int32_t(-7)); }, false, VK_REAL, false, "-7"},
        {"null word becomes a null real", [] { return Single<VWord>(true, int16_t(3)); }, false, VK_REAL, true, ""},
        {"long8 becomes a real", [] { return Single<VLong8>(false, int64_t(1) << 40); }, false, VK_REAL, false,
         "1099511627776"},
        {"byte becomes a real", [] { return Single<VByte>(false, int8_t(-1)); }, false, VK_REAL, false, "-1"},
        {"decimal becomes a real", [] { return Single<VFloat>(false, 2.5); }, false, VK_REAL, false, "2.5"},
        {"duration in seconds", [] { return Single<VDuration>(false, int64_t(1500)); }, false, VK_REAL, false, "1.5"},
        {"duration in milliseconds", [] { return Single<VDuration>(false, int64_t(1500)); }, true, VK_REAL, false,
         "1500"},
        {"null duration", [] { return Single<VDuration>(true, int64_t(1500)); }, false, VK_REAL, true, ""},
        {"Boolean is cloned", [] { return Single<VBoolean>(false, true); }, false, VK_BOOLEAN, false, "true"},
        {"null Boolean is cloned null", [] { return Single<VBoolean>(true, true); }, false, VK_BOOLEAN, true, "true"},
        {"real is cloned", [] { return Single<VReal>(false, 0.5); }, false, VK_REAL, false, "0.5"},
        {"string is cloned", [] { return Single<VString>(false, "abc"); }, false, VK_STRING, false, "abc"},
        {"identifier becomes its text", [] { return Single<VUUID>(false, kIdentifierText); }, false, VK_STRING, false,
         kIdentifierText},
        {"time is cloned", [] { return Single<VTime>(false, uint64_t(0)); }, false, VK_TIME, false, ""},
        {"empty value is cloned", [] { return Single<VEmpty>(true); }, false, VK_EMPTY, true, ""},
    };
    for (const ScalarRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<VValueSingle> value = row.make();
        // The function returns a new object that the caller owns, also when the kind needs no
        // conversion, so the result can be changed or deleted without touching the source.
        const std::unique_ptr<VValueSingle> scalar(VValueSingle::ConvertVValueToJSONScalar(*value, row.inMilliseconds));
        ASSERT_NE(scalar, nullptr);
        EXPECT_NE(scalar.get(), value.get());
        EXPECT_EQ(scalar->GetValueInfo()->GetKind(), row.kind);
        EXPECT_EQ(scalar->IsNull(), row.null);
        EXPECT_TRUE(scalar->IsDirty());
        if (!row.text.empty()) {
            VString text;
            scalar->GetString(text);
            EXPECT_EQ(UTF8(text), row.text);
        }
    }
}

// The mapping goes by kind alone, so JSON_true stands for Booleans of either value. It is narrower
// than the scalar conversion: long and identifier map to JSON_null here although
// ConvertVValueToJSONScalar turns them into a real and a string.
TEST(VValueJSONTypeTest, OnlyFourKindsHaveAJSONType) {
    const struct {
        ValueKind kind;
        JSONType type;
    } rows[] = {
        {VK_BOOLEAN, JSON_true}, {VK_REAL, JSON_number}, {VK_TIME, JSON_date},  {VK_STRING, JSON_string},
        {VK_EMPTY, JSON_null},   {VK_LONG, JSON_null},   {VK_LONG8, JSON_null}, {VK_DURATION, JSON_null},
        {VK_FLOAT, JSON_null},   {VK_UUID, JSON_null},   {VK_BAG, JSON_null},   {VK_UNDEFINED, JSON_null},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(VValueSingle::ValueKindToJsonType(row.kind), row.type);
    }
}

// ---- Comparison options

TEST_F(VValueJSONTest, ComparisonOptionsKeepOnlyDiacriticalInJSON) {
    VJSONValue object = NewObjectValue();
    VCompareOptions options;
    // Like and epsilon are set to show that they are left out of the JSON, so a round trip through
    // JSON loses them.
    options.SetLike(true);
    options.SetEpsilon(0.5);
    EXPECT_EQ(options.ToJSON(object.GetObject()), VE_OK);
    EXPECT_EQ(Stringified(object), "{\"diacritical\":false}");
    options.SetDiacritical(true);
    // Writing into the same object again replaces the property, so the text below has one entry
    // and not two.
    EXPECT_EQ(options.ToJSON(object.GetObject()), VE_OK);
    EXPECT_EQ(Stringified(object), "{\"diacritical\":true}");

    // Only a JSON Boolean changes the option; other types are ignored without an error. The number
    // row starts from false because a conversion by truth value would turn 1 into true, and the
    // null row starts from true because it would turn null into false.
    const struct {
        const char* name;
        const char* json;
        bool before;
        bool after;
    } rows[] = {
        {"true sets it", "{\"diacritical\":true}", false, true},
        {"false clears it", "{\"diacritical\":false}", true, false},
        {"a number leaves it", "{\"diacritical\":1}", false, false},
        {"a text leaves it", "{\"diacritical\":\"true\"}", false, false},
        {"null leaves it", "{\"diacritical\":null}", true, true},
        {"absence leaves it", "{\"like\":true}", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VCompareOptions read;
        read.SetDiacritical(row.before);
        // Owns the object that GetObject hands out, so it has to stay in scope during the read.
        const VJSONValue json = Parsed(row.json);
        EXPECT_EQ(read.FromJSON(json.GetObject()), VE_OK);
        EXPECT_EQ(read.IsDiacritical(), row.after);
        // The last row offers "like" as true, and it must still read false: FromJSON does not take
        // that option from the object.
        EXPECT_FALSE(read.IsLike());
    }
}

} // namespace
} // namespace corv
