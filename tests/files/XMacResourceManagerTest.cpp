// The resource manager of this platform: the classic resource-file layout pinned byte by byte, files of other
// makers read, every damaged count, offset and length refused, updates that never leave a file half written.
#include "corvel/files/mac/XMacResourceManager.h"

#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/files/mac/XMacFileMetadata.h"

#include "tests/support/TempFolderFixture.h"
#include "tests/support/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<unsigned char>;
using RM = XMacResourceManager;

constexpr VError Carbon(int16_t status) { return MakeVError(kCOMPONENT_CARBON, status); }
constexpr uint32_t kText = 0x54455854; // 'TEXT'
constexpr uint32_t kIcon = 0x49434E23; // 'ICN#'

// High byte first, as the format stores its numbers: 0x0107 goes out as 01 07. Put32 builds on
// this by writing its upper half before its lower.
void Put16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}
void Put32(Bytes& out, uint32_t value) {
    Put16(out, uint16_t(value >> 16));
    Put16(out, uint16_t(value));
}
void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

/// A resource file as another program lays it out: a reserved area that is not empty, data not right after it,
/// two types, names, attributes, and the references of the second type before those of the first.
Bytes ForeignFile() {
    // A resource's data is a four-byte length followed by that many bytes, and references point at
    // the length. "hello" takes 4 + 5 bytes, so the empty resource starts at 9; its bare length
    // takes 4 more, which puts 'ICN#' at 13. The data comes to 19 bytes.
    Bytes data;
    Put32(data, 5);
    PutText(data, "hello"); // 'TEXT' 128 at 0
    Put32(data, 0);         // 'TEXT' 129 at 9, empty
    Put32(data, 2);
    PutText(data, "ic"); // 'ICN#' -1 at 13
    // The place of the header's copy stays zero here, whereas files written by the manager repeat
    // the header. Opening this file therefore also shows that the copy need not match.
    Bytes map(16, 0);
    Put32(map, 0);                // next map
    Put16(map, 0);                // reference number
    Put16(map, 0x0000);           // attributes
    // Counted from the start of the map: 16 bytes of header copy, 4 + 2 + 2 for the fields above
    // and 2 + 2 for the two list offsets make 28, the place of the type count.
    Put16(map, 28);               // type list
    // Type list at 28, then 2 bytes of type count, two type entries of 8 and three references of
    // 12: the names begin at 82. A resource added to this map must be added to this sum too.
    Put16(map, 28 + 2 + 16 + 36); // name list
    // Counts are stored less one, so 1 means two types and, further down, 0 means one resource.
    Put16(map, 1);                // two types
    Put32(map, kText);
    Put16(map, 1); // two resources
    // Reference offsets count from the type list, not from the map: 2 + 16 passes the count and
    // both entries, and 12 more skips the single 'ICN#' reference. That gives 30, which is byte 58
    // of the map.
    Put16(map, 2 + 16 + 12);
    Put32(map, kIcon);
    Put16(map, 0);      // one resource
    Put16(map, 2 + 16); // its references come first
    // 'ICN#' -1, no name, attributes 0x20 (purgeable), data at 13.
    Put16(map, 0xFFFF);
    // The name offset follows the id, and 0xFFFF there marks a resource without a name. The same
    // two bytes just before it are the id -1.
    Put16(map, 0xFFFF);
    map.push_back(0x20);
    // Data offsets have three bytes, sharing a four-byte field with the attributes. This limits
    // where a resource can begin, which the test with the 9 MiB blocks relies on.
    map.insert(map.end(), {0, 0, 13});
    Put32(map, 0);
    // 'TEXT' 128 "greeting", data at 0; 'TEXT' 129 "none", data at 9.
    Put16(map, 128);
    Put16(map, 0);
    map.push_back(0);
    map.insert(map.end(), {0, 0, 0});
    Put32(map, 0);
    Put16(map, 129);
    // Name offsets count from the name list and point at a length byte: "greeting" takes 1 + 8
    // bytes, so "none" starts at 9.
    Put16(map, 9);
    map.push_back(0);
    map.insert(map.end(), {0, 0, 9});
    Put32(map, 0);
    map.push_back(8);
    PutText(map, "greeting");
    map.push_back(4);
    PutText(map, "none");

    // The reserved area ends at 256, so 300 leaves a gap before the data, and the 7 below leaves
    // another before the map, which lands at 300 + 19 + 7 = 326. A reader that assumed adjoining
    // parts would fail on this file.
    const uint32_t dataOffset = 300;
    const uint32_t mapOffset = dataOffset + uint32_t(data.size()) + 7;
    Bytes file;
    Put32(file, dataOffset);
    Put32(file, mapOffset);
    Put32(file, uint32_t(data.size()));
    Put32(file, uint32_t(map.size()));
    file.resize(dataOffset, 0);
    // Bytes 0 to 15 are the header. The rest of the reserved area gets its own index as value, so
    // a lost or shifted byte shows up when the file has been rewritten.
    for (size_t i = 16; i < 256; ++i)
        file[i] = uint8_t(i);
    file.insert(file.end(), data.begin(), data.end());
    // Fills the 7 bytes between data and map with a value other than zero, so that reading them by
    // mistake would not pass for an empty field.
    file.resize(mapOffset, 0xEE);
    file.insert(file.end(), map.begin(), map.end());
    return file;
}

