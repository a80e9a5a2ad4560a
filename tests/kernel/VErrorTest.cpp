// Error objects: texts and their fallbacks, dumps, native codes, the raising functions and the bag form.
#include "corvel/kernel/VError.h"

#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"

#include "tests/support/StartedLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::UTF8;

// The key names match the placeholders in the texts below: a parameter stored under kP1 is what
// "{p1}" is replaced with. The p1 to p3 names are also the ones _ThrowError files its text
// arguments under.
const StPackedDictionaryKey kP1("p1", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kP2("p2", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kP3("p3", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kFolder("folder", StPackedDictionaryKey::Borrow());
// These two parameters hold whole sentences rather than values to insert. Their own text may
// contain placeholders, which are filled from the error's other parameters when the description is
// read.
const StPackedDictionaryKey kErrorDescription("error_description", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kActionDescription("action_description", StPackedDictionaryKey::Borrow());

/// The text of a parameter, or "<absent>".
std::string Parameter(const VErrorBase& error, const StPackedDictionaryKey& name) {
    // An error without parameters may have no bag at all, so the bag is checked before the
    // attribute is looked up. Both cases come back as "<absent>", which keeps a missing parameter
    // distinct from one holding an empty text.
    const VValueSingle* value = error.GetBag() != nullptr ? error.GetBag()->GetAttribute(name) : nullptr;
    if (value == nullptr)
        return "<absent>";
    VString text;
    value->GetString(text);
    return UTF8(text);
}

std::string Description(const VErrorBase& error) {
    VString text;
    error.GetErrorDescription(text);
    return UTF8(text);
}

// A VError is 64 bits wide: the component's four characters fill the upper half and the number the
// lower half. Negative numbers keep their 32-bit pattern, so kCarbon(-43) is 0x43415242FFFFFFD5,
// and the sign must not spill into the component.
constexpr VError kPosix(int32_t n) { return MakeVError(kCOMPONENT_POSIX, n); }
constexpr VError kCarbon(int32_t n) { return MakeVError(kCOMPONENT_CARBON, n); }

/// The library is started for the test: a process object exists and the test's thread is the main task.
using ErrorRaisingTest = test::StartedLibraryTest;

// ---- Texts ------------------------------------------------------------------------------------------

TEST(VErrorBaseTest, ErrorStringAndLocationNameCodeAndComponent) {
    struct Row {
        VError code;
        const char* errorString;
        const char* location;
    };
    // The library's own component is located as "corvel", while a foreign one is shown by its four
    // characters. VE_OK has component 0, which prints as nothing between the parentheses.
    const Row rows[] = {
        {VE_CORV(100), "Error code: 100 (corv)", "corvel"},
        {kPosix(2), "Error code: 2 (POSX)", "component: 'POSX'"},
        {kCarbon(-43), "Error code: -43 (CARB)", "component: 'CARB'"},
        {MakeVError(FourCC("srvr"), 56), "Error code: 56 (srvr)", "component: 'srvr'"},
        {VE_OK, "Error code: 0 ()", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.errorString);
        // Adopted takes over the reference that `new` created without adding another, so the
        // VRefPtr's release at the end of the pass destroys the object.
        VRefPtr<VErrorBase> error = Adopted(new VErrorBase(row.code));
        VString text;
        error->GetErrorString(text);
        EXPECT_EQ(UTF8(text), row.errorString);
        // A null location means that the row makes no claim about GetLocation, as for VE_OK.
        if (row.location != nullptr) {
            error->GetLocation(text);
            EXPECT_EQ(UTF8(text), row.location);
        }
    }
}

/// An error of a code, with or without the parameter "error_description", and the text expected of it.
struct ErrorTextRow {
    const char* name;
    VError code;
    const char* errorDescription; // null: no such parameter
    // This is a std::string rather than a pointer because strerror may reuse its buffer. With two
    // different errno values in one table, the first text has to be copied before the second call.
    std::string expected;
};

// The description is chosen in order: platform text for the code, then the filled
// "error_description" parameter, then the generic "Error code" text. An empty parameter counts as
// missing, so code 600 with "" gives "Error code: 600 (corv)".
TEST(VErrorBaseTest, DescriptionFallsBackFromPlatformTextToParameterToGenericText) {
    const ErrorTextRow rows[] = {
        {"posix text", kPosix(ENOENT), nullptr, std::strerror(ENOENT)},
        {"platform text wins over the parameter", kPosix(ENOENT), "ignored", std::strerror(ENOENT)},
        {"unknown errno still has the C library's text", kPosix(123456), nullptr, std::strerror(123456)},
        {"carbon text", kCarbon(-43), nullptr, "file not found (fnfErr)."},
        {"unknown carbon status", kCarbon(-5000), nullptr, "Error code: -5000 (CARB)"},
        {"no mach text here", MakeVError(kCOMPONENT_MACH, 5), nullptr, "Error code: 5 (MACH)"},
        {"no cocoa text here", MakeVError(kCOMPONENT_COCOA, 4), "cocoa {p1}", "cocoa one"},
        {"library code without parameters", VE_CORV(600), nullptr, "Error code: 600 (corv)"},
        {"empty description", VE_CORV(600), "", "Error code: 600 (corv)"},
        {"placeholders filled", VE_CORV(600), "File {p1} in {folder}.", "File one in Docs."},
        {"unknown names, spaces, empty and doubled braces stay", VE_CORV(600), "{missing} { p1} {} {{p1}} {p1",
         "{missing} { p1} {} {{p1}} {p1"},
        {"never a printf format", VE_CORV(600), "%s%n%d {p1}", "%s%n%d one"},
        {"a value holding braces is not scanned again", VE_CORV(600), "{p2}{p1}", "{p1}one"},
        {"code 0 gives no platform text", VE_OK, "zero {p1}", "zero one"},
    };
    for (const ErrorTextRow& row : rows) {
        SCOPED_TRACE(row.name);
        VRefPtr<VErrorBase> error = Adopted(new VErrorBase(row.code));
        // Every row gets the same three values. p2 deliberately holds the text "{p1}": filling
        // "{p2}{p1}" must give "{p1}one", whereas a second pass over the result would give
        // "oneone".
        error->SetParameter(kP1, VString("one"));
        error->SetParameter(kP2, VString("{p1}"));
        error->SetParameter(kFolder, VString("Docs"));
        // Leaving the parameter out and setting it to "" are separate cases that must both reach
        // the generic text, hence the null check instead of passing an empty string.
        if (row.errorDescription != nullptr)
            error->SetParameter(kErrorDescription, VString(row.errorDescription));
        EXPECT_EQ(Description(*error), row.expected);
    }
}

TEST(VErrorBaseTest, ActionDescriptionIsTheFilledParameterOrEmpty) {
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(VE_CORV(600)));
    // The string starts with content so that the first call has to clear it. With no action
    // parameter there is no generic fallback, unlike GetErrorDescription: the result is empty.
    VString text("left over");
    error->GetActionDescription(text);
    EXPECT_TRUE(text.IsEmpty());
    error->SetParameter(kP1, VString("a.txt"));
    error->SetParameter(kActionDescription, VString("Close {p1} first"));
    error->GetActionDescription(text);
    EXPECT_EQ(UTF8(text), "Close a.txt first");
}

/// Writes "Volume {p1} is full" for 'test' 7 only.
class TestLocalizer : public ILocalizer {
public:
    // Returning false passes the code on, and the description then comes from the later fallbacks.
    // Placeholders in the message are left for the caller to fill, so "Volume {p1} is full"
    // becomes "Volume Data is full" when p1 is "Data".
    bool LocalizeErrorCode(VError code, VString& outMessage) const override {
        ++fCalls;
        if (code != MakeVError(FourCC("test"), 7))
            return false;
        outMessage.FromCString("Volume {p1} is full");
        return true;
    }
    // Counts refused codes as well as handled ones, so an unchanged count shows that the provider
    // was not asked. It is mutable because the interface method is const.
    mutable int fCalls = 0;
};

TEST(VErrorBaseTest, RegisteredProviderWritesTheMessageUntilUnregistered) {
    TestLocalizer localizer;
    const uint32_t component = FourCC("test");
    // The registry is given the address of a local object, so the provider has to be unregistered
    // before this test returns. The checks in between are non-fatal EXPECTs, which lets a failed
    // one still reach UnregisterLocalizer.
    VErrorBase::RegisterLocalizer(component, &localizer);
    EXPECT_EQ(VErrorBase::GetLocalizer(component), &localizer);

    VRefPtr<VErrorBase> known = Adopted(new VErrorBase(MakeVError(component, 7)));
    known->SetParameter(kP1, VString("Data"));
    // Code 8 belongs to the registered component but is refused by the provider. Its description
    // must therefore come from "error_description", with p1 filled in as usual.
    VRefPtr<VErrorBase> unknown = Adopted(new VErrorBase(MakeVError(component, 8)));
    unknown->SetParameter(kErrorDescription, VString("fallback {p1}"));
    unknown->SetParameter(kP1, VString("x"));
    EXPECT_EQ(Description(*known), "Volume Data is full");
    EXPECT_EQ(Description(*unknown), "fallback x");

    VString text("stale");
    // VE_OK succeeds although TestLocalizer itself would refuse it, so that result does not come
    // from the provider. A null provider gives false even for code 7, and the stale text must be
    // gone after the two calls.
    EXPECT_TRUE(known->CallLocalizer(&localizer, VE_OK, text));
    EXPECT_FALSE(known->CallLocalizer(nullptr, MakeVError(component, 7), text));
    EXPECT_TRUE(text.IsEmpty());

    VErrorBase::UnregisterLocalizer(component);
    EXPECT_EQ(VErrorBase::GetLocalizer(component), nullptr);
    // `known` has no "error_description", so without its provider it drops to the generic text.
    // The unchanged count rules out that the provider was still asked and its answer discarded.
    const int callsBefore = localizer.fCalls;
    EXPECT_EQ(Description(*known), "Error code: 7 (test)");
    EXPECT_EQ(localizer.fCalls, callsBefore);
}

// The same text appears twice because a library code without parameters has a description equal to
// its error string. No task is running here, so the last line gives id 0 and no name.
TEST(VErrorBaseTest, DumpOutsideTasksEndsWithTaskZero) {
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(VE_CORV(200)));
    VString dump;
    error->DumpToString(dump);
    EXPECT_EQ(UTF8(dump), "Error code: 200 (corv)\nError code: 200 (corv)\ncorvel\ntask 0\n");
}

// For both classes the dump is just the message, without the code, location and task lines of the
// base class. They differ in location: the user's error keeps the one derived from its component,
// the imported error has a fixed text.
TEST(VErrorBaseTest, UserGeneratedAndImportedErrorsUseTheirOwnText) {
    VRefPtr<VErrorUserGenerated> user = Adopted(new VErrorUserGenerated(VE_CORV(600), VString("Typed by hand")));
    VRefPtr<VErrorImported> imported = Adopted(new VErrorImported(VE_CORV(601), VString("From afar")));
    VString text;
    user->GetErrorDescription(text);
    EXPECT_EQ(UTF8(text), "Typed by hand");
    user->DumpToString(text);
    EXPECT_EQ(UTF8(text), "Typed by hand");
    user->GetLocation(text);
    EXPECT_EQ(UTF8(text), "corvel");
    imported->GetErrorDescription(text);
    EXPECT_EQ(UTF8(text), "From afar");
    imported->DumpToString(text);
    EXPECT_EQ(UTF8(text), "From afar");
    imported->GetLocation(text);
    EXPECT_EQ(UTF8(text), "REST Imported Error");
}

// ---- Debug dump -------------------------------------------------------------------------------------

/// A buffer with guard bytes behind the part handed out, so a write past `size` shows.
struct GuardedBuffer {
    static constexpr char kGuard = '\x5A';
    char bytes[160];
    // The whole buffer is filled, including the part handed out. This lets a test choose where the
    // untouched region must begin: after the capacity, after the bytes reported, or at 0.
    GuardedBuffer() { std::memset(bytes, kGuard, sizeof(bytes)); }
    bool GuardIntactFrom(size_t offset) const {
        for (size_t i = offset; i < sizeof(bytes); ++i) {
            if (bytes[i] != kGuard)
                return false;
        }
        return true;
    }
};

TEST(VErrorBaseTest, DebugDumpWithoutProcessIsUTF8AndStaysInTheBuffer) {
    // DebugDump picks its output form by whether a process object exists, so this test depends on
    // earlier ones having set sInstance back to null.
    ASSERT_EQ(VProcess::sInstance, nullptr);
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(VE_CORV(200)));
    const std::string full = "Error code: 200, component: 'corv', task ID: 0";
    // The full text has 46 characters, so 47 is the smallest capacity that holds it uncut. 10
    // forces a cut and 1 leaves room for no characters.
    const int32_t sizes[] = {int32_t(full.size()) + 1, 10, 1};
    for (int32_t given : sizes) {
        SCOPED_TRACE(given);
        GuardedBuffer buffer;
        // `size` goes in as the capacity in bytes and comes back as the bytes of text, so each
        // pass needs a fresh copy of `given`.
        int32_t size = given;
        EXPECT_EQ(error->DebugDump(buffer.bytes, size), 7);
        // One byte of the capacity is not available for text: a capacity of 10 gives the 9
        // characters "Error cod", and 1 gives an empty text with size 0.
        const std::string expected = full.substr(0, size_t(given - 1));
        EXPECT_EQ(size, int32_t(expected.size()));
        EXPECT_EQ(std::string(buffer.bytes, size_t(size)), expected);
        EXPECT_TRUE(buffer.GuardIntactFrom(size_t(given)));
    }
    GuardedBuffer buffer;
    // With capacity 0 not even a terminator may be written, so the guard has to be intact from the
    // first byte.
    int32_t size = 0;
    error->DebugDump(buffer.bytes, size);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(buffer.GuardIntactFrom(0));
}

TEST(VErrorBaseTest, DebugDumpWithProcessIsTheDumpInUTF16CutToHalfTheBuffer) {
    VProcess process;
    // The process is a local object, so sInstance must be reset before it goes out of scope, and
    // other tests assert that it is null. Use EXPECT rather than ASSERT in between, since a fatal
    // failure would return before the reset.
    VProcess::sInstance = &process;
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(VE_CORV(200)));
    VString dump;
    error->DumpToString(dump);
    const int32_t sizes[] = {1000, 11, 10, 1};
    for (int32_t given : sizes) {
        SCOPED_TRACE(given);
        GuardedBuffer buffer;
        int32_t size = given;
        EXPECT_EQ(error->DebugDump(buffer.bytes, size), 2);
        // Capacity is given in bytes but the text is cut in whole 16-bit units. 11 and 10 both
        // give 5 units and a size of 10, while 1 gives none.
        const int32_t units = std::min(dump.GetLength(), given / 2);
        EXPECT_EQ(size, units * 2);
        EXPECT_EQ(std::memcmp(buffer.bytes, dump.GetCPointer(), size_t(size)), 0);
        // The guard is checked from the reported size, not from the capacity as in the UTF-8 test.
        // Nothing may follow the text: neither a terminator nor a stray half unit when the
        // capacity is odd.
        EXPECT_TRUE(buffer.GuardIntactFrom(size_t(size)));
    }
    VProcess::sInstance = nullptr;
}

