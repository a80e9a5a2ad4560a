// VServerNetManager: the process-wide network manager, its IP policy and stacks and its settings.
#pragma once

#include "corvel/files/VFilePath.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/network/IpPolicy.h"

#include <atomic>
#include <cstdint>

namespace corv {

class VKeyCertChain;

/// Receives the critical errors of the network layer. The network layer does not own it.
class ICriticalError {
public:
    virtual ~ICriticalError();
    virtual void SignalCriticalError(VError error) = 0;
};

/// Supplies the key-certificate chain of TLS client connections. The network layer does not own it.
class IKeyCertChainSource {
public:
    virtual ~IKeyCertChainSource();
    /// A retained chain, or null.
    virtual VKeyCertChain* RetainClientCertificate() = 0;
};

/// The network manager: a singleton made by the first Get, which initialises the TLS layer, and never
/// destroyed. Init probes the IP stacks and settles the IP policy; DeInit lowers the init count and
/// frees nothing (the manager, the TLS context and the proxy settings stay until the process ends).
///
/// Get, Init and DeInit are called by one thread at a time (the driver's first and last handle); the
/// predicates read the policy and stacks without a lock; the two setters and GetNextSimpleID are
/// atomic, since server-side tasks may call them concurrently.
class VServerNetManager : public VObject {
public:
    /// The singleton, made on the first call (which initialises the TLS layer).
    static VServerNetManager* Get();
    /// Stores `handler` when none is stored yet (also when already initialised). When the init count
    /// is 0: probes the IPv4 and IPv6 interface addresses, sets the stacks and the policy (`policy`,
    /// or chosen from the stacks for 0) and reads the proxy settings; the count becomes 1 when both
    /// families were found, else it stays 0 so that the next Init probes again. Reports nothing.
    static void Init(ICriticalError* handler, IpPolicy policy);
    /// Lowers the init count by one, never below 0; nothing before the first Get.
    static void DeInit();

    int32_t GetDefaultClientIdleTimeOut() const { return fDefaultClientIdleTimeOut.load(); }
    int32_t GetSelectIODelay() const { return fSelectIODelay.load(); }
    /// Store atomically; return the previous value.
    int32_t SetDefaultClientIdleTimeOut(int32_t milliseconds);
    int32_t SetSelectIODelay(int32_t milliseconds);
    /// 1, 2, 3 ... across all callers.
    int32_t GetNextSimpleID();
    /// Calls the handler with `error` when one is set; returns `error`.
    VError SignalCriticalError(VError error);
    /// The source's chain (retained), or null without a source.
    VKeyCertChain* RetainClientCertificate();
    void SetClientCertificateSource(IKeyCertChainSource* source) { fClientCertificateSource = source; }
    /// The paths the default certificate and private key are read from; an empty (invalid) path
    /// stands for the file of the process's resources folder. Guarded by a lock of their own.
    void SetDefaultCertificatePaths(const VFilePath& certificate, const VFilePath& key);
    void GetDefaultCertificatePaths(VFilePath& outCertificate, VFilePath& outKey) const;
    IpPolicy GetIpPolicy() const { return fIpPolicy; }
    int32_t GetIpStacks() const { return fIpStacks; }
    VIpPolicyRules GetIpPolicyRules() const { return VIpPolicyRules(fIpPolicy, fIpStacks); }
    int32_t GetInitCount() const { return fInitCount; }

private:
    VServerNetManager();
    /// Never called: the singleton lives until the process ends.
    ~VServerNetManager() override;

    /// The body of Init once the singleton exists.
    void _Init(ICriticalError* handler, IpPolicy policy);

    ICriticalError* fCriticalErrorHandler = nullptr;
    IKeyCertChainSource* fClientCertificateSource = nullptr;
    std::atomic<int32_t> fDefaultClientIdleTimeOut{20000};
    std::atomic<int32_t> fSelectIODelay{300};
    std::atomic<int32_t> fNextSimpleID{0};
    IpPolicy fIpPolicy = IP_POLICY_V4_ONLY;
    int32_t fIpStacks = IP_STACKS_UNKNOWN;
    int32_t fInitCount = 0;
    VFilePath fCertificatePath;
    VFilePath fKeyPath;
    mutable VCriticalSection fPathsLock;

    static VServerNetManager* sInstance;
};

} // namespace corv