class XMacResourceManagerTest : public test::TempFolderTest {
protected:
    // Closing writes changes still pending, so it has to come before the base class's TearDown,
    // and its status is checked because it carries the result of that write.
    void TearDown() override {
        for (const int16_t refNum : fOpened)
            EXPECT_EQ(RM::CloseResFile(refNum), VE_OK);
        test::TempFolderTest::TearDown();
    }
    void WriteBytes(const std::string& relative, const Bytes& bytes) const {
        WriteFile(relative, std::string(bytes.begin(), bytes.end()));
    }
    Bytes ReadBytes(const std::string& relative) const {
        const std::string text = ReadFile(relative);
        return Bytes(text.begin(), text.end());
    }
    /// Opens the file; the test fails when it does not open. Closed at the end of the test.
    int16_t Open(const std::string& relative, RM::EPermission permission) {
        int16_t refNum = RM::kNoFile;
        EXPECT_EQ(RM::OpenResFile(Posix(relative).c_str(), permission, refNum), VE_OK) << relative;
        if (refNum != RM::kNoFile)
            fOpened.push_back(refNum);
        return refNum;
    }
    // An empty resource gives "", so a failed read needs a text of its own; otherwise the check on
    // the empty 'TEXT' 129 would also pass on an error.
    std::string Read(int16_t refNum, uint32_t type, int16_t id) const {
        Bytes data;
        const VError status = RM::ReadResource(refNum, type, id, data);
        return status == VE_OK ? std::string(data.begin(), data.end()) : "<error>";
    }

    // Reference numbers TearDown still has to close. A test that closes one itself must take it
    // out, or it would be closed twice.
    std::vector<int16_t> fOpened;
};

// ---- The layout, byte by byte --------------------------------------------------------------------------------

TEST_F(XMacResourceManagerTest, AnEmptyFileIsAHeaderAReservedAreaAndAnEmptyMap) {
    ASSERT_EQ(RM::CreateResFile(Posix("empty.rsrc").c_str()), VE_OK);
    Bytes expected = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 30};
    expected.resize(256, 0);
    // With no types the count less one becomes -1, stored as FF FF. The map is 28 bytes plus this
    // count, 30 in all, and the name list starts at its end.
    const Bytes map = {0,    0,   1, 0,  0, 0,  1, 0, 0, 0, 0, 0, 0, 0, 0, 30, // the header's copy
                       0,    0,   0, 0,  0, 0,                                 // next map, reference number
                       0,    0,   0, 28, 0, 30,                                // attributes, type list, name list
                       0xFF, 0xFF};                                            // no type
    expected.insert(expected.end(), map.begin(), map.end());
    EXPECT_EQ(ReadBytes("empty.rsrc"), expected);

    WriteFile("data.txt", "not empty");
    EXPECT_EQ(RM::CreateResFile(Posix("data.txt").c_str()), Carbon(dupFNErr)) << "data is never replaced";
    EXPECT_EQ(ReadFile("data.txt"), "not empty");
    WriteFile("blank", "");
    EXPECT_EQ(RM::CreateResFile(Posix("blank").c_str()), VE_OK) << "an empty file may become one";
}

