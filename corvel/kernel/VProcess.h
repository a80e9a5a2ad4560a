// The process object that starts and stops the library.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/kernel/VSystem.h"

#include <cstdint>

namespace corv {

class VIntlMgr;

/// The process singleton through which a host starts and stops the library: `Init` runs the
/// start-up of the library's managers in a fixed order, and deleting the object runs the shut-down
/// in the reverse order. A host creates it with the global `new`, calls `Init` once, and deletes it
/// when it is done with the library (also after a failed `Init`).
///
/// The start-up today brings up the international manager, the task manager (the calling thread
/// becomes the main task), the error objects and the debug manager. The file, JSON and progress
/// subsystems and the logger join the sequence when they exist.
class VProcess : public VObject {
public:
    /// Flag of `Init`: the main task runs on fibers.
    static constexpr uint32_t kInitFibered = 0x04;

    /// Nothing is started. The application-support flag is set and stays set.
    VProcess();
    /// Stops what `Init` started, when `Init` was called (whether it succeeded or not).
    ~VProcess() override;
    VProcess(const VProcess&) = delete;
    VProcess& operator=(const VProcess&) = delete;

    /// Starts the library; true when every step succeeded. Each step runs only when those before it
    /// succeeded. A second call, with any flags, returns the first call's result and starts nothing.
    /// Requires: called on the thread that is to become the main task.
    virtual bool Init(uint32_t flags);

    /// The version check of the start-up: true when the running system is at least `version`.
    virtual bool DoCheckSystemVersion(SystemVersion version);

    bool IsInitCalled() const { return fInitCalled; }
    /// The result of `Init`; false before it was called.
    bool GetInitResult() const { return fInitResult; }
    /// True when `Init` asked for a main task on fibers.
    bool IsFibered() const { return fFibered; }
    /// The file layer reads it to choose the application-support folder for system folder kinds 4 and 5.
    bool UsesApplicationSupportFolder() const { return fApplicationSupport; }
    /// The process's international manager (borrowed); null before start-up made it.
    VIntlMgr* GetIntlManager() const { return fIntlMgr; }

    /// The running process object: set by `Init`, cleared by the shut-down and by library exit.
    static VProcess* sInstance;

private:
    bool _Init(uint32_t flags);
    void _DeInit();

    bool fInitCalled = false;
    bool fInitResult = false;
    bool fFibered = false;
    bool fApplicationSupport = true;
    VIntlMgr* fIntlMgr = nullptr;
};

} // namespace corv
