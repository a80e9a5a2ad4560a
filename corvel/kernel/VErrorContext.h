// Error contexts, the per-task stack of error contexts and the scoped installer of a level.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace corv {

class VJSONValue;

class VErrorBase;
class VValueBag;

/// One level of a task's error stack: the errors pushed while it is the innermost level, oldest
/// first, each held by one reference. A level is silent when its errors must not reach the debug
/// manager, and keeps its errors when they pass to the level beneath as it closes. Codes listed as
/// filtered make a pushed error of that code mute the innermost level (see VErrorTaskContext).
///
/// Reference-counted: a new context has the count 1, owned by its maker. Used only by one task.
class VErrorContext : public VObject, public IRefCountable {
public:
    /// No errors, no filtered codes, no shared parameters.
    explicit VErrorContext(bool keepErrors = false, bool silent = false);
    /// A keeping, not silent context holding the other's errors (each retained once more) and a copy
    /// of its shared parameters; the filtered codes are not copied.
    VErrorContext(const VErrorContext& other);
    VErrorContext& operator=(const VErrorContext&) = delete;
    /// Releases the errors and the shared parameters.
    ~VErrorContext() override;

    /// Appends the error with a new reference, after merging the shared parameters into its own
    /// parameters. A VE_MEMORY_FULL error marks the context as failed for memory. False for a null
    /// error or when the list could not grow.
    bool PushError(VErrorBase* error);
    /// Appends each of the other's errors in order as PushError does (stopping at the first that
    /// cannot be added), then takes the other's failed-for-memory flag, which it returns.
    bool PushErrors(const VErrorContext* other);
    /// Releases every error and clears failed-for-memory.
    void Flush();

    /// The oldest or newest error (borrowed), or null.
    VErrorBase* GetFirst() const;
    VErrorBase* GetLast() const;
    /// The newest error's code, 0 when there is none.
    [[nodiscard]] VError GetLastError() const;
    /// The oldest error with the code (borrowed), or null.
    VErrorBase* Find(VError code) const;
    /// True when an error's code equals one of `codes`, a list ended by 0. A first code of 0 gives false.
    bool FindAny(const VError* codes) const;
    /// True when the code is among the filtered codes.
    bool IsErrorFiltered(VError code) const;
    /// Adds the code to the filtered codes; false when the list could not grow.
    bool AddErrorToFilter(VError code);

    /// The bag merged into every error pushed from now on (borrowed); with `create`, an empty one is
    /// made when there is none. Null when there is none (or it could not be made).
    VValueBag* GetParametersForPushedErrors(bool create);

    /// Hands each error to the process's logger, in order, when the process has one.
    void SendErrorsToLogger() const;
    /// True when the context holds errors; shows nothing.
    bool DebugDisplay() const;

    /// Adds, for each error in order, an element "error" holding the error's bag form. Returns 0, or
    /// VE_MEMORY_FULL when a bag could not be made or added (the errors saved until then stay).
    [[nodiscard]] VError SaveToBag(VValueBag& bag) const;
    /// Appends, for each element "error" in order, a new error read from it (without the shared
    /// parameters). Stops at the first error that cannot be read and returns its code; VE_MEMORY_FULL
    /// when memory ran out; 0 otherwise.
    [[nodiscard]] VError LoadFromBag(const VValueBag& bag);
    /// With no errors `outValue` becomes undefined (not an empty array). Otherwise an array with one object per
    /// error, in order: "message" (the error's description), "componentSignature" (the component's four
    /// characters in reading order) and "errCode" (the number). VE_MEMORY_FULL when memory ran out.
    [[nodiscard]] VError SaveToJSONArray(VJSONValue& outValue) const;

    bool IsEmpty() const { return fErrors.empty(); }
    /// Empty, no filtered codes, no shared parameters and no other holder: worth keeping for reuse.
    bool IsRecyclable() const;
    const std::vector<VErrorBase*>& GetErrors() const { return fErrors; }

    bool IsKeepingErrors() const { return fKeepErrors; }
    void SetKeepingErrors(bool keepErrors) { fKeepErrors = keepErrors; }
    bool IsSilent() const { return fSilent; }
    void SetSilent(bool silent) { fSilent = silent; }
    bool FailedForMemory() const { return fFailedForMemory; }
    void SetFailedForMemory(bool failed) { fFailedForMemory = failed; }

private:
    friend class VErrorTaskContext;

    /// Merges the shared parameters into the error and appends it with a new reference.
    bool _Append(VErrorBase* error);

    std::vector<VErrorBase*> fErrors;
    std::vector<VError> fFilteredErrors;
    VValueBag* fSharedParameters = nullptr;
    bool fFailedForMemory = false;
    bool fSilent = false;
    bool fKeepErrors = false;
};

/// A task's stack of error contexts, outermost first, and one spare empty context kept for reuse.
/// Made on first need and held by the task; used only by that task, so nothing here locks.
class VErrorTaskContext : public VObject, public IRefCountable {
public:
    /// An empty stack and a keeping spare context.
    VErrorTaskContext();
    VErrorTaskContext(const VErrorTaskContext&) = delete;
    VErrorTaskContext& operator=(const VErrorTaskContext&) = delete;
    /// Releases every level and the spare.
    ~VErrorTaskContext() override;