TEST_F(XMacResourceManagerTest, AResourceIsWrittenInTheClassicLayout) {
    ASSERT_EQ(RM::CreateResFile(Posix("one.rsrc").c_str()), VE_OK);
    const int16_t refNum = Open("one.rsrc", RM::kWritePermission);
    const std::string name = "hi";
    ASSERT_EQ(RM::AddResource(refNum, kText, 128, &name, "abc", 3), VE_OK);
    ASSERT_EQ(RM::UpdateResFile(refNum), VE_OK);
    // The data is 4 + 3 = 7 bytes, so the map starts at 256 + 7 = 263, written 01 07. Its length
    // of 53 is 28 + 2 for the count + 8 for one type + 12 for one reference + 3 for the name.
    Bytes expected = {0, 0, 1, 0, 0, 0, 1, 7, 0, 0, 0, 7, 0, 0, 0, 53};
    expected.resize(256, 0);
    const Bytes rest = {0,   0,    0,   3,   'a', 'b', 'c',                              // the data
                        0,   0,    1,   0,   0,   0,   1,   7,  0, 0, 0, 7, 0, 0, 0, 53, // the header's copy
                        0,   0,    0,   0,   0,   0,                                     // next map, reference number
                        0,   0,    0,   28,  0,   50,                       // attributes, type list, name list
                        0,   0,                                             // one type
                        'T', 'E',  'X', 'T', 0,   0,   0,   10,             // one resource, references at 10
                        0,   0x80, 0,   0,   0,   0,   0,   0,  0, 0, 0, 0, // id 128, name 0, data 0
                        2,   'h',  'i'};                                    // the names
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(ReadBytes("one.rsrc"), expected);
}

TEST_F(XMacResourceManagerTest, FilesOfOtherMakersAreReadAndKeepTheirReservedBytes) {
    WriteBytes("foreign.rsrc", ForeignFile());
    const int16_t refNum = Open("foreign.rsrc", RM::kSharedPermission);
    std::vector<uint32_t> types;
    ASSERT_EQ(RM::GetTypes(refNum, types), VE_OK);
    // The order is that of the type list, although the 'ICN#' references are stored ahead of the
    // 'TEXT' ones.
    EXPECT_EQ(types, (std::vector<uint32_t>{kText, kIcon}));
    EXPECT_EQ(Read(refNum, kText, 128), "hello");
    EXPECT_EQ(Read(refNum, kText, 129), "");
    EXPECT_EQ(Read(refNum, kIcon, -1), "ic");
    RM::ResourceInfo info;
    ASSERT_EQ(RM::GetNamedResourceInfo(refNum, kText, "none", info), VE_OK);
    EXPECT_EQ(info.fID, 129);
    ASSERT_EQ(RM::GetResourceInfo(refNum, kIcon, -1, info), VE_OK);
    EXPECT_FALSE(info.fHasName);
    EXPECT_EQ(info.fAttributes, 0x20);
    EXPECT_EQ(RM::GetResourceInfo(refNum, kText, 130, info), Carbon(resNotFound));

    // Written anew: the reserved bytes, the attributes and every resource stay.
    ASSERT_EQ(RM::ReplaceResource(refNum, kText, 129, "filled", 6), VE_OK);
    ASSERT_EQ(RM::CloseResFile(refNum), VE_OK);
    // The file is closed already; left in the list, its number would be closed again in TearDown.
    fOpened.clear();
    const Bytes written = ReadBytes("foreign.rsrc");
    ASSERT_GE(written.size(), 256u);
    for (size_t i = 16; i < 256; ++i)
        ASSERT_EQ(written[i], uint8_t(i)) << i;
    const int16_t again = Open("foreign.rsrc", RM::kReadPermission);
    EXPECT_EQ(Read(again, kText, 128), "hello");
    EXPECT_EQ(Read(again, kText, 129), "filled");
    EXPECT_EQ(Read(again, kIcon, -1), "ic");
    ASSERT_EQ(RM::GetResourceInfo(again, kIcon, -1, info), VE_OK);
    EXPECT_EQ(info.fAttributes, 0x20);
}

