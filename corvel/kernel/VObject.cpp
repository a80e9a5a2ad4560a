// The root class of the library's objects.
#include "corvel/kernel/VObject.h"

#include "corvel/text/VString.h"

#include <algorithm>

namespace corv {

// Holds the two process-wide manager pointers and the debug dump, whose text form decodes what the
// virtual form writes into a stack buffer.
VCppMemMgr* VObject::sCppMemMgr = nullptr;
VCppMemMgr* VObject::sAlternateCppMemMgr = nullptr;

VObject::~VObject() = default;

CharSet VObject::DebugDump(char* /*buffer*/, int32_t& size) const {
    size = 0;
    return 7; // UTF-8
}

void VObject::DebugDump(VString& outText) const {
    char buffer[1024];
    int32_t size = int32_t(sizeof buffer);
    const CharSet charSet = DebugDump(buffer, size);
    // An override may answer any size: 2000 is cut to 1024 and a negative one to 0, so decoding
    // stays inside the buffer.
    outText.FromBlock(buffer, uint32_t(std::clamp(size, 0, int32_t(sizeof buffer))), charSet);
}

} // namespace corv
