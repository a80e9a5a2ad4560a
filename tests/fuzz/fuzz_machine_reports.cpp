// Fuzz target: the readers of the kernel's counter files behind the machine reports (processor ticks, interface
// counters, IPv6 address flags), each given the same bytes.
#include "corvel/kernel/mac/XMacSystem.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using corv::XMacSystem;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<XMacSystem::ProcessorTicks> ticks;
    if (XMacSystem::ParseProcessorTicks(text, ticks) == ticks.empty())
        std::abort(); // a read that succeeds finds a processor, one that fails appends nothing
    std::vector<XMacSystem::InterfaceCounters> counters;
    if (!XMacSystem::ParseInterfaceCounters(text, counters) && !counters.empty())
        std::abort();
    for (const XMacSystem::InterfaceCounters& entry : counters) {
        if (entry.fName.empty() || entry.fName.size() > 15)
            std::abort();
    }
    std::vector<XMacSystem::IPv6AddressFlags> addresses;
    if (!XMacSystem::ParseIPv6AddressFlags(text, addresses) && !addresses.empty())
        std::abort();
    return 0;
}
