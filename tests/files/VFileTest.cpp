// Files: opening forks and the access table, descriptor operations, creation, replacement, renaming, exchange,
// deletion, whole contents, paths and parent folders, and the errors that name the file.
#include "corvel/files/VFile.h"

#include "corvel/files/VFileError.h"
#include "corvel/files/VFileKind.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VURL.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/mac/XMacError.h"

#include "tests/support/TempFolderFixture.h"
#include "tests/support/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::Text;
using test::UTF8;

using StFileDesc = std::unique_ptr<VFileDesc>;

// Builds the native code that a failing call is expected to push first, such as Carbon(fnfErr), to
// be compared with the innermost error on the stack.
constexpr VError Carbon(int16_t status) { return MakeVError(kCOMPONENT_CARBON, status); }

// Shared base for the file tests. A failing operation is expected to leave a pair of errors: the
// native cause first, then a file error that names the file. ExpectFileError checks that pair as a
// whole, so callers must flush the stack before the call they test, or older errors will spoil the
// count.
class VFileTest : public test::TempFolderTest {
protected:
    /// The file opened with the access; fails the test when it cannot be.
    StFileDesc OpenDesc(const VFile& file, FileAccess access) const {
        // Starts as null, so a failed open gives back an empty owner instead of a wild pointer.
        // The check here is not fatal, because the function has to return a value; callers assert
        // on the result.
        VFileDesc* opened = nullptr;
        EXPECT_EQ(file.Open(access, &opened), VE_OK);
        return StFileDesc(opened);
    }

    /// The error stack holds exactly the native error and then a file error of `code` naming `relative`.
    void ExpectFileError(VError native, VError code, const std::string& relative) const {
        const std::vector<VErrorBase*> errors = InnermostErrors();
        // A fatal assertion leaves this helper alone, not the test that called it. Callers that go
        // on to index the stack must check its size again.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0]->GetError(), native);
        EXPECT_EQ(errors[1]->GetError(), code);
        // The code alone is not enough: the second error must be of the file error type, which
        // carries the name and path.
        const VFileError* fileError = dynamic_cast<const VFileError*>(errors[1]);
        ASSERT_NE(fileError, nullptr);
        EXPECT_EQ(ErrorParameter(fileError, "path"), UTF8(FilePath(relative).GetPath()));
        // "path" is expected in full and "name" as the last segment alone: for "missing/new.txt"
        // the name is "new.txt", and for a text without a slash it is the whole text.
        const size_t slash = relative.rfind('/');
        EXPECT_EQ(ErrorParameter(fileError, "name"),
                  slash == std::string::npos ? relative : relative.substr(slash + 1));
    }
};

// ---- Opening ---------------------------------------------------------------------------------------------

