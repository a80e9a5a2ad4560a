// Fuzz target: arbitrary bytes read as a bag's stream form (plain or swapped) and in the older layout; a bag that
// reads is written again, and its form must read back to the same bytes.
#include "corvel/bags_json/VValueBag.h"
#include "corvel/text/VString.h"
#include "corvel/values/VMemoryStreams.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

/// Writes the bag's stream form; false when it cannot be written.
bool Write(const corv::VValueBag& bag, bool swapped, corv::VPtrStream& stream) {
    stream.SetNeedSwap(swapped);
    return stream.OpenWriting() == corv::VE_OK && bag.WriteToStream(&stream, 0) == corv::VE_OK;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size < 1 || size > 1 << 20)
        return 0;
    // The first byte picks the byte order and the layout; the rest is the stream's content.
    const bool swapped = (data[0] & 0x01) != 0;
    const bool older = (data[0] & 0x02) != 0;
    VValueBag* bag = new VValueBag();
    VConstPtrStream stream(data + 1, uint32_t(size - 1));
    VError read = VE_STREAM_NOT_OPENED;
    if (stream.OpenReading() == VE_OK) {
        stream.SetNeedSwap(swapped);
        read = older ? bag->_ReadFromStream_v1(&stream) : bag->ReadFromStream(&stream, 0);
        // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
        (void)stream.CloseReading();
    }
    if (read == VE_OK) {
        VString text;
        bag->DumpXML(text, VString("bag"), true);
        // Only that it neither crashes nor leaks matters here, whatever it answers.
        (void)bag->GetJSONString(text, 0x08);
        // What was read writes, and its form reads back as a bag that writes the same bytes.
        VPtrStream first;
        if (!Write(*bag, swapped, first))
            std::abort();
        VValueBag* again = new VValueBag();
        VConstPtrStream back(first.GetDataPtr(), uint32_t(first.GetSize()));
        back.SetNeedSwap(swapped);
        if (back.OpenReading() != VE_OK || again->ReadFromStream(&back, 0) != VE_OK)
            std::abort();
        VPtrStream second;
        if (!Write(*again, swapped, second) || first.GetSize() != second.GetSize() ||
            std::memcmp(first.GetDataPtr(), second.GetDataPtr(), size_t(first.GetSize())) != 0)
            std::abort();
        // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
        (void)back.CloseReading();
        // A memory stream holds its own first error; closing it tells nothing more.
        (void)first.CloseWriting();
        // A memory stream holds its own first error; closing it tells nothing more.
        (void)second.CloseWriting();
        again->Release();
    }
    bag->Release();
    return 0;
}
