// Resource files: opening and creating, the order of the look-up checks, writing by both paths and reading back
// after the file was closed, names, strings and string lists, lists of ids, names and types, copying between
// files, and both kinds of iterators.
#include "corvel/files/VResourceFile.h"

#include "corvel/files/VFileError.h"
#include "corvel/files/VFilePath.h"
#include "corvel/files/VResourceIterator.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/files/mac/XMacFileMetadata.h"
#include "corvel/files/mac/XMacResourceManager.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/values/VArrayLong.h"
#include "corvel/values/VArrayString.h"
#include "corvel/values/VBlob.h"

#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::Text;
using test::UTF8;

constexpr VError Carbon(int16_t status) { return MakeVError(kCOMPONENT_CARBON, status); }

const VString kText("TEXT");
/// A type text whose code is 0: no type.
const VString kNoType = test::Text(std::string(4, '\0'));

class VResourceFileTest : public test::TempFolderTest {
protected:
    /// A new resource file object for the path, opened with the access.
    VRefPtr<VMacResFile> Open(const std::string& relative, FileAccess access = FA_READ_WRITE,
                              bool create = true) const {
        VRefPtr<VMacResFile> file;
        file.Adopt(new VMacResFile(FilePath(relative), access, create));
        return file;
    }
    /// The bytes of a handle as text; the handle is disposed of. "<null>" for null.
    static std::string Take(OpaqueHandle* handle) {
        if (handle == nullptr)
            return "<null>";
        VMemoryMgr* manager = VMemory::sMemoryMgr;
        const uint32_t size = manager->GetHandleSize(handle);
        std::string text;
        if (size != 0) {
            const char* data = static_cast<const char*>(manager->LockHandle(handle));
            text.assign(data, size);
            manager->UnlockHandle(handle);
        }
        manager->DisposeHandle(handle);
        return text;
    }
    static std::vector<std::string> Strings(const VArrayString& array) {
        std::vector<std::string> texts;
        VString text;
        for (VIndex i = 1; i <= array.GetCount(); ++i) {
            array.GetString(text, i);
            texts.push_back(UTF8(text));
        }
        return texts;
    }
    static std::vector<int32_t> Longs(const VArrayLong& array) {
        std::vector<int32_t> values;
        for (VIndex i = 1; i <= array.GetCount(); ++i)
            values.push_back(array.GetLong(i));
        return values;
    }
};

TEST_F(VResourceFileTest, OpeningCreatesAnEmptyFileAndNeverReplacesData) {
    VRefPtr<VMacResFile> file = Open("new.rsrc");
    ASSERT_TRUE(file->IsValid());
    EXPECT_FALSE(file->IsReadOnly());
    uint32_t type = 0, creator = 0;
    ASSERT_EQ(XMacFileMetadata::GetTypeAndCreator(Posix("new.rsrc").c_str(), type, creator), VE_OK);
    EXPECT_EQ(type, 0x3F3F3F3Fu) << "four question marks";
    EXPECT_EQ(creator, 0x3F3F3F3Fu);
    EXPECT_EQ(file->Open(FilePath("new.rsrc"), FA_READ, false), VE_CORV(202));

    WriteFile("text.txt", "plain text, not a resource file");
    VRefPtr<VMacResFile> refused = Open("text.txt");
    EXPECT_FALSE(refused->IsValid());
    EXPECT_EQ(ReadFile("text.txt"), "plain text, not a resource file");
    EXPECT_EQ(refused->Open(FilePath("text.txt"), FA_READ_WRITE, true), Carbon(mapReadErr));
    EXPECT_EQ(Open("missing.rsrc", FA_READ, false)->IsValid(), false);
    WriteFile("empty", "");
    EXPECT_TRUE(Open("empty")->IsValid()) << "an empty file becomes an empty resource file";

    EXPECT_EQ(file->Close(), VE_OK);
    EXPECT_FALSE(file->IsValid());
    EXPECT_TRUE(file->IsReadOnly());
    EXPECT_EQ(file->Close(), VE_CORV(201));
    EXPECT_EQ(file->Open(FilePath("new.rsrc"), FA_READ, false), VE_OK) << "a closed object opens again";
    EXPECT_TRUE(file->IsReadOnly()) << "access 0";
}

