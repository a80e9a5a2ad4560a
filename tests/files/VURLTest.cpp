// URLs: the six parts, percent-encoding both ways, network locations and ports, changes, and file URLs.
#include "corvel/files/VURL.h"

#include "corvel/files/VFilePath.h"
#include "corvel/files/VFolder.h"

#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corv {
namespace {

using test::Text;
using test::UTF8;

struct Parts {
    std::string scheme, location, path, parameters, query, fragment;
    bool operator==(const Parts& other) const {
        return scheme == other.scheme && location == other.location && path == other.path &&
               parameters == other.parameters && query == other.query && fragment == other.fragment;
    }
};

std::ostream& operator<<(std::ostream& out, const Parts& p) {
    return out << "[" << p.scheme << "|" << p.location << "|" << p.path << "|" << p.parameters << "|" << p.query << "|"
               << p.fragment << "]";
}

Parts PartsOf(const VURL& url) {
    VString text;
    Parts parts;
    url.GetScheme(text);
    parts.scheme = UTF8(text);
    url.GetNetworkLocation(text, false);
    parts.location = UTF8(text);
    url.GetPath(text, eURL_POSIX_STYLE, false);
    parts.path = UTF8(text);
    url.GetParameters(text, false);
    parts.parameters = UTF8(text);
    url.GetQuery(text, false);
    parts.query = UTF8(text);
    url.GetFragment(text, false);
    parts.fragment = UTF8(text);
    return parts;
}

std::string Encoded(const char* text, bool withBrackets = true) {
    VString value(Text(text));
    VURL::Encode(value, false, false, withBrackets);
    return UTF8(value);
}

std::string Decoded(const std::string& text) {
    VString value(Text(text));
    VURL::Decode(value);
    return UTF8(value);
}

TEST(VURLTest, ParsingFindsTheSixParts) {
    struct Row {
        const char* text;
        bool encoded;
        bool valid;
        Parts parts;
    };
    const Row rows[] = {
        {"http://host/dir/file?x=1#top", false, true, {"http", "host", "dir/file", "", "x=1", "top"}},
        {"http://host", false, false, {"http", "host", "", "", "", ""}},
        {"http://", false, false, {"http", "", "", "", "", ""}},
        {"http://h/path;p?q", false, true, {"http", "h", "path", "p", "q", ""}},
        {"http://h/p?q;x", false, true, {"http", "h", "p", "x", "q", ""}},
        {"file:///Users/a%20b", true, true, {"file", "", "Users/a b", "", "", ""}},
        {"just/a/path", false, false, {"", "", "just/a/path", "", "", ""}},
        {"a/b://c", false, false, {"", "", "a/b://c", "", "", ""}},
        {"", false, true, {"", "", "", "", "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const VURL url(Text(row.text), row.encoded);
        EXPECT_EQ(url.IsValid(), row.valid);
        EXPECT_EQ(PartsOf(url), row.parts);
    }
    VString rest;
    VURL(VString(L"http://h/p;x?q#f"), false).GetResourceSpecifier(rest, false);
    EXPECT_EQ(UTF8(rest), ";x?q#f");
}

TEST(VURLTest, EncodingAndDecoding) {
    EXPECT_EQ(Encoded("a b"), "a%20b");
    EXPECT_EQ(Encoded("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(Encoded("[x]"), "%5Bx%5D");
    EXPECT_EQ(Encoded("[x]", false), "[x]");
    EXPECT_EQ(Encoded("a:b/c?d=e&f"), "a:b/c?d=e&f");
    EXPECT_EQ(Encoded("%\t\x7F"), "%25%09%7F");

    struct Row {
        std::string encoded;
        std::string decoded;
    };
    const Row rows[] = {
        {"%41", "A"},
        {"%E9", "\xC3\xA9"},     // one byte: ISO-8859-1
        {"%C3%A9", "\xC3\xA9"},  // a run: UTF-8
        {"%C3%28", "\xC3\x83("}, // not UTF-8: each byte as ISO-8859-1
        {"100%", "100%"},        // a "%" without two units after it stays
        {"x%4", "x%4"},
        {"%zz", std::string(1, '\0')},
        {"plain", "plain"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoded);
        EXPECT_EQ(Decoded(row.encoded), row.decoded);
    }
    EXPECT_TRUE(VURL::_ContainsOnlySafeCharacters(VString(L"http://h/a%20b?x=[1]")));
    EXPECT_FALSE(VURL::_ContainsOnlySafeCharacters(VString(L"a b")));
    EXPECT_FALSE(VURL::_ContainsOnlySafeCharacters(Text("\xC3\xA9")));
}

TEST(VURLTest, NetworkLocationsAndPorts) {
    struct Location {
        const char* text;
        const char* user;
        const char* password;
        const char* host;
        const char* port;
    };
    const Location locations[] = {
        {"user:pw@[::1]:8080", "user", "pw", "::1", "8080"},
        {"host:80", "", "", "host", "80"},
        {"user@host", "user", "", "host", ""},
        {"[::1", "", "", "", ""},
        {"a:b:c", "", "", "a:b", "c"},
    };
    for (const Location& row : locations) {
        SCOPED_TRACE(row.text);
        VString user, password, host, port;
        VURL::ParseNetLocation(Text(row.text), &user, &password, &host, &port);
        EXPECT_EQ(UTF8(user), row.user);
        EXPECT_EQ(UTF8(password), row.password);
        EXPECT_EQ(UTF8(host), row.host);
        EXPECT_EQ(UTF8(port), row.port);
    }

    struct Port {
        const char* port;
        int32_t number;
    };
    const Port ports[] = {{"80", 80}, {"8a0", 80}, {"8 0", -1}, {"65536", 65536}, {"65537", -1}, {"", 0}};
    for (const Port& row : ports) {
        SCOPED_TRACE(row.port);
        const std::string text = std::string("http://host") + (row.port[0] != 0 ? ":" : "") + row.port + "/x";
        EXPECT_EQ(VURL(Text(text), false).GetPortNumber(), row.number);
    }
    VString host;
    VURL(VString(L"http://me:secret@example.org:8080/x"), false).GetHostName(host, false);
    EXPECT_EQ(UTF8(host), "example.org");
}

TEST(VURLTest, ReadingEncodedPartsAndRebuilding) {
    VString text;
    const VURL spaced(VString(L"http://h/a/c d"), false);
    spaced.GetLastPathComponent(text, true);
    EXPECT_EQ(UTF8(text), "c%20d");
    spaced.GetLastPathComponent(text, false);
    EXPECT_EQ(UTF8(text), "c d");
    VURL(VString(L"http://h/a/b/"), false).GetLastPathComponent(text, false);
    EXPECT_EQ(UTF8(text), "b");

    const VURL both(VString(L"http://h/path;p?q"), false);
    both.GetAbsoluteURL(text, true);
    EXPECT_EQ(UTF8(text), "http://h/path?q;p");
    both.GetRelativeURL(text, true);
    EXPECT_EQ(UTF8(text), "http://h/path;p?q");

    // An URL passed encoded gives back the text it was passed.
    VURL(VString(L"http://h/a%20b"), true).GetAbsoluteURL(text, true);
    EXPECT_EQ(UTF8(text), "http://h/a%20b");
    VURL(VString(L"about:blank"), false).GetAbsoluteURL(text, true);
    EXPECT_EQ(UTF8(text), "about:blank");
    VURL(VFilePath(VString(L"/Users/x y"), FPS_POSIX)).GetAbsoluteURL(text, true);
    EXPECT_EQ(UTF8(text), "file:///Users/x%20y");
    VURL(VFilePath()).GetAbsoluteURL(text, false);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(VURLTest, ChangingPartsRebuildsTheText) {
    VURL url(VString(L"http://h/path;p?q"), false);
    url.SetFragment(VString(L"f"), false);
    VString text;
    url.GetAbsoluteURL(text, false);
    EXPECT_EQ(UTF8(text), "http://h/path;p?q#f");
    url.SetQuery(VString(L"a%20b"), true);
    url.GetAbsoluteURL(text, false);
    EXPECT_EQ(UTF8(text), "http://h/path;p?a b#f");
    url.SetScheme(VString(L"https"));
    url.SetNetWorkLocation(VString(L"other:81"), false);
    EXPECT_EQ(PartsOf(url), (Parts{"https", "other:81", "path", "p", "a b", "f"}));
    EXPECT_EQ(url.GetPortNumber(), 81);

    // A URL whose text does not parse as valid is not changed.
    VURL bare(VString(L"http://host"), false);
    bare.SetQuery(VString(L"x"), false);
    bare.GetAbsoluteURL(text, false);
    EXPECT_EQ(UTF8(text), "http://host");

    VURL folder(VString(L"http://h/a/b/c"), false);
    EXPECT_FALSE(folder.IsRoot());
    ASSERT_TRUE(folder.ToParent());
    EXPECT_EQ(PartsOf(folder).path, "a/b/");
    ASSERT_TRUE(folder.ToSubFolder(VString(L"d")));
    EXPECT_EQ(PartsOf(folder).path, "a/b/d");
    EXPECT_FALSE(folder.ToSubFolder(VString(L"e"))) << "only a path that ends with \"/\" takes a name";
    std::unique_ptr<VURL> parent(folder.RetainParent());
    ASSERT_TRUE(parent);
    EXPECT_EQ(PartsOf(*parent).path, "a/b/");
    EXPECT_EQ(PartsOf(folder).path, "a/b/d");
    VURL root(VString(L"http://h/top/"), false);
    EXPECT_TRUE(root.IsRoot());
    EXPECT_FALSE(root.ToParent());
    EXPECT_EQ(root.RetainParent(), nullptr);

    VURL relative;
    relative.FromString(VString(L"x/y"), VString(L"http://h"), false);
    relative.GetAbsoluteURL(text, false);
    EXPECT_EQ(UTF8(text), "http://h/x/y");
    VURL fromHFS(VString(L":a:b"), eURL_HFS_STYLE, VString(L"file://"));
    fromHFS.GetAbsoluteURL(text, false);
    EXPECT_EQ(UTF8(text), "file:///a/b");
}

TEST(VURLTest, FilePathsOnlyFromLocalFileURLs) {
    struct Row {
        const char* text;
        bool encoded;
        const char* posix; // empty: refused
    };
    const Row rows[] = {
        {"file:///Users/a%20b", true, "/Users/a b"},
        {"file://localhost/etc/hosts", false, "/etc/hosts"},
        {"FILE:///x", false, "/x"},
        {"/no/scheme", false, "/no/scheme"},
        {"file:///a/../etc/hosts", false, "/etc/hosts"},
        {"http://host/etc/hosts", false, ""},
        {"file://server/share/x", false, ""},
        {"file:///a%2F..%2F..%2Fetc", true, ""},
        {"file:///a%2f", true, ""},
        {"file:///a%00b", true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VFilePath path(VString(L"Disk:stale"), FPS_SYSTEM);
        const bool valid = VURL(Text(row.text), row.encoded).GetFilePath(path);
        EXPECT_EQ(valid, row.posix[0] != 0);
        if (row.posix[0] != 0) {
            EXPECT_EQ(UTF8(path.GetPath()), UTF8(VFilePath(Text(row.posix), FPS_POSIX).GetPath()));
        } else {
            EXPECT_TRUE(path.IsEmpty());
        }
    }
}

class VURLFolderTest : public test::TempFolderTest {};

TEST_F(VURLFolderTest, RelativeToAFolder) {
    VRefPtr<VFolder> folder;
    folder.Adopt(new VFolder(FolderPath("base")));
    VString text;
    VURL(*folder, VString(L"sub/a b.txt"), eURL_POSIX_STYLE).GetAbsoluteURL(text, true);
    EXPECT_EQ(UTF8(text), "file://" + Posix("base/sub/a%20b.txt"));
    VURL(*folder, VString(L"sub\\c.txt"), eURL_WIN_STYLE).GetAbsoluteURL(text, false);
    EXPECT_EQ(UTF8(text), "file://" + Posix("base/sub/c.txt"));
    VURL(*folder, VString(L"sub:d.txt"), eURL_HFS_STYLE).GetAbsoluteURL(text, false);
    EXPECT_EQ(UTF8(text), "file://" + Posix("base/sub/d.txt"));
}

} // namespace
} // namespace corv
