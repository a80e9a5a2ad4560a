// Error objects, their texts and bag form, the raising functions and the mapping of native codes.
#pragma once

#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/kernel/mac/XMacStackCrawl.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <map>

namespace corv {

class VJSONObject;
class VValueBag;

// ---- Components and codes.

/// Carbon status codes (OSStatus).
constexpr uint32_t kCOMPONENT_CARBON = FourCC("CARB");
/// POSIX errno values.
constexpr uint32_t kCOMPONENT_POSIX = FourCC("POSX");
/// Mach kernel return codes.
constexpr uint32_t kCOMPONENT_MACH = FourCC("MACH");
/// Cocoa error codes.
constexpr uint32_t kCOMPONENT_COCOA = FourCC("COCO");

/// An error nothing more is known of (a platform error of an unknown domain, a Carbon status the map
/// does not name).
constexpr VError VE_UNKNOWN_ERROR = VE_CORV(1);
/// A failed start-up.
constexpr VError VE_CANNOT_INITIALIZE = VE_CORV(4);
/// Memory ran out; an error context that receives it is marked as failed for memory.
constexpr VError VE_MEMORY_FULL = VE_CORV(100);

/// The bag keys of the serialised errors, built when the library is loaded. "error_code", "task_id"
/// and "task_name" are attributes of an error's bag, "parameters" its element holding the parameter
/// bag; "error" names each error of a saved error context; "error_stack" is offered to users of the
/// error forms and used by nothing in the library.
namespace ErrorBagKeys {
extern const StPackedDictionaryKey error_code;
extern const StPackedDictionaryKey task_id;
extern const StPackedDictionaryKey task_name;
extern const StPackedDictionaryKey parameters;
extern const StPackedDictionaryKey error;
extern const StPackedDictionaryKey error_stack;
} // namespace ErrorBagKeys

/// A message provider of one component, registered with VErrorBase::RegisterLocalizer.
class ILocalizer {
public:
    virtual ~ILocalizer();
    /// Writes the message of `code` into `outMessage`; true when it wrote one. The message may hold
    /// {name} placeholders, filled from the error's parameters by the caller.
    virtual bool LocalizeErrorCode(VError code, VString& outMessage) const = 0;
};

/// A reference-counted error object: a code, the task that raised it and a bag of named parameters
/// that fill the placeholders of its texts. A new object has the count 1, owned by its creator;
/// each error context that keeps it holds one more. Objects are read by the task that raised them.
///
/// Parameters read by the library: "p1", "p2", "p3" (the texts given to _ThrowError),
/// "error_description" (a message that overrides the generic text) and "action_description".
class VErrorBase : public VObject, public IRefCountable {
public:
    /// Code 0, task id 0, no name, an empty parameter bag.
    VErrorBase();
    /// The code; when the task manager is initialised and the caller is a task, its id and name.
    explicit VErrorBase(VError code);
    /// The code, task id and name, and a copy of the parameter bag.
    VErrorBase(const VErrorBase& other);
    VErrorBase& operator=(const VErrorBase&) = delete;
    /// Releases the parameter bag.
    ~VErrorBase() override;

    /// With a process object: DumpToString cut to size / 2 units, written as native UTF-16 without
    /// terminator; answers CharSet 2. Without one: "Error code: %ld, component: '%.4s', task ID: %d"
    /// in UTF-8, cut to fit with its terminator; answers CharSet 7. Either way `size` becomes the
    /// bytes of text written and nothing is written beyond the `size` bytes given.
    CharSet DebugDump(char* buffer, int32_t& size) const override;

    /// "Error code: %d (%.4s)" with the number and the component's characters.
    virtual void GetErrorString(VString& outText) const;
    /// The message: a registered provider's, else the platform's text of a native code, else the
    /// parameter "error_description", else GetErrorString.
    virtual void GetErrorDescription(VString& outText) const;
    /// The parameter "action_description" with its placeholders filled; empty when absent.
    virtual void GetActionDescription(VString& outText) const;
    /// "corvel" for the library's own component, else "component: 'XXXX'".
    virtual void GetLocation(VString& outText) const;
    /// The recorded task name, and the task id when `outTaskID` is given.
    virtual void GetTaskName(VString& outName, VTaskID* outTaskID = nullptr) const;
    /// GetErrorString, GetErrorDescription and GetLocation, each on its own line when not empty, then
    /// "task %d" (with ", name: '...'" when the task had a name) and a line feed.
    virtual void DumpToString(VString& outText) const;

    [[nodiscard]] VError GetError() const { return fError; }
    VTaskID GetTaskID() const { return fTaskID; }
    /// The parameter bag (borrowed); null only when it could not be allocated.
    VValueBag* GetBag() const { return fBag; }
    /// Nothing fills the stack crawl: the text is left unchanged.
    void GetStackCrawl(VString& outText) const;

