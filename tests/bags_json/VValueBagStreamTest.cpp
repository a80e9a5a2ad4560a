// Tests of the bag's stream form (its bytes, its reader's checks, the older layout), its XML form and the typed
// values read from XML attribute text.
#include "corvel/bags_json/VValueBag.h"
#include "corvel/text/VString.h"
#include "corvel/values/VArrayString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VUUID.h"

#include "tests/support/Adopted.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/StCommaLocale.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace corv::test {
namespace {

using Key = StPackedDictionaryKey;
using ByteVector = std::vector<uint8_t>;

// The length is counted up to the terminating zero, so a name given here cannot itself hold a zero
// byte.
Key K(const char* name) { return Key(name, uint32_t(std::strlen(name))); }

VRefPtr<VValueBag> NewBag() { return Adopted(new VValueBag()); }

/// The bytes written by `write` on a memory stream that swaps or not.
template <class Write> ByteVector Written(Write write, bool swap) {
    // Swapping is set before anything is written, so it covers the magic as well as the data after
    // it. The checks in this helper are EXPECT because a fatal gtest assertion returns without a
    // value, which a function with a result does not allow.
    VPtrStream stream;
    stream.SetNeedSwap(swap);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    write(stream);
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    // The bytes are copied out while the stream is still open, so the result does not depend on a
    // buffer that belongs to the stream.
    ByteVector bytes(data, data + stream.GetSize());
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    return bytes;
}

ByteVector BagBytes(const VValueBag& bag, bool swap = false) {
    return Written([&](VStream& s) { EXPECT_EQ(bag.WriteToStream(&s, 0), VE_OK); }, swap);
}

/// What reading some bytes gave: the result, the stream's last error and the bag.
struct ReadOutcome {
    VError result;
    // Kept apart from `result` because the two can differ: a refused magic or version is returned
    // but leaves the stream without an error, while malformed data after the header shows in both.
    VError streamError;
    VRefPtr<VValueBag> bag;
};

ReadOutcome ReadBag(const ByteVector& bytes, bool swap = false) {
    VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
    // This must match the setting the bytes were written with; otherwise the magic reads with its
    // bytes reversed and the header is refused.
    stream.SetNeedSwap(swap);
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    ReadOutcome outcome{VE_OK, VE_OK, NewBag()};
    outcome.bag->SetAttribute(K("stale"), VLong(1)); // reading empties the bag first
    outcome.result = outcome.bag->ReadFromStream(&stream, 0);
    // Taken before closing, so that it holds what the reading left behind and nothing that closing
    // adds.
    outcome.streamError = stream.GetLastError();
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();
    return outcome;
}

/// The attribute's text, or "<absent>".
std::string AttributeText(const VValueBag* bag, const char* name) {
    const VValueSingle* value = bag->GetAttribute(K(name));
    if (value == nullptr)
        return "<absent>";
    VString text;
    // Only the text is compared, not the kind: a long 1 and the text "1" both give "1" here.
    value->GetString(text);
    return UTF8(text);
}

/// The bag of the stream form's examples: a long attribute a = 1 and the element e holding one empty bag.
VRefPtr<VValueBag> SmallBag() {
    VRefPtr<VValueBag> bag = NewBag();
    bag->SetAttribute(K("a"), VLong(1));
    // The temporary reference to the new bag ends with this statement; from then on the list's own
    // reference keeps the element alive.
    bag->AddElement(K("e"), NewBag().Get());
    return bag;
}

class VValueBagStreamTest : public StartedLibraryTest {
protected:
    VValueBagStreamTest() : StartedLibraryTest(true) {}
};

// ---------------------------------------------------------------------------------------------------------
// Stream form

TEST_F(VValueBagStreamTest, EmptyBagIsTheHeaderAndAZeroFlagsByte) {
    const VRefPtr<VValueBag> bag = NewBag();
    // Nine bytes: the 32-bit magic 0x56424147, lowest byte first, the 16-bit words 1 and 0, then
    // the flags byte. With swapping, the bytes turn round inside each number while the fields keep
    // their order, so the words become 00 01 and 00 00 and the single flags byte stays as it is.
    EXPECT_EQ(BagBytes(*bag), (ByteVector{0x47, 0x41, 0x42, 0x56, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(BagBytes(*bag, true), (ByteVector{0x56, 0x42, 0x41, 0x47, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST_F(VValueBagStreamTest, AttributesAndElementsFollowTheFlags) {
    // Flag 0x01 announces the attributes and 0x02 the elements, so a bag with both has 0x03,
    // attributes first. The key block's size 2 counts the length byte and the one character of
    // "a". The attribute data is counted in 16-bit words: one for the kind and two for the long
    // make 3. The nested bag has no header of its own; its form starts at the flags byte, and for
    // an empty bag ends there.
    const ByteVector expected = ByteBuilder()
                                    .I32(0x56424147)
                                    .W(1)
                                    .W(0)
                                    .B(0x03)
                                    // attributes: 1 name, key block "a", no index, 3 words: kind 4 and the long 1
                                    .I32(1)
                                    .I32(2)
                                    .B(1)
                                    .S("a")
                                    .B(0)
                                    .I32(3)
                                    .W(VK_LONG)
                                    .I32(1)
                                    // element names: "e", no index; its list: one empty bag
                                    .I32(1)
                                    .I32(2)
                                    .B(1)
                                    .S("e")
                                    .B(0)
                                    .I32(1)
                                    .B(0)
                                    .fBytes;
    const VRefPtr<VValueBag> bag = SmallBag();
    EXPECT_EQ(BagBytes(*bag), expected);

    // Each round writes and reads with the same setting, so the reader is tried on both byte
    // orders without a second table of expected bytes.
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "little-endian");
        const ReadOutcome read = ReadBag(BagBytes(*bag, swap), swap);
        ASSERT_EQ(read.result, VE_OK);
        EXPECT_EQ(AttributeText(read.bag.Get(), "a"), "1");
        EXPECT_EQ(AttributeText(read.bag.Get(), "stale"), "<absent>");
        ASSERT_NE(read.bag->GetElements(K("e")), nullptr);
        EXPECT_EQ(read.bag->GetElements(K("e"))->GetCount(), 1);
        // Lists count from 1, so GetNth(1) is the first bag.
        EXPECT_TRUE(read.bag->GetElements(K("e"))->GetNth(1)->IsEmpty());
    }
}

TEST_F(VValueBagStreamTest, SixNamesCarryTheirIndex) {
    const VRefPtr<VValueBag> bag = NewBag();
    for (const char* name : {"a", "b", "c", "d", "e"})
        bag->SetAttribute(K(name), VBoolean(true));
    // 5 names: the index flag after the key block is 0.
    ByteVector bytes = BagBytes(*bag);
    // The offset adds 9 bytes of header and flags, 8 for the name count and block size, and 10 for
    // five names of a length byte and one character each: byte 27.
    EXPECT_EQ(bytes[9 + 8 + 10], 0);
    bag->SetAttribute(K("f"), VBoolean(true));
    bytes = BagBytes(*bag);
    // The sixth name lengthens the key block by two bytes, which moves the index flag from byte 27
    // to byte 29.
    const size_t flag = 9 + 8 + 12;
    // Guards the reads below, which take the flag and the four bytes after it; without it a short
    // result would be read past its end.
    ASSERT_GT(bytes.size(), flag + 5);
    EXPECT_EQ(bytes[flag], 1);
    // The index opens with a 32-bit number, here 11, stored lowest byte first.
    EXPECT_EQ(ByteVector(bytes.begin() + flag + 1, bytes.begin() + flag + 5), (ByteVector{11, 0, 0, 0}));
    const ReadOutcome read = ReadBag(bytes);
    ASSERT_EQ(read.result, VE_OK);
    EXPECT_EQ(AttributeText(read.bag.Get(), "f"), "true");
}

TEST_F(VValueBagStreamTest, HeadersOfAnotherMagicOrVersionAreRefused) {
    struct Row {
        const char* name;
        ByteVector bytes;
        VError result;
    };
    // The first row holds the right magic in swapped order, 56 42 41 47, which a stream that does
    // not swap reads as 0x47414256. In the second row the magic is right, so the reader gets as
    // far as the version.
    const Row rows[] = {
        {"magic of a swapping stream", ByteBuilder(true).I32(0x56424147).W(1).W(0).B(0).fBytes,
         VE_STREAM_BAD_SIGNATURE},
        {"version 2", ByteBuilder().I32(0x56424147).W(2).W(0).B(0).fBytes, VE_BAG_BAD_VERSION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReadOutcome read = ReadBag(row.bytes);
        EXPECT_EQ(read.result, row.result);
        EXPECT_EQ(read.streamError, VE_OK); // returned, not stored
        // ReadBag put "stale" into the bag beforehand, so an empty bag shows that even a refused
        // header costs the bag its old content.
        EXPECT_TRUE(read.bag->IsEmpty());
        EXPECT_TRUE(InnermostCodes().empty()); // nor raised
    }
}

TEST_F(VValueBagStreamTest, MalformedDataFailsAndLeavesTheBagEmpty) {
    const ByteVector header = ByteBuilder().I32(0x56424147).W(1).W(0).fBytes;
    /// One element "e" whose list count is `count`, followed by `more` bytes of bags.
    const auto withList = [&](int32_t count, const ByteVector& more) {
        // Flags 0x02 leave out the attributes, so the name count follows at once. Everything up to
        // the list count is well formed, and a failure can only come from the count or the bags
        // after it.
        return ByteBuilder().Append(header).B(0x02).I32(1).I32(2).B(1).S("e").B(0).I32(count).Append(more).fBytes;
    };
    struct Row {
        const char* name;
        ByteVector bytes;
        VError error;
    };
    // In the key block row the block claims 3 bytes but its one name takes 2, a length byte and
    // "e", leaving a zero byte over. A bag takes at least its flags byte, so a count of 1000
    // cannot be met by the one byte that follows. Counts above 0x3FFFFFFF or below zero give the
    // memory error instead of the end of the stream.
    const Row rows[] = {
        {"header cut short", ByteVector(header.begin(), header.begin() + 6), VE_STREAM_EOF},
        {"no flags byte", header, VE_STREAM_EOF},
        {"attributes cut short", ByteBuilder().Append(header).B(0x01).I32(1).fBytes, VE_STREAM_EOF},
        {"key block that its names do not fill",
         ByteBuilder().Append(header).B(0x02).I32(1).I32(3).B(1).S("e").B(0).B(0).I32(0).fBytes,
         VE_STREAM_BAD_ARGUMENT},
        {"list count beyond the bytes left", withList(1000, {0}), VE_STREAM_EOF},
        {"list count above 0x3FFFFFFF", withList(0x40000000, {0}), VE_STREAM_NO_MEMORY},
        {"negative list count", withList(-1, {0}), VE_STREAM_NO_MEMORY},
        {"second bag of the list missing", withList(2, {0}), VE_STREAM_EOF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReadOutcome read = ReadBag(row.bytes);
        EXPECT_EQ(read.result, row.error);
        EXPECT_EQ(read.streamError, row.error);
        // This holds also where part of the data was good: with the second bag of a list missing,
        // the first one has its complete form, yet nothing of it stays in the bag.
        EXPECT_TRUE(read.bag->IsEmpty());
    }

    // A stream already in error is not read.
    VConstPtrStream stream(header.data(), uint32_t(header.size()));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // These bytes hold a header without flags, which would give VE_STREAM_EOF if read. Getting the
    // stored error back, with the position still 0, shows that the reader stopped before its first
    // byte.
    stream.StoreError(VE_STREAM_BAD_ARGUMENT);
    const VRefPtr<VValueBag> bag = NewBag();
    EXPECT_EQ(bag->ReadFromStream(&stream, 0), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(stream.GetPos(), 0);
}

/// The minimal forms of `levels` bags, each the only element "e" of the one above, the last one empty.
ByteVector NestedForms(int32_t levels) {
    // The loop writes the outer bags and the final zero byte the innermost one, so the result
    // holds one bag more than `levels`. Each outer form takes 16 bytes: `levels` = 2 gives three
    // bags in 33 bytes. Nothing has to follow an inner bag, as each list ends with its only entry.
    ByteBuilder bytes;
    for (int32_t i = 0; i < levels; ++i)
        bytes.B(0x02).I32(1).I32(2).B(1).S("e").B(0).I32(1);
    bytes.B(0);
    return bytes.fBytes;
}

TEST_F(VValueBagStreamTest, NestingIsBoundedBothWays) {
    const ByteVector header = ByteBuilder().I32(0x56424147).W(1).W(0).fBytes;
    // The deepest bag the reader takes lies kMaxDepth levels below the top one.
    EXPECT_EQ(ReadBag(ByteBuilder().Append(header).Append(NestedForms(VValueBag::kMaxDepth)).fBytes).result, VE_OK);
    // The bytes are as well formed as those of the accepted bag, only one level deeper, so the
    // error can come from the depth alone.
    const ReadOutcome deeper =
        ReadBag(ByteBuilder().Append(header).Append(NestedForms(VValueBag::kMaxDepth + 1)).fBytes);
    EXPECT_EQ(deeper.result, VE_STREAM_BAD_ARGUMENT);
    EXPECT_TRUE(deeper.bag->IsEmpty());

    // A bag that holds itself has no form: the write fails instead of going on without end.
    const VRefPtr<VValueBag> loop = NewBag();
    loop->AddElement(K("me"), loop.Get());
    // The stream is handled here and not through BagBytes, which expects both the write and the
    // closing to succeed.
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(loop->WriteToStream(&stream, 0), VE_STREAM_BAD_ARGUMENT);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseWriting();
    // The bag holds a reference to itself, so its count would never reach zero; removing the
    // element breaks the cycle and lets it be freed.
    loop->RemoveElements(K("me"));
}

TEST_F(VValueBagStreamTest, ListsAndMinimalFormsReadOnTheirOwn) {
    const VRefPtr<VBagArray> list = Adopted(new VBagArray());
    list->AddTail(SmallBag().Get());
    list->AddTail(NewBag().Get());
    const ByteVector bytes = Written([&](VStream& s) { EXPECT_EQ(list->WriteToStreamMinimal(&s), VE_OK); }, false);
    // A list on its own has no header either: its 32-bit count 2 comes first, and the next byte is
    // already the flags byte 0x03 of the small bag.
    EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + 5), (ByteVector{2, 0, 0, 0, 3}));
    EXPECT_EQ(bytes.back(), 0); // the empty bag

    VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    const VRefPtr<VBagArray> back = Adopted(new VBagArray());
    ASSERT_EQ(back->ReadFromStreamMinimal(&stream), VE_OK);
    ASSERT_EQ(back->GetCount(), 2);
    EXPECT_EQ(AttributeText(back->GetNth(1), "a"), "1");
    EXPECT_TRUE(back->GetNth(2)->IsEmpty());
    // The reader must stop exactly at the end of the list, since in a bag's form other data can
    // follow it directly.
    EXPECT_EQ(stream.GetPos(), int64_t(bytes.size()));
}

TEST_F(VValueBagStreamTest, OlderLayoutIsRead) {
    // The names stand in an array of their own, ahead of the values, and are matched to them by
    // position: "n" gets the long 7 and "t" the text "x".
    VArrayString names;
    names.AppendString(VString("n"));
    names.AppendString(VString("t"));
    VArrayString elementNames;
    elementNames.AppendString(VString("e"));
    const ByteVector bytes = Written(
        [&](VStream& s) {
            EXPECT_EQ(names.WriteToStream(&s, 0), VE_OK);
            // Three values are announced for two names. The third is the VK_BAG entry below, which
            // is passed over, so the bag ends up with two attributes.
            EXPECT_EQ(s.PutLong(3), VE_OK);
            EXPECT_EQ(s.PutLong(VK_LONG), VE_OK);
            EXPECT_EQ(VLong(7).WriteToStream(&s, 0), VE_OK);
            EXPECT_EQ(s.PutLong(0x10000 | VK_STRING), VE_OK); // only the low 16 bits name the kind
            EXPECT_EQ(VString("x").WriteToStream(&s, 0), VE_OK);
            EXPECT_EQ(s.PutLong(VK_BAG), VE_OK); // no single value: passed over without its data
            EXPECT_EQ(elementNames.WriteToStream(&s, 0), VE_OK);
            // One list, holding one bag, whose whole form is the zero byte that follows.
            EXPECT_EQ(s.PutLong(1), VE_OK);
            EXPECT_EQ(s.PutLong(1), VE_OK);
            EXPECT_EQ(s.PutByte(0), VE_OK);
        },
        false);
    VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    const VRefPtr<VValueBag> bag = NewBag();
    // This reader is called directly and starts at the names; the stream holds no magic or version
    // before them.
    ASSERT_EQ(bag->_ReadFromStream_v1(&stream), VE_OK);
    EXPECT_EQ(AttributeText(bag.Get(), "n"), "7");
    EXPECT_EQ(AttributeText(bag.Get(), "t"), "x");
    EXPECT_EQ(bag->GetAttributesCount(), 2);
    ASSERT_NE(bag->GetElements(K("e")), nullptr);
    EXPECT_EQ(bag->GetElements(K("e"))->GetCount(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// XML form

std::string XML(const VValueBag& bag, const char* tag, bool pretty) {
    VString out("<?>"); // the dump appends
    bag.DumpXML(out, VString(tag), pretty);
    // Cuts off the three characters of "<?>". If the dump replaced the text instead of appending
    // to it, the cut would take the start of the tag and the comparisons would fail.
    return UTF8(out).substr(3);
}

TEST_F(VValueBagStreamTest, XMLOfAttributesAndEmptyBags) {
    const VRefPtr<VValueBag> bag = NewBag();
    bag->SetAttribute(K("a"), VLong(1));
    // With pretty output an element that closes itself ends in a line feed; the compact form adds
    // nothing.
    EXPECT_EQ(XML(*bag, "x", true), "<x a=\"1\"/>\n");
    EXPECT_EQ(XML(*bag, "x", false), "<x a=\"1\"/>");

    // Values in their XML text; the reserved attributes are not written.
    bag->SetAttribute(K("s"), VString("a<\"b\">"));
    bag->SetAttribute(BagReservedKeys::objectunic, VBoolean(true));
    bag->SetAttribute(BagReservedKeys::property_name_in_jsarray, VString("p"));
    bag->SetAttribute(K("r"), VReal(0.5));
    EXPECT_EQ(XML(*bag, "x", false), "<x a=\"1\" s=\"a&lt;&quot;b&quot;&gt;\" r=\"0.5\"/>");
}

TEST_F(VValueBagStreamTest, XMLOfTextContent) {
    struct Row {
        const char* content;
        const char* xml;
    };
    // Line feeds, carriage returns and tabs are dropped, and a text with "<" or "&" goes into a
    // CDATA section. A section cannot contain "]]>", so "x]]>y & z" is split: the first section
    // ends after "x", the two brackets stand between the sections, and the second starts with ">".
    // Content of tabs and line feeds alone still gives an opening and a closing tag, not the
    // self-closing form.
    const Row rows[] = {
        {"plain", "<x>plain</x>"},
        {"line\nfeeds\r\tgone", "<x>linefeedsgone</x>"},
        {"a<b", "<x><![CDATA[a<b]]></x>"},
        {"x]]>y & z", "<x><![CDATA[x]]>]]<![CDATA[>y & z]]></x>"},
        {"\t\n", "<x></x>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content);
        const VRefPtr<VValueBag> bag = NewBag();
        bag->AppendToCData(VString(row.content));
        EXPECT_EQ(XML(*bag, "x", false), row.xml);
    }
}

TEST_F(VValueBagStreamTest, PrettyXMLIndentsNestedBags) {
    const VRefPtr<VValueBag> top = NewBag();
    top->SetAttribute(K("id"), VLong(1));
    const VRefPtr<VValueBag> child = NewBag();
    child->AppendToCData(VString("text"));
    const VRefPtr<VValueBag> leaf = NewBag();
    leaf->SetAttribute(K("n"), VBoolean(true));
    const VRefPtr<VValueBag> inner = NewBag();
    inner->AddElement(K("leaf"), leaf.Get());
    top->AddElement(K("child"), child.Get());
    top->AddElement(K("inner"), inner.Get());
    // Added after "inner" but written before it: bags of one name share a list, and the lists come
    // out in the order in which their names were first added.
    top->AddElement(K("child"), NewBag().Get());

    // The closing tag gets its indent even right after text content, which is why a tab stands
    // between "text" and its closing tag. The outermost closing tag has no line feed after it.
    EXPECT_EQ(XML(*top, "top", true), "<top id=\"1\">\n"
                                      "\t<child>text\t</child>\n"
                                      "\t<child/>\n"
                                      "\t<inner>\n"
                                      "\t\t<leaf n=\"true\"/>\n"
                                      "\t</inner>\n"
                                      "</top>");
    EXPECT_EQ(XML(*top, "top", false),
              "<top id=\"1\"><child>text</child><child/><inner><leaf n=\"true\"/></inner></top>");
}

// ---------------------------------------------------------------------------------------------------------
// Values from XML text

/// The kind and text of what ParseXMLValue makes of a text.
std::string Parsed(const std::string& text) {
    // The caller owns the value that ParseXMLValue returns, so it is held in a unique_ptr and
    // deleted on each way out.
    const std::unique_ptr<VValueSingle> value(ParseXMLValue(Text(text)));
    if (value == nullptr)
        return "<null>";
    VString out;
    value->GetString(out);
    // The kind's number goes in front because the text alone cannot tell a long 42 from the text
    // "42".
    return std::to_string(value->GetValueInfo()->GetKind()) + ":" + UTF8(out);
}

TEST_F(VValueBagStreamTest, XMLTextBecomesTypedValues) {
    const std::string kLong = std::to_string(VK_LONG) + ":";
    const std::string kLong8 = std::to_string(VK_LONG8) + ":";
    const std::string kReal = std::to_string(VK_REAL) + ":";
    const std::string kBool = std::to_string(VK_BOOLEAN) + ":";
    const std::string kText = std::to_string(VK_STRING) + ":";
    const std::string kUUID = std::to_string(VK_UUID) + ":";
    struct Row {
        std::string text;
        std::string value;
    };
    // 2147483647 is still a VK_LONG, but -2147483648 already becomes a VK_LONG8. The bytes E2 88
    // 92 are the Unicode minus sign U+2212, accepted as a sign and in an exponent; those literals
    // are split because a following digit would otherwise be taken into the hex escape. A UUID
    // needs exactly 32 hex digits and braces in pairs, while its hyphens may group the digits
    // otherwise than 8-4-4-4-12. Whatever fits no form stays a text, unchanged.
    const Row rows[] = {
        {" 42 ", kLong + "42"},
        {"-42", kLong + "-42"},
        {"\xE2\x88\x92"
         "7",
         kLong + "-7"},
        {"+2147483647", kLong + "2147483647"},
        {"3000000000", kLong8 + "3000000000"},
        {"-2147483648", kLong8 + "-2147483648"},
        {"9223372036854775807", kLong8 + "9223372036854775807"},
        {"-9223372036854775808", kLong8 + "-9223372036854775808"},
        {"9223372036854775808", kReal + "9.2233720368548E+18"}, // beyond a VLong8: a real
        {"123456789012345678901234567890", kReal + "1.2345678901235E+29"},
        {"1.5e3", kReal + "1500"},
        {"2.5", kReal + "2.5"},
        {"1E-2", kReal + "0.01"},
        {"1e\xE2\x88\x92"
         "2",
         kReal + "0.01"},
        {"1e999", kText + "1e999"}, // out of range: no number
        {"1.", kText + "1."},
        {"1.5x", kText + "1.5x"},
        {"-INF", kReal + "-INF"},
        {"INF", kReal + "INF"},
        {"+INF", kText + "+INF"},
        {"NaN", kReal + "NAN"},
        {"-NaN", kText + "-NaN"},
        {"true", kBool + "true"},
        {"false", kBool + "false"},
        {"TRUE", kText + "TRUE"},
        {"{0123456789ab-CDEF-0123-456789abcdef}", kUUID + "0123456789ABCDEF0123456789ABCDEF"},
        {"0123456789ABCDEF0123456789ABCDEF", kUUID + "0123456789ABCDEF0123456789ABCDEF"},
        {"{0123456789ABCDEF0123456789ABCDEF", kText + "{0123456789ABCDEF0123456789ABCDEF"},
        {"-0123456789ABCDEF0123456789ABCDEF", kText + "-0123456789ABCDEF0123456789ABCDEF"},
        {"0123456789ABCDEF0123456789ABCDEF0", kText + "0123456789ABCDEF0123456789ABCDEF0"},
        {"", kText},
        {"words", kText + "words"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Parsed(row.text), row.value);
    }
}

TEST_F(VValueBagStreamTest, XMLNumbersIgnoreTheProcessLocale) {
    StCommaLocale commaLocale;
    if (!commaLocale.IsActive())
        GTEST_SKIP() << "no locale with a decimal comma on this host";
    // A parser bound to the locale, as strtod is, would stop at the point in "2.5" and accept
    // "2,5". Here the point makes a real and the comma leaves a text, whatever the process has
    // set.
    EXPECT_EQ(Parsed("2.5"), std::to_string(VK_REAL) + ":2.5");
    EXPECT_EQ(Parsed("2,5"), std::to_string(VK_STRING) + ":2,5");
}

} // namespace
} // namespace corv::test