TEST_F(VFileTest, OpenFollowsTheAccessTableAndOptions) {
    // One row describes an open from start to end: the file's state before it, the returned code
    // with its native cause, and what the descriptor may do afterwards. `expected` serves both as
    // the returned code and as the code of the second error.
    struct Row {
        const char* label;
        int32_t access;
        FileOpenOptions options;
        bool existing;
        VError expected;
        VError native;
        bool readable;
        bool writable;
    };
    // 7 is no known access and is refused before a descriptor exists. The missing file appears
    // twice, to show that the create option alone turns "not found" into success. Asking for a
    // resource fork fails with ENOTSUP even though the file itself is there.
    const Row rows[] = {
        {"read", FA_READ, 0, true, VE_OK, VE_OK, true, false},
        {"read and write", FA_READ_WRITE, 0, true, VE_OK, VE_OK, true, true},
        {"shared", FA_SHARED, 0, true, VE_OK, VE_OK, true, true},
        {"read and write if possible", FA_MAX, 0, true, VE_OK, VE_OK, true, true},
        {"unknown access", 7, 0, true, VE_FILE_CANNOT_OPEN, Carbon(qErr), false, false},
        {"missing", FA_READ, 0, false, VE_FILE_NOT_FOUND, Carbon(fnfErr), false, false},
        {"missing, created", FA_READ_WRITE, FO_CreateIfNotFound, false, VE_OK, VE_OK, true, true},
        {"resource fork", FA_READ, FO_OpenResourceFork, true, VE_FILE_CANNOT_OPEN, MakePosixError(ENOTSUP), false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row has a file of its own, named after its label, so the rows for missing files do
        // not find one left by an earlier row.
        const std::string name = std::string(row.label) + ".dat";
        if (row.existing)
            WriteFile(name, "abcd");
        VTask::FlushErrors();
        VRefPtr<VFile> file = File(name);
        // A non-null dummy shows that a failing open resets the pointer. It must do so, since the
        // owner created below would otherwise delete this address.
        VFileDesc* opened = reinterpret_cast<VFileDesc*>(1);
        const VError error = file->Open(FileAccess(row.access), &opened, row.options);
        StFileDesc desc(opened);
        EXPECT_EQ(error, row.expected);
        if (row.expected != VE_OK) {
            EXPECT_EQ(opened, nullptr);
            ExpectFileError(row.native, row.expected, name);
            const std::vector<VErrorBase*> errors = InnermostErrors();
            // The helper above may have stopped at a wrong count without ending this test, so the
            // size is checked again before indexing.
            if (errors.size() == 2) {
                EXPECT_EQ(ErrorParameter(errors[1], "access"), std::to_string(row.access));
                EXPECT_EQ(ErrorParameter(errors[1], "options"), std::to_string(row.options));
            }
            continue;
        }
        ASSERT_NE(opened, nullptr);
        // The mode is the access that was asked for, so FA_MAX stays FA_MAX even though the file
        // was opened for reading and writing.
        EXPECT_EQ(desc->GetMode(), FileAccess(row.access));
        EXPECT_EQ(desc->GetParentVFile(), file.Get());
        char byte = 0;
        // A file that was just created is readable but empty, so reading one byte fails there.
        // This is why the row must also have existed beforehand. The read has to come before the
        // write below, which would give the new file a byte.
        EXPECT_EQ(desc->GetData(&byte, 1, 0) == VE_OK, row.readable && row.existing);
        VTask::FlushErrors();
        EXPECT_EQ(desc->PutData("z", 1, 0) == VE_OK, row.writable);
        VTask::FlushErrors();
        EXPECT_TRUE(file->Exists());
    }
}

TEST_F(VFileTest, OpenTreatsAFolderAsAMissingFileAndTruncatesOnlyWhenAsked) {
    MakeFolder("folder");
    VTask::FlushErrors();
    VFileDesc* opened = nullptr;
    // An existing folder gets the same pair of errors as a file that is not there.
    EXPECT_EQ(File("folder")->Open(FA_READ, &opened), VE_FILE_NOT_FOUND);
    EXPECT_EQ(opened, nullptr);
    ExpectFileError(Carbon(fnfErr), VE_FILE_NOT_FOUND, "folder");
    // Creating it fails too: something is there.
    VTask::FlushErrors();
    EXPECT_NE(File("folder")->Open(FA_READ_WRITE, &opened, FO_CreateIfNotFound), VE_OK);
    EXPECT_EQ(opened, nullptr);

    WriteFile("kept.txt", "content");
    WriteFile("cut.txt", "content");
    // Neither of the two files is written to, so any change in them comes from opening alone.
    ASSERT_EQ(File("kept.txt")->Open(FA_READ_WRITE, &opened), VE_OK);
    // Deleting the descriptor closes the file before its contents are read back by name.
    delete opened;
    ASSERT_EQ(File("cut.txt")->Open(FA_READ_WRITE, &opened, FO_Overwrite), VE_OK);
    delete opened;
    EXPECT_EQ(ReadFile("kept.txt"), "content");
    EXPECT_EQ(ReadFile("cut.txt"), "");
}

TEST_F(VFileTest, OpenMeetsThePermissionsOfAnOrdinaryUser) {
    // The superuser is not held back by permission bits, so these refusals can be seen only as an
    // ordinary user. The function returns its failed checks as one text, and the comparison with
    // "" at the end then prints the words of each.
    const std::string report = test::RunUnprivileged(fRoot, [this]() -> std::string {
        std::ostringstream failures;
        auto check = [&failures](bool condition, const char* what) {
            if (!condition)
                failures << what << "; ";
        };
        // The files are filled first and restricted afterwards: 0400 leaves the owner reading,
        // 0200 leaves the owner writing.
        WriteFile("read-only.txt", "r");
        WriteFile("write-only.txt", "w");
        ::chmod(Posix("read-only.txt").c_str(), 0400);
        ::chmod(Posix("write-only.txt").c_str(), 0200);
        VFileDesc* opened = nullptr;

        VRefPtr<VFile> readOnly = File("read-only.txt");
        check(readOnly->Open(FA_READ_WRITE, &opened) == VE_ACCESS_DENIED, "read-write on a read-only file");
        check(opened == nullptr, "no descriptor after a refusal");
        // The first code is the native cause and the last the file error, the same order that
        // ExpectFileError relies on elsewhere.
        check(InnermostCodes().back() == VE_ACCESS_DENIED && InnermostCodes().front() == Carbon(permErr),
              "the refusal pushes permErr, then the file error");
        VTask::FlushErrors();
        // The same file that refused FA_READ_WRITE opens with FA_MAX. Success therefore does not
        // promise write access, as the failing write below shows.
        check(readOnly->Open(FA_MAX, &opened) == VE_OK, "read-write-if-possible falls back to reading");
        StFileDesc fallback(opened);
        char byte = 0;
        // check() records a failure but does not stop the run, so each use of the descriptor must
        // first make sure that there is one.
        check(fallback && fallback->GetData(&byte, 1, 0) == VE_OK && byte == 'r', "the fallback reads");
        check(fallback && fallback->PutData("x", 1, 0) != VE_OK, "the fallback does not write");
        VTask::FlushErrors();

        // Reading a file that may only be written is refused.
        VRefPtr<VFile> writeOnly = File("write-only.txt");
        check(writeOnly->Open(FA_READ, &opened) == VE_ACCESS_DENIED, "reading a write-only file");
        check(opened == nullptr, "no descriptor on a write-only file");
        VTask::FlushErrors();

        ::mkdir(Posix("locked").c_str(), 0500);
        // Mode 0500 lets the owner list and enter the folder but not add to it, so the refusal
        // comes from the folder, not from a file.
        VRefPtr<VFile> inLocked = File("locked/new.txt");
        check(inLocked->Create() == VE_ACCESS_DENIED, "creating in a locked folder");
        check(!inLocked->Exists(), "nothing created in a locked folder");
        VTask::FlushErrors();
        return failures.str();
    });
    EXPECT_EQ(report, "");
}

// ---- Descriptors -------------------------------------------------------------------------------------------

TEST_F(VFileTest, DescriptorReadsWritesAndMovesTheMark) {
    // Ten digits whose values equal their offsets, so the text that is read tells from where it
    // was read. The steps below depend on one another through the mark.
    WriteFile("data.bin", "0123456789");
    StFileDesc desc = OpenDesc(*File("data.bin"), FA_READ_WRITE);
    ASSERT_TRUE(desc);

    EXPECT_EQ(desc->GetSize(), 10);
    char buffer[16] = {};
    uint32_t done = 0;
    // Three bytes from offset 2 give "234" and leave the mark behind them, at 5.
    ASSERT_EQ(desc->GetData(buffer, 3, 2, &done), VE_OK);
    EXPECT_EQ(std::string(buffer, done), "234");
    EXPECT_EQ(desc->GetPos(), 5);
    // Here the offset counts from the mark: 5 + 1 = 6, so "67" is read and the mark moves to 8.
    ASSERT_EQ(desc->GetDataAtPos(buffer, 2, 1, &done), VE_OK);
    EXPECT_EQ(std::string(buffer, done), "67");
    // `false` makes the move relative, so 8 - 4 puts the mark at 4.
    ASSERT_EQ(desc->SetPos(-4, false), VE_OK);
    EXPECT_EQ(desc->GetPos(), 4);
    // Overwrites offsets 4 and 5 with "ab". The call below names its own offset 8 and so does not
    // depend on the mark left here.
    ASSERT_EQ(desc->PutDataAtPos("ab", 2), VE_OK);
    ASSERT_EQ(desc->PutData("XY", 2, 8), VE_OK);
    EXPECT_EQ(desc->GetPos(), 10);
    // Growing the file from 10 to 12 bytes fills the new end with zeros, seen in the comparison
    // below.
    ASSERT_EQ(desc->SetSize(12), VE_OK);
    EXPECT_EQ(desc->GetSize(), 12);
    ASSERT_EQ(desc->Flush(), VE_OK);
    // The length of 12 is given explicitly, since a string built from the bare literal would end
    // at the first zero byte.
    EXPECT_EQ(ReadFile("data.bin"), std::string("0123ab67XY\0\0", 12));
    EXPECT_TRUE(InnermostErrors().empty());

    // A count of 0 writes nothing, even past the end.
    ASSERT_EQ(desc->PutData("", 0, 100, &done), VE_OK);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(desc->GetSize(), 12);
}

// Each failure must carry the values that explain it, and none of them may make the descriptor
// unusable.
TEST_F(VFileTest, DescriptorFailuresNameTheFileWithTheirParameters) {
    WriteFile("short.bin", "abcd");
    StFileDesc desc = OpenDesc(*File("short.bin"), FA_READ);
    ASSERT_TRUE(desc);

    char buffer[16] = {};
    // A value that no read here can produce, so it shows that the count is set even when the read
    // fails.
    uint32_t done = 99;
    VTask::FlushErrors();
    // The file has 4 bytes, so from offset 1 just 3 of the 10 are there. They are delivered
    // together with the end-of-file error; a caller may use the first `done` bytes in spite of the
    // failure.
    EXPECT_EQ(desc->GetData(buffer, 10, 1, &done), VE_STREAM_EOF);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::string(buffer, done), "bcd");
    ExpectFileError(Carbon(eofErr), VE_STREAM_EOF, "short.bin");
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "count"), "10");
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "offset"), "1");
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "size"), "4");

    VTask::FlushErrors();
    // `true` counts from the start of the file, so -10 is a position before the beginning, which
    // the system refuses with EINVAL.
    EXPECT_EQ(desc->SetPos(-10, true), VE_STREAM_CANNOT_SET_POS);
    ExpectFileError(MakePosixError(EINVAL), VE_STREAM_CANNOT_SET_POS, "short.bin");
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "offset"), "-10");
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "size"), "4");

    VTask::FlushErrors();
    // The descriptor was opened for reading, and the system answers a write to it with EBADF.
    EXPECT_EQ(desc->PutData("x", 1, 0), VE_STREAM_CANNOT_WRITE);
    ExpectFileError(MakePosixError(EBADF), VE_STREAM_CANNOT_WRITE, "short.bin");
    // The descriptor stays usable.
    EXPECT_EQ(desc->GetData(buffer, 4, 0, &done), VE_OK);
}

