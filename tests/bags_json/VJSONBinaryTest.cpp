// Tests of the binary JSON form: its tags as bytes, back references, the reader's checks, custom objects, and the
// form carried inside JSON text.
#include "corvel/bags_json/VJSONBinary.h"

#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/values/VTime.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/support/ByteBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corv::test {
namespace {

using ByteVector = std::vector<uint8_t>;

// Values are turned into binary JSON and back, and both directions are compared with bytes written
// out by hand, so a change made alike in writer and reader still shows. BinaryOf writes and
// ReadBinary reads; the later cases send the same form through JSON text as a carried payload.
// Malformed input is judged by the error and also by what is left in the value. The object factory
// is shared by the whole process, so a case that registers a signature takes it out again.
ByteVector BinaryOf(const VJSONValue& value) {
    VMemoryBuffer buffer;
    VJSONBinaryWriter writer(0);
    EXPECT_EQ(writer.StreamValue(value, buffer), VE_OK);
    const auto* data = static_cast<const uint8_t*>(buffer.GetDataPtr());
    return ByteVector(data, data + buffer.GetDataSize());
}

/// What reading bytes gave: the result, the value (undefined before the read unless told) and the bytes read.
struct Read {
    VError result;
    VJSONValue value;
    uint32_t position;
};

// The value passed in as before is what the importer finds, so a caller can tell a value left
// alone from one set to undefined.
Read ReadBinary(const ByteVector& bytes, const VJSONValue& before = VJSONValue()) {
    static const uint8_t kNone = 0;
    // The data pointer of an empty vector may be null, and a null block has a meaning of its own:
    // the value becomes undefined. The static byte keeps "no bytes" apart from "no block".
    VJSONBinaryImporter importer(bytes.empty() ? &kNone : bytes.data(), uint32_t(bytes.size()));
    Read read{VE_OK, before, 0};
    read.result = importer.GetValue(read.value);
    read.position = importer.GetPosition();
    return read;
}

class VJSONBinaryTest : public JSONFixture {};

TEST_F(VJSONBinaryTest, ScalarsAndEmptyContainersAsBytes) {
    struct Row {
        const char* name;
        VJSONValue value;
        ByteVector bytes;
    };
    // Numbers are stored low byte first. A string is its tag, a 32-bit count of UTF-16 units and
    // the units: "ab" is 03, 02 00 00 00, 61 00 62 00. An array has a 32-bit element count. An
    // object has no count: each property is a 16-bit name length, the name and the value, and the
    // length FF FF ends it, so {"x":null} is 05, 01 00, 78 00, 00, FF FF.
    const Row rows[] = {
        {"null", VJSONValue(JSON_null), {0x00}},
        {"false", VJSONValue::sFalse, {0x01}},
        {"true", VJSONValue::sTrue, {0x02}},
        {"undefined", VJSONValue(), {0x07}},
        {"string ab", VJSONValue(S("ab")), {0x03, 0x02, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00}},
        {"empty string", VJSONValue(JSON_string), {0x03, 0x00, 0x00, 0x00, 0x00}},
        {"number 1.5", VJSONValue(1.5), {0x04, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"empty object", Parsed("{}"), {0x05, 0xFF, 0xFF}},
        {"empty array", Parsed("[]"), {0x06, 0x00, 0x00, 0x00, 0x00}},
        {"object x = null", Parsed("{\"x\":null}"), {0x05, 0x01, 0x00, 0x78, 0x00, 0x00, 0xFF, 0xFF}},
        {"array of true", Parsed("[true]"), {0x06, 0x01, 0x00, 0x00, 0x00, 0x02}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BinaryOf(row.value), row.bytes);
        const Read read = ReadBinary(row.bytes);
        EXPECT_EQ(read.result, VE_OK);
        // The reader must stop exactly at the end, since in a container the next value starts
        // where this one stopped.
        EXPECT_EQ(read.position, row.bytes.size());
        EXPECT_EQ(read.value.GetType(), row.value.GetType());
        EXPECT_TRUE(read.value.DeepEqualTo(row.value, VCompareOptions()));
    }
}

TEST_F(VJSONBinaryTest, DatesTravelAsTheMillisecondsOfTheirMidnight) {
    VTime midnight;
    midnight.FromUTCTime(2024, 3, 5, 0, 0, 0, 0);
    const ByteVector bytes = BinaryOf(Date(2024, 3, 5));
    EXPECT_EQ(bytes, ByteBuilder().B(0x08).I64(midnight.GetMilliseconds()).fBytes);
    const Read read = ReadBinary(bytes);
    ASSERT_EQ(read.result, VE_OK);
    int16_t year = 0, month = 0, day = 0;
    ASSERT_TRUE(read.value.GetDate(&year, &month, &day));
    // Packs the three parts into one number, 2024 * 10000 + 3 * 100 + 5, so one comparison covers
    // them all.
    EXPECT_EQ(year * 10000 + month * 100 + day, 20240305);

    // A count that names no calendar day reads as null.
    for (int64_t count : {int64_t(-1), int64_t(-412319007899666), INT64_MAX}) {
        SCOPED_TRACE(count);
        const Read odd = ReadBinary(ByteBuilder().B(0x08).I64(count).fBytes);
        // All eight bytes are present, so reading succeeds; only the value tells that the count
        // was not usable.
        EXPECT_EQ(odd.result, VE_OK);
        EXPECT_TRUE(odd.value.IsNull());
    }

    // The date 0 is the zero date, whose count is 0.
    const ByteVector zero = BinaryOf(Date(0, 0, 0));
    EXPECT_EQ(zero, ByteBuilder().B(0x08).I64(0).fBytes);
    const Read back = ReadBinary(zero);
    // Checked by type first, because count 0 must stay a date and not turn into null like the odd
    // counts above.
    EXPECT_TRUE(back.value.IsDate());
    EXPECT_TRUE(back.value.DeepEqualTo(Date(0, 0, 0), VCompareOptions()));
}

TEST_F(VJSONBinaryTest, AContainerReachedAgainIsABackReference) {
    // The same object twice in an array: written at index 0, then as a pointer to it.
    const VJSONValue shared = Parsed("{}");
    VJSONValue twice = NewArrayValue();
    twice.GetArray()->Push(shared);
    twice.GetArray()->Push(shared);
    // After the array tag and count 2 comes the empty object (05, FF FF). The second element is
    // only the tag FF, a count of 3 units and the path "#/0", which names index 0 of the root.
    const ByteVector twiceBytes = ByteBuilder().B(0x06).I32(2).B(0x05).W(0xFFFF).B(0xFF).I32(3).U(u"#/0").fBytes;
    EXPECT_EQ(BinaryOf(twice), twiceBytes);
    const Read readTwice = ReadBinary(twiceBytes);
    ASSERT_EQ(readTwice.result, VE_OK);
    ASSERT_TRUE(readTwice.value.IsArray());
    // Two missing objects would compare equal as null pointers, so the first one is checked for
    // null before identity is tested.
    EXPECT_NE(readTwice.value.GetArray()->GetAt(0).GetObject(), nullptr);
    EXPECT_EQ(readTwice.value.GetArray()->GetAt(0).GetObject(), readTwice.value.GetArray()->GetAt(1).GetObject());

    // An object holding itself: the inner occurrence points at the root, and reading rebuilds the cycle.
    VJSONValue self = NewObjectValue();
    self.SetProperty(S("self"), self);
    // The path of the root is "#" alone, one unit long. The final FF FF ends the root object, as
    // the reference itself has no end mark.
    const ByteVector selfBytes = ByteBuilder().B(0x05).W(4).U(u"self").B(0xFF).I32(1).U(u"#").W(0xFFFF).fBytes;
    EXPECT_EQ(BinaryOf(self), selfBytes);
    const Read readSelf = ReadBinary(selfBytes);
    ASSERT_EQ(readSelf.result, VE_OK);
    ASSERT_TRUE(readSelf.value.IsObject());
    EXPECT_EQ(readSelf.value.GetProperty(S("self")).GetObject(), readSelf.value.GetObject());
    self.GetObject()->RemoveProperty(S("self"));
}

TEST_F(VJSONBinaryTest, PointersEscapeTildesAndSlashes) {
    const VJSONValue inner = Parsed("[]");
    VJSONValue root = Parsed("{\"a~b/c\":{}}");
    // The array is put under the first property before "again" is added, so the writer meets it
    // there first and writes "again" as the reference.
    root.GetProperty(S("a~b/c")).SetProperty(S("x"), inner);
    root.SetProperty(S("again"), inner);
    const ByteVector bytes = BinaryOf(root);
    // A tilde becomes ~0 and a slash ~1, so that a slash inside a name is not taken for a step in
    // the path. The escaped path has 11 units.
    const ByteVector pointer = ByteBuilder().B(0xFF).I32(11).U(u"#/a~0b~1c/x").fBytes;
    // Guards the iterator arithmetic below, which would run before the start of a shorter buffer.
    ASSERT_GE(bytes.size(), pointer.size() + 2);
    // The last two bytes are the end mark of the root object, so the reference lies just before
    // them.
    EXPECT_EQ(ByteVector(bytes.end() - 2 - pointer.size(), bytes.end() - 2), pointer);
    const Read read = ReadBinary(bytes);
    ASSERT_EQ(read.result, VE_OK);
    EXPECT_EQ(read.value.GetProperty(S("again")).GetArray(),
              read.value.GetProperty(S("a~b/c")).GetProperty(S("x")).GetArray());

    VString text;
    const VString name(u"a~b/c");
    // Each part points to its parent and holds either a name or, when the name is null, an index.
    // The builder is given the last part, yet the text starts at the root: "#", the escaped name,
    // then 12.
    const VJSONBinaryWriter::PathPart first{nullptr, &name, 0};
    const VJSONBinaryWriter::PathPart second{&first, nullptr, 12};
    VJSONBinaryWriter::BuildPathPointerString(&second, text);
    EXPECT_EQ(UTF8(text), "#/a~0b~1c/12");
}

TEST_F(VJSONBinaryTest, TheReaderChecksEveryLengthAgainstTheBytesLeft) {
    struct Row {
        const char* name;
        ByteVector bytes;
        VError result;
        std::string value; // its quoted text, "undefined" or "same" for the value before the read
    };
    const VError kPastTheEnd = VE_CORV(200);
    const VError kMalformed = VE_CORV(3);
    // A skip length counts its own four bytes: 8 passes the field and four more bytes, while 3
    // would not even pass the field. An array count is checked before any element is read; as each
    // element needs at least a tag, 5 elements cannot fit in 2 bytes. The count 0x7FFFFFFF is
    // there because doubling it to bytes overflows a signed 32-bit number. A number or date cut
    // short is no error and leaves the value alone, unlike a string or array count that is too
    // large.
    const Row rows[] = {
        {"no bytes left for the tag", {}, kPastTheEnd, "same"},
        {"an unknown tag is passed over", ByteBuilder().B(0x09).I32(8).I32(0).B(0x02).fBytes, VE_OK, "same"},
        {"a skip that does not move on", ByteBuilder().B(0x09).I32(3).fBytes, kMalformed, "same"},
        {"a skip past the end", ByteBuilder().B(0x09).I32(9).I32(0).fBytes, kPastTheEnd, "same"},
        {"a string running past the end", ByteBuilder().B(0x03).I32(3).U(u"ab").fBytes, kPastTheEnd, "same"},
        {"a string of a negative count", ByteBuilder().B(0x03).I32(-1).fBytes, kPastTheEnd, "same"},
        {"a string count near 2^31", ByteBuilder().B(0x03).I32(0x7FFFFFFF).U(u"ab").fBytes, kPastTheEnd, "same"},
        {"a number cut short", ByteBuilder().B(0x04).I32(0).fBytes, VE_OK, "same"},
        {"a date cut short", ByteBuilder().B(0x08).fBytes, VE_OK, "same"},
        {"an object mark of undefined", ByteBuilder().B(0x05).W(0xFFFE).fBytes, VE_OK, "undefined"},
        {"an array count of undefined", ByteBuilder().B(0x06).I32(-2).fBytes, VE_OK, "undefined"},
        {"an array count beyond the bytes left", ByteBuilder().B(0x06).I32(5).B(0).B(0).fBytes, kPastTheEnd, "same"},
        {"a negative array count", ByteBuilder().B(0x06).I32(-3).fBytes, kPastTheEnd, "same"},
        {"an object without its end", ByteBuilder().B(0x05).W(1).U(u"a").B(0x02).fBytes, kPastTheEnd, "{\"a\":true}"},
        {"negative name lengths are passed over", ByteBuilder().B(0x05).W(0xFFF0).W(0xFFFE).W(0xFFFF).fBytes, VE_OK,
         "{}"},
        {"an element cut short stays undefined and the rest follows",
         ByteBuilder().B(0x06).I32(2).B(0x04).B(0x02).fBytes, VE_OK, "[null,true]"},
        {"a back reference to nothing is left as it was", ByteBuilder().B(0x06).I32(1).B(0xFF).I32(3).U(u"#/7").fBytes,
         VE_OK, "[null]"},
        {"a back reference to a file is not followed",
         ByteBuilder().B(0x06).I32(1).B(0xFF).I32(10).U(u"/etc/hosts").fBytes, VE_OK, "[null]"},
        {"a custom block without a creator", ByteBuilder().B(0x05).W(0xFFFD).I32(1).I64(2).W(0).fBytes, VE_OK, "{}"},
        {"a custom block cut before its signature", ByteBuilder().B(0x05).W(0xFFFD).W(0).fBytes, VE_OK, "{}"},
        {"custom data past the end", ByteBuilder().B(0x05).W(0xFFFD).I32(1).I64(3).W(0).fBytes, kPastTheEnd, "{}"},
    };
    // A string that no row produces, so "same" can only mean that the reader did not touch the
    // value.
    const VJSONValue before(S("before"));
    // In an object, the 16-bit name length also carries marks: 0xFFFF ends it, 0xFFFE directly
    // after the tag makes the value undefined, and 0xFFFD starts a custom block. Other negative
    // lengths are passed over, and so is 0xFFFE once another length came before it. When an object
    // fails part way, the properties already read stay in the value, as in {"a":true}.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Read read = ReadBinary(row.bytes, before);
        EXPECT_EQ(read.result, row.result);
        if (row.value == "same")
            EXPECT_TRUE(read.value.DeepEqualTo(before, VCompareOptions()));
        else if (row.value == "undefined")
            EXPECT_TRUE(read.value.IsUndefined());
        else
            EXPECT_EQ(Stringified(read.value), row.value);
        // Several rows fail on purpose; their errors are dropped so that they do not pile up over
        // the rows.
        VTask::FlushErrors();
    }

    // Without a byte block the value becomes undefined.
    VJSONBinaryImporter nothing(nullptr, 0);
    // Starts as a number so that the change to undefined can be seen. The row without bytes above
    // differs: it reports an error and keeps the value.
    VJSONValue value(1.0);
    EXPECT_EQ(nothing.GetValue(value), VE_OK);
    EXPECT_TRUE(value.IsUndefined());
}

TEST_F(VJSONBinaryTest, NestingIsBounded) {
    // Builds arrays of one element inside each other with a null in the innermost. Two levels give
    // 06 01 00 00 00 twice and then 00.
    const auto nested = [](int32_t levels) {
        ByteBuilder bytes;
        for (int32_t i = 0; i < levels; ++i)
            bytes.B(0x06).I32(1);
        bytes.B(0x00);
        return bytes.fBytes;
    };
    // The limit is inclusive: kMaxDepth arrays can be read, and one more is malformed input.
    EXPECT_EQ(ReadBinary(nested(VJSONBinaryImporter::kMaxDepth)).result, VE_OK);
    EXPECT_EQ(ReadBinary(nested(VJSONBinaryImporter::kMaxDepth + 1)).result, VE_CORV(3));
}

/// A custom object with a binary form: the signature 'tst1' and a 32-bit number of its own.
class Counter : public IJSONObject {
public:
    explicit Counter(int32_t n) : fN(n) {}
    uint32_t IJSON_GetBinarySignature() override { return FourCC("tst1"); }
    // Writes its own 64-bit byte count before the data, 12 bytes in all, and appends at the
    // current end of the buffer. The mark and signature in front of them come from the writer.
    EJSONStatus IJSON_WriteToBuffer(VMemoryBuffer& buffer, VError* outError) override {
        const int64_t count = 4;
        const uint32_t at = buffer.GetDataSize();
        buffer.PutData(at, &count, 8);
        buffer.PutData(at + 8, &fN, 4);
        *outError = VE_OK;
        return JSON_status_handled;
    }
    // Lists a name whose value is computed, which lets the test show that the writer leaves it
    // out.
    EJSONStatus IJSON_GetPropertyNames(std::vector<VString>& outNames) override {
        outNames.push_back(S("n"));
        return JSON_status_handled;
    }
    // Answers for "n" only. The default status for other names lets the object look among its own
    // properties, which is how "own" is still found.
    EJSONStatus IJSON_GetProperty(const VJSONObject*, const VString& name, VJSONValue& out) override {
        if (!name.EqualToUSASCIICString("n"))
            return JSON_status_default;
        out.SetNumber(fN);
        return JSON_status_handled;
    }

