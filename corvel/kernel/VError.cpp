// Raising library errors.
#include "corvel/kernel/VError.h"

namespace corv {

VError _ThrowError(VError code) {
    // Errors are pushed only while the process object exists, and nothing creates it before the
    // error objects and task error stacks are part of the library: until then every error is dropped.
    return code;
}

} // namespace corv
