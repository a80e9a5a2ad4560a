// The debug manager: where pushed errors that no error context filtered end up.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>
#include <set>

namespace corv {

class VErrorBase;

/// The debug manager's state kept in each task, all zero when the task is made; only the debug
/// manager reads or writes it.
class VDebugContext : public VObject {
public:
    VDebugContext() = default;
    ~VDebugContext() override;

    /// While not 0, the task's events are neither logged nor offered to the handler.
    int32_t fLowLevelDepth = 0;
    /// When any is set, the notification handler shows nothing; nothing in the library sets them.
    uint8_t fInterfaceSuppression[4] = {0, 0, 0, 0};
    /// When any is set, no trap into the debugger happens for the task; nothing in the library sets them.
    uint8_t fBreakSuppression[4] = {0, 0, 0, 0};
    /// Set while the manager handles an event of the task, so that an event raised meanwhile is
    /// not handled again.
    uint8_t fBusy = 0;

    bool IsBreakSuppressed() const {
        return (fBreakSuppression[0] | fBreakSuppression[1] | fBreakSuppression[2] | fBreakSuppression[3]) != 0;
    }
};

/// Asked by the debug manager what to do about an event. Answers: 0 continue; 1 break into the
/// debugger (quit the process when no debugger may be present); 2 quit the process; 3 ignore this
/// event from now on; 4 ignore all such events from now on; any other value continues.
class IDebugMessageHandler : public IRefCountable {
public:
    static constexpr uint32_t kContinue = 0;
    static constexpr uint32_t kBreak = 1;
    static constexpr uint32_t kQuit = 2;
    static constexpr uint32_t kIgnoreThis = 3;
    static constexpr uint32_t kIgnoreAll = 4;

    /// A failed assertion of the task owning `context`.
    virtual uint32_t AssertFailed(VDebugContext& context, const char* condition, const char* fileName,
                                  int32_t line) = 0;
    /// An error pushed on the task owning `context` that no error context filtered.
    virtual uint32_t ErrorThrown(VDebugContext& context, VErrorBase* error) = 0;
};

/// The library's single debug manager. The start-up switches its messages off and nothing in the
/// library switches them on, so in the running system every event returns at once.
///
/// The manager has no lock: the settings are plain bytes meant to be set during start-up, and the
/// ignore list is touched only while messages are enabled.
class VDebugMgr {
public:
    VDebugMgr();
    ~VDebugMgr();
    VDebugMgr(const VDebugMgr&) = delete;
    VDebugMgr& operator=(const VDebugMgr&) = delete;

    static VDebugMgr* Get() { return &sInstance; }

    /// Start-up: messages off. True.
    bool Init();
    /// Shut-down: releases and forgets the handler and switches messages off. The ignore list stays.
    void DeInit();

    /// An error pushed on a task's error stack that no error context filtered. With messages off,
    /// outside a task, in low-level mode or while the task is already handling an event, nothing but
    /// the break decision of the break-on-error setting (always false). Otherwise, unless the error
    /// is ignored: its dump goes to the standard error stream when logging in the debugger, and the
    /// handler, when there is one, decides.
    void ErrorThrown(VErrorBase* error);

    /// Retains the new handler (null allowed) and releases the old one; nothing when it is the current one.
    void SetDebugMessageHandler(IDebugMessageHandler* handler);
    IDebugMessageHandler* GetDebugMessageHandler() const { return fHandler; }

    void SetMessagesEnabled(bool enabled) { fMessagesEnabled = enabled; }
    bool GetMessagesEnabled() const { return fMessagesEnabled; }
    void SetLogInDebugger(bool log) { fLogInDebugger = log; }
    bool GetLogInDebugger() const { return fLogInDebugger; }
    void SetBreakOnAssert(bool breakOnAssert) { fBreakOnAssert = breakOnAssert; }
    bool GetBreakOnAssert() const { return fBreakOnAssert; }
    void SetBreakOnDebugMsg(bool breakOnDebugMsg) { fBreakOnDebugMsg = breakOnDebugMsg; }
    bool GetBreakOnDebugMsg() const { return fBreakOnDebugMsg; }

    /// Traps into the debugger unless the current task's break suppression is set.
    void Break();
    /// Quits the process with status 0, without further clean-up.
    [[noreturn]] void Abort();

private:
    /// Acts on a handler's answer about an error; true when the caller should break.
    bool _ApplyErrorAnswer(uint32_t answer, VError code);

    bool fDebuggerPresent = true;
    bool fMessagesEnabled = false;
    bool fBreakOnAssert = false;
    bool fBreakOnDebugMsg = false;
    /// No setter: stays false.
    bool fBreakOnError = false;
    bool fLogInDebugger = false;
    IDebugMessageHandler* fHandler = nullptr;
    std::set<VError> fIgnoredErrors;
    bool fIgnoreAllErrors = false;

    static VDebugMgr sInstance;
};

} // namespace corv