// ---- Damaged files -------------------------------------------------------------------------------------------

TEST_F(XMacResourceManagerTest, EveryDamagedOffsetLengthAndCountIsRefused) {
    const Bytes sound = ForeignFile();
    // Takes the map's position from bytes 4 to 7 of the header, so the rows below follow the file
    // if its layout moves. For the present file it is 326.
    const size_t map = size_t(sound[4]) << 24 | size_t(sound[5]) << 16 | size_t(sound[6]) << 8 | sound[7];
    struct Row {
        const char* label;
        size_t at;       ///< where the damage begins
        Bytes bytes;     ///< what is written there
        size_t truncate; ///< the length the file is cut to (0: not cut)
    };
    // Offsets are spelled out as in ForeignFile: 28 reaches the type count, + 2 the entries, + 16
    // the references at map + 46, one for 'ICN#' and then two for 'TEXT', 12 bytes each. So + 24
    // is the id of 'TEXT' 129, which becomes 128, and + 5 is the data offset of 'ICN#'. A change
    // to ForeignFile's map must be carried over here.
    const Row rows[] = {
        {"shorter than a header", 0, {}, 10},
        {"data beyond the end", 8, {0, 1, 0, 0}, 0},
        {"map beyond the end", 4, {0, 1, 0, 0}, 0},
        {"map shorter than its header", 12, {0, 0, 0, 20}, 0},
        {"map of unbounded length", 12, {0x7F, 0xFF, 0xFF, 0xFF}, 0},
        {"type list beyond the map", map + 24, {0x7F, 0xFF}, 0},
        {"name list beyond the map", map + 26, {0x7F, 0xFF}, 0},
        {"more types than the map holds", map + 28, {0x40, 0}, 0},
        {"more resources than the map holds", map + 34, {0x10, 0}, 0},
        {"references beyond the map", map + 36, {0x7F, 0}, 0},
        {"a name beyond the map", map + 28 + 2 + 16 + 12 + 2, {0x7F, 0}, 0},
        {"a name longer than the map", map + 28 + 2 + 16 + 36, {0xFF}, 0},
        {"data beyond the data", map + 28 + 2 + 16 + 5, {0xFF, 0xFF, 0}, 0},
        {"a length beyond the data", 300, {0, 0, 0x10, 0}, 0},
        {"the same type twice", map + 28 + 2 + 8, {'T', 'E', 'X', 'T'}, 0},
        {"the same id twice", map + 28 + 2 + 16 + 24, {0, 0x80}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Bytes damaged = sound;
        std::copy(row.bytes.begin(), row.bytes.end(), damaged.begin() + long(row.at));
        if (row.truncate != 0)
            damaged.resize(row.truncate);
        WriteBytes("damaged.rsrc", damaged);
        // Starts at some other number, so that the check below proves a refused open sets kNoFile
        // instead of leaving the caller's value alone.
        int16_t refNum = 7;
        EXPECT_EQ(RM::OpenResFile(Posix("damaged.rsrc").c_str(), RM::kWritePermission, refNum), Carbon(mapReadErr));
        EXPECT_EQ(refNum, RM::kNoFile);
        if (refNum != RM::kNoFile)
            fOpened.push_back(refNum);
    }
    // The sound file itself opens, so each row's damage is what was refused.
    WriteBytes("damaged.rsrc", sound);
    Open("damaged.rsrc", RM::kReadPermission);
}

TEST_F(XMacResourceManagerTest, MissingFilesFoldersAndSecondWriters) {
    int16_t refNum = 0;
    EXPECT_EQ(RM::OpenResFile(Posix("missing").c_str(), RM::kReadPermission, refNum), Carbon(fnfErr));
    MakeFolder("folder");
    EXPECT_EQ(RM::OpenResFile(Posix("folder").c_str(), RM::kReadPermission, refNum), Carbon(fnfErr));

    ASSERT_EQ(RM::CreateResFile(Posix("shared.rsrc").c_str()), VE_OK);
    const int16_t writer = Open("shared.rsrc", RM::kWritePermission);
    // With one writer open, a second open that may write is refused, while the read-only open
    // after it succeeds and gets a reference number of its own.
    EXPECT_EQ(RM::OpenResFile(Posix("shared.rsrc").c_str(), RM::kSharedPermission, refNum), Carbon(opWrErr));
    const int16_t reader = Open("shared.rsrc", RM::kReadPermission);
    EXPECT_NE(reader, writer);
    EXPECT_TRUE(RM::IsWritable(writer));
    EXPECT_FALSE(RM::IsWritable(reader));
    EXPECT_EQ(RM::AddResource(reader, kText, 1, nullptr, "x", 1), Carbon(wrPermErr));
    EXPECT_EQ(RM::AddResource(writer, kText, 1, nullptr, "x", 1), VE_OK);
    EXPECT_EQ(RM::AddResource(writer, kText, 1, nullptr, "y", 1), Carbon(addResFailed)) << "the id is taken";
    // A name's length is stored in one byte, so 255 is the longest and 256 the first to be
    // refused.
    const std::string tooLong(256, 'n');
    EXPECT_EQ(RM::AddResource(writer, kText, 2, &tooLong, "y", 1), Carbon(paramErr));
    // The resource holds one byte, and writing one byte at offset 1 would end at 2. A partial
    // write does not extend a resource; SetResourceSize has to come first.
    EXPECT_EQ(RM::WritePartialResource(writer, kText, 1, 1, "z", 1), Carbon(writingPastEnd));
    Bytes nothing;
    EXPECT_EQ(RM::ReadResource(999, kText, 1, nothing), Carbon(resFNotFound));
    int16_t unique = 0;
    ASSERT_EQ(RM::UniqueID(writer, kText, unique), VE_OK);
    // Id 1 is the one in use, yet the answer is 128: the search does not hand out the free ids
    // below that.
    EXPECT_EQ(unique, 128);
}

// ---- Updates -------------------------------------------------------------------------------------------------

TEST_F(XMacResourceManagerTest, UpdatesKeepModeOwnerAndCodesAndLeaveNoTemporaryFile) {
    ASSERT_EQ(RM::CreateResFile(Posix("kept.rsrc").c_str()), VE_OK);
    // An update puts a new file in place of the old one, so the mode and the type and creator
    // codes survive only if they are carried over. Both are set before the update to values that
    // can be recognised afterwards.
    ASSERT_EQ(::chmod(Posix("kept.rsrc").c_str(), 0640), 0);
    ASSERT_EQ(XMacFileMetadata::SetTypeAndCreator(Posix("kept.rsrc").c_str(), 0x72737263, 0x52534544), VE_OK);
    const int16_t refNum = Open("kept.rsrc", RM::kWritePermission);
    ASSERT_EQ(RM::AddResource(refNum, kText, 5, nullptr, "12345", 5), VE_OK);
    // Growing from 5 to 8 makes room for the three bytes written at offset 5, which end exactly at
    // the new size.
    ASSERT_EQ(RM::SetResourceSize(refNum, kText, 5, 8), VE_OK);
    ASSERT_EQ(RM::WritePartialResource(refNum, kText, 5, 5, "678", 3), VE_OK);
    ASSERT_EQ(RM::UpdateResFile(refNum), VE_OK);
    EXPECT_EQ(Read(refNum, kText, 5), "12345678") << "read back from the file written";
    struct stat info;
    ASSERT_EQ(::stat(Posix("kept.rsrc").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    uint32_t type = 0, creator = 0;
    ASSERT_EQ(XMacFileMetadata::GetTypeAndCreator(Posix("kept.rsrc").c_str(), type, creator), VE_OK);
    EXPECT_EQ(type, 0x72737263u);
    EXPECT_EQ(creator, 0x52534544u);
    EXPECT_EQ(EntryNames(""), std::vector<std::string>{"kept.rsrc"});

    ASSERT_EQ(RM::RemoveResource(refNum, kText, 5), VE_OK);
    ASSERT_EQ(RM::UpdateResFile(refNum), VE_OK);
    std::vector<uint32_t> types;
    ASSERT_EQ(RM::GetTypes(refNum, types), VE_OK);
    EXPECT_TRUE(types.empty()) << "a type without resources is not written";
    // Back to the size of a new file: 256 bytes of header and reserved area, and the 30-byte empty
    // map.
    EXPECT_EQ(ReadBytes("kept.rsrc").size(), 256u + 30u);
}

TEST_F(XMacResourceManagerTest, AnUpdateThatCannotBeWrittenLeavesTheFileAsItWas) {
    // Three resources of 9 MiB: the third would begin beyond the 24 bits of a data offset.
    ASSERT_EQ(RM::CreateResFile(Posix("big.rsrc").c_str()), VE_OK);
    const Bytes before = ReadBytes("big.rsrc");
    const int16_t refNum = Open("big.rsrc", RM::kWritePermission);
    // Each block takes 9,437,184 bytes plus 4 for its length. The second begins at 9,437,188,
    // which fits, but the third would begin at 18,874,376, above the largest three-byte offset,
    // 16,777,215.
    const Bytes block(9u << 20, 0x5A);
    // Adding succeeds for all three, since the limit concerns the layout and is reported by the
    // update.
    for (int16_t id = 1; id <= 3; ++id)
        ASSERT_EQ(RM::AddResource(refNum, kText, id, nullptr, block.data(), uint32_t(block.size())), VE_OK);
    EXPECT_EQ(RM::UpdateResFile(refNum), Carbon(dskFulErr));
    EXPECT_EQ(ReadBytes("big.rsrc"), before);
    // The failed update leaves the open file usable with its changes still pending, so dropping
    // one resource is enough for the next update to succeed.
    ASSERT_EQ(RM::RemoveResource(refNum, kText, 3), VE_OK);
    ASSERT_EQ(RM::UpdateResFile(refNum), VE_OK) << "two fit";
    EXPECT_EQ(EntryNames(""), std::vector<std::string>{"big.rsrc"});

    // A folder the user cannot write to: the new file cannot be made beside the old one.
    const std::string report = test::RunUnprivileged(fRoot, [this]() -> std::string {
        ::mkdir(Posix("closed").c_str(), 0700);
        if (RM::CreateResFile(Posix("closed/f.rsrc").c_str()) != VE_OK)
            return "cannot create";
        // The contents before any change, for comparison after the failed close.
        const std::string file = ReadFile("closed/f.rsrc");
        int16_t writer = RM::kNoFile;
        if (RM::OpenResFile(Posix("closed/f.rsrc").c_str(), RM::kWritePermission, writer) != VE_OK)
            return "cannot open";
        EXPECT_EQ(RM::AddResource(writer, kText, 1, nullptr, "x", 1), VE_OK);
        ::chmod(Posix("closed").c_str(), 0500);
        std::string failures;
        // The added resource is still pending, so the close has to write it, and the folder
        // without write permission makes that fail. The close must pass the error on, as the
        // caller would otherwise not learn that the change was lost.
        if (RM::CloseResFile(writer) != Carbon(permErr))
            failures += "the close does not report the failed update; ";
        ::chmod(Posix("closed").c_str(), 0700);
        if (ReadFile("closed/f.rsrc") != file)
            failures += "the file changed; ";
        if (EntryNames("closed") != std::vector<std::string>{"f.rsrc"})
            failures += "a temporary file stayed; ";
        return failures;
    });
    EXPECT_EQ(report, "");
}

} // namespace
} // namespace corv