// ---- Native codes -----------------------------------------------------------------------------------

TEST(VErrorBaseTest, CarbonStatusesMapToLibraryCodes) {
    struct Row {
        int32_t status;
        VError expected;
    };
    // Several statuses may share one library code: -45, -46 and -54 all give 5. A status without a
    // mapping, such as -5000 or the positive 1, is kept as a CARB code instead of being lost.
    const Row rows[] = {
        {0, VE_OK},           {-108, VE_CORV(100)}, {-39, VE_CORV(200)},     {-34, VE_CORV(658)},  {-43, VE_CORV(600)},
        {-120, VE_CORV(650)}, {-45, VE_CORV(5)},    {-46, VE_CORV(5)},       {-192, VE_CORV(401)}, {-37, VE_CORV(614)},
        {-54, VE_CORV(5)},    {-128, VE_CORV(6)},   {-5000, kCarbon(-5000)}, {1, kCarbon(1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(VErrorBase::MAC_MapCarbonErrorToVError(row.status), row.expected);
    }
}

TEST(VErrorBaseTest, EncodedNativeErrorsGiveTheDefaultUnlessMapped) {
    // The default is a code that no mapping in the table yields, so a row that expects it shows
    // that the fallback was taken.
    const VError kDefault = VE_CORV(999);
    struct Row {
        const char* name;
        VError code;
        VError expected;
    };
    // An unmapped CARB status gives the default here, whereas MAC_MapCarbonErrorToVError keeps it.
    // Zero differs by component: CARB 0 becomes VE_OK, but POSX 0 is returned unchanged. Codes of
    // foreign components pass through, and so does corv 7, while corv 1 is replaced by the
    // default.
    const Row rows[] = {
        {"CARB -43", kCarbon(-43), VE_CORV(600)},
        {"CARB -999", kCarbon(-999), kDefault},
        {"POSX 2", kPosix(2), kDefault},
        {"MACH 5", MakeVError(kCOMPONENT_MACH, 5), kDefault},
        {"COCO 4", MakeVError(kCOMPONENT_COCOA, 4), kDefault},
        {"CARB 0", kCarbon(0), VE_OK},
        {"POSX 0", kPosix(0), kPosix(0)},
        {"corv 1", VE_CORV(1), kDefault},
        {"corv 7", VE_CORV(7), VE_CORV(7)},
        {"other component", MakeVError(FourCC("srvr"), 56), MakeVError(FourCC("srvr"), 56)},
        {"0", VE_OK, VE_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(row.code, kDefault), row.expected);
    }
}

TEST(VErrorBaseTest, PlatformErrorObjectsGiveTheirDomainsComponent) {
    struct Row {
        const char* domain;
        int64_t code;
        VError expected;
    };
    // The domain alone selects the component and the number is carried over. With an unfamiliar or
    // null domain the number is dropped too, and the result is VE_UNKNOWN_ERROR.
    const Row rows[] = {
        {kCFErrorDomainPOSIX, 13, kPosix(13)},
        {kCFErrorDomainOSStatus, -43, kCarbon(-43)},
        {kCFErrorDomainMach, 5, MakeVError(kCOMPONENT_MACH, 5)},
        {kCFErrorDomainCocoa, 4, MakeVError(kCOMPONENT_COCOA, 4)},
        {"SomeOtherDomain", 13, VE_UNKNOWN_ERROR},
        {nullptr, 13, VE_UNKNOWN_ERROR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.domain != nullptr ? row.domain : "(null)");
        VRefPtr<XMacCFError> error = Adopted(new XMacCFError(row.domain, row.code));
        EXPECT_EQ(MakeVErrorFromCFError(error.Get()), row.expected);
        EXPECT_EQ(MakeVErrorFromNSError(error.Get()), row.expected);
        // The releasing variant uses up one reference. The extra Retain supplies it, so that the
        // VRefPtr still owns a live object afterwards and the count is back at 1.
        error->Retain();
        EXPECT_EQ(MakeVErrorFromCFErrorAndRelease(error.Get()), row.expected);
        EXPECT_EQ(error->GetRefCount(), 1);
    }
    // No error object at all means success, in contrast to an object with a null domain, which is
    // an unknown error.
    EXPECT_EQ(MakeVErrorFromCFError(nullptr), VE_OK);
    EXPECT_EQ(MakeVErrorFromCFErrorAndRelease(nullptr), VE_OK);
}

// ---- Raising ----------------------------------------------------------------------------------------

TEST(ThrowErrorTest, WithoutProcessNothingIsCreated) {
    ASSERT_EQ(VProcess::sInstance, nullptr);
    // The task manager is started without a process, so the missing process is the one reason left
    // for no error context to appear. DeInit has to follow, because the next test asserts that the
    // manager is not running.
    ASSERT_TRUE(VTaskMgr::Init(nullptr));
    const VString text("p");
    EXPECT_EQ(_ThrowError(VE_CORV(600), &text), VE_CORV(600));
    EXPECT_EQ(VTask::GetErrorContext(false), nullptr);
    VTaskMgr::DeInit();
}

TEST(ThrowErrorTest, BeforeTheTaskManagerNothingIsPushed) {
    VProcess process;
    VProcess::sInstance = &process;
    ASSERT_FALSE(VTaskMgr::sInstanceInited);
    // The opposite case: a process exists but there is no task manager. The code must still be
    // returned, so callers can pass on the result of _ThrowError whether or not an error could be
    // recorded.
    EXPECT_EQ(_ThrowError(VE_CORV(600)), VE_CORV(600));
    EXPECT_EQ(VTask::GetErrorContext(true), nullptr);
    VProcess::sInstance = nullptr;
}

TEST_F(ErrorRaisingTest, ThrowErrorStoresTheGivenTextsAsP1ToP3) {
    const VString a("alpha"), b("beta"), c("gamma");
    struct Row {
        const VString* p1;
        const VString* p2;
        const VString* p3;
        const char* expected[3];
    };
    // A null pointer stores no parameter, and the arguments keep their positions: with a null
    // second argument, "gamma" is still p3 and does not move up to p2.
    const Row rows[] = {
        {nullptr, nullptr, nullptr, {"<absent>", "<absent>", "<absent>"}},
        {&a, nullptr, nullptr, {"alpha", "<absent>", "<absent>"}},
        {&a, nullptr, &c, {"alpha", "<absent>", "gamma"}},
        {nullptr, &b, nullptr, {"<absent>", "beta", "<absent>"}},
        {&a, &b, &c, {"alpha", "beta", "gamma"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.expected[0]) + "/" + row.expected[1] + "/" + row.expected[2]);
        EXPECT_EQ(_ThrowError(VE_CORV(600), row.p1, row.p2, row.p3), VE_CORV(600));
        // These are borrowed pointers into the error stack, so they and `last` must not be used
        // after the flush at the end of the pass.
        const std::vector<VErrorBase*> errors = InnermostErrors();
        ASSERT_FALSE(errors.empty());
        const VErrorBase& last = *errors.back();
        EXPECT_EQ(last.GetError(), VE_CORV(600));
        EXPECT_EQ(Parameter(last, kP1), row.expected[0]);
        EXPECT_EQ(Parameter(last, kP2), row.expected[1]);
        EXPECT_EQ(Parameter(last, kP3), row.expected[2]);
        // The stack holds the only reference left once _ThrowError has released its own.
        EXPECT_EQ(last.GetRefCount(), 1);
        // Empties the stack for the next row. Otherwise a call that pushed nothing would go
        // unnoticed, as errors.back() would still find the previous row's error.
        VTask::FlushErrors();
    }
}

TEST_F(ErrorRaisingTest, ErrorsRecordTheirTaskAndDumpIt) {
    VTask* task = VTask::GetCurrent();
    ASSERT_NE(task, nullptr);
    // The name is set before the error is raised, so that it is there whether the error takes the
    // name at creation or later. The dump then ends with the id and the name, where a dump outside
    // tasks shows the id alone.
    task->SetName(VString("Worker"));
    _ThrowError(VE_CORV(200));
    const std::vector<VErrorBase*> errors = InnermostErrors();
    ASSERT_EQ(errors.size(), 1u);
    VString name;
    VTaskID id = 0;
    errors[0]->GetTaskName(name, &id);
    EXPECT_EQ(UTF8(name), "Worker");
    EXPECT_EQ(id, task->GetID());
    EXPECT_EQ(errors[0]->GetTaskID(), task->GetID());
    VString dump;
    errors[0]->DumpToString(dump);
    EXPECT_EQ(UTF8(dump), "Error code: 200 (corv)\nError code: 200 (corv)\ncorvel\ntask " +
                              std::to_string(task->GetID()) + ", name: 'Worker'\n");
    EXPECT_EQ(task->GetLastError(), VE_CORV(200));
}

TEST_F(ErrorRaisingTest, ErrorsRaisedOnAThreadThatIsNotATaskAreDropped) {
    // Starts as true so that the test fails unless the thread gets as far as its last statement.
    // Reading it after join() needs no further synchronisation.
    bool hadStack = true;
    std::thread([&] {
        _ThrowError(VE_CORV(600));
        vThrowUserGeneratedError(VE_CORV(601), VString("x"));
        _PushRetainedError(new VErrorBase(VE_CORV(602)), kPosix(2));
        hadStack = VTask::GetErrorContext(false) != nullptr;
    }).join();
    EXPECT_FALSE(hadStack);
    // The main task's stack is checked as well: errors from the foreign thread must not end up
    // there instead.
    EXPECT_EQ(VTask::GetErrorContext(false), nullptr);
}

TEST_F(ErrorRaisingTest, PushRetainedErrorPushesTheCauseFirst) {
    // A separate context level isolates the test, so the exact counts below cover just what is
    // pushed here.
    StErrorContextInstaller level(true, false);
    VErrorBase* error = new VErrorBase(VE_CORV(600)); // the push takes over the creator's reference
    _PushRetainedError(error, kPosix(ENOENT));
    const std::vector<VErrorBase*>& errors = level.GetContext()->GetErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]->GetError(), kPosix(ENOENT));
    // The pointer comparison shows that the stack holds this very object and not a copy. `error`
    // can still be read only because the stack now keeps it alive.
    EXPECT_EQ(errors[1], error);
    // The caller's reference went to the stack.
    EXPECT_EQ(error->GetRefCount(), 1);
    EXPECT_EQ(errors[0]->GetRefCount(), 1);
}

