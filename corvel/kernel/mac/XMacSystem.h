// XMacSystem: the platform back end of VSystem, over POSIX and Linux facilities.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace corv {

/// Static platform bodies of the VSystem services that need the operating system. Texts are handed
/// back as UTF-8 in std::string, so that this layer needs no string class of the library.
class XMacSystem {
public:
    XMacSystem() = delete;

    // ---- Clocks ---------------------------------------------------------------------------------------

    /// Nanoseconds of CLOCK_MONOTONIC.
    static uint64_t GetMonotonicNanoseconds();
    /// The instant of CLOCK_MONOTONIC `inMilliseconds` (>= 0) from now: the deadline of a timed wait.
    static timespec GetMonotonicDeadline(int32_t inMilliseconds);
    /// Sleeps `inMilliseconds` (> 0) with nanosleep, resuming with the remaining time after each
    /// interruption.
    static void Delay(int32_t inMilliseconds);
    /// The user's double-click interval in seconds, when the host keeps one.
    static bool GetDoubleClickThreshold(double& outSeconds);

    // ---- Dates ----------------------------------------------------------------------------------------

    /// The current moment, less `inMillisecondsAgo`, as seven date fields, in UTC or in the process's time zone.
    static void GetSystemTime(bool inLocal, int16_t outTime[7], uint32_t inMillisecondsAgo = 0);
    /// Converts year to second of the fields in place between the process's time zone and UTC. Returns
    /// false, leaving the fields as they were, when the date cannot be represented.
    static bool ConvertTime(bool inFromLocalToUTC, int16_t ioTime[7]);
    /// Seconds since the epoch of the real-time clock.
    static int64_t GetRealTimeSeconds();
    /// The local zone's offsets east of GMT at the instant `inNow` (seconds since the epoch): the
    /// standard one (without daylight saving) and the one in force. `outValidUntil` is the first instant
    /// after `inNow` at which they may change: the next transition of the zone, or, when none comes in
    /// the searched horizon, the end of that horizon.
    static void ComputeGMTOffsets(int64_t inNow, int32_t& outStandardOffset, int32_t& outCurrentOffset,
                                  int64_t& outValidUntil);
    /// ComputeGMTOffsets at the current instant, after taking in any change of TZ.
    static void UpdateGMTOffset(int32_t& outStandardOffset, int32_t& outCurrentOffset, int64_t& outValidUntil);
    /// Drops the C library's cached idea of the system time zone so that the next query reads it again.
    static void ResetSystemTimeZone();
    /// The current moment in the process's time zone, formatted by strftime with `inFormat`; empty when
    /// the local time cannot be had or the text would exceed 199 bytes.
    static std::string FormatCurrentLocalTime(const char* inFormat);

    // ---- Operating system and host --------------------------------------------------------------------

    /// The macOS-equivalent version this layer answers: a fixed release of at least 10.10, unless a host or a
    /// test set another.
    static void GetSystemVersion(int32_t& outMajor, int32_t& outMinor, int32_t& outPatch);
    /// Sets the version GetSystemVersion answers; a major version of 0 goes back to the fixed one.
    static void SetSystemVersion(int32_t inMajor, int32_t inMinor, int32_t inPatch);
    /// major * 10000 + minor * 100 + patch of GetSystemVersion.
    static int32_t GetMacOSXVersionDecimal();
    /// "name (version)" of the installed system, from os-release; " ()" when it cannot be read.
    static std::string GetMacOSXFormattedVersionString();
    static bool GetSystemBuildNumber(std::string& outText);
    static bool GetComputerManufacturer(std::string& outText);
    static bool GetProcessorBrand(std::string& outText);
    /// Logical processors online; 0 or less when the query fails.
    static int32_t GetNumberOfProcessors();
    /// Distinct physical cores; 0 or less when the query fails.
    static int32_t GetPhysicalCoreCount();
    static bool GetHostName(std::string& outText);
    static bool GetLoginUserName(std::string& outText);
    /// The demangled text of `inMangledName`, when it is a mangled name.
    static bool DemangleSymbol(const char* inMangledName, std::string& outText);
    /// 31 bits of the C library's random().
    static int32_t CRandom();
    /// `inCount` bytes from getrandom(2); false when the kernel's source failed (the bytes are then not all set).
    static bool FillRandomBytes(void* outBytes, size_t inCount);
    /// 31 random bits from getrandom(2).
    static int32_t SecureRandom();
    static void Beep();
    /// Traps into the debugger (SIGTRAP) when a tracer is attached to the process; nothing otherwise, since
    /// the signal's default action would end the host.
    static void TrapIntoDebugger();
    /// A tracer (a debugger) is attached to the process.
    static bool IsDebuggerAttached();
    /// Opens `inPath` for writing, appending or emptied first, without following a symbolic link at the path;
    /// a missing file is created readable and writable by its owner only. Null on failure.
    static FILE* OpenFileForWriting(const std::string& inPath, bool inAppend);
    /// The size in bytes of an open file; -1 when it cannot be told.
    static int64_t GetOpenFileSize(FILE* inFile);

