// XMacResourceManager: the platform's resource files and resource chain, as this platform has them.
#include "corvel/files/mac/XMacResourceManager.h"

namespace corv {

int16_t XMacResourceManager::CurResFile() { return kNoFile; }

bool XMacResourceManager::IsOpenResFile(int16_t) { return false; }

} // namespace corv