TEST_F(ErrorRaisingTest, PushRetainedErrorWithoutNativeCodePushesTheErrorAlone) {
    StErrorContextInstaller level(true, false);
    // VE_OK as the native code means that there is no cause, so no second error is created for it.
    _PushRetainedError(new VErrorBase(VE_CORV(600)), VE_OK);
    ASSERT_EQ(level.GetContext()->GetErrors().size(), 1u);
    EXPECT_EQ(level.GetLastError(), VE_CORV(600));
}

TEST_F(ErrorRaisingTest, PushRetainedErrorSkipsTheCauseOfAFilteredError) {
    // The outer level filters code 600. The error itself is still recorded in the inner level, but
    // its POSX cause is left out, so the list has one entry instead of the two seen without a
    // filter.
    StErrorContextInstaller outer(VE_CORV(600), VE_OK);
    StErrorContextInstaller inner(true, false);
    _PushRetainedError(new VErrorBase(VE_CORV(600)), kPosix(ENOENT));
    const std::vector<VErrorBase*>& errors = inner.GetContext()->GetErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->GetError(), VE_CORV(600));
}

TEST_F(ErrorRaisingTest, UserGeneratedErrorIsPushedWithItsMessage) {
    StErrorContextInstaller level(true, false);
    EXPECT_EQ(vThrowUserGeneratedError(VE_CORV(601), VString("Nope")), VE_CORV(601));
    VErrorBase* last = level.GetContext()->GetLast();
    ASSERT_NE(last, nullptr);
    // The concrete class has to survive the push, since the message comes from its own override of
    // the description.
    EXPECT_NE(dynamic_cast<VErrorUserGenerated*>(last), nullptr);
    EXPECT_EQ(Description(*last), "Nope");
    EXPECT_EQ(last->GetRefCount(), 1);
}