    // Static so that it can be registered as a plain function. It accepts exactly four bytes; any
    // other size sets the error and returns null. On success outError is left as the caller set
    // it.
    static IJSONObject* Create(VJSONObject*, uint32_t, const void* data, uint32_t size, VError* outError) {
        if (size != 4) {
            *outError = VE_CORV(3);
            return nullptr;
        }
        int32_t n;
        // Copied rather than read through a cast pointer, because data inside a byte block need
        // not be aligned for a 32-bit number.
        std::memcpy(&n, data, 4);
        return new Counter(n);
    }

    int32_t fN;
};

TEST_F(VJSONBinaryTest, CustomObjectsWriteTheirDataAndAreRebuiltBySignature) {
    VRefPtr<Counter> custom;
    custom.Adopt(new Counter(42));
    VJSONValue object = AdoptedValue(new VJSONObject(custom.Get(), false, nullptr));
    object.SetProperty(S("own"), VJSONValue(1.0));
    // The custom object's names are left out; its block follows the own properties.
    const ByteVector bytes = ByteBuilder()
                                 .B(0x05)
                                 .W(3)
                                 .U(u"own")
                                 .B(0x04)
                                 .N(0x3FF0000000000000, 8) // 1.0
                                 .W(0xFFFD)
                                 .S("1tst")
                                 .I64(4)
                                 .I32(42)
                                 .fBytes;
    // The signature is a 32-bit number stored low byte first, so 'tst1' appears as "1tst". The
    // custom block is the last thing in the object, with no end mark after it.
    EXPECT_EQ(BinaryOf(object), bytes);

    // Without a creator the object comes back plain; with one, with its custom object.
    Read read = ReadBinary(bytes);
    ASSERT_EQ(read.result, VE_OK);
    // The unknown block was passed over by its byte count, so the read still succeeds.
    EXPECT_EQ(read.value.GetObject()->GetCustomObject(), nullptr);
    // The factory is one static object, so this registration would outlast the test without the
    // call that removes it at the end.
    VJSONObjectFactory::sFactory.RegisterSignature(FourCC("tst1"), &Counter::Create);
    EXPECT_TRUE(VJSONObjectFactory::sFactory.IsSignatureSupported(FourCC("tst1")));
    read = ReadBinary(bytes);
    ASSERT_EQ(read.result, VE_OK);
    ASSERT_NE(read.value.GetObject()->GetCustomObject(), nullptr);
    // The name "n" was never in the bytes as a property. The answer 42 comes from the rebuilt
    // Counter, which got it from its data.
    EXPECT_EQ(read.value.GetProperty(S("n")).GetNumber(), 42);
    EXPECT_EQ(read.value.GetProperty(S("own")).GetNumber(), 1);
    // The creator's error is the reader's.
    ByteVector shortData = bytes;
    // The block ends with an 8-byte count and 4 data bytes, so the low byte of the count is 12
    // from the end. Changing it to 3 and dropping one data byte keeps the two in step: the
    // reader's length check passes, and it is Create that refuses.
    shortData[shortData.size() - 12] = 3; // the byte count
    shortData.pop_back();
    EXPECT_EQ(ReadBinary(shortData).result, VE_CORV(3));
    VJSONObjectFactory::sFactory.UnRegisterSignature(FourCC("tst1"));
    EXPECT_FALSE(VJSONObjectFactory::sFactory.IsSignatureSupported(FourCC("tst1")));
}

/// A custom object that has itself written as another value.
class Standing : public IJSONObject {
public:
    // The value comes in by reference, and what is assigned to it is written in place of the
    // object.
    void IJSON_GetValueToWriteToBuffer(VJSONValue& ioValue) override { ioValue = VJSONValue(S("stand-in")); }
};

TEST_F(VJSONBinaryTest, ACustomObjectMayGiveAnotherValueToWrite) {
    VRefPtr<Standing> custom;
    custom.Adopt(new Standing());
    VJSONValue holder = NewObjectValue();
    // The custom object sits inside a plain one, so the exchange is tested on a property value and
    // not just on the root.
    holder.SetProperty(S("c"), AdoptedValue(new VJSONObject(custom.Get(), false, nullptr)));
    const Read read = ReadBinary(BinaryOf(holder));
    ASSERT_EQ(read.result, VE_OK);
    EXPECT_EQ(Stringified(read.value), "{\"c\":\"stand-in\"}");
}

TEST_F(VJSONBinaryTest, ValuesTravelInsideJSONText) {
    // A shared part and a cycle, which text alone cannot hold.
    VJSONValue root = Parsed("{\"list\":[1,\"two\",null],\"date\":\"x\"}");
    // Replaces the placeholder text, because JSON text has no way to write a date.
    root.SetProperty(S("date"), Date(2015, 3, 4));
    root.SetProperty(S("again"), root.GetProperty(S("list")));
    // The list now holds the root at index 3, after 1, "two" and null, which closes the cycle.
    root.GetProperty(S("list")).GetArray()->Push(root);
    VString text;
    // With the fallback flag, a value that text cannot hold is written as an object with one
    // property that carries the binary form, and the call succeeds.
    ASSERT_EQ(root.Stringify(text, VJSONWriter::kQuoted | VJSONWriter::kBinaryFallback), VE_OK);
    VString carried;
    ASSERT_EQ(VJSONBinaryWriter::WriteCarriedText(root, carried), VE_OK);
    // The payload is put between quotes without escaping. That works because it is base64, which
    // has no quotes or backslashes.
    EXPECT_EQ(UTF8(text), "{\"__PRIVATE_BINARY_OBJECT\":\"" + UTF8(carried) + "\"}");

    // Tries the carrying object in three places: as the root, as a property value and as an array
    // element.
    for (const char* wrapper : {"%s", "{\"v\":%s}", "[%s]"}) {
        SCOPED_TRACE(wrapper);
        std::string json(wrapper);
        json.replace(json.find("%s"), 2, UTF8(text));
        VJSONValue back;
        ASSERT_EQ(VJSONImporter::ParseString(Text(json), back, 0), VE_OK);
        VJSONValue value = back;
        if (back.IsObject() && !back.GetProperty(S("v")).IsUndefined())
            value = back.GetProperty(S("v")); // as a property value the object is replaced too
        if (back.IsArray()) {
            // As an array element it stays the object it is.
            EXPECT_TRUE(back.GetArray()->GetAt(0).GetProperty(kJSONBinaryObjectPropertyName).IsString());
            continue;
        }
        ASSERT_TRUE(value.GetProperty(S("list")).IsArray());
        // Comparing pointers proves that the list is shared again and not rebuilt twice; the next
        // check does the same for the cycle back to the root.
        EXPECT_EQ(value.GetProperty(S("again")).GetArray(), value.GetProperty(S("list")).GetArray());
        EXPECT_EQ(value.GetProperty(S("list")).GetArray()->GetAt(3).GetObject(), value.GetObject());
        EXPECT_TRUE(value.GetProperty(S("date")).IsDate());
        // Takes the root out of its own list, so the rebuilt value no longer contains itself.
        value.GetProperty(S("list")).GetArray()->RemoveAt(3);
    }
    root.GetProperty(S("list")).GetArray()->RemoveAt(3);

    // A payload that reads as no binary form fails with the reader's error, and the object stays; text that is no
    // payload at all leaves the object as it is.
    struct Row {
        const char* text;
        VError result;
    };
    const Row rows[] = {
        {"{\"__PRIVATE_BINARY_OBJECT\":\"Aw==\"}", VE_CORV(200)}, // 03: a string without its count
        {"{\"__PRIVATE_BINARY_OBJECT\":\"not base64!\"}", VE_OK},
        {"{\"__PRIVATE_BINARY_OBJECT\":\"\"}", VE_OK},
        {"{\"__PRIVATE_BINARY_OBJECT\":12}", VE_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VJSONValue value;
        EXPECT_EQ(VJSONImporter::ParseString(Text(row.text), value, 0), row.result);
        // Holds for every row, the failed one included: the carrying object is replaced only after
        // its payload has been read successfully.
        EXPECT_FALSE(value.GetProperty(kJSONBinaryObjectPropertyName).IsUndefined());
        VTask::FlushErrors();
    }
}

TEST_F(VJSONBinaryTest, EveryByteTravelsThroughTheCarriedText) {
    // Strings whose units hold every byte value, the bytes that windows-1252 leaves undefined among them.
    std::u16string units;
    // Both bytes of a unit are the same, 0x41 giving 0x4141, so each byte value occurs in the low
    // and the high place. Zero and unpaired surrogates such as 0xD8D8 are among the units, so they
    // must survive as they are.
    for (char16_t unit = 0; unit < 0x100; ++unit)
        units.push_back(char16_t(unit | (unit << 8)));
    VString unitText;
    // The count is passed because the first unit is 0 and would otherwise end the string.
    unitText.FromUniString(units.data(), int32_t(units.size()));
    const VJSONValue value(unitText);
    VString carried;
    ASSERT_EQ(VJSONBinaryWriter::WriteCarriedText(value, carried), VE_OK);
    VJSONValue back;
    // Tells whether the text was a payload at all. The result alone may not, since text that is no
    // payload parsed with VE_OK in the case above.
    bool wasCarried = false;
    ASSERT_EQ(VJSONBinaryImporter::ReadCarriedValue(carried, back, &wasCarried), VE_OK);
    EXPECT_TRUE(wasCarried);
    VString text;
    EXPECT_EQ(back.GetString(text), VE_OK);
    // Compared by length and units, as a comparison that stops at a zero unit would see nothing.
    EXPECT_EQ(std::u16string(text.GetCPointer(), size_t(text.GetLength())), units);
}

} // namespace
} // namespace corv::test
