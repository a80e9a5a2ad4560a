// Error objects, their texts and bag form, the raising functions and the mapping of native codes.
#include "corvel/kernel/VError.h"

#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/values/VScalars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace corv {

namespace ErrorBagKeys {
// These constants are visible to other sources only because the included header declares them
// extern; a const at namespace scope would otherwise stay private to this file.
const StPackedDictionaryKey error_code("error_code", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey task_id("task_id", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey task_name("task_name", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey parameters("parameters", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey error("error", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey error_stack("error_stack", StPackedDictionaryKey::Borrow());
} // namespace ErrorBagKeys

namespace {

const StPackedDictionaryKey kParameterP1("p1", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kParameterP2("p2", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kParameterP3("p3", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kErrorDescription("error_description", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kActionDescription("action_description", StPackedDictionaryKey::Borrow());

/// One row of the Carbon map: a status and the library code it stands for.
struct CarbonMapRow {
    int32_t fStatus;
    int32_t fNumber;
    int32_t fComponent;
};

// The rows hold the component as a signed value. MakeCode casts it back to uint32_t, so the same
// 32 bits come out.
constexpr int32_t kCorv = int32_t(kCOMPONENT_CORV);

/// The Carbon map. The last row ends the table and is the answer for a status no other row names.
constexpr CarbonMapRow sErrMap[13] = {
    {0, 0, 0},          // no error
    {-108, 100, kCorv}, // memory full
    {-39, 200, kCorv},  // end of file
    {-34, 658, kCorv},  // disk full
    {-43, 600, kCorv},  // file not found
    {-120, 650, kCorv}, // folder not found
    {-45, 5, kCorv},    // file locked
    {-46, 5, kCorv},    // volume locked
    {-192, 401, kCorv}, // resource not found
    {-37, 614, kCorv},  // bad name
    {-54, 5, kCorv},    // permission error
    {-128, 6, kCorv},   // user cancelled
    {0, 1, kCorv},      // end of the table: not found
};

// The row {-43, 600, kCorv} becomes library error 600; the first row, all zeros, becomes the code
// with component 0 and number 0.
[[nodiscard]] VError MakeCode(const CarbonMapRow& row) { return MakeVError(uint32_t(row.fComponent), row.fNumber); }

/// The map's answer for a status: its row, else the end row.
[[nodiscard]] VError MapCarbonStatus(int32_t status) {
    // With 13 rows kEnd is 12, the index of the end row. The loop stops before it, so a table that
    // grows must keep that row last.
    constexpr size_t kEnd = sizeof(sErrMap) / sizeof(sErrMap[0]) - 1;
    for (size_t i = 0; i < kEnd; ++i) {
        if (sErrMap[i].fStatus == status)
            return MakeCode(sErrMap[i]);
    }
    // The end row carries number 1, which no other row uses. Both callers compare the result with
    // VE_UNKNOWN_ERROR to learn that the status was not named.
    return MakeCode(sErrMap[kEnd]);
}

// Numbers under these four components are the platform's own. GetErrorDescription has one case for
// each of them, so a new native component has to be added in both places.
bool IsNativeComponent(uint32_t component) {
    return component == kCOMPONENT_MACH || component == kCOMPONENT_POSIX || component == kCOMPONENT_CARBON ||
           component == kCOMPONENT_COCOA;
}

/// The component's four characters in reading order, zero-terminated.
void ComponentChars(VError code, char (&out)[5]) {
    const uint32_t component = ErrorComponent(code);
    out[0] = char(component >> 24);
    out[1] = char(component >> 16);
    out[2] = char(component >> 8);
    out[3] = char(component);
    out[4] = 0;
}

/// The text of a bag attribute into `out`; false (out cleared) when the bag or the attribute is absent.
bool GetTextParameter(const VValueBag* bag, const StPackedDictionaryKey& name, VString& out) {
    out.Clear();
    // A null bag is a normal case here, because an error whose bag could not be allocated still
    // exists and still gets asked for its texts.
    const VValueSingle* value = bag != nullptr ? bag->GetAttribute(name) : nullptr;
    if (value == nullptr)
        return false;
    value->GetString(out);
    return true;
}

} // namespace

// ---- ILocalizer ---------------------------------------------------------------------------------------

ILocalizer::~ILocalizer() = default;

// ---- VErrorBase ---------------------------------------------------------------------------------------

std::map<uint32_t, ILocalizer*> VErrorBase::sLocalizers;

// A failed allocation leaves fBag null instead of throwing, so code that dereferences the bag has
// to test it first.
VErrorBase::VErrorBase() : fBag(new (std::nothrow) VValueBag) {}

VErrorBase::VErrorBase(VError code) : fError(code), fBag(new (std::nothrow) VValueBag) {
    // GetCurrent answers null before the task manager is initialised and on threads that are not tasks.
    if (VTask* task = VTask::GetCurrent()) {
        fTaskID = task->GetID();
        task->GetName(fTaskName);
    }
}

// The base IRefCountable is default-constructed on purpose: the copy starts a count of its own and
// does not inherit the holders of the original. The bag is cloned so that a later SetParameter on
// one object leaves the other alone. When the original has no bag, a new empty one is tried.
VErrorBase::VErrorBase(const VErrorBase& other)
    : VObject(other), IRefCountable(), fError(other.fError), fTaskID(other.fTaskID), fTaskName(other.fTaskName),
      fBag(other.fBag != nullptr ? other.fBag->Clone() : new (std::nothrow) VValueBag) {}

// Gives up this object's own reference to the bag, the one it got from new or Clone.
VErrorBase::~VErrorBase() {
    if (fBag != nullptr)
        fBag->Release();
}

CharSet VErrorBase::DebugDump(char* buffer, int32_t& size) const {
    // Read once, so that the encoding written and the CharSet returned agree.
    const bool withProcess = VProcess::sInstance != nullptr;
    if (buffer == nullptr || size <= 0) {
        size = 0;
        return withProcess ? 2 : 7;
    }
    if (withProcess) {
        VString text;
        DumpToString(text);
        // Counts whole UTF-16 units: with size 7 and a text of 10 units, 3 units are copied and
        // size becomes 6.
        const int32_t units = std::min(text.GetLength(), size / 2);
        std::memcpy(buffer, text.GetCPointer(), size_t(units) * sizeof(UniChar));
        size = units * int32_t(sizeof(UniChar));
        return 2;
    }
    // Without a process object the text is built from local char arrays alone, with no VString and
    // no virtual call, so a derived error shows its code here and not its message.
    char component[5];
    ComponentChars(fError, component);
    // For number -43 in 'CARB' and task 0 the full text has 46 characters. With size 20, snprintf
    // answers 46 but writes 19 and the terminator, so size becomes 19.
    const int written = std::snprintf(buffer, size_t(size), "Error code: %ld, component: '%.4s', task ID: %d",
                                      long(ErrorNumber(fError)), component, int(fTaskID));
    // snprintf answers the length it wanted; what it wrote stops one byte short of the buffer's end.
    size = written < 0 ? 0 : std::min(written, size - 1);
    return 7;
}

void VErrorBase::GetErrorString(VString& outText) const {
    char component[5];
    ComponentChars(fError, component);
    // The longest result, with an 11-character number and 4 component characters, is 30
    // characters, so 64 bytes hold it with room to spare.
    char text[64];
    std::snprintf(text, sizeof(text), "Error code: %d (%.4s)", int(ErrorNumber(fError)), component);
    outText.FromCString(text);
}

void VErrorBase::GetErrorDescription(VString& outText) const {
    const uint32_t component = ErrorComponent(fError);
    // Code 0 must not reach CallLocalizer, which answers true for it without writing: the caller
    // would get back whatever outText held before.
    if (fError != VE_OK) {
        const ILocalizer* localizer = GetLocalizer(component);
        if (localizer != nullptr && CallLocalizer(localizer, fError, outText))
            return;
    }
    // Drops the caller's old text. The emptiness test further down then sees only what a platform
    // function wrote; for code 0 and for non-native components that is nothing.
    outText.Clear();
    if (fError != VE_OK) {
        const int32_t number = ErrorNumber(fError);
        switch (component) {
        case kCOMPONENT_MACH:
            XMacError::GetMachErrorText(number, outText);
            break;
        case kCOMPONENT_COCOA:
            XMacError::GetCocoaErrorText(number, outText);
            break;
        case kCOMPONENT_CARBON:
            XMacError::GetCarbonErrorText(number, outText);
            break;
        case kCOMPONENT_POSIX:
            XMacError::GetPosixErrorText(number, outText);
            break;
        default:
            break;
        }
    }
    // Reached with an empty text when no provider and no platform function had a message. A
    // platform text that is not empty therefore wins over the parameter "error_description".
    if (outText.IsEmpty() || outText.IsNull()) {
        VString description;
        // An empty description counts as absent, so the result falls back to the generic text. A
        // description "Cannot open {p1}" with p1 set to "a.txt" gives "Cannot open a.txt".
        if (!GetTextParameter(fBag, kErrorDescription, description) || description.IsEmpty()) {
            GetErrorString(outText);
        } else {
            // The description is a message with {name} placeholders, never a printf format.
            description.Format(fBag, false);
            outText.FromString(description);
        }
    }
}

void VErrorBase::GetActionDescription(VString& outText) const {
    // When the parameter is missing, GetTextParameter has already cleared outText. When it is
    // found, fBag is known not to be null.
    if (GetTextParameter(fBag, kActionDescription, outText))
        outText.Format(fBag, false);
}

void VErrorBase::GetLocation(VString& outText) const {
    const uint32_t component = ErrorComponent(fError);
    if (component == kCOMPONENT_CORV) {
        outText.FromCString("corvel");
        return;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "component: '%c%c%c%c'", char(component >> 24), char(component >> 16),
                  char(component >> 8), char(component));
    outText.FromCString(text);
}

// Answers what the constructor or LoadFromBag recorded, not the task that is calling now.
void VErrorBase::GetTaskName(VString& outName, VTaskID* outTaskID) const {
    outName.FromString(fTaskName);
    if (outTaskID != nullptr)
        *outTaskID = fTaskID;
}

// The three texts come from virtual methods, so an override changes its own line of the dump. For
// an error with no provider, platform text or description, the first two lines are the same, since
// GetErrorDescription falls back to GetErrorString. Task 3 named "main" ends the dump with "task
// 3, name: 'main'".
void VErrorBase::DumpToString(VString& outText) const {
    VString part;
    GetErrorString(part);
    outText.FromString(part);
    outText.AppendUniChar(u'\n');
    GetErrorDescription(part);
    if (!part.IsEmpty()) {
        outText.AppendString(part);
        outText.AppendUniChar(u'\n');
    }
    GetLocation(part);
    if (!part.IsEmpty()) {
        outText.AppendString(part);
        outText.AppendUniChar(u'\n');
    }
    char task[32];
    std::snprintf(task, sizeof(task), "task %d", int(fTaskID));
    outText.AppendCString(task);
    if (!fTaskName.IsEmpty()) {
        outText.AppendCString(", name: '");
        outText.AppendString(fTaskName);
        outText.AppendUniChar(u'\'');
    }
    outText.AppendUniChar(u'\n');
}

void VErrorBase::GetStackCrawl(VString& /*outText*/) const {}

void VErrorBase::SetParameter(const StPackedDictionaryKey& name, const VString& value) {
    if (fBag != nullptr)
        fBag->SetAttribute(name, value);
}

VError VErrorBase::SaveToBag(VValueBag& bag) const {
    // Component and number travel together in this one 64-bit value; LoadFromBag turns it back
    // into fError without splitting it.
    bag.SetAttribute(ErrorBagKeys::error_code, VLong8(int64_t(fError)));
    bag.SetAttribute(ErrorBagKeys::task_id, VLong(fTaskID));
    bag.SetAttribute(ErrorBagKeys::task_name, fTaskName);
    // The parameter bag itself is handed over here, not a clone. Without a bag, any element left
    // from an earlier save is removed, or LoadFromBag would read parameters that belong to another
    // error.
    if (fBag != nullptr)
        bag.ReplaceElement(ErrorBagKeys::parameters, fBag);
    else
        bag.RemoveElements(ErrorBagKeys::parameters);
    return VE_OK;
}

VError VErrorBase::LoadFromBag(const VValueBag& bag) {
    // A missing code or task id leaves the present value in place, whereas a missing name clears
    // the old one.
    if (const VValueSingle* code = bag.GetAttribute(ErrorBagKeys::error_code))
        fError = VError(code->GetLong8());
    if (const VValueSingle* id = bag.GetAttribute(ErrorBagKeys::task_id))
        fTaskID = id->GetLong();
    if (const VValueSingle* name = bag.GetAttribute(ErrorBagKeys::task_name))
        name->GetString(fTaskName);
    else
        fTaskName.Clear();
    const VBagArray* list = bag.GetElements(ErrorBagKeys::parameters);
    // GetNth counts from 1, so this is the first element.
    const VValueBag* saved = list != nullptr ? list->GetNth(1) : nullptr;
    if (saved != nullptr) {
        // The copy is made before the old bag is released, so a failure keeps the old parameters.
        // The code, task id and name have already been replaced by then.
        VValueBag* copy = saved->Clone();
        if (copy == nullptr)
            return VE_MEMORY_FULL;
        if (fBag != nullptr)
            fBag->Release();
        fBag = copy;
    }
    return VE_OK;
}

VJSONObject* VErrorBase::CreateJSONObject() const {
    auto* object = new (std::nothrow) VJSONObject();
    if (object == nullptr)
        return nullptr;
    VString component;
    component.FromOsType(ErrorComponent(fError));
    VString message;
    // A virtual call, so a user-generated or imported error puts its own message into the object.
    GetErrorDescription(message);
    // A double holds each 32-bit number exactly, so nothing is lost in the conversion.
    object->SetProperty(VStr(L"code"), VJSONValue(double(ErrorNumber(fError))));
    object->SetProperty(VStr(L"component"), VJSONValue(component));
    object->SetProperty(VStr(L"message"), VJSONValue(message));
    return object;
}

bool VErrorBase::Init() { return true; }

void VErrorBase::DeInit() {}

void VErrorBase::RegisterLocalizer(uint32_t component, ILocalizer* localizer) {
    try {
        // Only a new component needs a map node and can throw; replacing a provider just
        // overwrites the pointer. The map keeps a bare pointer, so the provider must be
        // unregistered before it is destroyed.
        sLocalizers[component] = localizer;
    } catch (const std::bad_alloc&) {
        // The provider is not registered; its errors keep the generic texts.
    }
}

void VErrorBase::UnregisterLocalizer(uint32_t component) { sLocalizers.erase(component); }

ILocalizer* VErrorBase::GetLocalizer(uint32_t component) {
    // Uses find because operator[] would insert a null entry for each component asked about,
    // changing a registry that has no lock.
    const auto found = sLocalizers.find(component);
    return found != sLocalizers.end() ? found->second : nullptr;
}

bool VErrorBase::CallLocalizer(const ILocalizer* localizer, VError code, VString& outText) const {
    // outText is left untouched here, so a caller must not take true to mean that a message was
    // written.
    if (code == VE_OK)
        return true;
    if (localizer != nullptr && localizer->LocalizeErrorCode(code, outText)) {
        outText.Format(fBag, false);
        return true;
    }
    // Removes anything the provider wrote before it answered false.
    outText.Clear();
    return false;
}

VError VErrorBase::MAC_MapCarbonErrorToVError(int32_t status) {
    if (status == 0)
        return VE_OK;
    const VError mapped = MapCarbonStatus(status);
    // Status -43 gives library error 600. Status -50 is in no row, so it is kept as ('CARB', -50)
    // and its number is not lost.
    return mapped != VE_UNKNOWN_ERROR ? mapped : MakeVError(kCOMPONENT_CARBON, status);
}

VError VErrorBase::EncodedNativeErrorToVError(VError code, VError defaultCode) {
    const uint32_t component = ErrorComponent(code);
    const int32_t number = ErrorNumber(code);
    // Number 0 under a native component is no failure, so such a code passes through unchanged,
    // except for Carbon, which the next step maps again.
    VError candidate = (number != 0 && IsNativeComponent(component)) ? defaultCode : code;
    // Replaces the candidate just chosen: ('CARB', -43) becomes library error 600, while ('POSX',
    // 2) keeps defaultCode.
    if (component == kCOMPONENT_CARBON)
        candidate = MapCarbonStatus(number);
    // Catches both a Carbon status that no row names and a VE_UNKNOWN_ERROR passed in directly.
    // ('CARB', -50) thus gives defaultCode, where MAC_MapCarbonErrorToVError would keep the
    // status.
    return candidate == VE_UNKNOWN_ERROR ? defaultCode : candidate;
}

// ---- VErrorUserGenerated and VErrorImported -------------------------------------------------------------

VErrorUserGenerated::VErrorUserGenerated(VError code, const VString& message) : VErrorBase(code), fMessage(message) {}

VErrorUserGenerated::~VErrorUserGenerated() = default;

// The message is final text: no provider is asked, and placeholders in it are not filled.
void VErrorUserGenerated::GetErrorDescription(VString& outText) const { outText.FromString(fMessage); }

// DebugDump calls this when a process object exists, and then shows the message without code,
// location or task.
void VErrorUserGenerated::DumpToString(VString& outText) const { outText.FromString(fMessage); }

// The base constructor records the task that creates this object, not one from the place the error
// came from.
VErrorImported::VErrorImported(VError code, const VString& text) : VErrorBase(code), fText(text) {}

VErrorImported::~VErrorImported() = default;

void VErrorImported::GetErrorDescription(VString& outText) const { outText.FromString(fText); }

void VErrorImported::GetLocation(VString& outText) const { outText.FromCString("REST Imported Error"); }

void VErrorImported::DumpToString(VString& outText) const { outText.FromString(fText); }

// ---- Raising errors -------------------------------------------------------------------------------------

VError _ThrowError(VError code, const VString* p1, const VString* p2, const VString* p3) {
    if (VProcess::sInstance == nullptr)
        return code;
    VErrorBase* error = new (std::nothrow) VErrorBase(code);
    // The code is still returned, so the caller sees the failure even though no object describes
    // it.
    if (error == nullptr)
        return code;
    if (p1 != nullptr)
        error->SetParameter(kParameterP1, *p1);
    if (p2 != nullptr)
        error->SetParameter(kParameterP2, *p2);
    if (p3 != nullptr)
        error->SetParameter(kParameterP3, *p3);
    VTask::PushError(error);
    // Gives up the creator's reference. Contexts that kept the error hold their own, and if none
    // did, the object ends here.
    error->Release();
    return code;
}

void _PushRetainedError(VErrorBase* error, VError nativeCode) {
    if (nativeCode != VE_OK) {
        bool filtered = false;
        if (error != nullptr) {
            // Null outside a task, and before the task manager is initialised.
            const VErrorTaskContext* stack = VTask::GetErrorContext(false);
            // The filter is asked about the consequence, not the native code, and its answer holds
            // back only the cause; the error itself is still handed to PushRetainedError below.
            // With a null error there is nothing to ask, so the native error is pushed alone.
            filtered = stack != nullptr && stack->IsErrorFiltered(error->GetError());
        }
        if (!filtered) {
            if (VErrorBase* cause = new (std::nothrow) VErrorBase(nativeCode))
                VTask::PushRetainedError(cause);
        }
    }
    // The reference passes on with the call, so there is no Release here, unlike after PushError
    // in _ThrowError.
    if (error != nullptr)
        VTask::PushRetainedError(error);
}

VError vThrowUserGeneratedError(VError code, const VString& message) {
    VErrorUserGenerated* error = new (std::nothrow) VErrorUserGenerated(code, message);
    if (error != nullptr) {
        // PushError does not take over the creator's reference, hence the Release that follows.
        VTask::PushError(error);
        error->Release();
    }
    return code;
}

} // namespace corv