// ---- Creation, replacement, renaming, exchange, deletion ---------------------------------------------------

TEST_F(VFileTest, CreateReplacesAnExistingFileOnlyWhenAsked) {
    // Content and permissions are both set to values that a freshly created file would not have,
    // so the test can tell what survives a replacement.
    WriteFile("doc.txt", "old content");
    ::chmod(Posix("doc.txt").c_str(), 0640);
    VRefPtr<VFile> file = File("doc.txt");

    VTask::FlushErrors();
    // Without the option an existing file is a duplicate name, and its content must stay as it
    // was.
    EXPECT_EQ(file->Create(), VE_FILE_CANNOT_CREATE);
    ExpectFileError(Carbon(dupFNErr), VE_FILE_CANNOT_CREATE, "doc.txt");
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "options"), "0");
    EXPECT_EQ(ReadFile("doc.txt"), "old content");

    VTask::FlushErrors();
    ASSERT_EQ(file->Create(FCR_Overwrite), VE_OK);
    EXPECT_EQ(ReadFile("doc.txt"), "");
    struct stat info;
    ASSERT_EQ(::stat(Posix("doc.txt").c_str(), &info), 0);
    // The replacement takes over the permissions of the file it replaces; with default ones, 0640
    // would be lost.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    std::vector<VRefPtr<VFile>> files;
    std::vector<VRefPtr<VFolder>> folders;
    VRefPtr<VFolder> root;
    root.Adopt(new VFolder(FolderPath()));
    root->GetContents(files, folders);
    ASSERT_EQ(files.size(), 1u) << "no temporary file is left beside the replaced one";

    VTask::FlushErrors();
    // The missing parent folder is reported as such, not as a missing file, although the error
    // still names the file.
    EXPECT_EQ(File("missing/new.txt")->Create(), VE_FOLDER_NOT_FOUND);
    ExpectFileError(Carbon(dirNFErr), VE_FOLDER_NOT_FOUND, "missing/new.txt");
    // Overwriting is a permission, not a demand: with nothing to replace, the file is simply
    // created.
    ASSERT_EQ(File("fresh.txt")->Create(FCR_Overwrite), VE_OK);
    EXPECT_TRUE(PosixExists("fresh.txt"));
}

// Follows one file through refused and accepted new names. The object itself keeps its old path;
// the renamed file is handed out as a new object.
TEST_F(VFileTest, RenameKeepsTheNameAsGivenAndRefusesToReplace) {
    WriteFile("a.txt", "a");
    WriteFile("taken", "t");
    VRefPtr<VFile> file = File("a.txt");

    // Must become null on failure, so that a caller never releases a pointer the call did not set.
    VFile* renamedRaw = reinterpret_cast<VFile*>(1);
    VTask::FlushErrors();
    EXPECT_EQ(file->Rename(VString(L"taken"), &renamedRaw), VE_FILE_CANNOT_RENAME);
    EXPECT_EQ(renamedRaw, nullptr);
    ExpectFileError(Carbon(dupFNErr), VE_FILE_CANNOT_RENAME, "a.txt");
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "newname"), "taken");
    EXPECT_EQ(ReadFile("taken"), "t");

    VTask::FlushErrors();
    // ":" separates the parts of a colon path and ".." stands for the parent folder, so neither
    // can serve as a plain name. "b/c" is accepted below, because a slash has no such role in that
    // syntax.
    EXPECT_EQ(file->Rename(VString(L"x:y"), &renamedRaw), VE_FILE_BAD_NAME);
    EXPECT_EQ(file->Rename(VString(L".."), &renamedRaw), VE_FILE_BAD_NAME);
    EXPECT_TRUE(file->Exists());

    ASSERT_EQ(file->Rename(VString(L"b/c"), &renamedRaw), VE_OK);
    VRefPtr<VFile> renamed;
    // The new object arrives with a reference that the caller owns.
    renamed.Adopt(renamedRaw);
    VString name;
    renamed->GetName(name);
    EXPECT_EQ(UTF8(name), "b/c");
    EXPECT_TRUE(renamed->Exists());
    // The old object still names "a.txt", where nothing is left.
    EXPECT_FALSE(file->Exists());
    EXPECT_EQ(ReadFile("b:c"), "a") << "a \"/\" of a name is a \":\" on disk";

    // A caller who does not need the new object may pass null.
    ASSERT_EQ(renamed->Rename(VString(L"b"), nullptr), VE_OK);
    EXPECT_EQ(ReadFile("b"), "a");
    VTask::FlushErrors();
    // The same old object again: "a.txt" is gone, so renaming it reports a missing file.
    EXPECT_EQ(file->Rename(VString(L"c"), nullptr), VE_FILE_NOT_FOUND);
}

