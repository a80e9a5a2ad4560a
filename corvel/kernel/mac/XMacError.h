// Platform texts of native error codes, and the platform error objects and their library codes.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>

namespace corv {

class VString;

/// The platform's text of a native error number, one function per back end. Each clears `outText`
/// and leaves it empty when the platform has no text for the number.
class XMacError {
public:
    /// The C library's text of an errno value (strerror_r), UTF-8.
    static void GetPosixErrorText(int32_t number, VString& outText);
    /// "comment (name)." for the Carbon statuses this platform knows: the statuses of the library's
    /// Carbon map. Other statuses have no text here.
    static void GetCarbonErrorText(int32_t status, VString& outText);
    /// The kernel's text of a Mach return code. This platform has no Mach kernel: no text.
    static void GetMachErrorText(int32_t code, VString& outText);
    /// The description of a Cocoa error code. This platform has no Cocoa frameworks: no text.
    static void GetCocoaErrorText(int32_t code, VString& outText);
};

/// The library code of an errno value: ('POSX', err). 0 stays 0 (success). The one errno mapping of the
/// back ends: every back end that reports a C-library failure builds its code here.
[[nodiscard]] VError MakePosixError(int err);
/// MakePosixError(err), pushed on the calling task's error stack with _ThrowError; answers the code.
VError ThrowPosixError(int err);
/// ThrowPosixError(errno), read at the call, so that the caller cannot lose errno to a later call.
VError ThrowLastPosixError();

/// Domains of platform error objects.
extern const char* const kCFErrorDomainOSStatus;
extern const char* const kCFErrorDomainPOSIX;
extern const char* const kCFErrorDomainMach;
extern const char* const kCFErrorDomainCocoa;

/// A platform error object: a domain and a code. This platform makes none of its own; the stand-in
/// serves the code that converts such objects. Reference-counted: a new one has the count 1.
class XMacCFError : public IRefCountable {
public:
    /// Copies the domain text (a null domain is the empty one).
    XMacCFError(const char* domain, int64_t code);
    ~XMacCFError() override;
    XMacCFError(const XMacCFError&) = delete;
    XMacCFError& operator=(const XMacCFError&) = delete;

    const char* GetDomain() const { return fDomain; }
    int64_t GetCode() const { return fCode; }

private:
    char* fDomain;
    int64_t fCode;
};

/// 0 for null; otherwise the object's code as the number and its domain as the component: 'CARB',
/// 'POSX', 'MACH' or 'COCO'; any other domain gives VE_UNKNOWN_ERROR ('corv' 1).
[[nodiscard]] VError MakeVErrorFromCFError(const XMacCFError* error);
/// MakeVErrorFromCFError, then releases the object when it is not null.
[[nodiscard]] VError MakeVErrorFromCFErrorAndRelease(XMacCFError* error);
/// The same for the other face of the same platform object.
[[nodiscard]] VError MakeVErrorFromNSError(const XMacCFError* error);

} // namespace corv
