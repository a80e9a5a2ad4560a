// Platform texts of native error codes, and the platform error objects and their library codes.
#include "corvel/kernel/mac/XMacError.h"

#include "corvel/kernel/VError.h"
#include "corvel/text/VString.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace corv {

namespace {

/// The Carbon statuses this platform knows, with their names and what they mean.
struct CarbonStatusText {
    int32_t fStatus;
    const char* fName;
    const char* fComment;
};

constexpr CarbonStatusText kCarbonStatusTexts[] = {
    {0, "noErr", "no error"},         {-108, "memFullErr", "memory full"},  {-39, "eofErr", "end of file"},
    {-34, "dskFulErr", "disk full"},  {-43, "fnfErr", "file not found"},    {-120, "dirNFErr", "folder not found"},
    {-45, "fLckdErr", "file locked"}, {-46, "vLckdErr", "volume locked"},   {-192, "resNotFound", "resource not found"},
    {-37, "bdNamErr", "bad name"},    {-54, "permErr", "permission error"}, {-128, "userCanceledErr", "user cancelled"},
};

// This platform's error objects are never made by the system, so the domain texts only need to tell
// the four apart.
const char kDomainOSStatus[] = "NSOSStatusErrorDomain";
const char kDomainPOSIX[] = "NSPOSIXErrorDomain";
const char kDomainMach[] = "NSMachErrorDomain";
const char kDomainCocoa[] = "NSCocoaErrorDomain";

bool SameDomain(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

} // namespace

const char* const kCFErrorDomainOSStatus = kDomainOSStatus;
const char* const kCFErrorDomainPOSIX = kDomainPOSIX;
const char* const kCFErrorDomainMach = kDomainMach;
const char* const kCFErrorDomainCocoa = kDomainCocoa;

[[nodiscard]] VError MakePosixError(int err) { return err == 0 ? VE_OK : MakeVError(kCOMPONENT_POSIX, err); }

VError ThrowPosixError(int err) {
    const VError code = MakePosixError(err);
    return code == VE_OK ? VE_OK : _ThrowError(code);
}

VError ThrowLastPosixError() { return ThrowPosixError(errno); }

void XMacError::GetPosixErrorText(int32_t number, VString& outText) {
    outText.Clear();
    char buffer[1024];
    buffer[0] = 0;
    // The GNU form answers the text, which may be a static string rather than the buffer; it never
    // fails, and gives "Unknown error N" for numbers it does not know.
    const char* text = strerror_r(number, buffer, sizeof(buffer));
    if (text != nullptr && text[0] != 0)
        outText.FromCString(text);
}

void XMacError::GetCarbonErrorText(int32_t status, VString& outText) {
    outText.Clear();
    for (const CarbonStatusText& row : kCarbonStatusTexts) {
        if (row.fStatus == status) {
            char text[128];
            std::snprintf(text, sizeof(text), "%s (%s).", row.fComment, row.fName);
            outText.FromCString(text);
            return;
        }
    }
}

void XMacError::GetMachErrorText(int32_t /*code*/, VString& outText) { outText.Clear(); }

void XMacError::GetCocoaErrorText(int32_t /*code*/, VString& outText) { outText.Clear(); }

XMacCFError::XMacCFError(const char* domain, int64_t code) : fDomain(nullptr), fCode(code) {
    const char* source = domain != nullptr ? domain : "";
    const size_t length = std::strlen(source);
    fDomain = new (std::nothrow) char[length + 1];
    if (fDomain != nullptr)
        std::memcpy(fDomain, source, length + 1);
}

XMacCFError::~XMacCFError() { delete[] fDomain; }

[[nodiscard]] VError MakeVErrorFromCFError(const XMacCFError* error) {
    if (error == nullptr)
        return VE_OK;
    const char* domain = error->GetDomain();
    const int32_t number = int32_t(error->GetCode());
    if (SameDomain(domain, kCFErrorDomainOSStatus))
        return MakeVError(kCOMPONENT_CARBON, number);
    if (SameDomain(domain, kCFErrorDomainPOSIX))
        return MakeVError(kCOMPONENT_POSIX, number);
    if (SameDomain(domain, kCFErrorDomainMach))
        return MakeVError(kCOMPONENT_MACH, number);
    if (SameDomain(domain, kCFErrorDomainCocoa))
        return MakeVError(kCOMPONENT_COCOA, number);
    return VE_UNKNOWN_ERROR;
}

[[nodiscard]] VError MakeVErrorFromCFErrorAndRelease(XMacCFError* error) {
    const VError result = MakeVErrorFromCFError(error);
    if (error != nullptr)
        error->Release();
    return result;
}

[[nodiscard]] VError MakeVErrorFromNSError(const XMacCFError* error) { return MakeVErrorFromCFError(error); }

} // namespace corv
