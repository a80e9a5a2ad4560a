// The process object that starts and stops the library.
#include "corvel/kernel/VProcess.h"

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VIntlMgr.h"

namespace corv {

VProcess* VProcess::sInstance = nullptr;

VProcess::VProcess() = default;

VProcess::~VProcess() {
    if (fInitCalled)
        _DeInit();
}

bool VProcess::Init(uint32_t flags) {
    if (!fInitCalled) {
        fInitCalled = true;
        fInitResult = _Init(flags);
    }
    return fInitResult;
}

bool VProcess::DoCheckSystemVersion(SystemVersion version) { return VSystem::IsSystemVersionOrAbove(version); }

bool VProcess::_Init(uint32_t flags) {
    const bool versionOK = DoCheckSystemVersion(MAC_OSX_10_10);
    // Set whatever the check answered: the shut-down clears it again.
    sInstance = this;
    if (!versionOK)
        return false;
    fFibered = (flags & kInitFibered) != 0;
    fIntlMgr = VIntlMgr::Create(DC_NONE, DC_NONE, 1);
    if (fIntlMgr == nullptr)
        return false;
    if (!VTaskMgr::Init(this, fFibered))
        return false;
    if (!VErrorBase::Init())
        return false;
    return VDebugMgr::Get()->Init();
}

void VProcess::_DeInit() {
    sInstance = nullptr;
    // Every stop step accepts a manager that was never started.
    VDebugMgr::Get()->DeInit();
    VErrorBase::DeInit();
    VTaskMgr::DeInit();
    if (fIntlMgr != nullptr) {
        fIntlMgr->Release();
        fIntlMgr = nullptr;
    }
    VIntlMgr::ICU_Cleanup();
}

} // namespace corv
