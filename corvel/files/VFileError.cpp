// VFileError: the error that names a file or folder, the file error numbers, and the one reporting pattern.
#include "corvel/files/VFileError.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFolder.h"
#include "corvel/values/VScalars.h"

#include <new>

namespace corv {

namespace FileErrorKeys {
// The extern declarations in the header give these const objects external linkage, which
// namespace-scope constants otherwise lack. FileErrorParameter keeps only the address of a key, so
// keys must outlive the parameters, as these globals do.
const StPackedDictionaryKey name("name", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey path("path", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey access("access", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey options("options", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey count("count", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey offset("offset", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey size("size", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey newname("newname", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey source("source", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey dest("dest", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey destination("destination", StPackedDictionaryKey::Borrow());
} // namespace FileErrorKeys

namespace {

// Decides which codes ThrowNative translates and pushes. A component added here gets its codes
// replaced by library codes, while those left out pass through untouched.
bool IsNativeComponent(uint32_t component) {
    return component == kCOMPONENT_CARBON || component == kCOMPONENT_COCOA || component == kCOMPONENT_MACH ||
           component == kCOMPONENT_POSIX;
}

[[nodiscard]] VError PushFileError(VError code, VError nativeCode, const VFilePath& path,
                                   const std::vector<FileErrorParameter>& parameters) {
    VFileError* error = new (std::nothrow) VFileError(code, path);
    // A failed allocation loses the details but not the result: the parameters are skipped and the
    // caller still gets the code. The parameters go in before the push, so the error is complete
    // once it is pushed.
    if (error != nullptr) {
        for (const FileErrorParameter& parameter : parameters)
            error->SetParameter(parameter);
    }
    _PushRetainedError(error, nativeCode);
    return code;
}

} // namespace

VFileError::VFileError(VError code, const VFile* file) : VErrorBase(code) {
    if (file != nullptr)
        fPath.FromFilePath(file->GetPath());
    // Must come after fPath is set, since "name" and "path" are derived from it. With a null file
    // both are still stored, taken from the default-constructed path.
    _Init();
}

VFileError::VFileError(VError code, const VFolder* folder) : VErrorBase(code) {
    if (folder != nullptr)
        fPath.FromFilePath(folder->GetPath());
    _Init();
}

VFileError::VFileError(VError code, const VFilePath& path) : VErrorBase(code), fPath(path) { _Init(); }

VFileError::~VFileError() = default;

void VFileError::_Init() {
    VString name;
    fPath.GetName(name);
    // The base class has to be named, because the SetParameter declared in VFileError hides the
    // inherited overloads that take a key and a string.
    VErrorBase::SetParameter(FileErrorKeys::name, name);
    VErrorBase::SetParameter(FileErrorKeys::path, fPath.GetPath());
}

void VFileError::GetErrorDescription(VString& outText) const { VErrorBase::GetErrorDescription(outText); }

void VFileError::SetParameter(const FileErrorParameter& parameter) {
    VValueBag* bag = GetBag();
    // Without a bag or a key the parameter is dropped silently, and the error stays usable without
    // that detail.
    if (bag == nullptr || parameter.fKey == nullptr)
        return;
    switch (parameter.fKind) {
    case FileErrorParameter::EKind::kLong:
        // The cast loses nothing for a parameter made by FileErrorParameter::Long, which widened
        // an int32_t into fNumber.
        bag->SetAttribute(*parameter.fKey, VLong(int32_t(parameter.fNumber)));
        break;
    case FileErrorParameter::EKind::kLong8:
        bag->SetAttribute(*parameter.fKey, VLong8(parameter.fNumber));
        break;
    case FileErrorParameter::EKind::kText:
        if (parameter.fText != nullptr)
            bag->SetAttribute(*parameter.fKey, *parameter.fText);
        break;
    }
}

VError VFileError::ThrowNative(VError nativeCode, VError defaultCode, const VFilePath& path,
                               const std::vector<FileErrorParameter>& parameters) {
    if (nativeCode == VE_OK)
        return VE_OK;
    // Such a code is handed back as it came, so defaultCode and the parameters have no effect on
    // it.
    if (!IsNativeComponent(ErrorComponent(nativeCode)))
        return nativeCode;
    // The result need not be defaultCode: a failed read that gives fnfErr returns 600, not 215, so
    // callers should not compare with the default alone. The native code is passed along as well,
    // to keep the cause next to the translated error.
    return PushFileError(VErrorBase::EncodedNativeErrorToVError(nativeCode, defaultCode), nativeCode, path, parameters);
}

VError VFileError::Throw(VError code, const VFilePath& path, const std::vector<FileErrorParameter>& parameters) {
    // VE_OK stands for the absence of a native cause. Unlike ThrowNative, this does not test the
    // code, so each call pushes an error and callers must call it only on failure.
    return PushFileError(code, VE_OK, path, parameters);
}

} // namespace corv
