// Fuzz target: the Base64 decoder in both modes, and the encoder's round trip of what it decoded.
#include "corvel/text/Base64Coder.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    // The decoder is given a 32-bit length, so a larger size would be cut short by the cast below.
    if (size > UINT32_MAX)
        return 0;
    for (auto mode : {Base64Coder::eLenient, Base64Coder::eStrict}) {
        VMemoryBuffer decoded;
        // Refused input is no failure, and an empty result leaves nothing to compare; either way
        // the other mode still gets its turn.
        if (!Base64Coder::Decode(data, uint32_t(size), decoded, mode) || decoded.GetDataSize() == 0)
            continue;
        VMemoryBuffer encoded, again;
        // The sizes are compared before the bytes, so memcmp never reads past the end of a shorter
        // second result.
        if (!Base64Coder::Encode(decoded.GetDataPtr(), decoded.GetDataSize(), encoded, 19) ||
            !Base64Coder::Decode(encoded.GetDataPtr(), encoded.GetDataSize(), again, Base64Coder::eLenient) ||
            again.GetDataSize() != decoded.GetDataSize() ||
            std::memcmp(again.GetDataPtr(), decoded.GetDataPtr(), decoded.GetDataSize()) != 0)
            std::abort();
    }
    return 0;
}
