// The root class of the library's objects.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

namespace corv {

class VCppMemMgr;
class VString;

/// Root of nearly every class of the library: a virtual destructor and a debug dump.
class VObject {
public:
    VObject() = default;
    VObject(const VObject&) = default;
    VObject& operator=(const VObject&) = default;
    virtual ~VObject();

    /// Writes a debug text of the object into `buffer`, whose size in bytes comes in `size`.
    /// Sets `size` to the number of bytes written and returns the text's character set.
    /// The root version writes nothing and answers UTF-8.
    virtual CharSet DebugDump(char* buffer, int32_t& size) const;
    /// The debug text in `outText`: the virtual DebugDump into a 1024-byte buffer, decoded in the
    /// character set it answers.
    void DebugDump(VString& outText) const;

    /// The process-wide memory manager of raw blocks; null before library entry and after library exit.
    static VCppMemMgr* sCppMemMgr;
    /// Kept for hosts that install a second manager; cleared at library exit and read by nothing else.
    static VCppMemMgr* sAlternateCppMemMgr;
};

} // namespace corv