// ---- Bag form ---------------------------------------------------------------------------------------

TEST_F(ErrorRaisingTest, SaveToBagThenLoadFromBagRestoresTheError) {
    VTask::GetCurrent()->SetName(VString("Saver"));
    VRefPtr<VErrorBase> original = Adopted(new VErrorBase(kCarbon(-43)));
    original->SetParameter(kP1, VString("a.txt"));
    original->SetParameter(kFolder, VString("Docs"));

    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    EXPECT_EQ(original->SaveToBag(*bag), VE_OK);
    // The whole 64-bit code, the id and the name, with the kinds of the serialised form.
    const VValueSingle* code = bag->GetAttribute(ErrorBagKeys::error_code);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->GetValueInfo()->GetKind(), VK_LONG8);
    // Checks both halves of the code at once: 43 41 52 42 spells CARB and FFFFFFD5 is -43 in 32
    // bits. The cast makes the comparison unsigned on both sides.
    EXPECT_EQ(uint64_t(code->GetLong8()), 0x43415242FFFFFFD5u);
    const VValueSingle* id = bag->GetAttribute(ErrorBagKeys::task_id);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->GetValueInfo()->GetKind(), VK_LONG);
    const VValueSingle* name = bag->GetAttribute(ErrorBagKeys::task_name);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetValueInfo()->GetKind(), VK_STRING);
    ASSERT_NE(bag->GetElements(ErrorBagKeys::parameters), nullptr);
    // The count is of parameter bags, not of parameters: p1 and folder sit together as attributes
    // of a single element.
    EXPECT_EQ(bag->GetElements(ErrorBagKeys::parameters)->GetCount(), 1);

    VRefPtr<VErrorBase> restored = Adopted(new VErrorBase);
    EXPECT_EQ(restored->LoadFromBag(*bag), VE_OK);
    EXPECT_EQ(restored->GetError(), kCarbon(-43));
    EXPECT_EQ(restored->GetTaskID(), VTask::GetCurrent()->GetID());
    VString restoredName;
    restored->GetTaskName(restoredName);
    EXPECT_EQ(UTF8(restoredName), "Saver");
    EXPECT_EQ(Parameter(*restored, kP1), "a.txt");
    EXPECT_EQ(Parameter(*restored, kFolder), "Docs");
    // The restored parameters are a copy of their own.
    restored->SetParameter(kP1, VString("changed"));
    EXPECT_EQ(Parameter(*original, kP1), "a.txt");
}