    /// Stores the text as the parameter `name`, replacing an existing value; nothing without a bag.
    void SetParameter(const StPackedDictionaryKey& name, const VString& value);

    /// Sets "error_code" (a VLong8 of the whole code), "task_id" (VLong) and "task_name" (VString), then
    /// makes the parameter bag the only element "parameters". Returns 0.
    [[nodiscard]] VError SaveToBag(VValueBag& bag) const;
    /// Reads back what SaveToBag stored: "error_code" and "task_id" when present, "task_name" (cleared
    /// when absent) and a copy of the first element "parameters" when there is one. Returns 0, or
    /// VE_MEMORY_FULL when the parameter copy could not be made (the old parameters are then kept).
    [[nodiscard]] VError LoadFromBag(const VValueBag& bag);

    /// A new JSON object with, in this order, "code" (the error number as a JSON number), "component" (the
    /// component's four characters) and "message" (GetErrorDescription). The caller owns its one reference;
    /// null when it could not be allocated.
    VJSONObject* CreateJSONObject() const;

    /// Start-up hook: true.
    static bool Init();
    /// Shut-down hook: nothing.
    static void DeInit();

    // ---- Message providers, by component. The registry is not locked: providers are registered
    // before errors are read from several tasks at once.

    /// Adds or replaces the provider of `component`. The registry does not own providers.
    static void RegisterLocalizer(uint32_t component, ILocalizer* localizer);
    static void UnregisterLocalizer(uint32_t component);
    /// The provider of `component`, or null.
    static ILocalizer* GetLocalizer(uint32_t component);
    /// True at once for code 0. Otherwise, when `localizer` writes a message for `code`, `outText`
    /// receives it with its placeholders filled from this error's parameters and the result is true;
    /// else `outText` is cleared and the result is false.
    bool CallLocalizer(const ILocalizer* localizer, VError code, VString& outText) const;

    // ---- Native codes.

    /// 0 for 0; the library code of a status that the Carbon map names; else ('CARB', status).
    [[nodiscard]] static VError MAC_MapCarbonErrorToVError(int32_t status);
    /// A non-zero code of a native component ('MACH', 'POSX', 'CARB', 'COCO') gives `defaultCode`,
    /// except that a 'CARB' status the Carbon map names gives its library code ('CARB' 0 gives 0);
    /// VE_UNKNOWN_ERROR gives `defaultCode`; every other code is returned unchanged.
    [[nodiscard]] static VError EncodedNativeErrorToVError(VError code, VError defaultCode);

private:
    VError fError = VE_OK;
    VTaskID fTaskID = 0;
    VString fTaskName;
    VValueBag* fBag = nullptr;
    XMacStackCrawl fStackCrawl;

    static std::map<uint32_t, ILocalizer*> sLocalizers;
};

/// An error raised with a message of its own, which is its description and its dump.
class VErrorUserGenerated : public VErrorBase {
public:
    VErrorUserGenerated(VError code, const VString& message);
    ~VErrorUserGenerated() override;

    void GetErrorDescription(VString& outText) const override;
    void DumpToString(VString& outText) const override;

private:
    VString fMessage;
};

/// An error brought in from elsewhere with its text, which is its description and its dump; its
/// location is "REST Imported Error". The library itself never makes one.
class VErrorImported : public VErrorBase {
public:
    VErrorImported(VError code, const VString& text);
    ~VErrorImported() override;

    void GetErrorDescription(VString& outText) const override;
    void GetLocation(VString& outText) const override;
    void DumpToString(VString& outText) const override;

private:
    VString fText;
};

// ---- Raising errors.

/// Raises `code`: a new error object with the non-null texts as its parameters "p1", "p2" and "p3" is
/// pushed on the current task's error stack. While the process object does not exist (before
/// start-up, after shut-down) nothing is created; on a thread that is not a task, or before the task
/// manager is initialised, nothing is pushed. Returns `code`.
VError _ThrowError(VError code, const VString* p1 = nullptr, const VString* p2 = nullptr, const VString* p3 = nullptr);

/// Pushes `error`, taking over the caller's reference. When `nativeCode` is not 0, a plain error of
/// the native code is pushed first (the cause before its consequence), unless the current task's
/// error stack filters the error's code.
void _PushRetainedError(VErrorBase* error, VError nativeCode);

/// Pushes a VErrorUserGenerated of `code` with a copy of `message` on the current task's error stack.
/// Returns `code`.
VError vThrowUserGeneratedError(VError code, const VString& message);

} // namespace corv
