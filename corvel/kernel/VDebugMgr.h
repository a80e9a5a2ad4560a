// The debug manager: failed assertions, debug messages and unfiltered errors, and the assert file.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace corv {

class VArrayString;
class VErrorBase;
class VString;

/// The library's debug-message sink, told of misuse of containers (a bad index, bad bounds, a negative count) and
/// of the network layer's oddities: the debug manager's DebugMsg with a format of VString's printf-like
/// operations (%S for a `const VObject*` that is a VString). The start-up switches messages off, so nothing is
/// shown; misuse is answered by a neutral result, never by an error.
void DebugMsg(const char* format, ...);

/// The debug manager's state kept in each task, all zero when the task is made; only the debug
/// manager reads or writes it.
class VDebugContext : public VObject {
public:
    VDebugContext() = default;
    ~VDebugContext() override;

    /// While not 0, the task's events are neither written to the assert file nor offered to the handler.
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
    bool IsInterfaceSuppressed() const {
        return (fInterfaceSuppression[0] | fInterfaceSuppression[1] | fInterfaceSuppression[2] |
                fInterfaceSuppression[3]) != 0;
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

/// The handler that asks the user through a notification with the Retry, Ignore and Abort buttons.
class VNotificationDebugMessageHandler : public VObject, public IDebugMessageHandler {
public:
    /// "Assert Failed": "Condition: %s\nFile: %s, %d". 0 when the context's interface suppression is set.
    uint32_t AssertFailed(VDebugContext& context, const char* condition, const char* fileName, int32_t line) override;
    /// "Error Thrown": "Error: " and the error's dump. 0 when the interface suppression is set.
    uint32_t ErrorThrown(VDebugContext& context, VErrorBase* error) override;
    /// Abort: break (when a debugger may be present) or quit; Retry: continue; anything else: ignore this.
    static uint32_t _TranslateNotificationResponse(uint32_t response);
};

/// The library's single debug manager. The start-up switches its messages off and nothing in the library
/// switches them on, so in the running system every event returns at once.
///
/// The settings are plain bytes meant to be set during start-up. The ignore lists and the assert file are
/// shared by all tasks: a lock of the manager serialises their changes and the writing of a record.
class VDebugMgr {
public:
    VDebugMgr();
    ~VDebugMgr();
    VDebugMgr(const VDebugMgr&) = delete;
    VDebugMgr& operator=(const VDebugMgr&) = delete;

    static VDebugMgr* Get() { return &sInstance; }

    /// Start-up: messages off. True.
    bool Init();
    /// Shut-down: releases and forgets the handler, switches messages off, clears the write-assert-file flag
    /// and forgets the assert file path. The ignore lists, the rotation count and whether the assert file was
    /// opened stay for the life of the process.
    void DeInit();

    // ---- Events.

    /// A failed assertion; true when the caller should break into the debugger. Answers the break-on-assert
    /// setting with messages off, outside a task, in low-level mode and while the task handles an event.
    /// Otherwise, unless the assertion (file name and line) is ignored, it goes to the assert file (when
    /// writing it) and the handler decides.
    bool AssertFailed(const char* condition, const char* fileName, int32_t line);
    /// An error pushed on a task's error stack that no error context filtered. With messages off, outside a
    /// task, in low-level mode or while the task is already handling an event, nothing but the break decision
    /// of the break-on-error setting (always false). Otherwise, unless the error is ignored: its dump goes to
    /// the assert file (when writing it) and to the standard error stream when logging in the debugger, and
    /// the handler, when there is one, decides.
    void ErrorThrown(VErrorBase* error);
    /// A debug message: to the assert file (when writing it, outside low-level mode) and to the standard error
    /// stream when logging in the debugger; traps with break-on-debug-message.
    void DebugMsg(const VString& message);
    /// The same with a format of VString's printf-like operations (VString::VPrintf). In low-level mode the text
    /// goes only to the standard error stream (when logging in the debugger), with the trap of
    /// break-on-debug-message.
    void DebugMsg(const char* format, ...);
    void DebugMsgV(const char* format, va_list arguments);

    /// Traps into the debugger unless the current task's break suppression is set; only a process that a
    /// debugger traces is stopped.
    void Break();
    /// Quits the process at once, without further clean-up, with a failure status.
    [[noreturn]] void Abort();

    /// Formatted output on the standard error stream.
    static void fprintf_console(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void vfprintf_console(const char* format, va_list arguments);

    // ---- Settings.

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
    /// A debugger may be broken into; without, a break answer quits the process.
    bool IsDebuggerPresent() const { return fDebuggerPresent; }

    /// Raise or lower the current task's low-level depth; nothing outside a task.
    void StartLowLevelMode();
    void StopLowLevelMode();
    /// The debugger type, 2, in `outType` when given; true.
    bool _GetDebuggerType(int32_t* outType) const;

    // ---- The assert file.

    /// Appends a record of `text` (UTF-8, line ends as they are) to the assert file: an empty line, the date
    /// line (with `withTimeStamp`), the call stack (with `withStackCrawl`), then the text. The first record of
    /// a process empties the file; a file above 10 MiB is set aside under its name followed by a rotation
    /// number. A file that cannot be opened is skipped.
    void WriteToAssertFile(const VString& text, bool withTimeStamp, bool withStackCrawl);
    /// The assert file's path: the main bundle's path less the extension of its last component, followed by
    /// "_asserts.txt". Empty when the bundle's path cannot be had.
    std::string _GetAssertFilePath();
    /// The assert file opened for the next record, its header and the record's head written; null when it
    /// cannot be opened. The caller writes the record's text and closes it. Requires: the file lock is held.
    FILE* _OpenAssertFile(bool withTimeStamp, bool withStackCrawl);

private:
    /// Acts on a handler's answer; true when the caller should break. Adds to the ignore lists for 3 and 4.
    bool _ApplyAnswer(uint32_t answer, const VString* assertionKey, const VError* errorCode);
    /// The current task's debug context when the event may be handled (messages on, a task, depth 0, not busy).
    VDebugContext* _HandlingContext() const;
    bool _IsAssertionIgnored(const VString& key);
    bool _IsErrorIgnored(VError code);
    void _WriteTextToAssertFile(const char* text, size_t length, bool withTimeStamp, bool withStackCrawl);
    static void _WriteToStandardError(const VString& text);

    bool fDebuggerPresent = true;
    bool fMessagesEnabled = false;
    bool fBreakOnAssert = false;
    bool fBreakOnDebugMsg = false;
    /// No setter: stays false.
    bool fBreakOnError = false;
    bool fLogInDebugger = false;
    /// No setter: stays false.
    bool fWriteAssertFile = false;
    IDebugMessageHandler* fHandler = nullptr;

    /// Guards the ignore lists.
    std::mutex fListsMutex;
    /// Keys of ignored assertions: the file name followed by the line number; made on first need and kept for the
    /// life of the process.
    VArrayString* fIgnoredAssertions = nullptr;
    bool fIgnoreAllAssertions = false;
    std::set<VError> fIgnoredErrors;
    bool fIgnoreAllErrors = false;

    /// Guards the assert file, its path and its counters.
    std::mutex fFileMutex;
    std::string fAssertFilePath;
    bool fAssertFileOpened = false;
    int32_t fRotationCount = 0;

    static VDebugMgr sInstance;
};

} // namespace corv