// The contents have different lengths, so a swap that kept the old sizes would show.
TEST_F(VFileTest, ExchangeSwapsContentsOfTwoExistingFiles) {
    WriteFile("one", "1");
    WriteFile("two", "22");
    ASSERT_EQ(File("one")->Exchange(*File("two")), VE_OK);
    EXPECT_EQ(ReadFile("one"), "22");
    EXPECT_EQ(ReadFile("two"), "1");

    VTask::FlushErrors();
    // The missing file is the argument, yet the error names the file the call was made on.
    // "source" and "dest" hold both paths, which is how a reader of the error can tell them apart.
    EXPECT_EQ(File("one")->Exchange(*File("none")), VE_FILE_NOT_FOUND);
    ExpectFileError(Carbon(fnfErr), VE_FILE_NOT_FOUND, "one");
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "source"), UTF8(FilePath("one").GetPath()));
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "dest"), UTF8(FilePath("none").GetPath()));
    EXPECT_EQ(ReadFile("one"), "22");
}

// The wanted state is that the file is absent, so the second call succeeds and pushes nothing.
TEST_F(VFileTest, DeleteCountsAMissingFileAsDeleted) {
    WriteFile("gone.txt", "x");
    VTask::FlushErrors();
    EXPECT_EQ(File("gone.txt")->Delete(), VE_OK);
    EXPECT_FALSE(PosixExists("gone.txt"));
    EXPECT_EQ(File("gone.txt")->Delete(), VE_OK);
    EXPECT_TRUE(InnermostErrors().empty());

    VRefPtr<VFile> folderPath;
    // No "sub" is created in this test. The refusal therefore rests on the kind of the path, and
    // it pushes a single error without a native cause.
    folderPath.Adopt(new VFile(FolderPath("sub")));
    EXPECT_EQ(folderPath->Delete(), VE_FILE_CANNOT_DELETE);
    ASSERT_EQ(InnermostErrors().size(), 1u);
    EXPECT_EQ(InnermostErrors()[0]->GetError(), VE_FILE_CANNOT_DELETE);
}

// A file counts as existing when the path is a file path and the thing on disk is a file. The
// folder fails on either ground: once by its folder path and once by what a file path finds there.
TEST_F(VFileTest, ExistsOnlyForFilesAtFilePaths) {
    MakeFolder("folder");
    WriteFile("file", "");
    VRefPtr<VFile> folderAsFolderPath;
    folderAsFolderPath.Adopt(new VFile(FolderPath("folder")));
    EXPECT_FALSE(folderAsFolderPath->Exists());
    EXPECT_FALSE(File("folder")->Exists());
    EXPECT_TRUE(File("file")->Exists());
    int64_t size = 99;
    VTask::FlushErrors();
    // A failing call sets the size to 0, so the old 99 cannot be mistaken for a result.
    EXPECT_EQ(File("folder")->GetSize(&size), VE_FILE_NOT_FOUND);
    EXPECT_EQ(size, 0);
    ExpectFileError(Carbon(fnfErr), VE_FILE_NOT_FOUND, "folder");
    // A file without a resource fork is no error: the call succeeds and the size is 0.
    EXPECT_EQ(File("file")->GetResourceForkSize(&size), VE_OK);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(File("file")->HasResourceFork());
}

// ---- Whole contents ----------------------------------------------------------------------------------------

TEST_F(VFileTest, ContentAsStringEncodesDecodesAndConvertsLineEnds) {
    VRefPtr<VFile> file = File("text.txt");
    // Asks for UTF-8 with CRLF line ends and a leading byte-order mark, so the four characters
    // become three bytes of mark, "a", two bytes of line end, "b" and two bytes for the accented
    // letter.
    ASSERT_EQ(file->SetContentAsString(VString(L"a\nb\u00E9"), VTC_UTF8, eCRM_CRLF, true), VE_OK);
    // The literal is split because a hexadecimal escape takes as many digits as follow: joined,
    // "\xBF" and "a" would be read as one number.
    EXPECT_EQ(ReadFile("text.txt"), "\xEF\xBB\xBF"
                                    "a\r\nb\xC3\xA9");

    // A leading byte-order mark decides, whatever character set is given.
    VString text;
    // The text was stored as UTF-8 and UTF-16 is asked for here, so the right result shows that
    // the mark was obeyed. LF mode also undoes the CRLF written above.
    ASSERT_EQ(file->GetContentAsString(text, VTC_UTF16_LE, eCRM_LF), VE_OK);
    EXPECT_EQ(UTF8(text), "a\nb\xC3\xA9");
    ASSERT_EQ(file->GetContentAsString(text, VTC_UTF8, eCRM_KEEP), VE_OK);
    EXPECT_EQ(UTF8(text), "a\r\nb\xC3\xA9");

    // Every kind of line end is read in the mode asked.
    WriteFile("mixed.txt", "a\r\nb\rc\nd");
    const struct {
        ECarriageReturnMode fMode;
        const char* fText;
    } modes[] = {{eCRM_LF, "a\nb\nc\nd"}, {eCRM_CR, "a\rb\rc\rd"}, {eCRM_CRLF, "a\r\nb\r\nc\r\nd"}};
    // "\r\n" has to count as one line end. Converting its two characters singly would give
    // "a\n\nb" in LF mode.
    for (const auto& row : modes) {
        SCOPED_TRACE(row.fMode);
        ASSERT_EQ(File("mixed.txt")->GetContentAsString(text, VTC_UTF8, row.fMode), VE_OK);
        EXPECT_EQ(UTF8(text), row.fText);
    }

    // An empty text gives an empty file even though a mark was asked for.
    ASSERT_EQ(file->SetContentAsString(VString(), VTC_UTF8, eCRM_KEEP, true), VE_OK);
    EXPECT_EQ(ReadFile("text.txt"), "");

    WriteFile("kept.txt", "kept");
    VTask::FlushErrors();
    // The character set is checked before the file is touched. The old content survives, and the
    // stack holds the converter error alone, with no file error after it.
    EXPECT_EQ(File("kept.txt")->SetContentAsString(VString(L"x"), VTC_UNKNOWN, eCRM_KEEP, false),
              VE_STREAM_NO_CONVERTER);
    EXPECT_EQ(ReadFile("kept.txt"), "kept");
    EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_STREAM_NO_CONVERTER});

    VTask::FlushErrors();
    // The text is filled beforehand to show that a failed read empties it rather than leaving old
    // content.
    text = VString(L"stale");
    EXPECT_EQ(File("none.txt")->GetContentAsString(text, VTC_UTF8, eCRM_KEEP), VE_FILE_NOT_FOUND);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(fnfErr), VE_FILE_NOT_FOUND}));
}

