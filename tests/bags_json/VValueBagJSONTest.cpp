// Tests of the bag's JSON form: the writer's compact and pretty texts, the reader's typing and checks, and the
// conversions between bags and JSON values.
#include "corvel/bags_json/VJSONBinary.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VTask.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/support/Adopted.h"
#include "tests/support/StCommaLocale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corv::test {
namespace {

using Key = StPackedDictionaryKey;

Key K(const char* name) { return Key(name, uint32_t(std::strlen(name))); }

VRefPtr<VValueBag> NewBag() { return Adopted(new VValueBag()); }

std::string JSONOf(const VValueBag& bag, uint32_t options = 0) {
    VString text("stale");
    const VError error = bag.GetJSONString(text, options);
    if (error != VE_OK)
        return "<error " + std::to_string(ErrorNumber(error)) + ">" + UTF8(text);
    return UTF8(text);
}

/// A bag read from JSON text; `result` receives the reader's result.
VRefPtr<VValueBag> BagOf(const std::string& text, VError* result = nullptr, uint32_t options = 0) {
    VRefPtr<VValueBag> bag = NewBag();
    const VError error = bag->FromJSONString(Text(text), options);
    if (result != nullptr)
        *result = error;
    else
        EXPECT_EQ(error, VE_OK) << text;
    return bag;
}

/// "kind:text" of an attribute, "<absent>" when missing, "kind:<null>" for a null value.
std::string Attribute(const VValueBag* bag, const char* name) {
    const VValueSingle* value = bag->GetAttribute(K(name));
    if (value == nullptr)
        return "<absent>";
    VString text;
    value->GetString(text);
    return std::to_string(value->GetValueInfo()->GetKind()) + ":" + (value->IsNull() ? "<null>" : UTF8(text));
}

class VValueBagJSONTest : public JSONFixture {};

TEST_F(VValueBagJSONTest, CompactAndPrettyTexts) {
    const VRefPtr<VValueBag> empty = NewBag();
    EXPECT_EQ(JSONOf(*empty), "{}");
    EXPECT_EQ(JSONOf(*empty, 0x08), "\n{\n}");

    const VRefPtr<VValueBag> bag = NewBag();
    bag->SetAttribute(K("a"), VLong(1));
    const VRefPtr<VValueBag> b = NewBag();
    b->SetAttribute(BagReservedKeys::objectunic, VBoolean(true));
    b->SetAttribute(K("c"), VString("x"));
    bag->AddElement(K("b"), b.Get());
    EXPECT_EQ(JSONOf(*bag), "{\"a\":1,\"b\":{\"c\":\"x\"}}");
    EXPECT_EQ(JSONOf(*bag, 0x08), "\n{\n\t\"a\" : 1,\n\t\"b\" : \n\t{\n\t\t\"c\" : \"x\"\n\t}\n}");

    // Values in their JSON forms: texts escaped, dates alone at midnight, the text content as "__CDATA", and the
    // reserved names left out. (A null text is stored in its packed form, which keeps no null flag: it is written
    // as the empty text.)
    const VRefPtr<VValueBag> values = NewBag();
    values->SetAttribute(K("s"), VString("q\"\n"));
    VString nothing;
    nothing.SetNull(true);
    values->SetAttribute(K("n"), nothing);
    VTime date;
    date.FromUTCTime(2015, 3, 4, 0, 0, 0, 0);
    values->SetAttribute(K("d"), date);
    values->SetAttribute(K("r"), VReal(0.25));
    values->SetAttribute(BagReservedKeys::property_name_in_jsarray, VString("hidden"));
    values->AppendToCData(VString("content"));
    EXPECT_EQ(JSONOf(*values),
              "{\"s\":\"q\\\"\\n\",\"n\":\"\",\"d\":\"2015-03-04\",\"r\":0.25,\"__CDATA\":\"content\"}");
}

TEST_F(VValueBagJSONTest, ListsOfOneBagAreObjectsWhenMarkedOrAsked) {
    const VRefPtr<VValueBag> bag = NewBag();
    const VRefPtr<VValueBag> child = NewBag();
    child->SetAttribute(K("n"), VLong(1));
    bag->AddElement(K("x"), child.Get());
    EXPECT_EQ(JSONOf(*bag), "{\"x\":[{\"n\":1}]}");
    EXPECT_EQ(JSONOf(*bag, 0x20), "{\"x\":{\"n\":1}}");
    child->SetAttribute(BagReservedKeys::objectunic, VBoolean(true));
    EXPECT_EQ(JSONOf(*bag), "{\"x\":{\"n\":1}}");
    bag->AddElement(K("x"), NewBag().Get());
    EXPECT_EQ(JSONOf(*bag, 0x20), "{\"x\":[{\"n\":1},{}]}");
}

TEST_F(VValueBagJSONTest, ScalarsAreTypedOnReading) {
    const std::string kText = std::to_string(VK_STRING) + ":";
    const std::string kReal = std::to_string(VK_REAL) + ":";
    const std::string kLong8 = std::to_string(VK_LONG8) + ":";
    const std::string kBool = std::to_string(VK_BOOLEAN) + ":";
    const std::string kTime = std::to_string(VK_TIME) + ":";
    const VRefPtr<VValueBag> bag =
        BagOf("{\"a\":1.5,\"b\":2,\"c\":true,\"d\":null,\"e\":\"2015-03-04\",\"f\":\"hello\",\"g\":-7,"
              "\"h\":1e5,\"i\":2E-1,\"j\":12345678901234567890,\"k\":-9223372036854775808,\"l\":x1y2,"
              "\"m\":hello,\"n\":false,\"o\":\"!!2015-03-04!!\"}");
    struct Row {
        const char* name;
        std::string value;
    };
    const Row rows[] = {
        {"a", kReal + "1.5"},
        {"b", kLong8 + "2"},
        {"c", kBool + "true"},
        {"d", kText}, // a null text, kept packed without its null flag
        {"f", kText + "hello"},
        {"g", kLong8 + "-7"},
        {"h", kReal + "100000"}, // an exponent makes a real, not the digits 1 and 5
        {"i", kReal + "0.2"},
        {"j", kReal + "1.2345678901235E+19"}, // beyond a VLong8
        {"k", kLong8 + "-9223372036854775808"},
        {"l", kLong8 + "12"}, // a word that is no number: its digits
        {"m", kReal + "0"},   // a word holding 'e' reads as a real
        {"n", kBool + "false"},
        {"o", kText + "!!2015-03-04!!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Attribute(bag.Get(), row.name), row.value);
    }
    const VValueSingle* e = bag->GetAttribute(K("e"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetValueInfo()->GetKind(), VK_TIME);
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    static_cast<const VTime*>(e)->GetUTCTime(year, month, day, hour, minute, second, ms);
    EXPECT_EQ(year * 10000 + month * 100 + day, 20150304);

    // With the bag option 0x1000 only the texts wrapped in "!!" are dates.
    const VRefPtr<VValueBag> strict = BagOf("{\"e\":\"2015-03-04\",\"o\":\"!!2015-03-04!!\"}", nullptr, 0x1000);
    EXPECT_EQ(Attribute(strict.Get(), "e"), kText + "2015-03-04");
    EXPECT_EQ(strict->GetAttribute(K("o"))->GetValueInfo()->GetKind(), VK_TIME);
}

TEST_F(VValueBagJSONTest, NumbersIgnoreTheProcessLocale) {
    StCommaLocale commaLocale;
    if (!commaLocale.IsActive())
        GTEST_SKIP() << "no locale with a decimal comma on this host";
    const VRefPtr<VValueBag> bag = BagOf("{\"a\":2.5,\"b\":1.5e1}");
    EXPECT_EQ(Attribute(bag.Get(), "a"), std::to_string(VK_REAL) + ":2.5");
    EXPECT_EQ(Attribute(bag.Get(), "b"), std::to_string(VK_REAL) + ":15");
}

TEST_F(VValueBagJSONTest, ArraysObjectsAndContentTravelBothWays) {
    const std::string text = "{\"x\":[1,\"a\",{\"n\":true}],\"o\":{\"p\":\"q\"},\"__CDATA\":\"content\"}";
    const VRefPtr<VValueBag> bag = BagOf(text);
    const VBagArray* x = bag->GetElements(K("x"));
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->GetCount(), 3);
    EXPECT_EQ(Attribute(x->GetNth(1), "____FakeArrayElement"), std::to_string(VK_LONG8) + ":1");
    EXPECT_EQ(Attribute(x->GetNth(2), "____FakeArrayElement"), std::to_string(VK_STRING) + ":a");
    EXPECT_EQ(Attribute(x->GetNth(3), "n"), std::to_string(VK_BOOLEAN) + ":true");
    EXPECT_EQ(Attribute(x->GetNth(3), "____objectunic"), "<absent>");
    const VBagArray* o = bag->GetElements(K("o"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Attribute(o->GetNth(1), "____objectunic"), std::to_string(VK_BOOLEAN) + ":true");
    EXPECT_EQ(Attribute(bag.Get(), "<>"), std::to_string(VK_STRING) + ":content");
    // Written back: the same text (the content, an attribute, comes before the elements).
    EXPECT_EQ(JSONOf(*bag), "{\"__CDATA\":\"content\",\"x\":[1,\"a\",{\"n\":true}],\"o\":{\"p\":\"q\"}}");

    // Commas between members and after elements are optional; the bag is added to, not emptied.
    const VRefPtr<VValueBag> loose = BagOf("{\"a\":1 \"b\":[1 2]}");
    ASSERT_EQ(loose->FromJSONString(Text("{c:3}"), 0), VE_OK);
    EXPECT_EQ(JSONOf(*loose), "{\"a\":1,\"c\":3,\"b\":[1,2]}");
}

TEST_F(VValueBagJSONTest, TextThatIsNoObjectIsRefused) {
    struct Row {
        const char* text;
        VError error;
        const char* found;
        const char* expected;
        const char* bag; // what was added before the error
    };
    const Row rows[] = {
        {"12", VE_JSON_UNEXPECTED_TOKEN, "\"", "{", "{}"},
        {"[1]", VE_JSON_UNEXPECTED_TOKEN, "[", "{", "{}"},
        {"", VE_JSON_UNEXPECTED_END, "", "{", "{}"},
        {"{\"a\" 1}", VE_JSON_UNEXPECTED_TOKEN, "1", ":", "{}"},
        {"{,", VE_JSON_UNEXPECTED_TOKEN, ",", "\" }", "{}"},
        {"{\"a\":1,,}", VE_JSON_UNEXPECTED_TOKEN, ",", "\"", "{\"a\":1}"},
        {"{\"a\":]", VE_JSON_UNEXPECTED_TOKEN, "]", "\" 0-9 null true false { [", "{}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VTask::FlushErrors();
        VError result = VE_OK;
        const VRefPtr<VValueBag> bag = BagOf(row.text, &result);
        EXPECT_EQ(result, VE_JSON_MALFORMED);
        const std::vector<VErrorBase*> errors = InnermostErrors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0]->GetError(), row.error);
        EXPECT_EQ(ErrorParameter(errors[0], "found"), row.found);
        EXPECT_EQ(ErrorParameter(errors[0], "expected"), row.expected);
        EXPECT_EQ(errors[1]->GetError(), VE_JSON_MALFORMED);
        EXPECT_EQ(JSONOf(*bag), row.bag);
    }
    // The end of the text ends an object without error.
    VError result = VE_JSON_MALFORMED;
    const VRefPtr<VValueBag> open = BagOf("{\"a\":1", &result);
    EXPECT_EQ(result, VE_OK);
    EXPECT_EQ(JSONOf(*open), "{\"a\":1}");
}

TEST_F(VValueBagJSONTest, NestingIsBoundedBothWays) {
    // Reading: objects nested beyond the reader's depth fail instead of exhausting the stack.
    std::string deep;
    for (int32_t i = 0; i < VJSONImporter::kMaxDepth + 1; ++i)
        deep += "{\"a\":";
    VError result = VE_OK;
    BagOf(deep, &result);
    EXPECT_EQ(result, VE_JSON_MALFORMED);
    VTask::FlushErrors();

    // Writing: a bag that holds itself has no text.
    const VRefPtr<VValueBag> loop = NewBag();
    loop->AddElement(K("me"), loop.Get());
    EXPECT_EQ(JSONOf(*loop), "<error 900>");
    loop->RemoveElements(K("me"));
}

TEST_F(VValueBagJSONTest, ConversionsWithJSONValues) {
    const VRefPtr<VValueBag> bag = BagOf("{\"a\":1,\"d\":\"2015-03-04\",\"o\":{\"p\":[1,2]}}");
    VJSONValue value;
    ASSERT_EQ(bag->GetJSONValue(value, 0), VE_OK);
    ASSERT_TRUE(value.IsObject());
    EXPECT_TRUE(value.GetProperty(S("d")).IsDate()); // read with dates
    EXPECT_EQ(Stringified(value), "{\"a\":1,\"d\":\"2015-03-04T00:00:00.000Z\",\"o\":{\"p\":[1,2]}}");

    const VRefPtr<VValueBag> back = NewBag();
    ASSERT_EQ(back->FromJSONValue(value), VE_OK);
    EXPECT_EQ(JSONOf(*back), "{\"a\":1,\"d\":\"2015-03-04T00:00:00.000Z\",\"o\":{\"p\":[1,2]}}");

    // A value that text cannot hold gives an empty text, which the reader refuses.
    VJSONValue loop = NewObjectValue();
    loop.SetProperty(S("self"), loop);
    EXPECT_EQ(back->FromJSONValue(loop), VE_JSON_MALFORMED);
    loop.GetObject()->RemoveProperty(S("self"));

    // A value carried in its binary form is taken in.
    VString carried;
    ASSERT_EQ(VJSONBinaryWriter::WriteCarriedText(Parsed("{\"k\":\"v\"}"), carried), VE_OK);
    const VRefPtr<VValueBag> binary = BagOf("{\"__PRIVATE_BINARY_OBJECT\":\"" + UTF8(carried) + "\"}");
    EXPECT_EQ(Attribute(binary.Get(), "k"), std::to_string(VK_STRING) + ":v");
    // A text that carries no binary form stays an attribute.
    const VRefPtr<VValueBag> plain = BagOf("{\"__PRIVATE_BINARY_OBJECT\":\"no payload\"}");
    EXPECT_EQ(Attribute(plain.Get(), "__PRIVATE_BINARY_OBJECT"), std::to_string(VK_STRING) + ":no payload");
    // So does a text whose binary form does not read: a bag's own attribute may hold any text.
    const VRefPtr<VValueBag> broken = BagOf("{\"__PRIVATE_BINARY_OBJECT\":\"Aw==\"}");
    EXPECT_EQ(Attribute(broken.Get(), "__PRIVATE_BINARY_OBJECT"), std::to_string(VK_STRING) + ":Aw==");

    VError error = VE_CORV(1);
    VJSONObject* object = bag->BuildJSONObject(&error);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(error, VE_OK);
    object->Release();
}

TEST_F(VValueBagJSONTest, AnAttributeNamedAsTheBinaryCarrierReadsBack) {
    // The writer writes every attribute under its own name, also "__PRIVATE_BINARY_OBJECT": whatever it holds, the
    // text must read back as the same attribute. Base64 texts among them: one that decodes to no binary form, one
    // of a form that fails ("Aw==": a string without its count) and forms of values that are not objects.
    VString nullForm, numberForm, objectForm;
    ASSERT_EQ(VJSONBinaryWriter::WriteCarriedText(VJSONValue(JSON_null), nullForm), VE_OK);
    ASSERT_EQ(VJSONBinaryWriter::WriteCarriedText(VJSONValue(12.5), numberForm), VE_OK);
    ASSERT_EQ(VJSONBinaryWriter::WriteCarriedText(Parsed("{\"k\":\"v\"}"), objectForm), VE_OK);
    const std::string kCycleForm = "BQQAcwBlAGwAZgDDvwEAAAAjAMO/w78="; // {"self": <the object itself>}
    struct Row {
        std::string text;     // the bag's JSON text as first read
        std::string expected; // the attribute read from it
    };
    const Row rows[] = {
        {"{\"__PRIVATE_BINARY_OBJECT\":1.5e3}", std::to_string(VK_REAL) + ":1500"},
        {"{\"__PRIVATE_BINARY_OBJECT\":1500}", std::to_string(VK_LONG8) + ":1500"},
        {"{\"__PRIVATE_BINARY_OBJECT\":true}", std::to_string(VK_BOOLEAN) + ":true"},
        {"{\"__PRIVATE_BINARY_OBJECT\":\"1500\"}", std::to_string(VK_STRING) + ":1500"},
        {"{\"__PRIVATE_BINARY_OBJECT\":\"Aw==\"}", std::to_string(VK_STRING) + ":Aw=="},
        {"{\"__PRIVATE_BINARY_OBJECT\":\"" + UTF8(nullForm) + "\"}", std::to_string(VK_STRING) + ":" + UTF8(nullForm)},
        {"{\"__PRIVATE_BINARY_OBJECT\":\"" + UTF8(numberForm) + "\"}",
         std::to_string(VK_STRING) + ":" + UTF8(numberForm)},
        // An object that holds itself: no JSON text holds it, so no bag takes it in.
        {"{\"__PRIVATE_BINARY_OBJECT\":\"" + kCycleForm + "\"}", std::to_string(VK_STRING) + ":" + kCycleForm},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const VRefPtr<VValueBag> first = BagOf(row.text);
        EXPECT_EQ(Attribute(first.Get(), "__PRIVATE_BINARY_OBJECT"), row.expected);
        // The written text reads back and writes the same text again (a real written without its fraction reads
        // back as an integer).
        const std::string written = JSONOf(*first);
        VError result = VE_CORV(1);
        const VRefPtr<VValueBag> again = BagOf(written, &result);
        EXPECT_EQ(result, VE_OK) << written;
        EXPECT_NE(Attribute(again.Get(), "__PRIVATE_BINARY_OBJECT"), "<absent>");
        EXPECT_EQ(JSONOf(*again), written);
    }
    // Nothing was refused, so nothing was raised either.
    size_t raised = 0;
    if (const VErrorTaskContext* stack = VTask::GetErrorContext(false)) {
        for (const VErrorContext* level : stack->GetStack())
            raised += level->GetErrors().size();
    }
    EXPECT_EQ(raised, 0u);

    // An object's form is taken in, beside the bag's other members, and is no attribute.
    const VRefPtr<VValueBag> carried = BagOf("{\"a\":1,\"__PRIVATE_BINARY_OBJECT\":\"" + UTF8(objectForm) + "\"}");
    EXPECT_EQ(Attribute(carried.Get(), "__PRIVATE_BINARY_OBJECT"), "<absent>");
    EXPECT_EQ(Attribute(carried.Get(), "k"), std::to_string(VK_STRING) + ":v");
    EXPECT_EQ(JSONOf(*carried), "{\"a\":1,\"k\":\"v\"}");
}

} // namespace
} // namespace corv::test
