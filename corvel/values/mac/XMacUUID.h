// XMacUUID: new universally unique identifiers from the system's random source.
#pragma once

namespace corv {

struct VUUIDBuffer;

/// The system's identifier generator.
class XMacUUID {
public:
    /// A new random identifier (version 4 of RFC 4122: 122 random bits from getrandom(2), with the version and
    /// variant bits set) into `out`; true. False, with `out` untouched, when the system's random source fails.
    static bool Generate(VUUIDBuffer* out);
};

} // namespace corv