TEST(VErrorBaseTest, LoadFromBagKeepsAbsentNumbersAndClearsAnAbsentName) {
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(VE_CORV(7)));
    error->SetParameter(kP1, VString("kept"));
    // Loading a bag with just a name first gives the error something to lose. The empty bag loaded
    // next must clear "Old", yet leave the code and the parameters alone.
    VRefPtr<VValueBag> namedBag = Adopted(new VValueBag);
    namedBag->SetAttribute(ErrorBagKeys::task_name, VString("Old"));
    EXPECT_EQ(error->LoadFromBag(*namedBag), VE_OK);
    EXPECT_EQ(error->LoadFromBag(*bag), VE_OK);
    EXPECT_EQ(error->GetError(), VE_CORV(7));
    EXPECT_EQ(error->GetTaskID(), 0);
    VString name;
    error->GetTaskName(name);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(Parameter(*error, kP1), "kept");
}

TEST(VErrorBaseTest, CopyHasItsOwnParameters) {
    VRefPtr<VErrorBase> original = Adopted(new VErrorBase(VE_CORV(600)));
    original->SetParameter(kP1, VString("first"));
    VRefPtr<VErrorBase> copy = Adopted(new VErrorBase(*original));
    EXPECT_EQ(copy->GetError(), VE_CORV(600));
    // The reference count is not copied: the new object starts with its creator's single
    // reference, whatever the count of the original.
    EXPECT_EQ(copy->GetRefCount(), 1);
    // A shared bag would let a change to the copy show up in the original, which the two different
    // p1 values then check in practice.
    EXPECT_NE(copy->GetBag(), original->GetBag());
    copy->SetParameter(kP1, VString("second"));
    EXPECT_EQ(Parameter(*original, kP1), "first");
    EXPECT_EQ(Parameter(*copy, kP1), "second");
}