    /// Pushes the error into the innermost level (making a keeping bottom level when the stack is
    /// empty), then walks the levels from the innermost outwards: a silent level ends the walk with
    /// the error filtered; a level listing the error's code ends it too, and the innermost level then
    /// stops keeping and becomes silent. `outFiltered`, when given, tells whether the error was
    /// filtered. False (not filtered) for a null error or when it could not be added.
    bool PushError(VErrorBase* error, bool* outFiltered = nullptr);
    /// PushError of each of the context's errors, in order.
    void PushErrorsFromContext(const VErrorContext* context);
    /// PushError of a new error read from each element "error" of the bag, in order; stops at the
    /// first that cannot be read.
    void PushErrorsFromBag(const VValueBag& bag);

    /// Pushes a level with these flags (the spare when there is one) and returns it with a reference
    /// for the caller (the stack holds its own); null when memory ran out.
    VErrorContext* PushNewContext(bool keepErrors, bool silent);
    /// Closes the innermost level; see the implementation for the hand-over of kept errors.
    void PopContext();
    /// Takes the caller's reference to `context`: it becomes the spare when there is none and it is
    /// recyclable, else it is released. Nothing for null.
    void RecycleContext(VErrorContext* context);
    /// Hands the innermost level's kept errors to the level beneath (to a copy inserted at the bottom
    /// when it is the only one; to the logger first when `silent`), then empties it and makes it
    /// silent as asked. Requires: the stack is not empty.
    void MergeAndFlushLastContext(bool silent);
    /// Flushes the innermost level; nothing when the stack is empty.
    void Flush();

    /// The oldest error of the outermost level that has errors (borrowed), or null.
    VErrorBase* GetFirst() const;
    /// The newest error of the innermost level that has errors (borrowed), or null.
    VErrorBase* GetLast() const;
    /// The code of the innermost level's newest error; 0 when the stack or that level is empty.
    [[nodiscard]] VError GetLastError() const;
    /// The innermost level's failed-for-memory flag; false for an empty stack.
    bool FailedForMemory() const;
    /// The first error with the code, from the outermost level in and each level from its oldest.
    VErrorBase* Find(VError code) const;
    /// True when any level lists the code among its filtered codes.
    bool IsErrorFiltered(VError code) const;
    /// Pushes the errors of every level into `outContext`, outermost first.
    void GetErrors(VErrorContext& outContext) const;

    /// For every error of the current task's stack, outermost level first, adds to `bag` an element
    /// "__ERROR" with the attributes "message", "componentSignature" and "errCode". Nothing when the
    /// calling thread has no error stack.
    static void BuildErrorStack(VValueBag& bag);

    /// The levels, outermost first (borrowed).
    const std::vector<VErrorContext*>& GetStack() const { return fStack; }
    bool HasSpare() const { return fSpare != nullptr; }
    /// Whether `context` is one of the levels.
    bool IsOnStack(const VErrorContext* context) const;

private:
    VErrorContext* _GetInnermost() const { return fStack.empty() ? nullptr : fStack.back(); }

    VErrorContext* fSpare = nullptr;
    std::vector<VErrorContext*> fStack;
};

/// Opens a level of the current task's error stack for the length of a scope and closes it at the end.
/// On a thread that is not a task the level is a private context that belongs to no stack.
class StErrorContextInstaller {
public:
    /// A level that keeps its errors or not, and is silent or not.
    explicit StErrorContextInstaller(bool keepErrors = true, bool silent = false);
    /// A keeping, not silent level that filters `firstCode` and then each following code up to the
    /// first 0, which ends the list (`secondCode` 0 ends it at once). When the stack exists but the
    /// level cannot be made, nothing is installed.
    template <class... More>
    StErrorContextInstaller(VError firstCode, VError secondCode, More... moreCodes)
        : StErrorContextInstaller(FilterList{{firstCode, secondCode, VError(moreCodes)..., VE_OK}}) {}
    StErrorContextInstaller(const StErrorContextInstaller&) = delete;
    StErrorContextInstaller& operator=(const StErrorContextInstaller&) = delete;
    StErrorContextInstaller(StErrorContextInstaller&&) = delete;
    StErrorContextInstaller& operator=(StErrorContextInstaller&&) = delete;
    /// Pops the level (keeping it as the stack's spare when it is recyclable) or releases the private context.
    ~StErrorContextInstaller();

    /// The installed context (borrowed), null when nothing is installed.
    VErrorContext* GetContext() const { return fContext; }
    /// The installed context's newest error code, 0 without one.
    [[nodiscard]] VError GetLastError() const { return fContext != nullptr ? fContext->GetLastError() : VE_OK; }

private:
    /// The codes of the filtering constructor, the first always taken, the rest up to the first 0.
    struct FilterList {
        std::initializer_list<VError> fCodes;
    };
    explicit StErrorContextInstaller(FilterList codes);
    VErrorContext* _Init(bool keepErrors, bool silent);

    VErrorTaskContext* fTaskContext = nullptr;
    VErrorContext* fContext = nullptr;
};

} // namespace corv
