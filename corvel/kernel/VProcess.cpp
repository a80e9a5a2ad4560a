// The process object that starts and stops the library.
#include "corvel/kernel/VProcess.h"

namespace corv {

VProcess* VProcess::sInstance = nullptr;

} // namespace corv