TEST_F(VFileTest, ContentFillsABufferOfExactlyTheFileSize) {
    VRefPtr<VFile> file = File("bytes.bin");
    // The length is given because the first byte is zero: three bytes and the seven letters of
    // "payload" make 10.
    const std::string bytes("\x00\x01\xFFpayload", 10);
    ASSERT_EQ(file->SetContent(bytes.data(), uint32_t(bytes.size())), VE_OK);
    // Writing 3 bytes over 10 must shorten the file; otherwise the last 7 would remain behind the
    // new ones.
    ASSERT_EQ(file->SetContent(bytes.data(), 3), VE_OK);
    EXPECT_EQ(ReadFile("bytes.bin"), bytes.substr(0, 3));
    ASSERT_EQ(file->SetContent(bytes.data(), uint32_t(bytes.size())), VE_OK);

    VMemoryBufferT<1024, 2, 1048576> buffer;
    ASSERT_EQ(file->GetContent(buffer), VE_OK);
    ASSERT_EQ(buffer.GetDataSize(), bytes.size());
    // The buffer is allocated to the file's size, 10 bytes, with no spare room for growth.
    EXPECT_EQ(buffer.GetAllocatedSize(), bytes.size());
    EXPECT_EQ(std::string(static_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize()), bytes);

    WriteFile("empty.bin", "");
    // The buffer still holds the earlier 10 bytes. Reading an empty file must drop them, leaving
    // size 0 and a null pointer.
    ASSERT_EQ(File("empty.bin")->GetContent(buffer), VE_OK);
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    EXPECT_EQ(buffer.GetDataPtr(), nullptr);
}

// ---- Paths, parents, temporary files ---------------------------------------------------------------------

TEST_F(VFileTest, PathsInBothSyntaxesAndRelativeToAFileSystem) {
    WriteFile("real.txt", "");
    VString text;
    File("real.txt")->GetPath(text, FPS_POSIX);
    EXPECT_EQ(UTF8(text), Posix("real.txt"));
    // The file does not exist. Its path is still given, so a path can be asked for before the file
    // is created.
    File("missing.txt")->GetPath(text, FPS_POSIX);
    EXPECT_EQ(UTF8(text), Posix("missing.txt"));
    File("missing.txt")->GetPath(text, FPS_SYSTEM);
    EXPECT_EQ(UTF8(text), UTF8(FilePath("missing.txt").GetPath()));
    // 5 is no known style. The text is cleared, so the path from the call before does not remain
    // in it.
    File("missing.txt")->GetPath(text, FilePathStyle(5));
    EXPECT_TRUE(text.IsEmpty());

    VRefPtr<VFileSystem> docs;
    docs.Adopt(VFileSystem::Create(VString(L"Docs"), FolderPath(), 0, 0, 0));
    VRefPtr<VFolder> root;
    root.Adopt(new VFolder(FolderPath(), docs.Get()));
    VRefPtr<VFile> inside;
    inside.Adopt(new VFile(*root, VString(L"sub/a.txt"), FPS_POSIX));
    ASSERT_EQ(inside->GetFileSystem(), docs.Get());
    // The last argument asks for the path as seen from the file system: its name "Docs" takes the
    // place of the root, followed by the part below it.
    inside->GetPath(text, FPS_POSIX, true);
    EXPECT_EQ(UTF8(text), "/Docs/sub/a.txt");
    VRefPtr<VFile> outside;
    // "../a.txt" climbs out of the folder, which is the root here. The file object is still made,
    // but it is not attached to the file system.
    outside.Adopt(new VFile(*root, VString(L"../a.txt"), FPS_POSIX));
    EXPECT_EQ(outside->GetFileSystem(), nullptr) << "a file outside the root is not in the file system";
}

TEST_F(VFileTest, ParentFolderStaysInsideTheFileSystemWhenAsked) {
    VRefPtr<VFile> top;
    // "Vol:" is the top of this path, and a file directly below it still has a parent.
    top.Adopt(new VFile(VString(L"Vol:f"), FPS_SYSTEM));
    VRefPtr<VFolder> parent;
    parent.Adopt(top->RetainParentFolder());
    ASSERT_TRUE(parent);
    EXPECT_EQ(UTF8(parent->GetPath().GetPath()), "Vol:");
    VRefPtr<VFile> bare;
    // Without a colon there is no folder in the text, so there is no parent to return.
    bare.Adopt(new VFile(VString(L"f"), FPS_SYSTEM));
    EXPECT_EQ(bare->RetainParentFolder(), nullptr);

    VRefPtr<VFileSystem> fileSystem;
    fileSystem.Adopt(VFileSystem::Create(VString(L"Data"), FolderPath("root"), 0, 0, 0));
    VRefPtr<VFile> inRoot;
    inRoot.Adopt(new VFile(FilePath("root/a.txt"), fileSystem.Get()));
    // With `true` the parent has to lie in the file system. For a file directly in the root that
    // is the root itself, which still counts as inside.
    parent.Adopt(inRoot->RetainParentFolder(true));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->GetFileSystem(), fileSystem.Get());
    EXPECT_EQ(UTF8(parent->GetPath().GetPath()), UTF8(FolderPath("root").GetPath()));

    VRefPtr<VFile> leftTheRoot;
    // This file is given the file system although its path lies outside the root. Its parent is
    // therefore refused with `true`; with `false` it is returned, but without a file system.
    leftTheRoot.Adopt(new VFile(FilePath("a.txt"), fileSystem.Get()));
    EXPECT_EQ(leftTheRoot->RetainParentFolder(true), nullptr);
    parent.Adopt(leftTheRoot->RetainParentFolder(false));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->GetFileSystem(), nullptr);
}

