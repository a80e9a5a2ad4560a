// Fuzz target: the dump record of bytes that came from the network, from every offset a dump loop reaches.
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/ILogger.h"
#include "corvel/network/ServerNetTools.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    constexpr int32_t kEnd = 2147483647;
    if (size < 1 || size > 1 << 20)
        return 0;
    // The first byte chooses where the loop starts, past the end included.
    const auto length = int32_t(size - 1);
    const uint8_t* bytes = data + 1;
    int32_t offset = length > 0 ? data[0] % (length + 2) : 0;
    while (true) {
        VValueBag* bag = new VValueBag();
        const int32_t next = ServerNetTools::FillDumpBag(bag, bytes, length, offset);
        VString text;
        const bool filled = ILoggerBagKeys::dump_buffer.Get(bag, text);
        bag->Release();
        if (offset >= length) {
            if (next != kEnd || filled)
                std::abort();
            break;
        }
        const int32_t count = next - offset;
        if (!filled || count <= 0 || count > 100 || next > length || text.GetLength() != count)
            std::abort();
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t byte = bytes[offset + i];
            const UniChar expected = byte >= 0x20 && byte <= 0x7E ? UniChar(byte) : UniChar('.');
            if (text.GetCPointer()[i] != expected)
                std::abort();
        }
        offset = next;
    }
    return 0;
}