// ---- JSON form -----------------------------------------------------------------------------------------

/// The compact quoted JSON text of an error's JSON object.
std::string JSONText(const VErrorBase& error) {
    VRefPtr<VJSONObject> object = Adopted(error.CreateJSONObject());
    if (object.Get() == nullptr)
        return "<no object>";
    // One reference after adoption means that the caller received the object's sole reference and
    // nothing else holds on to it. This must stay an EXPECT, as ASSERT returns without a value and
    // cannot be used in a function that returns a string.
    EXPECT_EQ(object->GetRefCount(), 1);
    VString text;
    const VError result = VJSONValue(object.Get()).Stringify(text, VJSONWriter::kQuoted);
    return result == VE_OK ? UTF8(text) : "<error>";
}

/// The started library with its memory manager, which JSON strings take their blocks from.
class ErrorJSONTest : public ErrorRaisingTest {
protected:
    void SetUp() override {
        // The library is entered before the base set-up and left after the base tear-down, so the
        // memory manager outlasts everything the started library may allocate or release.
        _EnterLibrary();
        ErrorRaisingTest::SetUp();
    }
    void TearDown() override {
        ErrorRaisingTest::TearDown();
        _LeaveLibrary();
    }
};

TEST_F(ErrorJSONTest, JSONObjectHoldsCodeComponentAndMessageInThatOrder) {
    // The number is written signed and without its component, which has a field of its own:
    // kCarbon(-5000) gives -5000 and "CARB". Placeholders are filled before escaping, so the
    // quotes around {p1} end up escaped around "one".
    const ErrorTextRow rows[] = {
        {"library error with its filled description", VE_CORV(600), "File {p1}.",
         "{\"code\":600,\"component\":\"corv\",\"message\":\"File one.\"}"},
        {"negative number, generic text", kCarbon(-5000), nullptr,
         "{\"code\":-5000,\"component\":\"CARB\",\"message\":\"Error code: -5000 (CARB)\"}"},
        {"platform text", kPosix(ENOENT), nullptr,
         std::string("{\"code\":2,\"component\":\"POSX\",\"message\":\"") + std::strerror(ENOENT) + "\"}"},
        {"the message is escaped as JSON text", VE_CORV(601), "Say \"{p1}\"\tnow",
         "{\"code\":601,\"component\":\"corv\",\"message\":\"Say \\\"one\\\"\\tnow\"}"},
        {"largest number", VE_CORV(INT32_MAX), "x", "{\"code\":2147483647,\"component\":\"corv\",\"message\":\"x\"}"},
    };
    for (const ErrorTextRow& row : rows) {
        SCOPED_TRACE(row.name);
        VRefPtr<VErrorBase> error = Adopted(new VErrorBase(row.code));
        error->SetParameter(kP1, VString("one"));
        if (row.errorDescription != nullptr)
            error->SetParameter(kErrorDescription, VString(row.errorDescription));
        EXPECT_EQ(JSONText(*error), row.expected);
    }

    // The message is the error's own description, whatever class gives it.
    VRefPtr<VErrorUserGenerated> user = Adopted(new VErrorUserGenerated(VE_CORV(602), VString("Typed by hand")));
    EXPECT_EQ(JSONText(*user), "{\"code\":602,\"component\":\"corv\",\"message\":\"Typed by hand\"}");
    // Building the JSON objects must not raise errors of its own.
    EXPECT_TRUE(InnermostCodes().empty());
}