TEST_F(VFileTest, FilesFromANamespaceAURLAndAReference) {
    VRefPtr<VFileSystemNamespace> names;
    names.Adopt(new VFileSystemNamespace);
    ASSERT_EQ(names->RegisterFileSystem(VString(L"Docs"), FolderPath("docs"), 0), VE_OK);
    ASSERT_EQ(names->RegisterFileSystem(VString(L"Home"), FolderPath("home"), VFileSystem::kRegisteredByCode), VE_OK);

    VRefPtr<VFile> inDocs;
    // "Docs" is found in the registry, so the rest of the text is placed below its root and the
    // file belongs to that file system.
    inDocs.Adopt(new VFile(*names, VString(L"/Docs/a/b.txt")));
    ASSERT_NE(inDocs->GetFileSystem(), nullptr);
    EXPECT_EQ(UTF8(inDocs->GetPath().GetPath()), UTF8(FilePath("docs/a/b.txt").GetPath()));

    struct Row {
        const char* text;
        const char* posix;
    };
    const Row plain[] = {
        {"/Docs/../x.txt", "/Docs/../x.txt"}, // leaves the root: a plain POSIX path
        {"/Home/x.txt", "/Home/x.txt"},       // registered by code: hidden
        {"/Docs/", "/Docs/"},                 // the root is no file
    };
    // These texts do not fail: when the registry cannot serve one, it is taken as an ordinary
    // POSIX path and the file has no file system. A caller has to check GetFileSystem() to tell
    // the two outcomes apart.
    for (const Row& row : plain) {
        SCOPED_TRACE(row.text);
        VRefPtr<VFile> file;
        file.Adopt(new VFile(*names, Text(row.text)));
        EXPECT_EQ(file->GetFileSystem(), nullptr);
        EXPECT_EQ(UTF8(file->GetPath().GetPath()), UTF8(VFilePath(Text(row.posix), FPS_POSIX).GetPath()));
    }

    VRefPtr<VFile> fromURL;
    // The escape in the URL is decoded, so "%20" becomes the space in "a b.txt".
    fromURL.Adopt(new VFile(VURL(Text("file://" + Posix("a%20b.txt")), true)));
    EXPECT_EQ(UTF8(fromURL->GetPath().GetPath()), UTF8(FilePath("a b.txt").GetPath()));

    WriteFile("ref.txt", "");
    VRefPtr<VFile> fromRef;
    fromRef.Adopt(new VFile(FSRef{Posix("ref.txt"), false}));
    EXPECT_EQ(UTF8(fromRef->GetPath().GetPath()), UTF8(FilePath("ref.txt").GetPath()));
}

TEST_F(VFileTest, TemporaryFilesLiveInTheTemporaryFolder) {
    const char* saved = std::getenv("TMPDIR");
    // Copied before TMPDIR is changed, since changing the environment may invalidate the pointer
    // from getenv.
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", fRoot.c_str(), 1);
    VRefPtr<VFile> temporary;
    temporary.Adopt(VFile::CreateTemporaryFile());
    VRefPtr<VFile> second;
    second.Adopt(VFile::CreateTemporaryFile());
    // The old setting is put back before the first fatal assertion. One that failed earlier would
    // leave the test at once and hand the changed folder on to later tests.
    if (saved != nullptr)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_TRUE(temporary);
    EXPECT_TRUE(temporary->Exists());
    VString name;
    temporary->GetName(name);
    const std::string text = UTF8(name);
    // A prefix of 4 characters and 32 hexadecimal digits make 36. The digits must be upper case,
    // as the search below starts behind the prefix and allows no others.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text.substr(0, 4), "crv_");
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", 4), std::string::npos);
    // The name is looked up in the test's folder, which shows that TMPDIR was followed.
    EXPECT_TRUE(PosixExists(text));

    ASSERT_TRUE(second) << "each temporary file has a name of its own";
    VString secondName;
    second->GetName(secondName);
    EXPECT_NE(UTF8(secondName), text);
}

// Eight threads ask for the path of one file object at the same time, while it may not have been
// computed yet.
TEST_F(VFileTest, ThePosixPathIsPublishedOnceAcrossThreads) {
    VRefPtr<VFile> file = File("shared.txt");
    // Sized in advance, so each thread writes to its own element and the vector does not move
    // while they run.
    std::vector<const char*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&file, &seen, i] { seen[i] = file->GetImpl().GetPosixPathCString(); });
    for (std::thread& thread : threads)
        thread.join();
    // Compares addresses, not texts. If two threads had each stored a string of their own, equal
    // texts would hide it and one caller could be left with a replaced string.
    for (const char* path : seen)
        EXPECT_EQ(path, seen[0]);
    EXPECT_EQ(std::string(seen[0]), Posix("shared.txt"));
}

// Starting again after a shutdown has to work, so the pair is run twice.
TEST_F(VFileTest, StartUpHooksRepeat) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(VFile::Init());
        VFile::DeInit();
    }
}

// ---- Finder operations ---------------------------------------------------------------------------------------

