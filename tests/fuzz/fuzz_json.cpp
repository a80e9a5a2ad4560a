// Fuzz target: arbitrary text parsed as JSON with each set of the reader's options, then written and read back.
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The reader's option bits, one per bit of the first byte.
constexpr uint32_t kOptionBits[] = {0x01, 0x02, 0x04, 0x40, 0x80, 0x200};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::StartLibraryWithTasksForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size < 1 || size > 1 << 16)
        return 0;
    // The first byte picks the options and whether the rest is UTF-8 or raw UTF-16 units.
    uint32_t options = 0;
    for (size_t bit = 0; bit < sizeof(kOptionBits) / sizeof(kOptionBits[0]); ++bit) {
        if ((data[0] >> bit) & 1)
            options |= kOptionBits[bit];
    }
    const VString text = test::TextOfInput(data + 1, size - 1, (data[0] & 0x40) != 0);

    VJSONValue value;
    // Only that it neither crashes nor leaks matters here, whatever it answers.
    (void)VJSONImporter::ParseString(text, value, options);
    VString scratch;
    // Only that it neither crashes nor leaks matters here, whatever it answers.
    (void)value.GetString(scratch);

    // Whatever was read is written as JSON text, compact and pretty, and that text reads again strictly.
    for (uint32_t writeOptions : {0x1201u, 0x09u}) {
        VString written;
        if (value.Stringify(written, writeOptions) == VE_OK) {
            VJSONValue back;
            // Only that it neither crashes nor leaks matters here, whatever it answers.
            (void)VJSONImporter::ParseString(written, back, VJSONImporter::kStrict | VJSONImporter::kDatesInMarks);
            back.DeepEqualTo(value, VCompareOptions());
        }
    }
    if ((data[0] & 0x80) != 0) {
        VJSONArrayReader reader(text);
        reader.GetCountOfElements();
    }
    // Errors would pile up on the task's stack from one input to the next.
    VTask::FlushErrors();
    return 0;
}
