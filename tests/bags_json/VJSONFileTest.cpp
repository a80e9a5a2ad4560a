// JSON text read from and written to files.
#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/files/VFile.h"

#include "tests/support/Adopted.h"
#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace corv {
namespace {

using test::Adopted;
using test::Text;

/// Texts are written with quoted names and strings (option 1).
class VJSONFileTest : public test::TempFolderTest {
protected:
    // Names a file in the test's temporary folder without creating it, so it serves for a missing
    // file too. The temporary reference lives until the end of the full expression, which keeps
    // File(...).Get() valid during a call.
    VRefPtr<VFile> File(const std::string& relative) const { return Adopted(new VFile(FilePath(relative))); }
};

TEST_F(VJSONFileTest, AFileIsParsedWholeWithItsPathAsTheSource) {
    // The text starts with a UTF-8 byte order mark and has a CR LF between properties. Strict
    // parsing accepts both.
    WriteFile("good.json", "\xEF\xBB\xBF{\"a\": [1, 2],\r\n \"b\": \"\xC3\xA9\"}");
    VJSONValue value;
    ASSERT_EQ(VJSONImporter::ParseFile(File("good.json").Get(), value, VJSONImporter::kStrict), VE_OK);
    VString text;
    ASSERT_EQ(value.Stringify(text, 1), VE_OK);
    EXPECT_EQ(test::UTF8(text), "{\"a\":[1,2],\"b\":\"\xC3\xA9\"}");

    WriteFile("bad.json", "[1,\n 2,,]");
    VJSONValue untouched(5.0);
    EXPECT_EQ(VJSONImporter::ParseFile(File("bad.json").Get(), untouched, VJSONImporter::kStrict), VE_CORV(550));
    ASSERT_FALSE(InnermostErrors().empty());
    EXPECT_EQ(InnermostCodes().back(), VE_CORV(550));
    // The source parameter is the file's path followed by a comma and a space.
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "source"), Posix("bad.json") + ", ");
    // Lines count from 1, and the doubled comma stands after the line feed.
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "line"), "2");
    VTask::FlushErrors();

    // A file that cannot be read gives the file's error and leaves the value; no file gives undefined.
    VJSONValue kept(7.0);
    const VError missing = VJSONImporter::ParseFile(File("missing.json").Get(), kept, 0);
    EXPECT_NE(missing, VE_OK);
    // The error must come from the file, not be the syntax error of the parser.
    EXPECT_NE(missing, VE_CORV(550));
    EXPECT_EQ(kept.GetNumber(), 7.0);
    VTask::FlushErrors();
    EXPECT_EQ(VJSONImporter::ParseFile(nullptr, kept, 0), VE_OK);
    EXPECT_TRUE(kept.IsUndefined());
}

TEST_F(VJSONFileTest, AValueIsSavedAsTheWholeFileAfterAByteOrderMark) {
    // Longer than the new content, so a tail left over from the old file would show in the
    // comparison.
    WriteFile("out.json", "older and longer content");
    VJSONValue value;
    ASSERT_EQ(value.ParseFromString(Text("{\"n\": 1, \"s\": \"\xC3\xA9\"}")), VE_OK);
    ASSERT_EQ(value.SaveToFile(File("out.json").Get(), 1), VE_OK);
    EXPECT_EQ(ReadFile("out.json"), "\xEF\xBB\xBF{\"n\":1,\"s\":\"\xC3\xA9\"}");

    VJSONValue again;
    ASSERT_EQ(again.LoadFromFile(File("out.json").Get()), VE_OK);
    VString text;
    ASSERT_EQ(again.Stringify(text, 1), VE_OK);
    EXPECT_EQ(test::UTF8(text), "{\"n\":1,\"s\":\"\xC3\xA9\"}");

    // A value that text cannot hold leaves the file as it was.
    VJSONValue cycle(JSON_array);
    cycle.GetArray()->Push(cycle);
    // Without the fallback flag a cycle is an error, and it must be found before the file is
    // touched.
    EXPECT_EQ(VJSONWriter::StringifyValueToFile(File("out.json").Get(), cycle, 1), VE_CORV(900));
    EXPECT_EQ(ReadFile("out.json"), "\xEF\xBB\xBF{\"n\":1,\"s\":\"\xC3\xA9\"}");
    // Empties the array so that it no longer holds itself.
    cycle.GetArray()->Clear();
    // Without a file there is nothing to write, which counts as success.
    EXPECT_EQ(VJSONWriter::StringifyValueToFile(nullptr, value, 0), VE_OK);
    VTask::FlushErrors();
}

} // namespace
} // namespace corv
