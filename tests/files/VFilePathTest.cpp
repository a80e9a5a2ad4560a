// Colon paths: validity and "::" steps, names and extensions, changes, relative paths and the syntax conversions.
#include "corvel/files/VFilePath.h"

#include "corvel/files/VURL.h"
#include "corvel/files/mac/XMacCarbonFile.h"
#include "corvel/files/mac/XMacFileManager.h"

#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace corv {
namespace {

using test::Text;
using test::UTF8;

// Gives the path as UTF-8, so that it compares directly with the narrow literals in the tables and
// prints legibly on failure.
std::string Path(const VFilePath& path) { return UTF8(path.GetPath()); }

TEST(VFilePathTest, ValidityResolvesParentStepsAndRefusesClimbingAboveTheVolume) {
    struct Row {
        const char* text;
        bool valid;
        const char* resolved;
    };
    // Each colon beyond the first in a run leaves one folder. "Disk:A:B::C" leaves B and gives
    // "Disk:A:C"; "Disk:A:B:::C" leaves B and A and gives "Disk:C". "Disk:A:::" would leave A and
    // then the volume, so it is refused, and a refused path keeps its text unresolved.
    const Row rows[] = {
        {"Disk:A:B::C", true, "Disk:A:C"}, {"Disk:A::", true, "Disk:"},    {"Disk:A:B:::C", true, "Disk:C"},
        {"Disk:A::B:", true, "Disk:B:"},   {"Disk:A:B", true, "Disk:A:B"}, {"f", true, "f"},
        {"Disk:", true, "Disk:"},          {"Disk::X", false, "Disk::X"},  {"Disk:A:::", false, "Disk:A:::"},
        {"Disk::", false, "Disk::"},       {":Disk:", false, ":Disk:"},    {"", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const VFilePath path(Text(row.text), FPS_SYSTEM);
        EXPECT_EQ(path.IsValid(), row.valid);
        EXPECT_EQ(Path(path), row.resolved);
    }
    // The length is passed explicitly because text read up to a terminator would end at the zero
    // unit and leave "D:a", which holds nothing to refuse.
    const UniChar withNul[] = {u'D', u':', u'a', 0, u'b'};
    VString text;
    text.FromUniString(withNul, 5);
    EXPECT_FALSE(VFilePath(text, FPS_SYSTEM).IsValid());
}

TEST(VFilePathTest, QuestionsOnNamesExtensionsAndDepth) {
    struct Row {
        const char* text;
        // Decided by the final colon alone: "Disk:A:" is a folder path, "Disk:A" would be a file
        // path. The file system is not asked.
        bool folder;
        const char* name;
        const char* fileNameWithoutExtension;
        // Empty for a file path. A volume keeps its colon here, "Disk:", while GetName gives
        // "Disk".
        const char* folderName;
        const char* extension;
        // Counts the names including the volume, so "Disk:" has 1 and "Disk:A:f.txt" has 3. An
        // invalid path has 0.
        int32_t depth;
        const char* parent;
    };
    // Only a dot in the last name starts an extension: "D:x.y:z" has none, since the dot belongs
    // to the folder. The last dot counts, so "a.b.c" splits into "a.b" and "c". A trailing dot
    // gives an empty extension, and "a." without it is "a".
    const Row rows[] = {
        {"Disk:", true, "Disk", "", "Disk:", "", 1, ""},
        {"Disk:A:", true, "A", "", "A", "", 2, "Disk:"},
        {"Disk:A:f.txt", false, "f.txt", "f", "", "txt", 3, "Disk:A:"},
        {"f", false, "f", "f", "", "", 1, ""},
        {"D:x.y:z", false, "z", "z", "", "", 3, "D:x.y:"},
        {"D:b.pkg:", true, "b.pkg", "", "b.pkg", "pkg", 2, "D:"},
        {"D:a.", false, "a.", "a", "", "", 2, "D:"},
        {"D:a.b.c", false, "a.b.c", "a.b", "", "c", 2, "D:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const VFilePath path(Text(row.text), FPS_SYSTEM);
        ASSERT_TRUE(path.IsValid());
        EXPECT_EQ(path.IsFolder(), row.folder);
        EXPECT_EQ(path.IsFile(), !row.folder);
        // One string serves all four getters, so an expected empty result also proves that the
        // getter cleared what the previous one left.
        VString out;
        path.GetName(out);
        EXPECT_EQ(UTF8(out), row.name);
        path.GetFileName(out, false);
        EXPECT_EQ(UTF8(out), row.fileNameWithoutExtension);
        path.GetFolderName(out, true);
        EXPECT_EQ(UTF8(out), row.folderName);
        path.GetExtension(out);
        EXPECT_EQ(UTF8(out), row.extension);
        EXPECT_EQ(path.GetDepth(), row.depth);
        VFilePath parent;
        path.GetParent(parent);
        EXPECT_EQ(Path(parent), row.parent);
        // An empty parent text stands for having no parent. A volume and a bare name such as "f"
        // then yield an invalid path, and HasParent must agree.
        EXPECT_EQ(parent.IsValid(), row.parent[0] != 0);
        EXPECT_EQ(path.HasParent(), row.parent[0] != 0);
    }
    const VFilePath invalid(Text(":x"), FPS_SYSTEM);
    EXPECT_EQ(invalid.GetDepth(), 0);
    // Filled beforehand to show that GetName clears its output even when the path is invalid.
    VString name(L"kept");
    invalid.GetName(name);
    EXPECT_TRUE(name.IsEmpty());
}

TEST(VFilePathTest, ContainmentComparesExactly) {
    const VFilePath root(Text("Disk:Data:"), FPS_SYSTEM);
    struct Row {
        const char* text;
        bool child;
        bool sameOrChild;
    };
    // A folder is not its own child. Case and accents count, so "data" and "Dáta" are other
    // folders. "Disk:Database" shares the letters but not the colon that ends the root.
    // "Disk:Data:x:::y" begins with the root's text, but its steps leave x and Data and give
    // "Disk:y", which lies outside.
    const Row rows[] = {
        {"Disk:Data:a.txt", true, true},   {"Disk:Data:", false, true},     {"Disk:data:a.txt", false, false},
        {"Disk:Dáta:a.txt", false, false}, {"Disk:Database", false, false}, {"Disk:Data:x:::y", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const VFilePath path(Text(row.text), FPS_SYSTEM);
        EXPECT_EQ(path.IsChildOf(root), row.child);
        EXPECT_EQ(path.IsSameOrChildOf(root), row.sameOrChild);
    }
    // The argument must be a folder path.
    EXPECT_FALSE(VFilePath(Text("Disk:Data:a"), FPS_SYSTEM).IsChildOf(VFilePath(Text("Disk:Data"), FPS_SYSTEM)));
}

TEST(VFilePathTest, ChangesOfNamesAndExtensions) {
    struct Row {
        const char* label;
        const char* text;
        // A plain function pointer is enough because the lambdas capture nothing; each one applies
        // a single change to the path it is given.
        void (*change)(VFilePath&);
        // Empty means that the change leaves an invalid path with no text, as when a volume is
        // renamed or asked for its parent.
        const char* expected;
    };
    // SetExtension follows the form of the path: it changes a file's name or, before the final
    // colon, a folder's. The flag of SetFileName and SetFolderName says whether the new name
    // brings its own extension: with false, "f.txt" renamed to "g" becomes "g.txt", with true just
    // "g". ToSubFile on a file path changes nothing. RemoveBlanks trims around each name and keeps
    // the blank inside "a b".
    const Row rows[] = {
        {"file extension replaced", "D:a.doc", [](VFilePath& p) { p.SetFileExtension(VString(L"txt")); }, "D:a.txt"},
        {"file extension after a dot", "D:a.", [](VFilePath& p) { p.SetFileExtension(VString(L"txt")); }, "D:a.txt"},
        {"file extension added", "D:a", [](VFilePath& p) { p.SetFileExtension(VString(L"txt")); }, "D:a.txt"},
        {"file extension removed", "D:a.doc", [](VFilePath& p) { p.SetFileExtension(VString()); }, "D:a"},
        {"dot of a folder is not the file's", "D:x.y:z", [](VFilePath& p) { p.SetExtension(VString(L"c")); },
         "D:x.y:z.c"},
        {"folder extension", "D:b:", [](VFilePath& p) { p.SetFolderExtension(VString(L"pkg")); }, "D:b.pkg:"},
        {"folder extension replaced", "D:b.old:", [](VFilePath& p) { p.SetExtension(VString(L"pkg")); }, "D:b.pkg:"},
        {"file renamed", "D:a:f.txt", [](VFilePath& p) { p.SetName(VString(L"g")); }, "D:a:g"},
        {"folder renamed", "D:a:b:", [](VFilePath& p) { p.SetName(VString(L"c")); }, "D:a:c:"},
        {"volume cannot be renamed", "D:", [](VFilePath& p) { p.SetName(VString(L"c")); }, ""},
        {"file name keeps the extension", "D:a:f.txt", [](VFilePath& p) { p.SetFileName(VString(L"g"), false); },
         "D:a:g.txt"},
        {"file name carries its own", "D:a:f.txt", [](VFilePath& p) { p.SetFileName(VString(L"g"), true); }, "D:a:g"},
        {"file name in a folder", "D:a:", [](VFilePath& p) { p.SetFileName(VString(L"g"), true); }, "D:a:g"},
        {"folder name keeps the extension", "D:a:b.pkg:", [](VFilePath& p) { p.SetFolderName(VString(L"c"), false); },
         "D:a:c.pkg:"},
        {"sub folder", "D:a:", [](VFilePath& p) { p.ToSubFolder(VString(L"b")); }, "D:a:b:"},
        {"sub file", "D:a:", [](VFilePath& p) { p.ToSubFile(VString(L"f")); }, "D:a:f"},
        {"sub file of a file", "D:a", [](VFilePath& p) { p.ToSubFile(VString(L"f")); }, "D:a"},
        {"a name that climbs is resolved", "D:root:", [](VFilePath& p) { p.ToSubFile(VString(L":etc:passwd")); },
         "D:etc:passwd"},
        {"blanks", "  D : a b : c  ", [](VFilePath& p) { p.RemoveBlanks(); }, "D:a b:c"},
        {"folder of a file", "D:a:f", [](VFilePath& p) { p.ToFolder(); }, "D:a:"},
        {"parent of the volume", "D:", [](VFilePath& p) { p.ToParent(); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        VFilePath path(Text(row.text), FPS_SYSTEM);
        row.change(path);
        EXPECT_EQ(Path(path), row.expected);
        EXPECT_EQ(path.IsValid(), row.expected[0] != 0);
    }
    VFilePath root(Text("D:root:"), FPS_SYSTEM);
    VFilePath escaped(root);
    // The joined text is "D:root::etc:passwd", whose double colon leaves root. The result is valid
    // but no longer below root, so a caller that needs it there has to ask IsChildOf afterwards.
    escaped.ToSubFile(VString(L":etc:passwd"));
    EXPECT_FALSE(escaped.IsChildOf(root));
}

TEST(VFilePathTest, MatchExtensionAndRelativePaths) {
    const VFilePath file(Text("Disk:a.TXT"), FPS_SYSTEM);
    // The second argument asks for an exact comparison of case: "TXT" matches "txt" only without
    // it.
    EXPECT_TRUE(file.MatchExtension(VString(L"txt"), false));
    EXPECT_FALSE(file.MatchExtension(VString(L"txt"), true));
    EXPECT_TRUE(VFilePath(Text("Disk:b.pkg:"), FPS_SYSTEM).MatchExtension(VString(L"pkg"), true));

    const VFilePath root(Text("Disk:root:"), FPS_SYSTEM);
    // A slash is an ordinary character in a colon path and a colon is one in a POSIX name, so the
    // conversion swaps them: "a/b:c.txt" becomes "a:b/c.txt".
    const VFilePath inside(Text("Disk:root:a/b:c.txt"), FPS_SYSTEM);
    VString relative;
    EXPECT_TRUE(inside.GetRelativePath(root, relative));
    EXPECT_EQ(UTF8(relative), "a/b:c.txt");
    EXPECT_TRUE(inside.GetRelativePosixPath(root, relative));
    EXPECT_EQ(UTF8(relative), "a:b/c.txt");

    // For a path outside the root, both public calls return false but still fill the output with
    // the full path in their own syntax. Callers must look at the result before treating the text
    // as relative.
    const VFilePath outside(Text("Disk:other:x"), FPS_SYSTEM);
    EXPECT_FALSE(outside.GetRelativePath(root, relative));
    EXPECT_EQ(UTF8(relative), "Disk:other:x");
    EXPECT_FALSE(outside.GetRelativePosixPath(root, relative));
    EXPECT_EQ(UTF8(relative), "/other/x");
    // Unlike the two calls above, this one leaves the output alone when it fails, so the string is
    // filled anew to make that visible.
    relative = VString(L"untouched");
    EXPECT_FALSE(outside._GetRelativePath(root, relative));
    EXPECT_EQ(UTF8(relative), "untouched");
}

TEST(VFilePathTest, RelativePathsAgainstABase) {
    struct Row {
        const char* label;
        const char* base;
        const char* relative;
        // Decides how the relative text is read: "a:b" is one name in POSIX syntax and becomes
        // "a/b", but two names in colon syntax.
        FilePathStyle style;
        // Adds conditions on the input: the base must be a folder path and the relative text must
        // hold no colon. It does not confine the result to the base, as "../x" still gives
        // "Disk:x".
        bool withinFileSystem;
        const char* expected; // empty when invalid
    };
    // "../x" leaves F and gives "Disk:x", while "../../../x" asks for more steps than there are
    // folders and is invalid. In colon syntax ":x" is appended to "Disk:F:G:" as "Disk:F:G::x",
    // and the double colon leaves G. A trailing slash or a final ".." makes the result a folder
    // path. An absolute POSIX text ignores the base folder.
    const Row rows[] = {
        {"up one level", "Disk:F:", "../x", FPS_POSIX, false, "Disk:x"},
        {"folder text", "Disk:F:", "a/b/", FPS_POSIX, false, "Disk:F:a:b:"},
        {"step inside", "Disk:F:", "a/../b", FPS_POSIX, false, "Disk:F:b"},
        {"dot segments", "Disk:F:", "./a/./b", FPS_POSIX, false, "Disk:F:a:b"},
        {"final dot dot", "Disk:F:", "a/..", FPS_POSIX, false, "Disk:F:"},
        {"colon inside a name", "Disk:F:", "a:b", FPS_POSIX, false, "Disk:F:a/b"},
        {"absolute replaces the base", "Disk:F:", "/etc/hosts", FPS_POSIX, false, "Disk:etc:hosts"},
        {"above the volume", "Disk:F:", "../../../x", FPS_POSIX, false, ""},
        {"colon syntax appends", "Disk:F:", "a:b", FPS_SYSTEM, false, "Disk:F:a:b"},
        {"colon syntax steps", "Disk:F:G:", ":x", FPS_SYSTEM, false, "Disk:F:x"},
        {"within a file system", "Disk:F:", "x", FPS_POSIX, true, "Disk:F:x"},
        {"within a file system, a colon", "Disk:F:", "x:y", FPS_POSIX, true, ""},
        {"within a file system, a file base", "Disk:F:f", "x", FPS_POSIX, true, ""},
        {"within a file system, leaving it", "Disk:F:", "../x", FPS_POSIX, true, "Disk:x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const VFilePath base(Text(row.base), FPS_SYSTEM);
        const VFilePath path(base, Text(row.relative), row.style, row.withinFileSystem);
        EXPECT_EQ(path.IsValid(), row.expected[0] != 0);
        // The text of an invalid result is not compared; for those rows only IsValid counts.
        if (row.expected[0] != 0) {
            EXPECT_EQ(Path(path), row.expected);
        }
    }
}

TEST(VFilePathTest, ConversionsBetweenPosixAndColonSyntax) {
    // The tables below write this name out, so a changed constant stops the test here and does not
    // fail row after row.
    ASSERT_STREQ(XMacFileManager::kVolumeName, "Disk");
    struct FromPosix {
        const char* posix;
        const char* colon;
    };
    // "/a//b/./c/../d" drops the empty and the "." segment, and ".." cancels c, which leaves a, b,
    // d. "/.." stays at the root, unlike a relative path that climbs too far, which is invalid.
    const FromPosix fromPosix[] = {
        {"/", "Disk:"},       {"/a/b", "Disk:a:b"}, {"/a/b/", "Disk:a:b:"}, {"/a//b/./c/../d", "Disk:a:b:d"},
        {"/a:b", "Disk:a/b"}, {"/..", "Disk:"},     {"/a/b/..", "Disk:a:"},
    };
    for (const FromPosix& row : fromPosix) {
        SCOPED_TRACE(row.posix);
        const VFilePath path(Text(row.posix), FPS_POSIX);
        EXPECT_TRUE(path.IsValid());
        EXPECT_EQ(Path(path), row.colon);
    }

    struct ToPosix {
        const char* colon;
        const char* posix; // empty: no POSIX form
    };
    // A volume other than the one named by kVolumeName appears under /Volumes. "." and ".." are
    // ordinary names in colon syntax but steps in POSIX, so such a path is valid and yet has no
    // POSIX form.
    const ToPosix toPosix[] = {
        {"Disk:", "/"},      {"Disk:a/b:c:", "/a:b/c/"}, {"Disk:a:b", "/a/b"}, {"Other:a:b", "/Volumes/Other/a/b"},
        {"Disk:a:..:b", ""}, {"Disk:a:.:b", ""},
    };
    for (const ToPosix& row : toPosix) {
        SCOPED_TRACE(row.colon);
        const VFilePath path(Text(row.colon), FPS_SYSTEM);
        ASSERT_TRUE(path.IsValid());
        VString posix;
        path.GetPosixPath(posix);
        EXPECT_EQ(UTF8(posix), row.posix);
        // This direct conversion is expected to succeed only for the volume named by kVolumeName.
        // "Other:a:b" returns false here even though GetPosixPath gives it a form, and rows
        // without a POSIX form fail too. posix is compared before this call because it is passed
        // on here.
        EXPECT_EQ(XMacCarbonFile::PosixPathFromHFSPath(path.GetPath(), posix, path.IsFolder()),
                  std::string(row.posix).rfind("/Volumes/", 0) != 0 && row.posix[0] != 0);
    }
}

TEST(VFilePathTest, ConvertRelativeTextsAndWindowsSeparators) {
    struct Row {
        const char* text;
        EURLPathStyle from;
        EURLPathStyle to;
        const char* expected;
    };
    // In a relative colon text one leading colon only marks it as relative, so ":a:b" gives "a/b";
    // each further colon is a step up, so "::a" gives "../a" and "a::b" gives "a/../b". Between
    // Windows and colon syntax the backslash stays as it is.
    const Row rows[] = {
        {":a:b", eURL_HFS_STYLE, eURL_POSIX_STYLE, "a/b"},    {"a::b", eURL_HFS_STYLE, eURL_POSIX_STYLE, "a/../b"},
        {"::a", eURL_HFS_STYLE, eURL_POSIX_STYLE, "../a"},    {"a:", eURL_HFS_STYLE, eURL_POSIX_STYLE, "a/"},
        {"a/b:c", eURL_HFS_STYLE, eURL_POSIX_STYLE, "a:b/c"}, {"a/b", eURL_POSIX_STYLE, eURL_WIN_STYLE, "a\\b"},
        {"a\\b", eURL_WIN_STYLE, eURL_POSIX_STYLE, "a/b"},    {"a\\b", eURL_WIN_STYLE, eURL_HFS_STYLE, "a\\b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VString text(Text(row.text));
        // Works in place, so a fresh string is made for each row. The last argument says that the
        // text is relative.
        VURL::Convert(text, row.from, row.to, true);
        EXPECT_EQ(UTF8(text), row.expected);
    }
}

TEST(VFilePathTest, ReservedFileCharacters) {
    struct Row {
        const char* plain;
        const char* encoded;
    };
    // The percent sign is encoded as well, "50%" to "50%25", so decoding cannot mistake a literal
    // one for the start of a code. Control characters such as the tab are encoded, while accented
    // letters pass unchanged. Each row is checked in both directions.
    const Row rows[] = {
        {"a:b", "a%3Ab"}, {"50%", "50%25"}, {"a/b*c?", "a%2Fb%2Ac%3F"}, {"\t<|>", "%09%3C%7C%3E"}, {"été", "été"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(UTF8(VFilePath::EncodeReservedFileCharacters(Text(row.plain))), row.encoded);
        EXPECT_EQ(UTF8(VFilePath::DecodeReservedFileCharacters(Text(row.encoded))), row.plain);
    }
    // A "%" among the last two units stays as it is.
    EXPECT_EQ(UTF8(VFilePath::DecodeReservedFileCharacters(Text("ab%"))), "ab%");
    // The sign is followed by one digit here, one short of the two that a code takes, so nothing
    // is decoded.
    EXPECT_EQ(UTF8(VFilePath::DecodeReservedFileCharacters(Text("ab%4"))), "ab%4");
}

} // namespace
} // namespace corv
