// Named file systems as files and folders use them: creation, the root rule, look-ups, parsing and deletion.
#include "corvel/files/VFileSystem.h"

#include "corvel/files/VFolder.h"

#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv {
namespace {

using test::Text;
using test::UTF8;

class VFileSystemTest : public test::TempFolderTest {};

TEST_F(VFileSystemTest, CreationRefusesEmptyNamesAndNamesWithASlash) {
    for (const char* name : {"", "a/b"}) {
        SCOPED_TRACE(name);
        VTask::FlushErrors();
        VError error = VE_OK;
        EXPECT_EQ(VFileSystem::Create(Text(name), FolderPath(), 0, 0, 0, &error), nullptr);
        EXPECT_EQ(error, VE_CORV(686));
        ASSERT_EQ(InnermostErrors().size(), 1u);
        EXPECT_EQ(InnermostErrors()[0]->GetError(), VE_CORV(686));
        EXPECT_EQ(Parameter(InnermostErrors()[0], "name"), name);
    }
    VRefPtr<VFileSystem> fileSystem;
    fileSystem.Adopt(VFileSystem::Create(VString(L"Data"), FolderPath("root"), 0, 100, 30));
    ASSERT_TRUE(fileSystem);
    EXPECT_EQ(fileSystem->GetFree(), 70u);
    EXPECT_TRUE(fileSystem->IsAuthorized(FolderPath("root")));
    EXPECT_TRUE(fileSystem->IsAuthorized(FilePath("root/a")));
    EXPECT_FALSE(fileSystem->IsAuthorized(FilePath("rootless")));
}

TEST_F(VFileSystemTest, LookUpsHideCodeRegisteredNamesAndSearchParents) {
    VRefPtr<VFileSystemNamespace> parent;
    parent.Adopt(new VFileSystemNamespace);
    VRefPtr<VFileSystemNamespace> child;
    child.Adopt(new VFileSystemNamespace(parent.Get()));
    ASSERT_EQ(parent->RegisterFileSystem(VString(L"Up"), FolderPath("up"), 0), VE_OK);
    ASSERT_EQ(child->RegisterFileSystem(VString(L"Code"), FolderPath("code"), VFileSystem::kRegisteredByCode), VE_OK);
    ASSERT_EQ(parent->RegisterFileSystem(VString(L"Code"), FolderPath("parent-code"), 0), VE_OK);

    struct Row {
        const wchar_t* name;
        uint32_t options;
        const char* root; // empty: not found
    };
    const Row rows[] = {
        {L"Up", 0, ""},
        {L"Up", VFileSystemNamespace::kSearchParents, "up"},
        {L"up", VFileSystemNamespace::kSearchParents, ""},
        {L"Code", 0, "code"},
        {L"Code", VFileSystemNamespace::kHideCodeRegistered | VFileSystemNamespace::kSearchParents, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(UTF8(VString(row.name)) + " " + std::to_string(row.options));
        VRefPtr<VFileSystem> found;
        found.Adopt(child->RetainFileSystem(VString(row.name), row.options));
        ASSERT_EQ(bool(found), row.root[0] != 0);
        if (found) {
            EXPECT_EQ(UTF8(found->GetRoot().GetPath()), UTF8(FolderPath(row.root).GetPath()));
        }
    }
    ASSERT_EQ(child->RegisterFileSystem(VString(L"Code"), FolderPath("replaced"), 0), VE_OK);
    VRefPtr<VFileSystem> replaced;
    replaced.Adopt(child->RetainFileSystem(VString(L"Code"), VFileSystemNamespace::kHideCodeRegistered));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(UTF8(replaced->GetRoot().GetPath()), UTF8(FolderPath("replaced").GetPath()));
    child->UnregisterFileSystem(VString(L"Code"));
    EXPECT_EQ(child->RetainFileSystem(VString(L"Code"), 0), nullptr);
}

TEST_F(VFileSystemTest, PathsParsedInsideTheRoot) {
    VRefPtr<VFileSystemNamespace> names;
    names.Adopt(new VFileSystemNamespace);
    ASSERT_EQ(names->RegisterFileSystem(VString(L"Data"), FolderPath("data"), 0), VE_OK);
    struct Row {
        const char* text;
        const char* path; // empty: refused
        bool folder;
    };
    const Row rows[] = {
        {"/Data/a/b.txt", "data/a/b.txt", false},
        {"/Data/", "data", true},
        {"/Data/sub/", "data/sub", true},
        {"/Data/../x", "", false},
        {"/Data", "", false},
        {"//x", "", false},
        {"/Other/x", "", false},
        {"Data/x", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VFilePath path(VString(L"Disk:untouched"), FPS_SYSTEM);
        VFileSystem* fileSystem = reinterpret_cast<VFileSystem*>(1);
        const bool parsed = names->ParsePathWithFileSystem(Text(row.text), path, &fileSystem, 0);
        VRefPtr<VFileSystem> held;
        held.Adopt(fileSystem);
        ASSERT_EQ(parsed, row.path[0] != 0);
        if (parsed) {
            ASSERT_TRUE(held);
            const VFilePath expected = row.folder ? FolderPath(row.path) : FilePath(row.path);
            EXPECT_EQ(UTF8(path.GetPath()), UTF8(expected.GetPath()));
        } else {
            EXPECT_FALSE(held);
            EXPECT_EQ(UTF8(path.GetPath()), "Disk:untouched");
        }
    }
}

TEST_F(VFileSystemTest, ARootMarkedForDeletionGoesWithTheLastReference) {
    MakeFolder("temporary");
    MakeFolder("temporary/sub");
    WriteFile("temporary/sub/file", "x");
    MakeFolder("kept");
    {
        VRefPtr<VFileSystem> deleting;
        deleting.Adopt(
            VFileSystem::Create(VString(L"T"), FolderPath("temporary"), VFileSystem::kDeleteRootWhenDestroyed, 0, 0));
        VRefPtr<VFileSystem> keeping;
        keeping.Adopt(VFileSystem::Create(VString(L"K"), FolderPath("kept"), 0, 0, 0));
        VRefPtr<VFolder> holder;
        holder.Adopt(new VFolder(FolderPath("temporary"), deleting.Get()));
        deleting = VRefPtr<VFileSystem>();
        EXPECT_TRUE(PosixExists("temporary")) << "a folder still holds the file system";
    }
    EXPECT_FALSE(PosixExists("temporary"));
    EXPECT_TRUE(PosixExists("kept"));
}

} // namespace
} // namespace corv