TEST_F(VResourceFileTest, LookUpsCheckTheFileTheIdAndTheTypeInThisOrder) {
    VRefPtr<VMacResFile> file = Open("checks.rsrc");
    VRefPtr<VMacResFile> closed;
    closed.Adopt(new VMacResFile(int16_t(XMacResourceManager::kNoFile)));
    struct Row {
        const char* label;
        VMacResFile* file;
        VString type;
        int32_t id;
        VError expected;
    };
    const Row rows[] = {
        {"no file comes first", closed.Get(), kNoType, 40000, VE_CORV(201)},
        {"then the id", file.Get(), kNoType, 40000, VE_CORV(402)},
        {"then the type", file.Get(), kNoType, 1, VE_CORV(3)},
        {"absent", file.Get(), kText, 1, Carbon(resNotFound)},
        {"the lowest id", file.Get(), kText, -32768, Carbon(resNotFound)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        int64_t size = -1;
        EXPECT_EQ(row.file->GetResourceSize(row.type, row.id, size), row.expected);
        EXPECT_EQ(size, 0);
        EXPECT_FALSE(row.file->ResourceExists(row.type, row.id));
        EXPECT_EQ(Take(row.file->GetResource(row.type, row.id)), "<null>");
        VString name = Text("old");
        EXPECT_EQ(row.file->GetResourceName(row.type, row.id, name), row.expected);
        EXPECT_TRUE(name.IsEmpty());
    }
    EXPECT_EQ(file->WriteResource(kText, 40000, "x", 1, nullptr), VE_CORV(3)) << "a write takes no long id";
    EXPECT_EQ(closed->WriteResource(kText, 1, "x", 1, nullptr), VE_CORV(201));
    VArrayLong ids;
    EXPECT_EQ(closed->GetResourceListIDs(kText, ids), VE_CORV(201));
    EXPECT_EQ(file->GetResourceListIDs(kNoType, ids), VE_CORV(3));
    EXPECT_EQ(file->NewIterator(kNoType), nullptr);
    EXPECT_EQ(closed->NewIterator(kText), nullptr);
}

TEST_F(VResourceFileTest, WritesOfEverySizeReadBackAfterTheFileIsClosed) {
    // Up to 4096 bytes the data replaces the resource whole; from 4097 on it is written in place after a resize.
    const uint32_t sizes[] = {0, 1, 4096, 4097, 5000, 70000};
    {
        VRefPtr<VMacResFile> file = Open("sizes.rsrc");
        for (const uint32_t size : sizes) {
            std::string data(size, 'a');
            for (uint32_t i = 0; i < size; ++i)
                data[i] = char('a' + (i * 7 + size) % 26);
            ASSERT_EQ(file->WriteResource(kText, int32_t(size % 30000), data.data(), size, nullptr), VE_OK) << size;
        }
        // Rewritten over existing resources, the long one shorter and a short one longer.
        ASSERT_EQ(file->WriteResource(kText, 70000 % 30000, "short", 5, nullptr), VE_OK);
        const std::string longer(6000, 'L');
        ASSERT_EQ(file->WriteResource(kText, 1, longer.data(), uint32_t(longer.size()), nullptr), VE_OK);
        ASSERT_EQ(file->Close(), VE_OK);
    }
    VRefPtr<VMacResFile> file = Open("sizes.rsrc", FA_READ, false);
    ASSERT_TRUE(file->IsValid());
    for (const uint32_t size : sizes) {
        SCOPED_TRACE(size);
        std::string expected(size, 'a');
        for (uint32_t i = 0; i < size; ++i)
            expected[i] = char('a' + (i * 7 + size) % 26);
        if (size == 70000)
            expected = "short";
        if (size == 1)
            expected = std::string(6000, 'L');
        EXPECT_EQ(Take(file->GetResource(kText, int32_t(size % 30000))), expected);
        int64_t stored = 0;
        EXPECT_EQ(file->GetResourceSize(kText, int32_t(size % 30000), stored), VE_OK);
        EXPECT_EQ(stored, int64_t(expected.size()));
        VBlobWithPtr blob;
        EXPECT_TRUE(file->GetResource(kText, int32_t(size % 30000), blob));
        EXPECT_EQ(blob.GetSize(), expected.size());
    }
    EXPECT_EQ(file->WriteResource(kText, 9, "x", 1, nullptr), VE_ACCESS_DENIED) << "opened for reading";
    int32_t id = 7;
    EXPECT_EQ(file->AddResource(kText, "x", 1, nullptr, id), VE_ACCESS_DENIED);
    EXPECT_EQ(id, 0);
}

TEST_F(VResourceFileTest, TheDestructorWritesAndHandlesWriteTheirBytes) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    OpaqueHandle* handle = manager->NewHandleFromData("handle bytes", 12);
    OpaqueHandle* empty = manager->NewHandle(0);
    {
        VRefPtr<VMacResFile> file = Open("handles.rsrc");
        ASSERT_EQ(file->WriteResourceHandle(kText, 1, handle, nullptr), VE_OK);
        ASSERT_EQ(file->WriteResourceHandle(kText, 2, empty, nullptr), VE_OK);
        int32_t id = 0;
        ASSERT_EQ(file->AddResourceHandle(kText, handle, nullptr, id), VE_OK);
        EXPECT_EQ(id, 128);
        // Released without a Close: the object closes its file, writing the changes.
    }
    manager->DisposeHandle(handle);
    manager->DisposeHandle(empty);
    VRefPtr<VMacResFile> file = Open("handles.rsrc", FA_READ, false);
    EXPECT_EQ(Take(file->GetResource(kText, 1)), "handle bytes");
    EXPECT_EQ(Take(file->GetResource(kText, 2)), "");
    EXPECT_TRUE(file->ResourceExists(kText, 2));
    EXPECT_EQ(Take(file->GetResource(kText, 128)), "handle bytes");
}

