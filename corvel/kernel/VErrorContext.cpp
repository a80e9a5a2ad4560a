// Error contexts, the per-task stack of error contexts and the scoped installer of a level.
#include "corvel/kernel/VErrorContext.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/ILogger.h"
#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/values/VScalars.h"

#include <new>

namespace corv {

namespace {

// Keeps errors on a per-task stack of levels and decides, as each level closes, whether its errors
// move outwards, go to the logger or are dropped. A push through VTask finds or makes the current
// task's stack, appends the error to the innermost level and walks outwards to see whether it is
// filtered; only unfiltered errors reach the debug manager. StErrorContextInstaller opens a level
// in its constructor and closes it in its destructor, so levels are meant to nest like scopes.
// Errors are shared by reference count, so one error object may sit in several contexts at once.
// Memory failures are turned into a null, a false or VE_MEMORY_FULL, and the hand-over code checks
// for them before it gives up the originals.
const StPackedDictionaryKey kStackErrorElement("__ERROR", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kStackMessage("message", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kStackComponent("componentSignature", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kStackNumber("errCode", StPackedDictionaryKey::Borrow());

/// The component of a code as four US-ASCII characters in reading order ('?' for other bytes).
void ComponentText(VError code, VString& out) {
    const uint32_t component = ErrorComponent(code);
    out.Clear();
    // The most significant byte comes first: a component of 0x41424344 yields 0x41 at shift 24,
    // then 0x42, 0x43 and 0x44, so the text is "ABCD". A byte such as 0xE9 is not below 0x80 and
    // becomes '?', which keeps the length at four.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t byte = uint8_t(component >> shift);
        out.AppendUniChar(byte < 0x80 ? UniChar(byte) : u'?');
    }
}

} // namespace

// ---- VErrorContext ------------------------------------------------------------------------------------

VErrorContext::VErrorContext(bool keepErrors, bool silent) : fSilent(silent), fKeepErrors(keepErrors) {}

VErrorContext::VErrorContext(const VErrorContext& other)
    : VObject(other), IRefCountable(),
      fSharedParameters(other.fSharedParameters != nullptr ? other.fSharedParameters->Clone() : nullptr),
      fKeepErrors(true) {
    // A constructor cannot report that memory ran out here, so the new list may be shorter than
    // the other's. PopContext and MergeAndFlushLastContext compare the two sizes to find out.
    PushErrors(&other);
}

VErrorContext::~VErrorContext() {
    Flush();
    if (fSharedParameters != nullptr)
        fSharedParameters->Release();
}

// Callers have already ruled out a null error. The merge changes the error object itself, so every
// other holder of that error sees the added parameters too.
bool VErrorContext::_Append(VErrorBase* error) {
    if (fSharedParameters != nullptr && error->GetBag() != nullptr)
        error->GetBag()->UnionClone(fSharedParameters);
    try {
        fErrors.push_back(error);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The reference is taken only once the list holds the pointer, so a failed append leaves the
    // count as it was.
    error->Retain();
    return true;
}

bool VErrorContext::PushError(VErrorBase* error) {
    if (error == nullptr)
        return false;
    // Set before the append, so the context remembers the shortage even when the list cannot grow
    // to take the error.
    if (error->GetError() == VE_MEMORY_FULL)
        fFailedForMemory = true;
    return _Append(error);
}

bool VErrorContext::PushErrors(const VErrorContext* other) {
    if (other == nullptr)
        return fFailedForMemory;
    // Counted before appending, so that a context pushed into itself copies each error once.
    const size_t count = other->fErrors.size();
    // Indexing rather than iterating matters when the context is pushed into itself, because
    // growing the list would invalidate iterators. With two errors, indices 0 and 1 are appended
    // again and the loop ends with four.
    for (size_t i = 0; i < count; ++i) {
        if (!_Append(other->fErrors[i]))
            break;
    }
    // Assigned, not combined: the other's false replaces a true held here. As _Append does not
    // look at the code, a VE_MEMORY_FULL error among those copied does not set the flag by itself.
    fFailedForMemory = other->fFailedForMemory;
    return fFailedForMemory;
}

void VErrorContext::Flush() {
    std::vector<VErrorBase*> errors;
    // The list is emptied before the first release, so anything that runs when an error dies finds
    // a context without errors. Filtered codes, shared parameters and the keep and silent flags
    // survive a flush.
    errors.swap(fErrors);
    for (VErrorBase* error : errors)
        error->Release();
    fFailedForMemory = false;
}

VErrorBase* VErrorContext::GetFirst() const { return fErrors.empty() ? nullptr : fErrors.front(); }

VErrorBase* VErrorContext::GetLast() const { return fErrors.empty() ? nullptr : fErrors.back(); }

VError VErrorContext::GetLastError() const { return fErrors.empty() ? VE_OK : fErrors.back()->GetError(); }

VErrorBase* VErrorContext::Find(VError code) const {
    for (VErrorBase* error : fErrors) {
        if (error->GetError() == code)
            return error;
    }
    return nullptr;
}

bool VErrorContext::FindAny(const VError* codes) const {
    if (codes == nullptr || codes[0] == VE_OK)
        return false;
    for (VErrorBase* error : fErrors) {
        // The inner loop relies on the closing 0. With codes 5, 9, 0 and errors 7 then 9, error 7
        // is compared with 5 and 9 and passes, and error 9 matches the second code.
        for (const VError* code = codes; *code != VE_OK; ++code) {
            if (error->GetError() == *code)
                return true;
        }
    }
    return false;
}

bool VErrorContext::IsErrorFiltered(VError code) const {
    for (VError filtered : fFilteredErrors) {
        if (filtered == code)
            return true;
    }
    return false;
}

bool VErrorContext::AddErrorToFilter(VError code) {
    try {
        // Duplicates are not looked for; they only lengthen the search in IsErrorFiltered.
        fFilteredErrors.push_back(code);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

VValueBag* VErrorContext::GetParametersForPushedErrors(bool create) {
    // If the bag cannot be made the field stays null, so a later call with create tries again.
    // Once a bag exists the context no longer counts as recyclable.
    if (fSharedParameters == nullptr && create)
        fSharedParameters = new (std::nothrow) VValueBag;
    return fSharedParameters;
}

void VErrorContext::SendErrorsToLogger() const {
    // The driver's process keeps no logger: its errors go nowhere.
    VProcess* process = VProcess::sInstance;
    ILogger* logger = process != nullptr ? process->GetLogger() : nullptr;
    if (logger == nullptr)
        return;
    for (const VErrorBase* error : fErrors)
        logger->LogErrorIfNecessary(error);
}

bool VErrorContext::DebugDisplay() const { return !fErrors.empty(); }

VError VErrorContext::SaveToBag(VValueBag& bag) const {
    for (const VErrorBase* error : fErrors) {
        VValueBag* saved = new (std::nothrow) VValueBag;
        if (saved == nullptr)
            return VE_MEMORY_FULL;
        // Saving an error into a bag always succeeds.
        (void)error->SaveToBag(*saved);
        const bool added = bag.AddElement(ErrorBagKeys::error, saved);
        // The creation reference is given back before the result is looked at, so the success and
        // failure paths both drop it.
        saved->Release();
        if (!added)
            return VE_MEMORY_FULL;
    }
    return VE_OK;
}

VError VErrorContext::SaveToJSONArray(VJSONValue& outValue) const {
    // Cleared first and set to the array only after every error has been converted, so a failure
    // part-way leaves the value undefined, not a partial array.
    outValue.SetUndefined();
    if (fErrors.empty())
        return VE_OK;
    VRefPtr<VJSONArray> array;
    array.Adopt(new (std::nothrow) VJSONArray);
    if (array.Get() == nullptr)
        return VE_MEMORY_FULL;
    for (const VErrorBase* error : fErrors) {
        VRefPtr<VJSONObject> object;
        object.Adopt(new (std::nothrow) VJSONObject);
        if (object.Get() == nullptr)
            return VE_MEMORY_FULL;
        VString message, signature;
        error->GetErrorDescription(message);
        signature.FromOsType(ErrorComponent(error->GetError()));
        if (!object->SetProperty(VStr(L"message"), VJSONValue(message)) ||
            !object->SetProperty(VStr(L"componentSignature"), VJSONValue(signature)) ||
            !object->SetProperty(VStr(L"errCode"), VJSONValue(double(ErrorNumber(error->GetError())))) ||
            !array->Push(VJSONValue(object.Get())))
            return VE_MEMORY_FULL;
    }
    outValue.SetArray(array.Get());
    return VE_OK;
}

VError VErrorContext::LoadFromBag(const VValueBag& bag) {
    const VBagArray* list = bag.GetElements(ErrorBagKeys::error);
    const VIndex count = list != nullptr ? list->GetCount() : 0;
    // Positions in the bag array start at 1. A missing list gives a count of 0, so the null
    // pointer is never followed. Errors already in the context stay, and the loaded ones are added
    // after them.
    for (VIndex i = 1; i <= count; ++i) {
        VErrorBase* error = new (std::nothrow) VErrorBase;
        if (error == nullptr)
            return VE_MEMORY_FULL;
        const VError result = error->LoadFromBag(*list->GetNth(i));
        if (result != VE_OK) {
            error->Release();
            return result;
        }
        try {
            // The creation reference passes straight to the list, so there is no Retain here as
            // there is in _Append. On failure the reference is still ours and must be released.
            fErrors.push_back(error);
        } catch (const std::bad_alloc&) {
            error->Release();
            return VE_MEMORY_FULL;
        }
    }
    return VE_OK;
}

bool VErrorContext::IsRecyclable() const {
    // A count of 1 means only the caller holds the context; reusing one with another holder would
    // let that holder see a later level's errors. The flags need no check because PushNewContext
    // sets all three again.
    return fErrors.empty() && fFilteredErrors.empty() && fSharedParameters == nullptr && GetRefCount() == 1;
}

// ---- VErrorTaskContext --------------------------------------------------------------------------------

VErrorTaskContext::VErrorTaskContext() : fSpare(new (std::nothrow) VErrorContext(true, false)) {}

VErrorTaskContext::~VErrorTaskContext() {
    // Only the stack's references are dropped, so a level that an installer or other holder still
    // refers to outlives the stack.
    for (VErrorContext* context : fStack)
        context->Release();
    if (fSpare != nullptr)
        fSpare->Release();
}

bool VErrorTaskContext::PushError(VErrorBase* error, bool* outFiltered) {
    if (outFiltered != nullptr)
        *outFiltered = false;
    if (error == nullptr)
        return false;
    if (fStack.empty()) {
        // No Retain follows for this level: nobody else receives it, so its creation reference
        // becomes the stack's.
        VErrorContext* bottom = new (std::nothrow) VErrorContext(true, false);
        if (bottom == nullptr)
            return false;
        try {
            fStack.push_back(bottom);
        } catch (const std::bad_alloc&) {
            bottom->Release();
            return false;
        }
    }
    VErrorContext* innermost = fStack.back();
    // When the append fails the walk is skipped and the error counts as not filtered, so
    // VTask::PushError still shows it to the debug manager.
    if (!innermost->PushError(error))
        return false;

    bool filtered = false;
    const VError code = error->GetError();
    // The error is already stored; the walk only decides its fate. Say the levels are bottom, A
    // filtering code 7, and B innermost: pushing 7 passes B, stops at A and mutes B, not A, so B's
    // errors are dropped when it closes while A keeps its own.
    for (auto level = fStack.rbegin(); level != fStack.rend(); ++level) {
        // Silence is tested before the filter list. A silent level therefore ends the walk without
        // touching the innermost level's keep flag, and kept errors can still move outwards when
        // it closes.
        if ((*level)->IsSilent()) {
            filtered = true;
            break;
        }
        if ((*level)->IsErrorFiltered(code)) {
            // A filtered code mutes the innermost level: what it holds and what is still to come are
            // dropped when it closes, and none of it reaches the debug manager.
            innermost->SetKeepingErrors(false);
            innermost->SetSilent(true);
            filtered = true;
            break;
        }
    }
    if (outFiltered != nullptr)
        *outFiltered = filtered;
    return true;
}

void VErrorTaskContext::PushErrorsFromContext(const VErrorContext* context) {
    if (context == nullptr)
        return;
    // Counted before pushing: the context may be this stack's innermost level.
    const std::vector<VErrorBase*>& errors = context->GetErrors();
    const size_t count = errors.size();
    // Each error goes through the filter walk again, unlike VErrorContext::PushErrors, which only
    // appends. The reference to the list stays valid while it grows, and indexing copes with its
    // storage moving.
    for (size_t i = 0; i < count; ++i)
        PushError(errors[i]);
}

void VErrorTaskContext::PushErrorsFromBag(const VValueBag& bag) {
    const VBagArray* list = bag.GetElements(ErrorBagKeys::error);
    const VIndex count = list != nullptr ? list->GetCount() : 0;
    for (VIndex i = 1; i <= count; ++i) {
        VErrorBase* error = new (std::nothrow) VErrorBase;
        if (error == nullptr)
            return;
        if (error->LoadFromBag(*list->GetNth(i)) != VE_OK) {
            error->Release();
            return;
        }
        // The stack takes its own reference when it stores the error, so the creation reference is
        // given back next. If the push fails, that release gives up the only reference made here.
        PushError(error);
        error->Release();
    }
}

VErrorContext* VErrorTaskContext::PushNewContext(bool keepErrors, bool silent) {
    VErrorContext* context = fSpare;
    if (context != nullptr) {
        fSpare = nullptr;
        // The spare still carries the flags of its last use, so all three are set anew before it
        // becomes a level.
        context->SetKeepingErrors(keepErrors);
        context->SetSilent(silent);
        context->SetFailedForMemory(false);
    } else {
        context = new (std::nothrow) VErrorContext(keepErrors, silent);
        if (context == nullptr)
            return nullptr;
    }
    try {
        fStack.push_back(context);
    } catch (const std::bad_alloc&) {
        // The spare slot is empty on either path to this point and the context is unused with a
        // count of 1, so it goes into the slot instead of being lost.
        RecycleContext(context);
        return nullptr;
    }
    // The stack's reference; the caller keeps the creation reference.
    context->Retain();
    return context;
}

void VErrorTaskContext::PopContext() {
    if (fStack.empty())
        return;
    VErrorContext* innermost = fStack.back();
    // An empty level has nothing to hand over, so it is dropped whatever its keep flag says. An
    // installer still has its own reference to the level after this release.
    if (innermost->IsEmpty() || !innermost->IsKeepingErrors()) {
        // Its errors go with it once nobody else holds it.
        fStack.pop_back();
        innermost->Release();
        return;
    }
    if (fStack.size() == 1) {
        // The bottom level stays: a copy (keeping, not silent, without filtered codes) takes its
        // place so that the errors stay on the task.
        if (innermost->IsSilent())
            innermost->SendErrorsToLogger();
        VErrorContext* copy = new (std::nothrow) VErrorContext(*innermost);
        // A shorter list means the copy ran out of memory part-way. Without this test the missing
        // errors would vanish when the original is released.
        if (copy == nullptr || copy->GetErrors().size() != innermost->GetErrors().size()) {
            // No memory for the copy: the level itself stays, as the copy would be.
            if (copy != nullptr)
                copy->Release();
            innermost->SetKeepingErrors(true);
            innermost->SetSilent(false);
            innermost->fFilteredErrors.clear();
            return;
        }
        // Replacing the slot needs no growth of the stack and so cannot fail. The copy's creation
        // reference becomes the stack's.
        fStack[0] = copy;
        innermost->Release();
        return;
    }
    // The level leaves the stack first, but the stack's reference is kept until the last line, so
    // its errors can still be read for the hand-over.
    fStack.pop_back();
    VErrorContext* beneath = fStack.back();
    // Errors are logged here only where silence ends. If the level beneath is silent too, logging
    // is left to what happens when that one closes.
    if (innermost->IsSilent() && !beneath->IsSilent())
        innermost->SendErrorsToLogger();
    // Appends directly instead of using the task-level PushError, so errors that were already
    // judged when first pushed do not go through the filter walk again.
    beneath->PushErrors(innermost);
    innermost->Release();
}

void VErrorTaskContext::RecycleContext(VErrorContext* context) {
    if (context == nullptr)
        return;
    // Takes over the caller's reference either way. The stack's reference must already be gone,
    // otherwise the count is 2 and the context is released instead of kept; the installer
    // therefore pops before it recycles.
    if (fSpare == nullptr && context->IsRecyclable())
        fSpare = context;
    else
        context->Release();
}

void VErrorTaskContext::MergeAndFlushLastContext(bool silent) {
    if (fStack.empty())
        return;
    VErrorContext* innermost = fStack.back();
    if (innermost->IsEmpty())
        return;
    if (innermost->IsKeepingErrors()) {
        if (silent)
            innermost->SendErrorsToLogger();
        if (fStack.size() == 1) {
            VErrorContext* copy = new (std::nothrow) VErrorContext(*innermost);
            bool inserted = copy != nullptr && copy->GetErrors().size() == innermost->GetErrors().size();
            if (inserted) {
                try {
                    // Inserted at the front, so the level being flushed stays innermost and its
                    // holder can go on using it. The stack then has two levels, the copy beneath.
                    fStack.insert(fStack.begin(), copy);
                } catch (const std::bad_alloc&) {
                    inserted = false;
                }
            }
            if (!inserted) {
                // The errors would be lost: keep them where they are.
                if (copy != nullptr)
                    copy->Release();
                return;
            }
        } else {
            // At least two levels exist here, so the index is valid: with three levels the
            // innermost is 2 and the one beneath is 1.
            fStack[fStack.size() - 2]->PushErrors(innermost);
        }
    }
    // The level beneath holds its own references by now, so the handed-over errors survive this.
    // When the level does not keep its errors, nothing was handed over and they are dropped here.
    innermost->Flush();
    innermost->SetSilent(silent);
}

void VErrorTaskContext::Flush() {
    // Errors in outer levels stay, so GetFirst, GetLast and Find may still return one afterwards.
    if (!fStack.empty())
        fStack.back()->Flush();
}

VErrorBase* VErrorTaskContext::GetFirst() const {
    for (const VErrorContext* context : fStack) {
        if (!context->IsEmpty())
            return context->GetFirst();
    }
    return nullptr;
}

VErrorBase* VErrorTaskContext::GetLast() const {
    for (auto level = fStack.rbegin(); level != fStack.rend(); ++level) {
        if (!(*level)->IsEmpty())
            return (*level)->GetLast();
    }
    return nullptr;
}

// Looks at the innermost level alone, unlike GetLast. Just after a new level opens this gives 0
// even though GetLast may return an outer level's error.
VError VErrorTaskContext::GetLastError() const { return fStack.empty() ? VE_OK : fStack.back()->GetLastError(); }

bool VErrorTaskContext::FailedForMemory() const { return !fStack.empty() && fStack.back()->FailedForMemory(); }

VErrorBase* VErrorTaskContext::Find(VError code) const {
    for (const VErrorContext* context : fStack) {
        if (VErrorBase* error = context->Find(code))
            return error;
    }
    return nullptr;
}

bool VErrorTaskContext::IsErrorFiltered(VError code) const {
    // Looks at every level, whereas the walk in PushError stops at the first silent one, so a code
    // can be listed here and yet not be what mutes a push.
    for (const VErrorContext* context : fStack) {
        if (context->IsErrorFiltered(code))
            return true;
    }
    return false;
}

void VErrorTaskContext::GetErrors(VErrorContext& outContext) const {
    // Each push overwrites the target's failed-for-memory flag, so it ends up with the innermost
    // level's value.
    for (const VErrorContext* context : fStack)
        outContext.PushErrors(context);
}

bool VErrorTaskContext::IsOnStack(const VErrorContext* context) const {
    for (const VErrorContext* level : fStack) {
        if (level == context)
            return true;
    }
    return false;
}

void VErrorTaskContext::BuildErrorStack(VValueBag& bag) {
    // Asks without creating, so that reporting on a task that never had an error does not build a
    // stack for it.
    const VErrorTaskContext* stack = VTask::GetErrorContext(false);
    if (stack == nullptr)
        return;
    for (const VErrorContext* context : stack->fStack) {
        for (const VErrorBase* error : context->GetErrors()) {
            VValueBag* entry = new (std::nothrow) VValueBag;
            if (entry == nullptr)
                return;
            VString text;
            error->GetErrorDescription(text);
            entry->SetAttribute(kStackMessage, text);
            ComponentText(error->GetError(), text);
            entry->SetAttribute(kStackComponent, text);
            entry->SetAttribute(kStackNumber, VLong(ErrorNumber(error->GetError())));
            bag.AddElement(kStackErrorElement, entry);
            entry->Release();
        }
    }
}

// ---- StErrorContextInstaller --------------------------------------------------------------------------

StErrorContextInstaller::StErrorContextInstaller(bool keepErrors, bool silent) { _Init(keepErrors, silent); }

StErrorContextInstaller::StErrorContextInstaller(FilterList codes) {
    if (_Init(true, false) == nullptr)
        return;
    bool first = true;
    for (VError code : codes.fCodes) {
        // The first code is taken even if it is 0; after it, a 0 ends the list. Codes 5, 0, 9
        // install only 5. The values are copied into the level, so the list has to live only as
        // long as this constructor runs.
        if (!first && code == VE_OK)
            break;
        fContext->AddErrorToFilter(code);
        first = false;
    }
}

VErrorContext* StErrorContextInstaller::_Init(bool keepErrors, bool silent) {
    // Null outside a task (and before the task manager is initialised), or when memory ran out.
    fTaskContext = VTask::GetErrorContext(true);
    if (fTaskContext != nullptr) {
        // A null result is stored and returned as it is. The private level is not tried then,
        // which leaves the installer without a context and its destructor with nothing to do.
        fContext = fTaskContext->PushNewContext(keepErrors, silent);
        return fContext;
    }
    // A private level that belongs to no stack; nothing is pushed into it on such a thread.
    fContext = new (std::nothrow) VErrorContext(keepErrors, silent);
    return fContext;
}

StErrorContextInstaller::~StErrorContextInstaller() {
    if (fContext == nullptr)
        return;
    const std::vector<VErrorContext*>* stack = fTaskContext != nullptr ? &fTaskContext->GetStack() : nullptr;
    // Popping is right only while this level is still the innermost; otherwise PopContext would
    // close a level that belongs to someone else. The stack pointer is borrowed, so the task's
    // stack must outlive the installer.
    if (stack != nullptr && !stack->empty() && stack->back() == fContext) {
        fTaskContext->PopContext();
        fTaskContext->RecycleContext(fContext);
    } else {
        // A private level, or one somebody else already took off the stack.
        fContext->Release();
    }
}

// ---- The task's error-stack operations ------------------------------------------------------------------
// They belong to VTask; they are defined here, with the error stack they work on.

VErrorTaskContext* VTask::GetErrorContext(bool create) {
    VTask* task = GetCurrent();
    if (task == nullptr)
        return nullptr;
    // The field is filled once and then reused. After a failed allocation it stays null, and the
    // next call with create tries again.
    if (task->fErrorContext == nullptr && create)
        task->fErrorContext = new (std::nothrow) VErrorTaskContext;
    return task->fErrorContext;
}

bool VTask::PushError(VErrorBase* error) {
    if (error == nullptr)
        return false;
    VErrorTaskContext* stack = GetErrorContext(true);
    if (stack == nullptr)
        return false;
    bool filtered = false;
    const bool pushed = stack->PushError(error, &filtered);
    // Also true when the append failed, so an error that could not be stored is still shown.
    // Without any stack the method has already returned and the debug manager hears nothing.
    if (!filtered)
        VDebugMgr::Get()->ErrorThrown(error);
    return pushed;
}

bool VTask::PushRetainedError(VErrorBase* error) {
    const bool pushed = PushError(error);
    // The caller's reference is used up whether or not the push worked. After a success the
    // stack's own reference keeps the error alive; after a failure the caller must not count on
    // the pointer.
    if (error != nullptr)
        error->Release();
    return pushed;
}

void VTask::PushErrors(const VErrorContext* context) {
    // Tested before asking for the stack, so an empty context does not cause one to be made.
    if (context == nullptr || context->IsEmpty())
        return;
    if (VErrorTaskContext* stack = GetErrorContext(true))
        stack->PushErrorsFromContext(context);
}

void VTask::FlushErrors() {
    if (VErrorTaskContext* stack = GetErrorContext(false))
        stack->Flush();
}

// Reads this task object's own stack, whereas GetErrorContext works on whichever task is current.
VError VTask::GetLastError() const { return fErrorContext != nullptr ? fErrorContext->GetLastError() : VE_OK; }

bool VTask::FailedForMemory() const { return fErrorContext != nullptr && fErrorContext->FailedForMemory(); }

} // namespace corv
