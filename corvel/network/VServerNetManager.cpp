// VServerNetManager: the network manager singleton, its start-up probe and its settings.
#include "corvel/network/VServerNetManager.h"

#include "corvel/kernel/VErrorContext.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VProxyManager.h"

namespace corv {

ICriticalError::~ICriticalError() = default;

IKeyCertChainSource::~IKeyCertChainSource() = default;

VServerNetManager* VServerNetManager::sInstance = nullptr;

VServerNetManager::VServerNetManager() = default;

VServerNetManager::~VServerNetManager() { (void)SslFramework::DeInit(); }

VServerNetManager* VServerNetManager::Get() {
    // A function-local static is constructed once even when several threads make the first call
    // together. The pointer also goes into sInstance, which lets DeInit see whether a manager
    // exists without making one.
    static VServerNetManager* const instance = [] {
        VServerNetManager* made = new VServerNetManager();
        sInstance = made;
        (void)SslFramework::Init();
        return made;
    }();
    return instance;
}

void VServerNetManager::Init(ICriticalError* handler, IpPolicy policy) { Get()->_Init(handler, policy); }

void VServerNetManager::_Init(ICriticalError* handler, IpPolicy policy) {
    // The first non-null handler wins and later ones are ignored. This comes before the count is
    // looked at, so a handler can still be supplied after a successful Init.
    if (handler != nullptr && fCriticalErrorHandler == nullptr)
        fCriticalErrorHandler = handler;
    // A repeated Init does not raise the count: after two successful calls it is still 1, and one
    // DeInit brings it back to 0.
    if (fInitCount != 0)
        return;

    // The probe reports nothing: a failed listing counts as no address.
    StErrorContextInstaller quiet(false, true);
    fInitCount = 1;
    // Stacks and policy are narrowed to IPv4 for the first listing and to IPv6 for the second,
    // because each listing is asked for the family by policy. Both values are provisional and are
    // replaced below.
    fIpStacks = IP_STACKS_V4;
    fIpPolicy = IP_POLICY_V4_ONLY;
    size_t v4Count = 0;
    {
        VNetAddressList v4;
        (void)v4.FromLocalInterfaces(IP_FAMILY_BY_POLICY);
        v4Count = v4.size();
    }
    fIpStacks = IP_STACKS_V6;
    fIpPolicy = IP_POLICY_V6_ONLY;
    size_t v6Count = 0;
    bool globalV6 = false;
    {
        VNetAddressList v6;
        (void)v6.FromLocalInterfaces(IP_FAMILY_BY_POLICY);
        v6Count = v6.size();
        // One IPv6 address that is neither local nor loopback is enough. The answer matters below
        // when both stacks were found and the caller left the policy open.
        for (const VNetAddress& address : v6)
            globalV6 = globalV6 || (!address.IsLocal() && !address.IsLoopBack());
    }

    // With 2 IPv4 addresses and no IPv6 address the stacks become IPv4, an open policy becomes
    // IPv4 only, and the count returns to 0. Finding neither family also ends in IPv4.
    if (v4Count > 0 && v6Count > 0)
        fIpStacks = IP_STACKS_BOTH;
    else if (v4Count == 0 && v6Count > 0)
        fIpStacks = IP_STACKS_V6;
    else
        fIpStacks = IP_STACKS_V4;

    if (policy != IP_POLICY_CHOOSE)
        fIpPolicy = policy;
    else if (fIpStacks == IP_STACKS_V6)
        fIpPolicy = IP_POLICY_V6_ONLY;
    else if (fIpStacks == IP_STACKS_BOTH)
        fIpPolicy = globalV6 ? IP_POLICY_V6_WITH_V4_FALLBACK : IP_POLICY_V4_WITH_V6_LITERALS;
    else
        fIpPolicy = IP_POLICY_V4_ONLY;

    if (v4Count == 0 || v6Count == 0)
        fInitCount = 0;

    VProxyManager::Init();
}

void VServerNetManager::DeInit() {
    // A count already at 0 (an Init that found a family missing) stays there, so that every later
    // Init still probes.
    if (sInstance != nullptr && sInstance->fInitCount > 0)
        --sInstance->fInitCount;
}

int32_t VServerNetManager::SetDefaultClientIdleTimeOut(int32_t milliseconds) {
    return fDefaultClientIdleTimeOut.exchange(milliseconds);
}

int32_t VServerNetManager::SetSelectIODelay(int32_t milliseconds) { return fSelectIODelay.exchange(milliseconds); }

// fetch_add returns the value before the addition, so 1 is added again: a counter of 0 gives the
// ID 1.
int32_t VServerNetManager::GetNextSimpleID() { return fNextSimpleID.fetch_add(1) + 1; }

VError VServerNetManager::SignalCriticalError(VError error) {
    if (fCriticalErrorHandler != nullptr)
        fCriticalErrorHandler->SignalCriticalError(error);
    return error;
}

void VServerNetManager::SetDefaultCertificatePaths(const VFilePath& certificate, const VFilePath& key) {
    StLocker locker(&fPathsLock);
    fCertificatePath.FromFilePath(certificate);
    fKeyPath.FromFilePath(key);
}

void VServerNetManager::GetDefaultCertificatePaths(VFilePath& outCertificate, VFilePath& outKey) const {
    // One lock over both copies keeps the certificate and the key a pair from the same
    // SetDefaultCertificatePaths call.
    StLocker locker(&fPathsLock);
    outCertificate.FromFilePath(fCertificatePath);
    outKey.FromFilePath(fKeyPath);
}

VKeyCertChain* VServerNetManager::RetainClientCertificate() {
    return fClientCertificateSource != nullptr ? fClientCertificateSource->RetainClientCertificate() : nullptr;
}

} // namespace corv