TEST_F(VResourceFileTest, NamesAreBytesOfTheSystemCharacterSet) {
    VRefPtr<VMacResFile> file = Open("names.rsrc");
    const VString cafe = Text("Caf\xC3\xA9");
    ASSERT_EQ(file->WriteResource(kText, 5, "five", 4, &cafe), VE_OK);
    ASSERT_EQ(file->WriteResource(kText, 6, "six", 3, nullptr), VE_OK);
    EXPECT_TRUE(file->ResourceExists(kText, cafe));
    EXPECT_EQ(Take(file->GetResource(kText, cafe)), "five");
    int32_t id = 0;
    ASSERT_EQ(file->GetResourceID(kText, cafe, id), VE_OK);
    EXPECT_EQ(id, 5);
    VString name;
    ASSERT_EQ(file->GetResourceName(kText, 5, name), VE_OK);
    EXPECT_EQ(UTF8(name), "Caf\xC3\xA9");
    int64_t size = 0;
    EXPECT_EQ(file->GetResourceSize(kText, cafe, size), VE_OK);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(file->GetResourceSize(kText, Text("other"), size), Carbon(resNotFound));

    // A write without a name keeps it; with an empty one takes it away.
    ASSERT_EQ(file->WriteResource(kText, 5, "FIVE", 4, nullptr), VE_OK);
    ASSERT_EQ(file->GetResourceName(kText, 5, name), VE_OK);
    EXPECT_EQ(UTF8(name), "Caf\xC3\xA9");
    ASSERT_EQ(file->SetResourceName(kText, 6, Text("six")), VE_OK);
    const VString none;
    ASSERT_EQ(file->WriteResource(kText, 5, "FIVE", 4, &none), VE_OK);
    ASSERT_EQ(file->GetResourceName(kText, 5, name), VE_OK);
    EXPECT_TRUE(name.IsEmpty());
    const VString tooLong = Text(std::string(256, 'n'));
    EXPECT_EQ(file->SetResourceName(kText, 6, tooLong), VE_CORV(3));
    EXPECT_EQ(file->WriteResource(kText, 7, "x", 1, &tooLong), VE_CORV(3));
    EXPECT_FALSE(file->ResourceExists(kText, 7)) << "nothing is written for a refused name";
    ASSERT_EQ(file->WriteResource(kText, 8, "8", 1, &cafe), VE_OK);
    ASSERT_EQ(file->Close(), VE_OK);

    // The name's bytes on disk are those of the system's 8-bit set (Mac Roman: e with acute accent is 0x8E).
    const std::string bytes = ReadFile("names.rsrc");
    EXPECT_NE(bytes.find(std::string("\x03six")), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x04"
                                     "Caf\x8E")),
              std::string::npos);
    file = Open("names.rsrc");
    ASSERT_EQ(file->DeleteResource(kText, Text("six")), VE_OK);
    EXPECT_FALSE(file->ResourceExists(kText, 6));
    ASSERT_EQ(file->DeleteResource(kText, 5), VE_OK);
    EXPECT_EQ(file->DeleteResource(kText, 5), Carbon(resNotFound));
}

