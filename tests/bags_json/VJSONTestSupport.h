// Shared pieces of the JSON tests: a started library, error inspection, text helpers and the live counters.
#pragma once

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include "tests/support/StartedLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corv::test {

inline VString S(const char* text) { return VString(text); }

/// The value of a JSON text (UTF-8) read strictly; the test fails when it does not read.
inline VJSONValue Parsed(const std::string& text) {
    VJSONValue value;
    EXPECT_EQ(VJSONImporter::ParseString(Text(text), value, VJSONImporter::kStrict), VE_OK) << text;
    return value;
}

inline VJSONValue Date(int16_t year, int16_t month, int16_t day) {
    VJSONValue value;
    value.SetDate(year, month, day);
    return value;
}

/// The value's compact text with the options (quoted by default), or "<error N>".
inline std::string Stringified(const VJSONValue& value, uint32_t options = 0x01) {
    VString text;
    const VError error = value.Stringify(text, options);
    if (error != VE_OK)
        return "<error " + std::to_string(ErrorNumber(error)) + ">";
    return UTF8(text);
}

/// A value holding a container just made, which takes over the creation reference.
template <class Container> VJSONValue AdoptedValue(Container* made) {
    VJSONValue value(made);
    made->Release();
    return value;
}

inline VJSONValue NewObjectValue(bool shared = false, VStorageLocker* locker = nullptr) {
    return AdoptedValue(new VJSONObject(nullptr, shared, locker));
}

inline VJSONValue NewArrayValue(bool shared = false) { return AdoptedValue(new VJSONArray(shared)); }

/// The library is started for each test (memory manager, a process object, the test's thread as the main
/// task), and every container made during the test must be gone at its end: the live counters return to the
/// values they had when it began.
class JSONFixture : public StartedLibraryTest {
protected:
    JSONFixture() : StartedLibraryTest(true) {}

    void SetUp() override {
        StartedLibraryTest::SetUp();
        fObjectsBefore = VJSONObject::sCount.load();
        fArraysBefore = VJSONArray::sCount.load();
    }
    void TearDown() override {
        VTask::FlushErrors();
        EXPECT_EQ(VJSONObject::sCount.load(), fObjectsBefore) << "objects left alive";
        EXPECT_EQ(VJSONArray::sCount.load(), fArraysBefore) << "arrays left alive";
        VTaskMgr::Get()->KillAllTasks(10000);
        StartedLibraryTest::TearDown();
    }

    int32_t fObjectsBefore = 0;
    int32_t fArraysBefore = 0;
};

} // namespace corv::test
