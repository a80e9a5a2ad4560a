// Fuzz target: arbitrary text read as a URL, plain and percent-encoded, alone and on a base: every part read,
// the network location split, the path changed; encoding then decoding gives the text back.
#include "corvel/files/VFilePath.h"
#include "corvel/files/VURL.h"
#include "corvel/text/VString.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

namespace {

using namespace corv;

/// Reads every part of the URL, as it is and encoded, and changes its path.
void Exercise(VURL& url) {
    VString text;
    for (const bool encoded : {false, true}) {
        url.GetAbsoluteURL(text, encoded);
        url.GetNetworkLocation(text, encoded);
        for (const EURLPathStyle style : {eURL_POSIX_STYLE, eURL_HFS_STYLE, eURL_WIN_STYLE})
            url.GetPath(text, style, encoded);
        url.GetParameters(text, encoded);
        url.GetQuery(text, encoded);
        url.GetFragment(text, encoded);
        url.GetResourceSpecifier(text, encoded);
        url.GetHostName(text, encoded);
        url.GetPortNumber(text, encoded);
        url.GetUserName(text, encoded);
        url.GetPassword(text, encoded);
        url.GetLastPathComponent(text, encoded);
        url.GetRelativeURL(text, encoded);
    }
    url.GetScheme(text);
    url.GetPortNumber();
    url.IsRoot();
    VFilePath path;
    url.GetFilePath(path);
    VURL* parent = url.RetainParent();
    delete parent;
    VURL copy(url);
    copy.ToSubFolder(VString("sub"));
    copy.SetQuery(VString("q=%41"), true);
    copy.SetFragment(VString("#f"), false);
    copy._RemoveLastPathComponent();
    copy.GetAbsoluteURL(text, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    VString text;
    text.FromBlock(data, uint32_t(size), VTC_UTF8);

    for (const bool encoded : {false, true}) {
        VURL url(text, encoded);
        Exercise(url);
        VURL joined(VString("http://host/dir"), false);
        joined.FromString(text, VString("http://base/x"), encoded);
        Exercise(joined);
    }
    VURL fromPath(text, eURL_POSIX_STYLE, VString("file:///base"));
    Exercise(fromPath);
    VURL fromFilePath(VFilePath(text, FPS_POSIX));
    Exercise(fromFilePath);

    VString user, password, host, port;
    VURL::ParseNetLocation(text, &user, &password, &host, &port);

    // What encoding escapes, decoding restores: the text comes back, composed.
    VString encoded(text);
    VURL::Encode(encoded, false, false, true);
    VString decoded(encoded);
    VURL::Decode(decoded);
    VString composed(text);
    composed.Compose();
    if (!decoded.EqualToStringRaw(composed))
        std::abort();
    VURL::Decode(text);
    return 0;
}