TEST_F(VResourceFileTest, StringsAndStringListsStopAtWhatIsMissing) {
    VRefPtr<VMacResFile> file = Open("strings.rsrc");
    const std::string single("\x05hello", 6);
    ASSERT_EQ(file->WriteResource(Text("STR "), 1, single.data(), uint32_t(single.size()), nullptr), VE_OK);
    const std::string cut("\x09hi", 3);
    ASSERT_EQ(file->WriteResource(Text("STR "), 2, cut.data(), uint32_t(cut.size()), nullptr), VE_OK);
    // The list says five strings, but the third ends beyond the resource.
    const std::string list("\x00\x05\x03one\x03two\x09thr", 14);
    const VString listName = Text("numbers");
    ASSERT_EQ(file->WriteResource(Text("STR#"), 10, list.data(), uint32_t(list.size()), &listName), VE_OK);

    VString text;
    ASSERT_TRUE(file->GetString(text, 1));
    EXPECT_EQ(UTF8(text), "hello");
    EXPECT_FALSE(file->GetString(text, 2)) << "a length beyond the resource";
    EXPECT_FALSE(file->GetString(text, 3));
    ASSERT_TRUE(file->GetString(text, 10, 2));
    EXPECT_EQ(UTF8(text), "two");
    EXPECT_FALSE(file->GetString(text, 10, 3));
    EXPECT_FALSE(file->GetString(text, 10, 0));
    VArrayString strings;
    file->GetStringList(10, strings);
    EXPECT_EQ(Strings(strings), (std::vector<std::string>{"one", "two"}));
    file->GetStringList(listName, strings);
    EXPECT_EQ(Strings(strings), (std::vector<std::string>{"one", "two"}));
    file->GetStringList(Text("absent"), strings);
    EXPECT_EQ(strings.GetCount(), 0);
    ASSERT_EQ(file->Close(), VE_OK);

    // Read-only: the list is kept between the strings asked for.
    file = Open("strings.rsrc", FA_READ, false);
    ASSERT_TRUE(file->GetString(text, 10, 1));
    ASSERT_TRUE(file->GetString(text, 10, 2));
    EXPECT_EQ(UTF8(text), "two");
    ASSERT_EQ(file->Flush(), VE_OK);
    ASSERT_TRUE(file->GetString(text, 10, 1));
    EXPECT_EQ(UTF8(text), "one");
}

TEST_F(VResourceFileTest, ListsAndCopiesGoThroughEveryTypeAndId) {
    VRefPtr<VMacResFile> source = Open("source.rsrc");
    const VString shared = Text("shared");
    const VString alone = Text("alone");
    ASSERT_EQ(source->WriteResource(kText, 3, "t3", 2, &shared), VE_OK);
    ASSERT_EQ(source->WriteResource(kText, 1, "t1", 2, &shared), VE_OK);
    ASSERT_EQ(source->WriteResource(kText, 2, "t2", 2, nullptr), VE_OK);
    ASSERT_EQ(source->WriteResource(Text("ICN#"), -5, "icon", 4, &alone), VE_OK);
    VArrayLong ids;
    ASSERT_EQ(source->GetResourceListIDs(kText, ids), VE_OK);
    EXPECT_EQ(Longs(ids), (std::vector<int32_t>{3, 1, 2}));
    VArrayString names;
    ASSERT_EQ(source->GetResourceListNames(kText, names), VE_OK);
    EXPECT_EQ(Strings(names), std::vector<std::string>{"shared"}) << "each name once, empty ones left out";
    VArrayString types;
    ASSERT_EQ(source->GetResourceListTypes(types), VE_OK);
    EXPECT_EQ(Strings(types), (std::vector<std::string>{"TEXT", "ICN#"}));
    ASSERT_EQ(source->GetResourceListIDs(Text("none"), ids), VE_OK);
    EXPECT_EQ(ids.GetCount(), 0);

    VRefPtr<VMacResFile> target = Open("target.rsrc");
    ASSERT_EQ(target->WriteResource(kText, 2, "old", 3, nullptr), VE_OK);
    ASSERT_EQ(source->CopyResourcesInto(*target), VE_OK);
    ASSERT_EQ(target->GetResourceListTypes(types), VE_OK);
    EXPECT_EQ(Strings(types), (std::vector<std::string>{"TEXT", "ICN#"}));
    EXPECT_EQ(Take(target->GetResource(kText, 2)), "t2") << "written over";
    EXPECT_EQ(Take(target->GetResource(Text("ICN#"), alone)), "icon");
    VString name;
    ASSERT_EQ(target->GetResourceName(kText, 3, name), VE_OK);
    EXPECT_EQ(UTF8(name), "shared");
    VRefPtr<VMacResFile> closed;
    closed.Adopt(new VMacResFile(int16_t(XMacResourceManager::kNoFile)));
    EXPECT_EQ(source->CopyResourcesInto(*closed), VE_CORV(201));
}

