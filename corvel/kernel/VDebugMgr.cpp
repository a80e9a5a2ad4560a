// The debug manager: failed assertions, debug messages and unfiltered errors, and the assert file.
#include "corvel/kernel/VDebugMgr.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/ILogger.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/kernel/mac/XMacStackCrawl.h"
#include "corvel/kernel/mac/XMacSystem.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VArrayString.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace corv {

// Routes failed assertions, errors and debug messages through one process-wide manager. Assertions
// and errors need a context from _HandlingContext and pass the ignore lists, then go to the assert
// file, the logger and the handler, whose answer _ApplyAnswer turns into a break decision or a new
// ignore entry. Debug messages skip the ignore lists and the handler. The task's busy mark is set
// during handling, so an event raised by one of these outputs is not handled in turn. One mutex
// guards the ignore lists and another the assert file.
VDebugMgr VDebugMgr::sInstance;

namespace {

/// The size above which the assert file is set aside.
constexpr int64_t kMaxAssertFileSize = 10485760;
/// The longest bundle path that gives an assert file path.
constexpr size_t kMaxBundlePath = 4096;
constexpr const char* kLongDateFormat = "%A, %B %d, %Y %I:%M:%S %p";

/// The UTF-8 form of a text, line ends as they are.
std::string UTF8Text(const VString& text) {
    // A text that cannot be converted becomes an empty string, so its callers write nothing for
    // it.
    StStringConverter<char> utf8(text, VTC_UTF8);
    return utf8.IsOK() ? std::string(utf8.GetCPointer(), utf8.GetSize()) : std::string();
}

/// printf into a std::string.
std::string FormatText(const char* format, va_list arguments) {
    va_list copy;
    // The measuring pass uses up a va_list, so it runs on a copy and leaves the original for the
    // real pass.
    va_copy(copy, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0)
        return std::string();
    // vsnprintf also writes a terminating zero: "%s%d" with "a" and 7 needs 2 characters, gets a
    // buffer of 3 and is cut back to 2.
    std::string text(size_t(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(size_t(needed));
    return text;
}

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The va_list overload is chosen here because an ellipsis match ranks last, so this does not
    // call itself.
    std::string text = FormatText(format, arguments);
    va_end(arguments);
    return text;
}

/// The running process's logger, or null.
ILogger* ProcessLogger() {
    VProcess* process = VProcess::sInstance;
    return process != nullptr ? process->GetLogger() : nullptr;
}

} // namespace

VDebugContext::~VDebugContext() = default;

VDebugMgr::VDebugMgr() = default;

// The handler may already be gone when the process exits, so the instance leaves it alone.
VDebugMgr::~VDebugMgr() = default;

bool VDebugMgr::Init() {
    fMessagesEnabled = false;
    return true;
}

void VDebugMgr::DeInit() {
    SetDebugMessageHandler(nullptr);
    fMessagesEnabled = false;
    fWriteAssertFile = false;
    std::lock_guard<std::mutex> lock(fFileMutex);
    // The next record works the path out again, but fAssertFileOpened stays set, so that record is
    // appended instead of emptying the file.
    fAssertFilePath.clear();
}

void VDebugMgr::SetDebugMessageHandler(IDebugMessageHandler* handler) {
    if (handler == fHandler)
        return;
    if (handler != nullptr)
        handler->Retain();
    // The field is switched before the old handler is released, so fHandler does not name an
    // object whose last reference may just have gone.
    IDebugMessageHandler* old = fHandler;
    fHandler = handler;
    if (old != nullptr)
        old->Release();
}

// ---- Events -------------------------------------------------------------------------------------------

VDebugContext* VDebugMgr::_HandlingContext() const {
    if (!fMessagesEnabled || !VTaskMgr::IsInited())
        return nullptr;
    VTask* task = VTask::GetCurrent();
    if (task == nullptr)
        return nullptr;
    VDebugContext& context = task->GetDebugContext();
    // The caller sets fBusy once it has the context and clears it when done. In between this
    // answers null for that task, which stops recursion, while other tasks can still have their
    // events handled.
    return context.fLowLevelDepth == 0 && context.fBusy == 0 ? &context : nullptr;
}

bool VDebugMgr::_IsAssertionIgnored(const VString& key) {
    std::lock_guard<std::mutex> lock(fListsMutex);
    // The list stays null until the first assertion is ignored; a Find result above 0 counts as a
    // match.
    return fIgnoreAllAssertions ||
           (fIgnoredAssertions != nullptr && fIgnoredAssertions->Find(key, 1, true, CM_EQUAL) > 0);
}

bool VDebugMgr::_IsErrorIgnored(VError code) {
    std::lock_guard<std::mutex> lock(fListsMutex);
    return fIgnoreAllErrors || fIgnoredErrors.count(code) != 0;
}

bool VDebugMgr::AssertFailed(const char* condition, const char* fileName, int32_t line) {
    // The setting is the answer of every early return; being ignored or getting a handler's answer
    // replaces it further down.
    bool result = fBreakOnAssert;
    if (!fMessagesEnabled)
        return result;
    condition = condition != nullptr ? condition : "";
    fileName = fileName != nullptr ? fileName : "";
    // This comes before the context check, so an assertion outside a task, in low-level mode or
    // raised during handling is still printed.
    if (fLogInDebugger && fDebuggerPresent)
        fprintf_console("Assert Failed: %s, %s, %d\n", condition, fileName, int(line));
    VDebugContext* context = _HandlingContext();
    if (context == nullptr)
        return result;
    context->fBusy = 1;
    VString key;
    // The parts are joined without a separator: "a.cpp" and 12 give "a.cpp12". _ApplyAnswer stores
    // this same key when the answer is to ignore the assertion.
    key.Printf("%s%d", fileName, int(line));
    if (_IsAssertionIgnored(key)) {
        result = false;
    } else {
        if (fWriteAssertFile) {
            const std::string text = FormatText("Assert Failed: %s, %s, %d\n", condition, fileName, int(line));
            _WriteTextToAssertFile(text.data(), text.size(), true, true);
        }
        if (ILogger* logger = ProcessLogger())
            logger->LogAssertIfNecessary(condition, fileName, line);
        // The handler is asked last because its answer may end the process through _Exit, which
        // need not flush streams; by now the assert file record is written and closed.
        if (fHandler != nullptr)
            result = _ApplyAnswer(fHandler->AssertFailed(*context, condition, fileName, line), &key, nullptr);
    }
    context->fBusy = 0;
    return result;
}

void VDebugMgr::ErrorThrown(VErrorBase* error) {
    bool breakNow = fBreakOnError;
    // A null error gets no context, which leaves just the break setting to act on.
    VDebugContext* context = error != nullptr ? _HandlingContext() : nullptr;
    if (context != nullptr) {
        context->fBusy = 1;
        const VError code = error->GetError();
        // Errors are matched by code alone, not by place, so ignoring one silences every later
        // error with the same code.
        if (_IsErrorIgnored(code)) {
            breakNow = false;
        } else {
            VString text("Error: ");
            VString dump;
            error->DumpToString(dump);
            text.AppendString(dump);
            text.AppendUniChar(u'\n');
            if (fWriteAssertFile)
                WriteToAssertFile(text, true, true);
            if (ILogger* logger = ProcessLogger())
                logger->LogErrorIfNecessary(error);
            if (fLogInDebugger && fDebuggerPresent)
                _WriteToStandardError(text);
            if (fHandler != nullptr)
                breakNow = _ApplyAnswer(fHandler->ErrorThrown(*context, error), nullptr, &code);
        }
        context->fBusy = 0;
    }
    // The break waits until the busy mark is cleared. AssertFailed hands this decision to its
    // caller instead, whereas here Break is called directly and still honours the task's break
    // suppression.
    if (breakNow)
        Break();
}

void VDebugMgr::DebugMsg(const VString& message) {
    VTask* task = VTaskMgr::IsInited() ? VTask::GetCurrent() : nullptr;
    // _HandlingContext is not used here because it would refuse low-level mode, in which a message
    // must still reach the standard error stream.
    if (fMessagesEnabled && task != nullptr && task->GetDebugContext().fBusy == 0) {
        VDebugContext& context = task->GetDebugContext();
        context.fBusy = 1;
        if (context.fLowLevelDepth == 0) {
            if (fWriteAssertFile)
                WriteToAssertFile(message, true, true);
            // The logger gets the text without its trailing line feed; the file and the console as it is.
            ILogger* logger = ProcessLogger();
            // Asking first avoids building a bag for a level the logger does not want. If the bag
            // cannot be allocated, the logger is skipped and the other outputs go on.
            if (logger != nullptr && logger->ShouldLog(kLogDebug)) {
                if (VValueBag* entry = new (std::nothrow) VValueBag) {
                    VString text(message);
                    // Character positions start at 1, so the length is also the last position:
                    // "abc\n" has length 4, its character 4 is the line feed, and it is cut to 3.
                    // A single line feed is removed, even when several end the text.
                    if (text.GetLength() > 0 && text.GetUniChar(text.GetLength()) == u'\n')
                        text.Truncate(text.GetLength() - 1);
                    ILoggerBagKeys::message.Set(entry, text);
                    ILoggerBagKeys::level.Set(entry, kLogDebug);
                    logger->LogBag(entry);
                    entry->Release();
                }
            }
        }
        if (fLogInDebugger && fDebuggerPresent)
            _WriteToStandardError(message);
        context.fBusy = 0;
    }
    // The trap does not depend on the busy mark, so a message raised during handling can still
    // stop in the debugger.
    if (fBreakOnDebugMsg && task != nullptr && !task->GetDebugContext().IsBreakSuppressed())
        XMacSystem::TrapIntoDebugger();
}

void VDebugMgr::DebugMsg(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    DebugMsgV(format, arguments);
    va_end(arguments);
}

void VDebugMgr::DebugMsgV(const char* format, va_list arguments) {
    if (!fMessagesEnabled || format == nullptr)
        return;
    // The library's own conversions (%S, %A, %V) take objects, which the C library's printf cannot print.
    VString text;
    text.VPrintf(format, arguments);
    VTask* task = VTaskMgr::IsInited() ? VTask::GetCurrent() : nullptr;
    // Low-level mode is dealt with here without reading or setting the busy mark, then returns so
    // that DebugMsg does not print the text a second time.
    if (task != nullptr && task->GetDebugContext().fLowLevelDepth != 0) {
        if (fLogInDebugger && fDebuggerPresent)
            _WriteToStandardError(text);
        if (fBreakOnDebugMsg && !task->GetDebugContext().IsBreakSuppressed())
            XMacSystem::TrapIntoDebugger();
        return;
    }
    DebugMsg(text);
}

void DebugMsg(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Variable arguments cannot be passed on to another variadic function, hence the call to the
    // va_list form.
    VDebugMgr::Get()->DebugMsgV(format, arguments);
    va_end(arguments);
}

bool VDebugMgr::_ApplyAnswer(uint32_t answer, const VString* assertionKey, const VError* errorCode) {
    switch (answer) {
    case IDebugMessageHandler::kBreak:
        // Without a debugger there is nothing to break into, so the answer is treated as a quit.
        if (!fDebuggerPresent)
            Abort();
        return true;
    case IDebugMessageHandler::kQuit:
        // Abort does not return, so control cannot run on into the next case.
        Abort();
    case IDebugMessageHandler::kIgnoreThis: {
        // What cannot be remembered for want of memory is offered again next time.
        std::lock_guard<std::mutex> lock(fListsMutex);
        // Each caller passes one of the two pointers and null for the other; the one given selects
        // the list to change.
        if (assertionKey != nullptr) {
            if (fIgnoredAssertions == nullptr)
                fIgnoredAssertions = new (std::nothrow) VArrayString;
            if (fIgnoredAssertions != nullptr)
                fIgnoredAssertions->AppendString(*assertionKey);
        }
        try {
            if (errorCode != nullptr)
                fIgnoredErrors.insert(*errorCode);
        } catch (const std::bad_alloc&) {
            // Not remembered.
        }
        return false;
    }
    case IDebugMessageHandler::kIgnoreAll: {
        std::lock_guard<std::mutex> lock(fListsMutex);
        if (assertionKey != nullptr)
            fIgnoreAllAssertions = true;
        if (errorCode != nullptr)
            fIgnoreAllErrors = true;
        return false;
    }
    default:
        // Continue and unknown answers both end here. The false replaces the caller's break
        // setting, so a handler that continues overrides break-on-assert.
        return false;
    }
}

void VDebugMgr::Break() {
    VTask* task = VTask::GetCurrent();
    // Without a current task there is no suppression to consult, and the trap goes ahead.
    if (task != nullptr && task->GetDebugContext().IsBreakSuppressed())
        return;
    XMacSystem::TrapIntoDebugger();
}

// A quit decided by a handler is a failure of the host, never a normal end.
void VDebugMgr::Abort() { std::_Exit(EXIT_FAILURE); }

void VDebugMgr::fprintf_console(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vfprintf_console(format, arguments);
    va_end(arguments);
}

void VDebugMgr::vfprintf_console(const char* format, va_list arguments) {
    if (format == nullptr)
        return;
    std::vfprintf(stderr, format, arguments);
    std::fflush(stderr);
}

void VDebugMgr::_WriteToStandardError(const VString& text) {
    const std::string utf8 = UTF8Text(text);
    // Writing by length leaves percent signs in a message uninterpreted, which a printf call with
    // the text as its format would not.
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

void VDebugMgr::StartLowLevelMode() {
    if (!VTaskMgr::IsInited())
        return;
    if (VTask* task = VTask::GetCurrent())
        ++task->GetDebugContext().fLowLevelDepth;
}

// Calls must be paired with StartLowLevelMode on the same task, and pairs may nest. The depth is
// compared with exactly 0, so a surplus stop, giving -1, holds events back just as a missing one
// does.
void VDebugMgr::StopLowLevelMode() {
    if (!VTaskMgr::IsInited())
        return;
    if (VTask* task = VTask::GetCurrent())
        --task->GetDebugContext().fLowLevelDepth;
}

bool VDebugMgr::_GetDebuggerType(int32_t* outType) const {
    if (outType != nullptr)
        *outType = 2;
    return true;
}

// ---- The assert file ----------------------------------------------------------------------------------

std::string VDebugMgr::_GetAssertFilePath() {
    // The cached path is read and set without taking fFileMutex here, so the caller has to hold
    // it, as _WriteTextToAssertFile does.
    if (!fAssertFilePath.empty())
        return fAssertFilePath;
    std::string path = XMacBundle::GetMainBundlePath();
    // A path with any byte outside ASCII is refused too. The failure is not cached, so the next
    // record tries again.
    if (path.empty() || path.size() >= kMaxBundlePath ||
        std::any_of(path.begin(), path.end(), [](char c) { return (unsigned char)c >= 0x80; }))
        return std::string();
    // Trailing slashes would make the last component empty; the size test keeps a lone "/" intact.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Only the last component's extension goes: a "." in a folder above it stays.
    const size_t slash = path.rfind('/');
    const size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // "/Apps/My.Tools/Demo.app" becomes "/Apps/My.Tools/Demo" and then
    // "/Apps/My.Tools/Demo_asserts.txt". For "/Apps/My.Tools/Demo" the last dot lies before the
    // component and stays, as does the leading dot of a name like ".demo".
    if (dot != std::string::npos && dot > componentStart)
        path.resize(dot);
    fAssertFilePath = path + "_asserts.txt";
    return fAssertFilePath;
}

FILE* VDebugMgr::_OpenAssertFile(bool withTimeStamp, bool withStackCrawl) {
    const std::string path = _GetAssertFilePath();
    if (path.empty())
        return nullptr;
    FILE* file = nullptr;
    if (fAssertFileOpened) {
        file = XMacSystem::OpenFileForWriting(path, true);
        // The size is checked before the record is added, so the file can exceed the limit by its
        // last record until the next one arrives.
        if (file != nullptr && XMacSystem::GetOpenFileSize(file) > kMaxAssertFileSize) {
            std::fclose(file);
            // The old count names the file set aside and the raised count plus one numbers the new
            // log: the first rotation makes "_asserts.txt0" and a header starting with 2.
            std::rename(path.c_str(), FormatText("%s%d", path.c_str(), int(fRotationCount)).c_str());
            ++fRotationCount;
            file = XMacSystem::OpenFileForWriting(path, false);
            if (file != nullptr)
                std::fprintf(file, "%d nth log opened on %s\n\n", int(fRotationCount + 1),
                             XMacSystem::FormatCurrentLocalTime(kLongDateFormat).c_str());
        }
    } else {
        file = XMacSystem::OpenFileForWriting(path, false);
        if (file != nullptr)
            std::fprintf(file, "Orvane log file opened on %s\n\n",
                         XMacSystem::FormatCurrentLocalTime(kLongDateFormat).c_str());
        fAssertFileOpened = true;
    }
    if (file == nullptr)
        return nullptr;
    // Either branch starts with a line feed to set the record apart; with neither option the text
    // directly follows what is already there.
    if (withTimeStamp)
        std::fprintf(file, "\n%s\n", XMacSystem::FormatCurrentLocalTime("%m/%d/%y, %X").c_str());
    else if (withStackCrawl)
        std::fputc('\n', file);
    if (withStackCrawl) {
        XMacStackCrawl crawl;
        crawl.LoadFrames(4, 8);
        crawl.Dump(file);
    }
    return file;
}

void VDebugMgr::_WriteTextToAssertFile(const char* text, size_t length, bool withTimeStamp, bool withStackCrawl) {
    // The lock covers opening, writing and closing, so records of different tasks do not mix and
    // no rotation happens in the middle of one.
    std::lock_guard<std::mutex> lock(fFileMutex);
    if (FILE* file = _OpenAssertFile(withTimeStamp, withStackCrawl)) {
        std::fwrite(text, 1, length, file);
        std::fclose(file);
    }
}

void VDebugMgr::WriteToAssertFile(const VString& text, bool withTimeStamp, bool withStackCrawl) {
    // The conversion is done before the file lock is taken, which keeps the locked stretch short.
    const std::string utf8 = UTF8Text(text);
    _WriteTextToAssertFile(utf8.data(), utf8.size(), withTimeStamp, withStackCrawl);
}

// ---- The notification handler -------------------------------------------------------------------------

uint32_t VNotificationDebugMessageHandler::AssertFailed(VDebugContext& context, const char* condition,
                                                        const char* fileName, int32_t line) {
    if (context.IsInterfaceSuppressed())
        return IDebugMessageHandler::kContinue;
    VString text;
    text.FromCString(FormatText("Condition: %s\nFile: %s, %d", condition != nullptr ? condition : "",
                                fileName != nullptr ? fileName : "", int(line))
                         .c_str());
    uint32_t response = kNotificationNoResponse;
    // A notification that fails to show counts as no response, which translates to ignoring this
    // assertion from then on.
    if (!VSystem::DisplayNotification(VString("Assert Failed"), text, kNotificationRetryIgnoreAbort, &response))
        response = kNotificationNoResponse;
    return _TranslateNotificationResponse(response);
}

uint32_t VNotificationDebugMessageHandler::ErrorThrown(VDebugContext& context, VErrorBase* error) {
    if (context.IsInterfaceSuppressed())
        return IDebugMessageHandler::kContinue;
    VString text("Error: ");
    // Without an error the text is just the prefix and a line feed.
    if (error != nullptr) {
        VString dump;
        error->DumpToString(dump);
        text.AppendString(dump);
    }
    text.AppendUniChar(u'\n');
    uint32_t response = kNotificationNoResponse;
    // As with assertions, a failed display ends as an ignore, here for the error's code.
    if (!VSystem::DisplayNotification(VString("Error Thrown"), text, kNotificationRetryIgnoreAbort, &response))
        response = kNotificationNoResponse;
    return _TranslateNotificationResponse(response);
}

uint32_t VNotificationDebugMessageHandler::_TranslateNotificationResponse(uint32_t response) {
    switch (response) {
    case kNotificationAbort:
        return VDebugMgr::Get()->IsDebuggerPresent() ? IDebugMessageHandler::kBreak : IDebugMessageHandler::kQuit;
    case kNotificationRetry:
        return IDebugMessageHandler::kContinue;
    // The Ignore button and no response at all share this answer, so an unanswered event is not
    // put to the user again.
    default:
        return IDebugMessageHandler::kIgnoreThis;
    }
}

} // namespace corv
