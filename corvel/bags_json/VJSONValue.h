// The JSON value: one datum of the JSON model, a small record copied by value.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"
#include "corvel/values/VValue.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace corv {

class VFile;

class VJSONArray;
class VJSONObject;
class VTime;

/// The kind of a JSON value. True and false are two kinds, not a flag: a Boolean b is the kind 1 + b.
enum JSONType : int32_t {
    JSON_null = 0,
    JSON_false = 1,
    JSON_true = 2,
    JSON_string = 3,
    JSON_number = 4,
    JSON_object = 5,
    JSON_array = 6,
    JSON_undefined = 7,
    /// A UTC calendar date without time of day, packed as year << 16 + month << 8 + day.
    JSON_date = 8,
    /// The end marker of the kinds; no value but sLastType has it.
    JSON_last = 9
};

/// One JSON datum: scalars live inside the value; objects and arrays live in the reference-counted
/// containers VJSONObject and VJSONArray, of which the value holds one reference. A string shares its
/// UTF-16 heap block copy-on-write with VString (its count raised atomically), so text moves between strings
/// and values without copies.
///
/// Every construction and every copy takes a new stamp from sStamp; the setters and Clear keep it. A value is
/// not locked: it belongs to one task at a time, or is only read.
class VJSONValue : public VObject {
public:
    /// Undefined.
    VJSONValue() noexcept;
    /// The kind with an empty payload: an empty string, the number 0, the date 0, or a new empty plain object
    /// or array whose creation reference the value holds.
    explicit VJSONValue(JSONType type);
    /// The object, retained; null gives a null value.
    explicit VJSONValue(VJSONObject* object);
    /// The array, retained; null gives a null value.
    explicit VJSONValue(VJSONArray* array);
    /// A string sharing the text's buffer (VString::RetainBuffer); a null VString gives a null value, and an
    /// empty text (or a block that could not be made) a string without buffer.
    explicit VJSONValue(const VString& text);
    /// A string sharing the record's buffer (its count raised); a record without buffer is the empty string.
    explicit VJSONValue(const VInlineString& text);
    explicit VJSONValue(double number);
    /// A date of the time's UTC calendar date (its time of day is dropped); a null time gives a null value.
    explicit VJSONValue(const VTime& time);
    VJSONValue(const VJSONValue& other);
    /// Takes the other's payload and stamp; the other becomes undefined.
    VJSONValue(VJSONValue&& other) noexcept;
    ~VJSONValue() override;
    /// Nothing for an assignment to itself (not even a new stamp); else the payload is dropped and the other's
    /// copied, with a new stamp.
    VJSONValue& operator=(const VJSONValue& other);
    VJSONValue& operator=(VJSONValue&& other) noexcept;

    // ---- Kind and payload.

    JSONType GetType() const { return fType; }
    bool IsNull() const { return fType == JSON_null; }
    bool IsUndefined() const { return fType == JSON_undefined; }
    bool IsBool() const { return fType == JSON_false || fType == JSON_true; }
    bool IsTrue() const { return fType == JSON_true; }
    bool IsString() const { return fType == JSON_string; }
    bool IsNumber() const { return fType == JSON_number; }
    bool IsObject() const { return fType == JSON_object; }
    bool IsArray() const { return fType == JSON_array; }
    bool IsDate() const { return fType == JSON_date; }
    /// The held object (borrowed), null for any other kind.
    VJSONObject* GetObject() const { return fType == JSON_object ? fObject : nullptr; }
    /// The held array (borrowed), null for any other kind.
    VJSONArray* GetArray() const { return fType == JSON_array ? fArray : nullptr; }
    uint32_t GetStamp() const { return fStamp; }

    // ---- Setters: each drops the former payload first; none changes the stamp.

    void SetNull();
    void SetUndefined();
    void SetBool(bool value);
    void SetNumber(double number);
    /// A null VString makes the value null; a string already sharing that very buffer is left as it is.
    void SetString(const VString& text);
    /// A string already holding that buffer is left as it is; else the new buffer's count is raised before the
    /// old share is dropped.
    void SetString(const VInlineString& text);
    /// Null makes the value null; the object already held leaves it unchanged; another is retained before the
    /// former payload is dropped.
    void SetObject(VJSONObject* object);
    void SetArray(VJSONArray* array);
    /// A date of the 16-bit year, month and day.
    void SetDate(int16_t year, int16_t month, int16_t day);
    /// A date of the time's UTC calendar date (its time of day is dropped); a null time makes the value null.
    void SetTime(const VTime& time);

    /// Empties the value within its kind: true becomes false, a string empty, a number 0, a date 0, and an
    /// object or array is released and the value becomes null; null, false and undefined stay.
    void Clear();

    // ---- Readers.

    /// True 1; a number its value; a string beginning "0x" or "0X" its hexadecimal digits, any other its text
    /// read as a real; every other kind 0.
    double GetNumber() const;
    /// True, objects and arrays true; a string when not empty; a number when not 0 (NaN is true); a date when
    /// not 0; null, false and undefined false.
    bool GetBool() const;
    /// The value's text: "false", "true"; a string its text; a number its JSON number text; an object
    /// "[object Object]"; an array its elements' texts joined by "," (an array met again inside its own text
    /// gives an empty text); a date its RFC 3339 date ("YYYY-MM-DD"); null and undefined an empty text; the
    /// end-marker kind leaves `out` as it is. 0, or the error of the number or array text.
    [[nodiscard]] VError GetString(VString& out) const;
    /// A date: the UTC midnight of that day (VTime::FromUTCTime, so a date that names no day gives a null time);
    /// a string: its text read by VTime::FromString; every other kind: the time cleared and null.
    void GetTime(VTime& out) const;
    /// A date's year, month and day and true; every other kind three zeros and false.
    bool GetDate(int16_t* year, int16_t* month, int16_t* day) const;

