// Fuzz target: arbitrary text read as a bag's JSON form; a bag that reads is written compact and pretty, and the
// compact text of an object must read back as a bag that writes again.
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::StartLibraryWithTasksForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size < 1 || size > 1 << 16)
        return 0;
    // The first byte picks the reader's date option and the writer's single-element option.
    const uint32_t readOptions = (data[0] & 0x01) != 0 ? 0x1000 : 0;
    const uint32_t writeOptions = (data[0] & 0x02) != 0 ? 0x20 : 0;
    VString text;
    text.FromBlock(data + 1, uint32_t(size - 1), VTC_UTF8);
    VValueBag* bag = new VValueBag();
    if (bag->FromJSONString(text, readOptions) == VE_OK) {
        VString written;
        // Only that it neither crashes nor leaks matters here, whatever it answers.
        (void)bag->GetJSONString(written, writeOptions | 0x08);
        // A bag that holds the reserved "____FakeArrayElement" is written as that value alone, no object.
        if (bag->GetJSONString(written, writeOptions) == VE_OK && written.GetLength() > 0 &&
            written.GetUniChar(1) == u'{') {
            VValueBag* again = new VValueBag();
            VString rewritten;
            if (again->FromJSONString(written, readOptions) != VE_OK ||
                again->GetJSONString(rewritten, writeOptions) != VE_OK)
                std::abort();
            again->Release();
        }
        VJSONValue value;
        // Only that it neither crashes nor leaks matters here, whatever it answers.
        (void)bag->GetJSONValue(value, 0);
    }
    bag->Release();
    // Errors would pile up on the task's stack from one input to the next.
    VTask::FlushErrors();
    return 0;
}