TEST_F(VFileTest, NothingCanBeRevealedNorMadeAnAlias) {
    // The operations are not supported here, but they still look for the file first: an existing
    // one gives ENOTSUP and a missing one "not found".
    WriteFile("shown.txt", "x");
    VTask::FlushErrors();
    EXPECT_FALSE(File("shown.txt")->RevealInFinder());
    ExpectFileError(MakePosixError(ENOTSUP), VE_FILE_CANNOT_REVEAL, "shown.txt");
    VTask::FlushErrors();
    EXPECT_FALSE(File("missing")->RevealInFinder());
    ExpectFileError(Carbon(fnfErr), VE_FILE_NOT_FOUND, "missing");

    WriteFile("alias", "kept");
    VTask::FlushErrors();
    EXPECT_EQ(File("alias")->CreateAlias(FilePath("shown.txt")), VE_FILE_CANNOT_CREATE_ALIAS);
    ExpectFileError(MakePosixError(ENOTSUP), VE_FILE_CANNOT_CREATE_ALIAS, "alias");
    EXPECT_EQ(ReadFile("alias"), "kept") << "the existing file is not touched";

    // Must be null after a refusal; the dummy shows that the call writes it.
    IconRef icon = reinterpret_cast<IconRef>(1);
    VTask::FlushErrors();
    EXPECT_FALSE(File("shown.txt")->GetImpl().GetIconFile(icon));
    EXPECT_EQ(icon, nullptr);
    ExpectFileError(MakePosixError(ENOTSUP), VE_FILE_CANNOT_GET_ATTRIBUTES, "shown.txt");
    VTask::FlushErrors();
    // Unlike RevealInFinder, this call reports a missing file through its result alone.
    EXPECT_FALSE(File("missing")->GetImpl().GetIconFile(icon));
    EXPECT_TRUE(InnermostErrors().empty()) << "a missing file pushes nothing";
}