    /// The object's property (VJSONObject::GetProperty); undefined when the value is no object.
    VJSONValue GetProperty(const VString& name) const;
    /// Sets the object's property (VJSONObject::SetProperty) and gives its answer; false when the value is no
    /// object (nothing changes then).
    bool SetProperty(const VString& name, const VJSONValue& value) const;

    // ---- Text forms.

    /// The JSON text of the value (VJSONWriter with the options). With option 0x800 the writer works with
    /// 0x100 added inside a keeping, silent error level, so that a value that cannot be written as text (a
    /// cycle, a custom object with a binary form) fails at once with 900 or 911. `out` changes only on success.
    [[nodiscard]] VError Stringify(VString& out, uint32_t options = 0) const;
    /// Parses the text into this value (VJSONImporter::ParseString) with the options 0 without dates, 0x240
    /// with the non-ambiguous "!!" dates only, else 0xC0.
    [[nodiscard]] VError ParseFromString(const VString& text, bool withDates = false,
                                         bool onlyNonAmbiguousDates = false);
    /// VJSONImporter::ParseFile into this value, with dates in marks and ISO dates when asked.
    [[nodiscard]] VError LoadFromFile(const VFile* file, bool withDates = false);
    /// VJSONWriter::StringifyValueToFile of this value.
    [[nodiscard]] VError SaveToFile(const VFile* file, uint32_t options = 0) const;

    // ---- Comparison.

    /// The order of two values: the same kind compares strings by VString's comparison under the options,
    /// numbers as reals under the options, dates by their packed value, containers by identity (then by
    /// address); null, false, true and undefined equal their own kind. Different kinds: null and undefined are
    /// equal, otherwise the smaller kind number is smaller.
    CompareResult CompareTo(const VJSONValue& other, const VCompareOptions& options) const;
    /// The same kind and, for objects and arrays, the same members deep-equal (property order aside); for the
    /// other kinds CompareTo gives equal. Structures holding cycles compare without end: a pair of containers
    /// met again while it is being compared counts as equal.
    bool DeepEqualTo(const VJSONValue& other, const VCompareOptions& options) const;

    // ---- Conversion and paths.

    /// A new value owned by the caller: false and true a VBoolean, a string a VString sharing the text, a number
    /// a VReal, a date a VTime at UTC midnight; an object the custom object's IJSON_CreateVValue when it has one,
    /// else, like an array, with `markContainers` a VString of U+0001 U+0002 U+0003 and U+0001 (object) or U+0002
    /// (array), without it a null VString; null and undefined a null VString.
    VValue* CreateVValue(bool markContainers) const;
    /// The value at the path of an object root (VJSONObject::GetPropertyWithPath) is true.
    static bool GetBoolByPath(const VJSONValue& root, const VString& path);
    /// The number at the path truncated toward zero (and held within 32 bits); 0 for anything else.
    static int32_t GetLongByPath(const VJSONValue& root, const VString& path);
    /// The text of the string at the path into `out`, and true; false, `out` untouched, for anything else.
    static bool GetStringByPath(const VJSONValue& root, const VString& path, VString& out);

    // ---- Process-wide constants and the stamp counter.

    static const VJSONValue sUndefined;
    static const VJSONValue sNull;
    static const VJSONValue sTrue;
    static const VJSONValue sFalse;
    static const VJSONValue sLastType;
    static const VStr<9> sUndefinedString;
    static const VStr<4> sNullString;
    static const VStr<4> sTrueString;
    static const VStr<5> sFalseString;
    static const VStr<15> sObjectString;

    /// The stamp counter: 0 at load; the first value made gets 1.
    static std::atomic<uint32_t> sStamp;

private:
    friend class VJSONArray;
    friend class VJSONObject;

    /// The pairs of containers under comparison, so that cycles end.
    using DeepEqualPairs = std::set<std::pair<const void*, const void*>>;
    /// The arrays whose text is being built, so that an array inside itself ends.
    using ArraysInProgress = std::vector<const VJSONArray*>;

    static uint32_t _NewStamp() { return sStamp.fetch_add(1) + 1; }
    /// Drops the payload's share (string buffer or container reference); the kind is left as it is.
    void _Dispose();
    /// SetObject and SetArray: `slot` is the payload member of the container's kind.
    template <class Container> void _SetContainer(JSONType kind, Container* container, Container*& slot);
    /// Copies the payload's bits (whichever member is in use), without any reference.
    void _CopyPayloadBits(const VJSONValue& other);
    /// Copies the other's kind and payload, sharing strings and containers, and takes a new stamp.
    void _CopyFrom(const VJSONValue& other);
    /// The string's record, without a reference of its own.
    VInlineString _GetInline() const { return VInlineString{fStringLength, fString, fStringCapacity}; }
    [[nodiscard]] VError _GetString(VString& out, ArraysInProgress& inProgress) const;
    bool _DeepEqualTo(const VJSONValue& other, const VCompareOptions& options, DeepEqualPairs& pairs) const;

    JSONType fType;
    uint32_t fStamp;
    int32_t fStringLength = 0;
    int32_t fStringCapacity = 0;
    union {
        UniChar* fString;
        double fNumber;
        VJSONObject* fObject;
        VJSONArray* fArray;
        uint32_t fDate;
    };
};

} // namespace corv
