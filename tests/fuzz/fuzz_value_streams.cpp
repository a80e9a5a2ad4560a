// Fuzz target: arbitrary bytes read as each value kind from a constant memory stream, plain and swapped.
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VValue.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdlib>

namespace {

// Every kind the library registers today; kinds that are not registered make no value and are skipped.
constexpr corv::ValueKind kKinds[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  13,
                                      100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 200};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size < 1 || size > 1 << 20)
        return 0;
    // The first byte picks the kind and the byte order; the rest is the stream's content.
    const ValueKind kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    const bool swapped = (data[0] & 0x80) != 0;
    VValue* value = VValue::NewValueFromValueKind(kind);
    if (value == nullptr)
        return 0;
    VConstPtrStream stream(data + 1, uint32_t(size - 1));
    if (stream.OpenReading() == VE_OK) {
        stream.SetNeedSwap(swapped);
        // Each read is bounded by what the stream holds: a length prefix larger than that fails the read.
        for (int64_t before = -1; before != stream.GetPos() && stream.GetPos() < stream.GetSize();) {
            before = stream.GetPos();
            if (value->ReadFromStream(&stream, 0) != VE_OK)
                break;
        }
        // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
        (void)stream.CloseReading();
    }
    delete value;
    return 0;
}