TEST_F(ErrorJSONTest, AContextsJSONArrayHoldsOneObjectPerErrorInOrder) {
    VRefPtr<VErrorContext> context = Adopted(new VErrorContext);
    // Starts as a number so that the empty context visibly has to overwrite it with undefined. The
    // same value is then reused for the array.
    VJSONValue value(3.0);
    EXPECT_EQ(context->SaveToJSONArray(value), VE_OK);
    EXPECT_TRUE(value.IsUndefined()) << "no errors: undefined, not an empty array";

    VRefPtr<VErrorBase> first = Adopted(new VErrorBase(VE_CORV(600)));
    first->SetParameter(kErrorDescription, VString("First \"one\"."));
    VRefPtr<VErrorBase> second = Adopted(new VErrorBase(kCarbon(-5000)));
    second->SetParameter(kErrorDescription, VString("Second."));
    context->PushError(first.Get());
    context->PushError(second.Get());
    ASSERT_EQ(context->SaveToJSONArray(value), VE_OK);
    VString text;
    ASSERT_EQ(value.Stringify(text, VJSONWriter::kQuoted), VE_OK);
    // The array's objects use other key names and another order than CreateJSONObject: message,
    // componentSignature, errCode. Code that reads one form cannot read the other.
    EXPECT_EQ(UTF8(text), "[{\"message\":\"First \\\"one\\\".\",\"componentSignature\":\"corv\",\"errCode\":600},"
                          "{\"message\":\"Second.\",\"componentSignature\":\"CARB\",\"errCode\":-5000}]");
}

} // namespace
} // namespace corv
