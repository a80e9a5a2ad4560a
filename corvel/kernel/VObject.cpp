// The root class of the library's objects.
#include "corvel/kernel/VObject.h"

namespace corv {

VCppMemMgr* VObject::sCppMemMgr = nullptr;
VCppMemMgr* VObject::sAlternateCppMemMgr = nullptr;

VObject::~VObject() = default;

CharSet VObject::DebugDump(char* /*buffer*/, int32_t& size) const {
    size = 0;
    return 7; // UTF-8
}

} // namespace corv
