// Resource files: typed, numbered blocks of data of the classic resource fork, as far as the start-up uses them.
#include "corvel/files/VResourceFile.h"

#include "corvel/files/mac/XMacResourceManager.h"
#include "corvel/kernel/VError.h"

namespace corv {

namespace {

constexpr VError VE_RES_BAD_ARGUMENT = VE_CORV(3);
constexpr VError VE_RES_NO_FILE = VE_CORV(201);
constexpr VError VE_RES_BAD_ID = VE_CORV(402);

} // namespace

bool VResourceFile::Init() { return true; }

void VResourceFile::DeInit() {}

VMacResFile::VMacResFile(int16_t refNum)
    : fRefNum(XMacResourceManager::IsOpenResFile(refNum) ? refNum : XMacResourceManager::kNoFile) {}

VMacResFile::~VMacResFile() = default;

bool VMacResFile::IsValid() const { return fRefNum != XMacResourceManager::kNoFile; }

VError VMacResFile::Close() {
    if (!IsValid())
        return VE_RES_NO_FILE;
    // The file was opened elsewhere: it stays open there.
    fRefNum = XMacResourceManager::kNoFile;
    fReadOnly = true;
    return VE_OK;
}

VError VMacResFile::_CheckLookUp(const VString& type, int32_t id, bool byName) const {
    if (!IsValid())
        return VE_RES_NO_FILE;
    if (!byName && (id < INT16_MIN || id > INT16_MAX))
        return VE_RES_BAD_ID;
    if (type.GetOsType() == 0)
        return VE_RES_BAD_ARGUMENT;
    // Only an open file gets this far, and this platform never has one open: nothing is found.
    return VE_RES_NO_FILE;
}

bool VMacResFile::ResourceExists(const VString& type, int32_t id) const {
    return _CheckLookUp(type, id, false) == VE_OK;
}

bool VMacResFile::ResourceExists(const VString& type, const VString&) const {
    return _CheckLookUp(type, 0, true) == VE_OK;
}

VError VMacResFile::GetResourceSize(const VString& type, int32_t id, int64_t& outSize) const {
    outSize = 0;
    return _CheckLookUp(type, id, false);
}

bool VMacResFile::GetString(VString&, int32_t id) const { return _CheckLookUp(VString("STR "), id, false) == VE_OK; }

bool VMacResFile::GetString(VString&, int32_t listID, int32_t index) const {
    return index >= 1 && _CheckLookUp(VString("STR#"), listID, false) == VE_OK;
}

} // namespace corv
