// Tests of the JSON value: kinds, readers by kind, clearing, stamps, buffer sharing, comparison.
#include "corvel/bags_json/VJSONValue.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/values/VTime.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/support/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace corv {
namespace {

using test::Date;
using test::NewArrayValue;
using test::NewObjectValue;
using test::Parsed;
using test::Stringified;
using test::Text;
using test::UTF8;

// Checks how a JSON value reads as number, truth, text, date and time, and what setting, clearing,
// copying and comparing do to it. Tables of rows carry the kind-by-kind cases, and a trace names
// the row that fails. The other tests follow one value through a sequence, watching its stamp, its
// string buffer or the reference count of its container. Text is read through StringOf, whose
// output starts non-empty, so a reader that clears it can be told from one that leaves it alone.
class VJSONValueTest : public test::JSONFixture {
protected:
    // Reading must succeed for whatever kind is passed, null included. A failed check is recorded
    // but does not stop the test, so the caller still compares the text it gets back.
    static std::string StringOf(const VJSONValue& value) {
        VString text("before");
        EXPECT_EQ(value.GetString(text), VE_OK);
        return UTF8(text);
    }
};

// A null source and an empty one differ: VString(true) gives JSON_null, while VString() gives a
// string value of length zero. The casts on nullptr are needed to pick between the object and the
// array constructor.
TEST_F(VJSONValueTest, NullSourcesGiveNullNotEmptyValues) {
    EXPECT_EQ(VJSONValue(VString(true)).GetType(), JSON_null);
    EXPECT_EQ(VJSONValue(static_cast<VJSONObject*>(nullptr)).GetType(), JSON_null);
    EXPECT_EQ(VJSONValue(static_cast<VJSONArray*>(nullptr)).GetType(), JSON_null);

    // Braces are required here: with parentheses the line would declare a function taking a
    // VString factory instead of a value.
    const VJSONValue empty{VString()};
    EXPECT_EQ(empty.GetType(), JSON_string);
    EXPECT_EQ(StringOf(empty), "");
}

TEST_F(VJSONValueTest, EachKindIsBuiltWithItsEmptyPayload) {
    for (JSONType kind : {JSON_null, JSON_false, JSON_true, JSON_string, JSON_number, JSON_object, JSON_array,
                          JSON_undefined, JSON_date}) {
        SCOPED_TRACE(kind);
        const VJSONValue value(kind);
        EXPECT_EQ(value.GetType(), kind);
        // Comparing two booleans checks both directions: the object kind must come with an object
        // already made, and the other kinds must return null rather than a stray pointer.
        EXPECT_EQ(value.GetObject() != nullptr, kind == JSON_object);
        EXPECT_EQ(value.GetArray() != nullptr, kind == JSON_array);
    }
    EXPECT_EQ(StringOf(VJSONValue(JSON_string)), "");
    EXPECT_EQ(VJSONValue(JSON_number).GetNumber(), 0.0);
    // The truth of a date depends on its payload: this empty date is false, while 2024-03-05 is
    // true in the next test.
    EXPECT_FALSE(VJSONValue(JSON_date).GetBool());
    // The temporary value holds the container, so the pointer is good only until the end of this
    // statement.
    EXPECT_EQ(VJSONValue(JSON_object).GetObject()->GetPropertyCount(), 0u);
    EXPECT_EQ(VJSONValue(JSON_array).GetArray()->GetCount(), 0u);
}

// Number and truth are derived separately. The text "0" reads as 0.0 yet is true, because text is
// false only when empty; containers likewise read as 0.0 and true. Hexadecimal text is accepted
// with either case of x: "0x1F" is 1*16+15 = 31.
TEST_F(VJSONValueTest, NumberAndTruthByKind) {
    struct Row {
        const char* name;
        std::function<VJSONValue()> make;
        double number;
        bool truth;
    };
    const Row rows[] = {
        {"hex lower x", [] { return VJSONValue(VString("0x1F")); }, 31.0, true},
        {"hex upper X", [] { return VJSONValue(VString("0X10")); }, 16.0, true},
        {"real text", [] { return VJSONValue(VString("2.5")); }, 2.5, true},
        {"empty string", [] { return VJSONValue(VString("")); }, 0.0, false},
        {"string 0", [] { return VJSONValue(VString("0")); }, 0.0, true},
        {"true", [] { return VJSONValue(JSON_true); }, 1.0, true},
        {"false", [] { return VJSONValue(JSON_false); }, 0.0, false},
        {"null", [] { return VJSONValue(JSON_null); }, 0.0, false},
        {"undefined", [] { return VJSONValue(JSON_undefined); }, 0.0, false},
        {"number", [] { return VJSONValue(-4.25); }, -4.25, true},
        {"zero", [] { return VJSONValue(0.0); }, 0.0, false},
        {"date", [] { return Date(2024, 3, 5); }, 0.0, true},
        {"object", [] { return VJSONValue(JSON_object); }, 0.0, true},
        {"array", [] { return VJSONValue(JSON_array); }, 0.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VJSONValue value = row.make();
        // Exact comparison works because the expected reals, such as 2.5 and -4.25, have exact
        // binary forms.
        EXPECT_EQ(value.GetNumber(), row.number);
        EXPECT_EQ(value.GetBool(), row.truth);
    }
    // NaN counts as true, unlike in JavaScript. It stands outside the table because NaN never
    // equals itself, so a row's number check could not pass with it.
    EXPECT_TRUE(VJSONValue(std::numeric_limits<double>::quiet_NaN()).GetBool());
}

TEST_F(VJSONValueTest, TextByKind) {
    EXPECT_EQ(StringOf(VJSONValue(JSON_false)), "false");
    EXPECT_EQ(StringOf(VJSONValue(JSON_true)), "true");
    EXPECT_EQ(StringOf(VJSONValue(VString("héllo"))), "héllo");
    EXPECT_EQ(StringOf(VJSONValue(2.5)), "2.5");
    EXPECT_EQ(StringOf(VJSONValue(1e20)), "1E+20");
    // A non-finite number gives the word "null", whereas a null value gives empty text.
    EXPECT_EQ(StringOf(VJSONValue(std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(StringOf(VJSONValue(JSON_object)), "[object Object]");
    EXPECT_EQ(StringOf(Date(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(StringOf(VJSONValue(JSON_array)), "");
    EXPECT_EQ(StringOf(Parsed("[1, \"a\", true]")), "1,a,true");
    // Elements are joined by commas without brackets, and a nested array contributes its own
    // joined text: "1,2" followed by "3" gives "1,2,3", the same text that a flat array would
    // give.
    EXPECT_EQ(StringOf(Parsed("[[1, 2], 3]")), "1,2,3");
    // Null and undefined clear the text; the end marker leaves it alone.
    EXPECT_EQ(StringOf(VJSONValue(JSON_null)), "");
    EXPECT_EQ(StringOf(VJSONValue(JSON_undefined)), "");
    EXPECT_EQ(StringOf(VJSONValue::sLastType), "before");
}

// Strings, numbers and dates keep their kind and fall to its empty payload. True and false are
// kinds of their own, so clearing true changes the kind to false. Containers become null instead
// of staying as emptied containers.
TEST_F(VJSONValueTest, ClearEmptiesWithinTheKind) {
    struct Row {
        const char* name;
        std::function<VJSONValue()> make;
        JSONType kind;
        const char* text;
    };
    const Row rows[] = {
        {"true becomes false", [] { return VJSONValue(JSON_true); }, JSON_false, "false"},
        {"false stays", [] { return VJSONValue(JSON_false); }, JSON_false, "false"},
        {"string emptied", [] { return VJSONValue(VString("abc")); }, JSON_string, ""},
        {"number 0", [] { return VJSONValue(7.0); }, JSON_number, "0"},
        {"date 0", [] { return Date(2024, 3, 5); }, JSON_date, "0000-00-00"},
        {"object to null", [] { return NewObjectValue(); }, JSON_null, ""},
        {"array to null", [] { return NewArrayValue(); }, JSON_null, ""},
        {"null stays", [] { return VJSONValue(JSON_null); }, JSON_null, ""},
        {"undefined stays", [] { return VJSONValue(JSON_undefined); }, JSON_undefined, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VJSONValue value = row.make();
        value.Clear();
        EXPECT_EQ(value.GetType(), row.kind);
        EXPECT_EQ(StringOf(value), row.text);
    }
}

TEST_F(VJSONValueTest, DatesKeepTheirCalendarParts) {
    const VJSONValue date = Date(2024, 12, 31);
    int16_t year = 0, month = 0, day = 0;
    EXPECT_TRUE(date.GetDate(&year, &month, &day));
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 31);
    // A failed read overwrites the outputs with zeros. They still hold 2024, 12 and 31 from the
    // read above, so the zeros prove that they were written.
    EXPECT_FALSE(VJSONValue(3.0).GetDate(&year, &month, &day));
    EXPECT_EQ(year, 0);
    EXPECT_EQ(month, 0);
    EXPECT_EQ(day, 0);
}

// Each time goes in by two routes, the constructor and SetTime, and both must give the same value.
// A zero date with a time of day stays a date and reads "0000-00-00"; only a null time becomes
// JSON_null.
TEST_F(VJSONValueTest, TimesGiveTheirUTCDateWithoutTheTimeOfDay) {
    const struct {
        const char* name;
        std::function<void(VTime&)> set;
        JSONType type;
        int16_t year, month, day;
        const char* text;
    } rows[] = {
        {"null time", [](VTime& t) { t.SetNull(true); }, JSON_null, 0, 0, 0, ""},
        {"last millisecond of a day", [](VTime& t) { t.FromUTCTime(2024, 3, 5, 23, 59, 59, 999); }, JSON_date, 2024, 3,
         5, "2024-03-05"},
        {"midnight", [](VTime& t) { t.FromUTCTime(2000, 2, 29, 0, 0, 0, 0); }, JSON_date, 2000, 2, 29, "2000-02-29"},
        {"first day of year 0", [](VTime& t) { t.FromUTCTime(0, 1, 1, 12, 0, 0, 0); }, JSON_date, 0, 1, 1,
         "0000-01-01"},
        {"zero date with a time of day", [](VTime& t) { t.FromUTCTime(0, 0, 0, 10, 0, 0, 0); }, JSON_date, 0, 0, 0,
         "0000-00-00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VTime time;
        row.set(time);
        const VJSONValue built(time);
        // SetTime drops what the value held, a container included (the live counters see it go).
        VJSONValue set = NewObjectValue();
        const uint32_t stamp = set.GetStamp();
        set.SetTime(time);
        EXPECT_EQ(set.GetStamp(), stamp);
        // The cast gives both list elements one pointer type; without it the braced list could not
        // be deduced, as only one of the two values is const.
        for (const VJSONValue* value : {&built, static_cast<const VJSONValue*>(&set)}) {
            EXPECT_EQ(value->GetType(), row.type);
            // Starting from -1 shows that the parts are written even where the expected result is
            // 0, as for the null time.
            int16_t year = -1, month = -1, day = -1;
            EXPECT_EQ(value->GetDate(&year, &month, &day), row.type == JSON_date);
            EXPECT_EQ(year, row.year);
            EXPECT_EQ(month, row.month);
            EXPECT_EQ(day, row.day);
            EXPECT_EQ(StringOf(*value), row.text);
        }
    }
}

TEST_F(VJSONValueTest, TimesFromDatesAndTexts) {
    // Two outcomes share these all-zero fields: the zero date, which is not null, and a null time.
    // The null flag in each row is what separates them. Text without numbers gives the first; an
    // impossible day such as 2023-02-29, or a kind that holds neither date nor text, gives the
    // second.
    constexpr test::Fields kZero = {0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* name;
        VJSONValue json;
        test::Fields fields;
        bool null;
    } rows[] = {
        {"date", Date(2024, 3, 5), {2024, 3, 5, 0, 0, 0, 0}, false},
        {"date 0 is the zero date", Date(0, 0, 0), kZero, false},
        {"date that names no day", Date(2023, 2, 29), kZero, true},
        {"RFC 3339 text", VJSONValue(Text("2024-01-05T13:04:05.250Z")), {2024, 1, 5, 13, 4, 5, 250}, false},
        {"text of the string reader", VJSONValue(Text("2024-01-05 13:04:05:250")), {2024, 1, 5, 13, 4, 5, 250}, false},
        {"day!month!year text", VJSONValue(Text("5!1!2024")), {2024, 1, 5, 0, 0, 0, 0}, false},
        {"text without numbers", VJSONValue(Text("abc")), kZero, false},
        {"text of a bad date", VJSONValue(Text("2024-02-30")), kZero, true},
        {"number", VJSONValue(20240105.0), kZero, true},
        {"true", VJSONValue(JSON_true), kZero, true},
        {"null", VJSONValue(JSON_null), kZero, true},
        {"undefined", VJSONValue(), kZero, true},
        {"object", VJSONValue(JSON_object), kZero, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The time starts at a moment no row expects, so a GetTime that left its argument
        // untouched would fail in every row.
        VTime time = test::T(1999, 12, 31, 23, 59, 59, 999);
        row.json.GetTime(time);
        EXPECT_EQ(test::UTCFields(time), row.fields);
        EXPECT_EQ(time.IsNull(), row.null);
    }
}

TEST_F(VJSONValueTest, CopiesTakeNewStampsAndSettersKeepThem) {
    VJSONValue first(1.0);
    const VJSONValue second(first);
    // Copy construction and copy assignment each give the target a stamp higher than that of its
    // source, although the content is equal.
    EXPECT_GT(second.GetStamp(), first.GetStamp());
    VJSONValue third;
    third = second;
    EXPECT_GT(third.GetStamp(), second.GetStamp());

    // The value passes through string, number and boolean while its stamp stays put, so an
    // unchanged stamp does not mean unchanged content.
    const uint32_t stamp = first.GetStamp();
    first.SetString(VString("x"));
    first.SetNumber(2.0);
    first.Clear();
    first.SetBool(true);
    EXPECT_EQ(first.GetStamp(), stamp);

    // Assigning a value to itself changes nothing, not even the stamp.
    VJSONValue& alias = first;
    first = alias;
    EXPECT_EQ(first.GetStamp(), stamp);
    EXPECT_TRUE(first.IsTrue());
}

TEST_F(VJSONValueTest, StringsShareTheirBufferWithVString) {
    const VString source("a text long enough to live in a heap block");
    VJSONValue value(source);
    VString back;
    ASSERT_EQ(value.GetString(back), VE_OK);
    // Equal pointers show that the text was copied neither on the way in nor on the way out.
    EXPECT_EQ(back.GetCPointer(), source.GetCPointer());

    // Setting the very same buffer again changes nothing; another text replaces it.
    value.SetString(source);
    EXPECT_EQ(value.GetString(back), VE_OK);
    EXPECT_EQ(back.GetCPointer(), source.GetCPointer());
    value.SetString(VString("other"));
    EXPECT_EQ(value.GetString(back), VE_OK);
    EXPECT_EQ(UTF8(back), "other");
    // Replacing the value's text must drop its share of the buffer rather than write into it;
    // otherwise the source would change too.
    EXPECT_EQ(UTF8(source), "a text long enough to live in a heap block");

    // A text in an inline buffer is copied into a block of its own.
    VStr<8> inlineText(L"inline");
    const VJSONValue copied(inlineText);
    EXPECT_EQ(copied.GetString(back), VE_OK);
    // The inline buffer is part of inlineText itself, so a value pointing into it would be left
    // dangling once that variable is gone.
    EXPECT_NE(back.GetCPointer(), inlineText.GetCPointer());
    EXPECT_EQ(UTF8(back), "inline");
}

TEST_F(VJSONValueTest, SettingTheHeldContainerKeepsOneReference) {
    VJSONValue value = NewObjectValue();
    VJSONObject* object = value.GetObject();
    const int32_t count = object->GetRefCount();
    // Setting the object already held must not add a reference, which would leak it, nor release
    // the last one first, which would destroy the object being set.
    value.SetObject(object);
    EXPECT_EQ(object->GetRefCount(), count);

    VJSONValue array = NewArrayValue();
    value.SetArray(array.GetArray());
    EXPECT_EQ(value.GetArray(), array.GetArray());
    // The two references are those of the values array and value; the pointers returned by
    // GetArray add none.
    EXPECT_EQ(array.GetArray()->GetRefCount(), 2);
    // Setting a null object also releases a held array and leaves the value null.
    value.SetObject(nullptr);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(array.GetArray()->GetRefCount(), 1);
}

TEST_F(VJSONValueTest, PropertiesOnlyOnObjects) {
    const VJSONValue number(1.0);
    // Reading a property of something that is not an object gives undefined, and writing one is
    // refused with false; neither raises a failure in the test.
    EXPECT_TRUE(number.GetProperty(VString("a")).IsUndefined());
    EXPECT_FALSE(number.SetProperty(VString("a"), VJSONValue(2.0)));

    // SetProperty works on a const value because it changes the object that the value refers to,
    // not the value itself.
    const VJSONValue object = NewObjectValue();
    EXPECT_TRUE(object.SetProperty(VString("a"), VJSONValue(2.0)));
    EXPECT_EQ(object.GetProperty(VString("a")).GetNumber(), 2.0);
}

TEST_F(VJSONValueTest, CompareOrdersKindsAndValues) {
    const VCompareOptions options;
    EXPECT_EQ(VJSONValue(JSON_null).CompareTo(VJSONValue(JSON_undefined), options), CR_EQUAL);
    // Kind decides before content: a string sorts before a number whichever way round they are
    // compared, even "9" against 1.
    EXPECT_EQ(VJSONValue(VString("1")).CompareTo(VJSONValue(1.0), options), CR_SMALLER);
    EXPECT_EQ(VJSONValue(1.0).CompareTo(VJSONValue(VString("9")), options), CR_BIGGER);
    EXPECT_EQ(VJSONValue(1.0).CompareTo(VJSONValue(2.0), options), CR_SMALLER);
    EXPECT_EQ(VJSONValue(VString("b")).CompareTo(VJSONValue(VString("a")), options), CR_BIGGER);
    EXPECT_EQ(Date(2024, 1, 2).CompareTo(Date(2023, 12, 31), options), CR_BIGGER);
    EXPECT_EQ(VJSONValue::sLastType.CompareTo(VJSONValue::sLastType, options), CR_UNCOMPARABLE);
    const VJSONValue object = NewObjectValue();
    // Objects compare by identity. A copy of the value refers to the same object and is equal,
    // while a separately made empty object is not.
    EXPECT_EQ(object.CompareTo(VJSONValue(object), options), CR_EQUAL);
    EXPECT_NE(object.CompareTo(NewObjectValue(), options), CR_EQUAL);
}

TEST_F(VJSONValueTest, DeepEqualityIgnoresPropertyOrderButNotElementOrder) {
    const VCompareOptions options;
    EXPECT_TRUE(
        Parsed("{\"a\":1,\"b\":[2,{\"c\":null}]}").DeepEqualTo(Parsed("{\"b\":[2,{\"c\":null}],\"a\":1}"), options));
    EXPECT_FALSE(Parsed("[1,2]").DeepEqualTo(Parsed("[2,1]"), options));
    // The second object has every property of the first plus one more, so checking only the names
    // of the first would wrongly find them equal.
    EXPECT_FALSE(Parsed("{\"a\":1}").DeepEqualTo(Parsed("{\"a\":1,\"b\":2}"), options));
    EXPECT_FALSE(Parsed("{\"a\":1}").DeepEqualTo(Parsed("{\"b\":1}"), options));
    EXPECT_FALSE(Parsed("{\"a\":\"1\"}").DeepEqualTo(Parsed("{\"a\":1}"), options));
    // Deep equality separates null from undefined, although CompareTo calls them equal.
    EXPECT_FALSE(VJSONValue(JSON_null).DeepEqualTo(VJSONValue(JSON_undefined), options));
}

TEST_F(VJSONValueTest, DeepEqualityEndsOnCycles) {
    const VCompareOptions options;
    // Two objects that each hold themselves, and a pair that hold each other.
    const VJSONValue first = NewObjectValue();
    first.SetProperty(VString("self"), first);
    const VJSONValue second = NewObjectValue();
    second.SetProperty(VString("self"), second);
    EXPECT_TRUE(first.DeepEqualTo(second, options));

    // Both local values go away on return, but b's object lives on because a's object refers to it
    // through "next".
    const auto pair = [] {
        const VJSONValue a = NewObjectValue();
        const VJSONValue b = NewObjectValue();
        a.SetProperty(VString("next"), b);
        b.SetProperty(VString("next"), a);
        return a;
    };
    const VJSONValue ring = pair();
    const VJSONValue otherRing = pair();
    EXPECT_TRUE(ring.DeepEqualTo(otherRing, options));
    // The difference lies one step into the ring. Ending the walk at a pair already being compared
    // must not hide a mismatch found elsewhere on the way.
    otherRing.GetProperty(VString("next")).SetProperty(VString("x"), VJSONValue(1.0));
    EXPECT_FALSE(ring.DeepEqualTo(otherRing, options));

    const VJSONValue array = NewArrayValue();
    array.GetArray()->Push(array);
    const VJSONValue other = NewArrayValue();
    other.GetArray()->Push(other);
    EXPECT_TRUE(array.DeepEqualTo(other, options));
    // The self-references still match, so the result now rests on the second element, which only
    // one array has.
    other.GetArray()->Push(VJSONValue(1.0));
    EXPECT_FALSE(array.DeepEqualTo(other, options));
}

} // namespace
} // namespace corv
