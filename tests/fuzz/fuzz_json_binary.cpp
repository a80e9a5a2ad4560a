// Fuzz target: arbitrary bytes read as the binary JSON form and as the text that carries it; a value that reads is
// written in the form again, which must read back to a deep-equal value, and written as text with the fallback.
#include "corvel/bags_json/VJSONBinary.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::StartLibraryWithTasksForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size > 1 << 16)
        return 0;
    VJSONValue value;
    {
        VJSONBinaryImporter importer(size > 0 ? data : reinterpret_cast<const uint8_t*>(""), uint32_t(size));
        if (importer.GetValue(value) == VE_OK) {
            VMemoryBuffer buffer;
            VJSONBinaryWriter writer(0);
            if (writer.StreamValue(value, buffer) == VE_OK) {
                VJSONBinaryImporter again(buffer.GetDataPtr() != nullptr ? buffer.GetDataPtr() : "",
                                          buffer.GetDataSize());
                VJSONValue back;
                if (again.GetValue(back) != VE_OK || !back.DeepEqualTo(value, VCompareOptions()))
                    std::abort();
            }
            VString text;
            // Only that it neither crashes nor leaks matters here, whatever it answers.
            (void)value.Stringify(text, VJSONWriter::kQuoted | VJSONWriter::kBinaryFallback);
        }
    }
    // The same bytes as the text of a carried value.
    VString text;
    text.FromBlock(data, uint32_t(size), VTC_UTF8);
    VJSONValue carried;
    // Only that it neither crashes nor leaks matters here, whatever it answers.
    (void)VJSONBinaryImporter::ReadCarriedValue(text, carried, nullptr);
    // Errors would pile up on the task's stack from one input to the next.
    VTask::FlushErrors();
    return 0;
}