// Four ways of writing a link are resolved to a full path. The kind of the result follows the
// target, not the link, which is always given by a file path.
TEST_F(VFileTest, LinksResolveRelativeToTheirFolderAndToFolderPathsForFolders) {
    MakeFolder("Docs");
    MakeFolder("here");
    WriteFile("Docs/f.txt", "f");
    // Relative targets count from the link's own folder: from "here", "../Docs/f.txt" goes up one
    // level and down into "Docs". Read from the test's folder it would lead elsewhere.
    ASSERT_EQ(::symlink("../Docs/f.txt", Posix("here/relative").c_str()), 0);
    ASSERT_EQ(::symlink(Posix("Docs/f.txt").c_str(), Posix("here/absolute").c_str()), 0);
    ASSERT_EQ(::symlink("../Docs", Posix("here/folder").c_str()), 0);
    // A target longer than any fixed buffer: a path through many "./" steps.
    std::string longTarget;
    // 700 steps of two characters and the 13 of "../Docs/f.txt" make 1413, above the 1024 asserted
    // below. The steps change nothing in where the link leads.
    for (int i = 0; i < 700; ++i)
        longTarget += "./";
    longTarget += "../Docs/f.txt";
    ASSERT_GT(longTarget.size(), 1024u);
    ASSERT_EQ(::symlink(longTarget.c_str(), Posix("here/long").c_str()), 0);
    struct Row {
        const char* link;
        std::string target;
    };
    const Row rows[] = {
        {"here/relative", UTF8(FilePath("Docs/f.txt").GetPath())},
        {"here/absolute", UTF8(FilePath("Docs/f.txt").GetPath())},
        {"here/folder", UTF8(FolderPath("Docs").GetPath())},
        {"here/long", UTF8(FilePath("Docs/f.txt").GetPath())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        EXPECT_TRUE(File(row.link)->IsAliasFile());
        EXPECT_TRUE(File(row.link)->MAC_IsSymbolicLink());
        VFilePath target;
        // "here/folder" must give a folder path even though the link was opened as a file.
        ASSERT_EQ(File(row.link)->ResolveAlias(target), VE_OK);
        EXPECT_EQ(UTF8(target.GetPath()), row.target);
    }
    VString content;
    // Reading a link gives its stored text unchanged, with the "./" steps still in it; resolving
    // is a separate operation. Equality also proves that the long text was not cut off.
    ASSERT_EQ(File("here/long")->GetImpl().ReadSymbolicLink(content), VE_OK);
    EXPECT_EQ(UTF8(content), longTarget);
    EXPECT_EQ(File("missing")->GetImpl().ReadSymbolicLink(content), VE_FILE_NOT_FOUND);

    // Set to a valid path first, so the last check can show that a failure clears it.
    VFilePath target = FilePath("Docs");
    VTask::FlushErrors();
    EXPECT_FALSE(File("Docs/f.txt")->IsAliasFile());
    EXPECT_EQ(File("Docs/f.txt")->ResolveAlias(target), VE_FILE_CANNOT_RESOLVE_ALIAS) << "a plain file";
    ExpectFileError(MakePosixError(ENOTSUP), VE_FILE_CANNOT_RESOLVE_ALIAS, "Docs/f.txt");
    EXPECT_FALSE(target.IsValid()) << "cleared on failure";
}

// The function may exchange the caller's pointer for another file. The test therefore works with
// raw pointers and releases whatever the pointer holds after each call.
TEST_F(VFileTest, ResolveAliasFileReplacesTheFileOrDeletesABrokenLink) {
    WriteFile("target.txt", "t");
    MakeFolder("folder");
    ASSERT_EQ(::symlink("target.txt", Posix("to-file").c_str()), 0);
    ASSERT_EQ(::symlink("folder", Posix("to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("gone.txt", Posix("dangling").c_str()), 0);

    // Forget gives up ownership without releasing, so from here the reference is the test's own to
    // release.
    VFile* file = File("target.txt").Forget();
    VFile* const plain = file;
    EXPECT_EQ(VFile::ResolveAliasFile(&file, true), VE_OK);
    EXPECT_EQ(file, plain) << "a plain file stays";
    file->Release();
    file = nullptr;
    EXPECT_EQ(VFile::ResolveAliasFile(&file, true), VE_OK) << "a null file";

    file = File("to-file").Forget();
    // The pointer now refers to the target. The release below thus applies to the new object, not
    // to the one passed in.
    ASSERT_EQ(VFile::ResolveAliasFile(&file, false), VE_OK);
    EXPECT_EQ(UTF8(file->GetPath().GetPath()), UTF8(FilePath("target.txt").GetPath()));
    file->Release();

    struct Row {
        const char* link;
        bool deleteInvalid;
        VError expected;
        bool linkStays;
    };
    // The order matters: both links are first tried without deleting, which must leave them in
    // place, and then with it. A link to a folder counts as invalid here just like a dangling one,
    // because its target is no file.
    const Row rows[] = {
        {"to-folder", false, VE_FILE_ALIAS_TARGET_NOT_A_FILE, true},
        {"dangling", false, VE_FILE_CANNOT_RESOLVE_ALIAS, true},
        {"dangling", true, VE_OK, false},
        {"to-folder", true, VE_OK, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.link) + (row.deleteInvalid ? ", deleting" : ""));
        VTask::FlushErrors();
        file = File(row.link).Forget();
        EXPECT_EQ(VFile::ResolveAliasFile(&file, row.deleteInvalid), row.expected);
        EXPECT_EQ(PosixExists(row.link), row.linkStays);
        // Removing a bad link counts as success, so the errors met while resolving it must not
        // stay on the stack.
        EXPECT_EQ(InnermostCodes().empty(), row.expected == VE_OK);
        // The pointer has to remain set after each row, even when the link it names has been
        // deleted.
        file->Release();
    }
    EXPECT_TRUE(PosixExists("folder")) << "deleting a link never touches its target";

    ASSERT_EQ(::symlink("target.txt", Posix("again").c_str()), 0);
    VRefPtr<VFile> resolved;
    // Makes the file from a folder and a name and follows the link in one step, so the result
    // already names the target.
    resolved.Adopt(VFile::CreateAndResolveAlias(*Folder(""), Text("again"), FPS_POSIX));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(UTF8(resolved->GetPath().GetPath()), UTF8(FilePath("target.txt").GetPath()));
}

// How the target is stored depends on where it lies: below the link's folder it is written
// relative, so the two can be moved together, and elsewhere it is written in full.
TEST_F(VFileTest, SymbolicLinksAreMadeBesideAndRenamedIntoPlace) {
    MakeFolder("sub");
    WriteFile("sub/target.txt", "t");
    WriteFile("outside.txt", "o");
    ASSERT_EQ(File("relative")->MAC_CreateSymbolicLink(FilePath("sub/target.txt"), false), VE_OK);
    EXPECT_EQ(ReadFile("relative"), "t");
    char buffer[PATH_MAX];
    ssize_t length = ::readlink(Posix("relative").c_str(), buffer, sizeof(buffer));
    // readlink adds no terminator, so the length it returns must bound the text. A failure returns
    // -1, which is turned into an empty string and fails the comparison.
    EXPECT_EQ(std::string(buffer, size_t(length > 0 ? length : 0)), "sub/target.txt") << "inside its folder";
    // "outside.txt" is not below "sub", where the link is made, so a relative text is not used.
    ASSERT_EQ(File("sub/up")->MAC_CreateSymbolicLink(FilePath("outside.txt"), false), VE_OK);
    length = ::readlink(Posix("sub/up").c_str(), buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, size_t(length > 0 ? length : 0)), Posix("outside.txt")) << "outside: absolute";

    // An existing file gives way only to the finished link; a folder never does.
    WriteFile("busy", "old");
    // `true` allows replacing. Reading the name afterwards gives the content of the target, so the
    // old file has become a link.
    ASSERT_EQ(File("busy")->MAC_CreateSymbolicLink(FilePath("outside.txt"), true), VE_OK);
    EXPECT_EQ(ReadFile("busy"), "o");
    MakeFolder("box");
    VTask::FlushErrors();
    // Replacing is allowed here too, yet the folder must stay. Just the failure is checked, not a
    // particular code.
    EXPECT_NE(File("box")->MAC_CreateSymbolicLink(FilePath("outside.txt"), true), VE_OK);
    EXPECT_EQ(InnermostErrors().size(), 1u) << "the failure is pushed";
    VTask::FlushErrors();
    EXPECT_NE(File("nowhere/link")->MAC_CreateSymbolicLink(FilePath("outside.txt"), true), VE_OK);
    EXPECT_FALSE(InnermostErrors().empty());
    // The whole folder is listed, so a link left under a temporary name by a success or by one of
    // the two failures would show up.
    EXPECT_EQ(EntryNames(""), (std::vector<std::string>{"box", "busy", "outside.txt", "relative", "sub"}))
        << "no temporary link is left";
}

TEST_F(VFileTest, KindsContentTypesAndSameFiles) {
    // The kinds must be loaded before a file is asked about them, and are given back by DeInit
    // once the last such question is answered.
    ASSERT_TRUE(VFileKindManager::Init());
    WriteFile("notes.txt", "n");
    EXPECT_TRUE(File("notes.txt")->ConformsTo(Text("public.plain-text")));
    // Kinds form a hierarchy: plain text also conforms to the more general text kind, but not to
    // image.
    EXPECT_TRUE(File("notes.txt")->ConformsTo(Text("public.text")));
    EXPECT_FALSE(File("notes.txt")->ConformsTo(Text("public.image")));
    EXPECT_FALSE(File("notes.txt")->ConformsTo(Text("no.such.kind")));
    // The name alone would suit the kind. The answer is still no, because the file has to exist.
    EXPECT_FALSE(File("missing.txt")->ConformsTo(Text("public.plain-text")));
    VString identifier;
    ASSERT_EQ(File("notes.txt")->GetImpl().GetUTIString(identifier), VE_OK);
    EXPECT_EQ(UTF8(identifier), "public.plain-text");
    // This lower-level call returns the bare native code, not VE_FILE_NOT_FOUND, and clears the
    // identifier left from the call above.
    EXPECT_EQ(File("missing.txt")->GetImpl().GetUTIString(identifier), Carbon(fnfErr));
    EXPECT_TRUE(identifier.IsEmpty());
    VFileKindManager::DeInit();

    // Two separate objects with the same path count as the same file, so the comparison does not
    // rest on the object's address. A null argument is simply a different file.
    EXPECT_TRUE(File("notes.txt")->IsSameFile(File("notes.txt").Get()));
    EXPECT_FALSE(File("notes.txt")->IsSameFile(File("Notes.txt").Get())) << "names differ in case here";
    EXPECT_FALSE(File("notes.txt")->IsSameFile(nullptr));
}

} // namespace
} // namespace corv