TEST_F(VResourceFileTest, AFileOpenElsewhereIsUsedAndLeftOpen) {
    ASSERT_EQ(XMacResourceManager::CreateResFile(Posix("elsewhere.rsrc").c_str()), VE_OK);
    int16_t refNum = XMacResourceManager::kNoFile;
    ASSERT_EQ(XMacResourceManager::OpenResFile(Posix("elsewhere.rsrc").c_str(), XMacResourceManager::kWritePermission,
                                               refNum),
              VE_OK);
    {
        VRefPtr<VMacResFile> file;
        file.Adopt(new VMacResFile(refNum));
        ASSERT_TRUE(file->IsValid());
        EXPECT_FALSE(file->IsReadOnly());
        ASSERT_EQ(file->WriteResource(kText, 1, "one", 3, nullptr), VE_OK);
        ASSERT_EQ(file->Close(), VE_OK);
    }
    EXPECT_TRUE(XMacResourceManager::IsOpenResFile(refNum)) << "not opened here: not closed here";
    ASSERT_EQ(XMacResourceManager::CloseResFile(refNum), VE_OK);
    EXPECT_EQ(Take(Open("elsewhere.rsrc", FA_READ, false)->GetResource(kText, 1)), "one");
}

// ---- Iterators -----------------------------------------------------------------------------------------------

TEST_F(VResourceFileTest, BothIteratorsWalkTheSameWay) {
    VRefPtr<VMacResFile> file = Open("walk.rsrc");
    const VString second = Text("second");
    ASSERT_EQ(file->WriteResource(kText, 10, "a", 1, nullptr), VE_OK);
    ASSERT_EQ(file->WriteResource(kText, 20, "b", 1, &second), VE_OK);
    ASSERT_EQ(file->WriteResource(kText, 30, "c", 1, nullptr), VE_OK);
    using Maker = std::function<VResourceIterator*(const VString&)>;
    const std::pair<const char*, Maker> kinds[] = {
        {"platform", [&file](const VString& type) { return file->NewIterator(type); }},
        {"classic", [&file](const VString& type) { return new VClassicResourceIterator(*file, type); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.first);
        std::unique_ptr<VResourceIterator> empty(kind.second(Text("NONE")));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(Take(empty->First()), "<null>");
        EXPECT_EQ(empty->GetPos(), 0);
        EXPECT_FALSE(empty->SetPos(1));

        std::unique_ptr<VResourceIterator> it(kind.second(kText));
        EXPECT_EQ(Take(it->Next()), "a") << "Next before anything is First";
        EXPECT_EQ(Take(it->Next()), "b");
        EXPECT_EQ(it->GetCurrentResourceID(), 20);
        VString name;
        it->GetCurrentResourceName(name);
        EXPECT_EQ(UTF8(name), "second");
        EXPECT_EQ(Take(it->Next()), "c");
        EXPECT_EQ(Take(it->Next()), "<null>");
        EXPECT_EQ(it->GetPos(), 3) << "stays at the last";
        EXPECT_EQ(Take(it->Current()), "c");
        EXPECT_EQ(Take(it->Previous()), "b");
        EXPECT_EQ(Take(it->Previous()), "a");
        EXPECT_EQ(Take(it->Previous()), "<null>") << "reaching 0";
        EXPECT_EQ(it->GetPos(), 0);
        EXPECT_EQ(Take(it->Previous()), "<null>");
        EXPECT_EQ(it->GetPos(), 0);
        EXPECT_EQ(Take(it->Current()), "<null>");
        EXPECT_EQ(it->GetCurrentResourceID(), 0);
        it->GetCurrentResourceName(name);
        EXPECT_TRUE(name.IsEmpty());
        EXPECT_EQ(Take(it->Last()), "c");
        EXPECT_TRUE(it->SetPos(2));
        EXPECT_FALSE(it->SetPos(4));
        EXPECT_EQ(it->GetPos(), 2);
        EXPECT_EQ(Take(it->First()), "a");
    }
}

} // namespace
} // namespace corv