    // ---- Memory and processor use ---------------------------------------------------------------------

    /// 0 when a query fails.
    static uint64_t GetPhysicalMemSize();
    static uint64_t GetPhysicalFreeMemSize();
    static uint64_t GetApplicationPhysicalMemSize();
    static uint64_t VirtualMemoryUsedSize();
    /// CPU use of the process over the span since the previous call, in processors (1.0 is one processor
    /// busy all the time); negative when it cannot be read.
    static double GetApplicationProcessorsUse();

    // ---- Machine reports --------------------------------------------------------------------------------

    /// The tick counters of one processor, the kernel's finer ones folded into four: system time counts the
    /// interrupts and the time stolen by a hypervisor too, idle time the waits for input and output.
    struct ProcessorTicks {
        uint64_t fUser = 0;
        uint64_t fSystem = 0;
        uint64_t fIdle = 0;
        uint64_t fNice = 0;
    };
    /// The byte counters of one network interface.
    struct InterfaceCounters {
        std::string fName;
        uint64_t fReceived = 0;
        uint64_t fSent = 0;
    };
    /// An IPv6 address of an interface with the kernel's flags for it.
    struct IPv6AddressFlags {
        uint8_t fAddress[16] = {};
        uint32_t fFlags = 0;
        std::string fInterface;
    };
    /// An adapter with its addresses in their text forms, IPv4 or IPv6.
    struct NetworkAdapter {
        std::string fName;
        std::string fType;
        std::vector<std::pair<std::string, bool>> fAddresses; ///< the text and whether it is IPv6
    };
    /// A disk behind a volume; sizes in KiB.
    struct DiskInfo {
        std::string fInterface;
        std::string fDescription;
        std::string fIdentifier;
        uint64_t fSize = 0;
    };
    /// A mounted volume; sizes in KiB.
    struct VolumeInfo {
        enum EDisk { kNoDisk, kOneDisk, kDiskArray };
        std::string fMountPoint;
        std::string fFileSystem;
        std::string fName;
        uint64_t fCapacity = 0;
        uint64_t fAvailable = 0;
        EDisk fDiskKind = kNoDisk;
        std::vector<DiskInfo> fDisks;
    };

    /// The per-processor lines ("cpuN ...") of /proc/stat, in their order; false (nothing appended) when a
    /// processor's line is malformed or there is none.
    static bool ParseProcessorTicks(const std::string& inText, std::vector<ProcessorTicks>& outTicks);
    /// The interfaces of /proc/net/dev with their received and sent bytes; false when a line is malformed.
    static bool ParseInterfaceCounters(const std::string& inText, std::vector<InterfaceCounters>& outCounters);
    /// The lines of /proc/net/if_inet6; false when a line is malformed.
    static bool ParseIPv6AddressFlags(const std::string& inText, std::vector<IPv6AddressFlags>& outAddresses);

    /// The share of the processors' time that was not idle since the previous call (0 to 1, all processors
    /// together); false on the first call, when the counters cannot be read or their processors changed.
    static bool GetProcessorsPercentageUse(double& outLoad);
    /// Bytes received and sent per second by the interfaces but the loopback ones since the previous call; false on
    /// the first call, when no time passed, when a total went down or when the counters cannot be read.
    static bool GetInOutNetworkStats(double& outReceived, double& outSent);
    /// The adapters that are up, not loopback, not point-to-point and multicast-capable with their usable
    /// addresses, in the order of the interfaces' indexes.
    static void GetNetworkAdaptersInformations(std::vector<NetworkAdapter>& outAdapters);
    /// The mounted volumes with a size, local ones on a block device and network ones, in the mount table's order.
    static void GetDiskPartitionsInfos(std::vector<VolumeInfo>& outVolumes);

    // ---- Virtual memory -------------------------------------------------------------------------------

    static VSize GetVMPageSize();
    /// Maps `inSize` bytes (whole pages) of zero-filled memory, at exactly `inHintAddress` when it is not
    /// null and nothing is mapped there yet. Null on failure, with errno telling why: EEXIST when
    /// something is mapped at the hint, EINVAL for a size of 0 or a hint off a page boundary, ENOMEM for
    /// a size beyond the address space, else the system's own errno.
    static void* VirtualAlloc(VSize inSize, const void* inHintAddress);
    /// VirtualAlloc, trying first with the pages locked in physical memory.
    static void* VirtualAllocPhysicalMemory(VSize inSize, const void* inHintAddress, bool& outWired);
    static void VirtualFree(void* inAddress, VSize inSize);
    /// See VSystem::VirtualQuery.
    static bool VirtualQuery(const void* inAddress, VSize& outSize, int32_t& outState, void*& outBaseAddress);
};

} // namespace corv
