// The debug manager: where pushed errors that no error context filtered end up.
#include "corvel/kernel/VDebugMgr.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/mac/XMacSystem.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace corv {

VDebugMgr VDebugMgr::sInstance;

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
}

void VDebugMgr::SetDebugMessageHandler(IDebugMessageHandler* handler) {
    if (handler == fHandler)
        return;
    if (handler != nullptr)
        handler->Retain();
    IDebugMessageHandler* old = fHandler;
    fHandler = handler;
    if (old != nullptr)
        old->Release();
}

void VDebugMgr::ErrorThrown(VErrorBase* error) {
    bool breakNow = fBreakOnError;
    VTask* task = fMessagesEnabled && error != nullptr ? VTask::GetCurrent() : nullptr;
    VDebugContext* context = task != nullptr ? &task->GetDebugContext() : nullptr;
    if (context != nullptr && context->fLowLevelDepth == 0 && context->fBusy == 0) {
        context->fBusy = 1;
        const VError code = error->GetError();
        if (fIgnoreAllErrors || fIgnoredErrors.count(code) != 0) {
            breakNow = false;
        } else {
            VString text("Error: ");
            VString dump;
            error->DumpToString(dump);
            text.AppendString(dump);
            text.AppendUniChar(u'\n');
            // The assert file is written only with its flag, which nothing sets; the process has no
            // logger until the logger is part of the library.
            if (fLogInDebugger && fDebuggerPresent) {
                StStringConverter<char> utf8(text);
                std::fwrite(utf8.GetCPointer(), 1, utf8.GetLength(), stderr);
            }
            if (fHandler != nullptr)
                breakNow = _ApplyErrorAnswer(fHandler->ErrorThrown(*context, error), code);
        }
        context->fBusy = 0;
    }
    if (breakNow)
        Break();
}

bool VDebugMgr::_ApplyErrorAnswer(uint32_t answer, VError code) {
    switch (answer) {
    case IDebugMessageHandler::kBreak:
        if (!fDebuggerPresent)
            Abort();
        return true;
    case IDebugMessageHandler::kQuit:
        Abort();
    case IDebugMessageHandler::kIgnoreThis:
        try {
            fIgnoredErrors.insert(code);
        } catch (const std::bad_alloc&) {
            // Not remembered: the error is offered again next time.
        }
        return false;
    case IDebugMessageHandler::kIgnoreAll:
        fIgnoreAllErrors = true;
        return false;
    default:
        return false;
    }
}

void VDebugMgr::Break() {
    VTask* task = VTask::GetCurrent();
    if (task != nullptr && task->GetDebugContext().IsBreakSuppressed())
        return;
    XMacSystem::TrapIntoDebugger();
}

void VDebugMgr::Abort() { std::exit(0); }

} // namespace corv
