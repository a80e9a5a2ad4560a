// VSystem: the library's portable face of the operating system (clocks, dates, host facts, virtual memory).
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <vector>

namespace corv {

class VFilePath;
class VJSONArray;
class VString;

/// Operating-system releases, as the version checks of the library name them:
/// a value v from 6 to 14 stands for OS X 10.(v - 2).
enum SystemVersion : int32_t {
    MAC_OSX_10_4 = 6,
    MAC_OSX_10_5 = 7,
    MAC_OSX_10_6 = 8,
    MAC_OSX_10_7 = 9,
    MAC_OSX_10_8 = 10,
    MAC_OSX_10_9 = 11,
    MAC_OSX_10_10 = 12,
    MAC_OSX_10_11 = 13,
    MAC_OSX_10_12 = 14
};

/// Index of each field in the seven-field date arrays that cross this interface.
enum EDateField : int32_t {
    kDATE_YEAR = 0,        ///< full year, such as 2019
    kDATE_MONTH = 1,       ///< 1 to 12
    kDATE_DAY = 2,         ///< 1 to 31
    kDATE_HOUR = 3,        ///< 0 to 23
    kDATE_MINUTE = 4,      ///< 0 to 59
    kDATE_SECOND = 5,      ///< 0 to 59
    kDATE_MILLISECOND = 6, ///< 0 to 999
    kDATE_FIELD_COUNT = 7
};

/// Notification flags: the button set in bits 0 to 3, the default button in bits 4 and 5, the caution level.
enum ENotificationFlags : uint32_t {
    kNotificationSingleButton = 0,
    kNotificationOKCancel = 1,
    kNotificationYesNo = 2,
    kNotificationYesNoCancel = 4,
    kNotificationRetryIgnoreAbort = 5,
    kNotificationDefaultFirst = 0x10,
    kNotificationDefaultSecond = 0x20,
    kNotificationCaution = 0x200
};

/// Answers to a notification that was waited for.
enum ENotificationResponse : uint32_t {
    kNotificationNoResponse = 0,
    kNotificationOK = 1,
    kNotificationCancel = 2,
    kNotificationYes = 3,
    kNotificationNo = 4,
    kNotificationAbort = 5,
    kNotificationRetry = 6,
    kNotificationIgnore = 7,
    kNotificationDismissed = 8
};

/// Static system services; there are no instances. No function reports an error: a failing platform
/// query gives the fallback value documented with the function.
///
/// Ticks (1/60 second) and milliseconds are unsigned 32-bit counts of a monotonic clock that wrap at 2^32;
/// they measure short spans only and are compared by unsigned difference, never by sign.
class VSystem {
public:
    VSystem() = delete;

    // ---- Clocks -------------------------------------------------------------------------------------

    /// Ticks of 1/60 second of the monotonic clock, cut to their low 32 bits.
    static uint32_t GetCurrentTicks();
    /// Ticks elapsed since `inStartTicks` (an earlier GetCurrentTicks), as the modular difference
    /// now - start: correct across one wrap of the counter.
    static uint32_t GetCurrentDeltaTicks(uint32_t inStartTicks);
    /// Milliseconds of the monotonic clock, cut to their low 32 bits.
    static uint32_t GetCurrentTime();
    /// The raw monotonic counter (nanoseconds on this platform).
    static void GetProfilingCounter(int64_t& outCounter);
    /// Units of the profiling counter per second.
    static int64_t GetProfilingFrequency();
    /// Sleeps `inMilliseconds`, resuming after interruptions until the whole time has passed.
    /// Zero or a negative count returns at once.
    static void Delay(int32_t inMilliseconds);

    /// Modular distance `inNow - inStart` of two wrapping 32-bit counts (ticks or milliseconds).
    static constexpr uint32_t _DeltaCount(uint32_t inStart, uint32_t inNow) { return inNow - inStart; }
    /// Ticks of 1/60 second in a count of nanoseconds, without 64-bit overflow, cut to 32 bits.
    static constexpr uint32_t _NanosecondsToTicks(uint64_t inNanoseconds) {
        return uint32_t((inNanoseconds / 1000000000u) * 60u + (inNanoseconds % 1000000000u) * 60u / 1000000000u);
    }
    /// Milliseconds in a count of nanoseconds, cut to 32 bits.
    static constexpr uint32_t _NanosecondsToMilliseconds(uint64_t inNanoseconds) {
        return uint32_t(inNanoseconds / 1000000u);
    }

    // ---- Fixed interface timings and distances ------------------------------------------------------

    static constexpr uint32_t GetCaretTicks() { return 60; }
    static constexpr uint32_t GetTipsDelayTicks() { return 60; }
    static constexpr uint32_t GetTipsTimeoutTicks() { return 600; }
    static constexpr uint32_t GetSelectDelayTicks() { return 15; }
    static constexpr int32_t GetDoubleClicOffsetWidth() { return 2; }
    static constexpr int32_t GetDoubleClicOffsetHeight() { return 2; }
    static constexpr int32_t GetDragOffset() { return 2; }
    /// The user's double-click interval in ticks; 30 when the host keeps no such preference.
    static uint32_t GetDoubleClicTicks();
    /// The double-click rule: `inSeconds` (when `inHasValue`) times 60, truncated, when above 0, else 30.
    static uint32_t _DoubleClicTicksFromSeconds(bool inHasValue, double inSeconds);

    // ---- Dates --------------------------------------------------------------------------------------
    // Every date is an array of seven int16_t fields indexed by EDateField.

    /// Fills the seven fields with the current moment in UTC.
    static void GetSystemUTCTime(int16_t outTime[7]);
    /// Fills the seven fields with the current moment in the process's time zone (TZ honoured).
    static void GetSystemLocalTime(int16_t outTime[7]);
    /// Converts year to second in place from the process's time zone to UTC. The millisecond field is
    /// neither read nor written. A date whose year is 0 and whose month or hour is 0 is left as it is.
    static void LocalToUTCTime(int16_t ioTime[7]);
    /// Converts year to second in place from UTC to the process's time zone; same rules as LocalToUTCTime.
    static void UTCToLocalTime(int16_t ioTime[7]);
    /// Seconds east of GMT of the local zone: as it is now when `inWithDayLight`, else without the
    /// daylight-saving shift. The cached offsets are refreshed when they were never computed or when the
    /// next daylight-saving transition seen at the last computation has passed.
    static int32_t GetGMTOffset(bool inWithDayLight);
    /// Recomputes both offsets now.
    static void UpdateGMTOffset();
    /// To be called after the system's time zone or clock changed: re-reads the zone, recomputes the offsets.
    static void SystemDateTimeChanged();
    /// Stored pivot year for two-digit years; 0 until set. Only stored and returned here.
    static void SetCenturyPivotYear(int16_t inYear);
    static int16_t GetCenturyPivotYear();

    // ---- Operating system and host ------------------------------------------------------------------

    /// True when the running system is at least the release `inVersion` stands for; true for any value
    /// outside 6 to 14.
    static bool IsSystemVersionOrAbove(SystemVersion inVersion);
    /// The version rule for a system `inMajor`.`inMinor`.
    static bool _IsSystemVersionOrAbove(int32_t inMajor, int32_t inMinor, SystemVersion inVersion);
    /// major * 10000 + minor * 100 + patch of the system version (10.13.6 gives 101306).
    static int32_t MAC_GetSystemVersionDecimal();
    /// The system description, product name then the version in parentheses; read once and cached.
    static void GetOSVersionString(VString& outString);
    /// The same description, read afresh at every call.
    static void GetFullOSName(VString& outString);
    /// The system build; the string is left as it was when it cannot be read.
    static void GetSystemBuildNumber(VString& outString);
    /// The machine model; the string is left as it was when it cannot be read.
    static void GetComputerManufacturer(VString& outString);
    /// The processor's brand text ("-" when it cannot be read). The text is built once: with
    /// `inCompact` on the first call, it is trimmed and runs of blanks become one blank, for the life of
    /// the process whatever later calls pass.
    static void GetProcessorTypeString(VString& outString, bool inCompact);
    /// Trims white space at both ends and replaces every pair of blanks by one until none is left.
    static void _CompactProcessorText(char* ioText);
    /// Logical processors, cached; 1 when the query fails or gives 0 or less.
    static uint32_t GetNumberOfProcessors();
    /// Physical cores, not cached; 1 when the query fails or gives 0 or less.
    static uint32_t GetEnabledCoresNumber();
    /// The computer's name; the string is left as it was when it cannot be read.
    static void GetHostName(VString& outString);
    /// The logged-in user's full name; the string is left as it was when it cannot be read.
    static void GetLoginUserName(VString& outString);
    /// Leaves the string as it is on this platform.
    static void GetCurrentUserName(VString& ioString);
    /// Always true; the answer is settled by the first call.
    static bool AllowedToGetSystemInfo();
    /// The demangled form of an Itanium-ABI symbol, or the symbol text unchanged when it cannot be
    /// demangled. A null symbol gives an empty string.
    static void DemangleSymbol(const char* inMangledName, VString& outString);
    /// A non-negative 31-bit random integer: the C library's random() when `inUseCRandom`, else one from
    /// the kernel's random source.
    static int32_t Random(bool inUseCRandom = true);
    /// Sounds the user's alert, where there is a way to.
    static void Beep();

    // ---- User notifications, processes and executables ----------------------------------------------

    /// Shows a notification through the platform's presenter (which never opens a dialog in this library: see
    /// XMacUserNotifications): with an empty title the message alone is the header. With `outResponse` the call
    /// waits and stores the answer (ENotificationResponse; 0 when nothing could be shown); without, it returns
    /// at once. True when the notification could be shown.
    static bool DisplayNotification(const VString& inTitle, const VString& inMessage, uint32_t inFlags,
                                    uint32_t* outResponse = nullptr);
    /// Withdraws the notifications shown without waiting that are still pending.
    static void CancelAllPendingUserNotifications();
    /// Appends the ids of all processes of the system, without emptying the vector first.
    static void GetProcessList(std::vector<int32_t>& ioIDs);
    /// The short command name of the process; the string is unchanged when there is no such process.
    static void GetProcessName(int32_t inPID, VString& ioName);
    /// The full path of the process's executable; unchanged when it cannot be read.
    static void GetProcessPath(int32_t inPID, VString& ioPath);
    /// Sends the kill signal. False for an id of 0 or less, sending nothing; else whether it was accepted.
    static bool KillProcess(int32_t inPID);
    /// Why WaitForProcess did not see the process end.
    enum EWFP_Reason : int32_t { EWFP_NOT_A_CHILD = 1, EWFP_STILL_RUNNING = 2, EWFP_OTHER = 3 };
    /// True when the child process (the low 32 bits of the id) has terminated. A negative time-out waits for
    /// its end; any other value only looks. When false, `outReason` (when given) receives reason 1 or 2; other
    /// failures leave it as it was.
    static bool WaitForProcess(int64_t inPID, int32_t inMilliseconds, EWFP_Reason* outReason = nullptr);
    /// The executable of that name: a name holding "/" as it resolves, any other along "PATH". The found
    /// path (POSIX style), and true; else `outPath` is cleared and the answer is false.
    static bool SearchExecutablePath(const VString& inName, VFilePath& outPath);

    /// Draws one random value and returns true.
    static bool Init();
    /// Does nothing.
    static void DeInit();

    // ---- Memory and processor use -------------------------------------------------------------------

    /// Bytes of physical memory; 0 when the query fails.
    static uint64_t GetPhysicalMemSize();
    /// Bytes of free physical memory; 0 when the query fails.
    static uint64_t GetPhysicalFreeMemSize();
    /// Resident bytes of this process; 0 when the query fails.
    static uint64_t GetApplicationPhysicalMemSize();
    /// Virtual bytes of this process; 0 when the query fails.
    static uint64_t VirtualMemoryUsedSize();
    /// The CPU use of this process as a fraction of the whole machine (0.0 to 1.0) over the span since the
    /// previous measure (since the process started, on the first); -1.0 when it cannot be read.
    static double GetApplicationProcessorsPercentageUse();

    // ---- Machine reports: a monitoring display's view of the machine ---------------------------------
    // The load and the throughput are measured from the previous call in the process; the first call only
    // records. Nothing here reports an error.

    /// The share of the processors' time that was not idle since the previous call, 0 to 1 for the whole machine.
    /// Sets `outLoad` to 0 first; true when a load was computed.
    static bool GetProcessorsPercentageUse(double& outLoad);
    /// Empties `outRates`, then appends the bytes received and sent per second by the network interfaces (loopback
    /// ones left out) since the previous call: true when the two rates were appended.
    static bool GetInOutNetworkStats(std::vector<double>& outRates);
    /// Appends one object per network adapter that is up with usable addresses: "type" ("wifi", "ethernet" or the
    /// system's own kind), "name", and "ipAddresses", an array of objects with "ip" and "type" ("ipv4", "ipv6").
    static void GetNetworkAdaptersInformations(VJSONArray& ioAdapters);
    /// Appends one object per mounted volume with a size that stands on a disk or a network share: "mountPoint",
    /// "capacity" and "available" (KiB, every free block counted), "filesystem", "name", and "disk" (an object, or
    /// an array of them for a volume over several disks; absent when the disk cannot be described) with
    /// "interface", "description", "size" (KiB) and "identifier".
    static void GetDiskPartitionsInfos(VJSONArray& ioVolumes);

    // ---- Virtual memory (sizes are rounded up to whole pages first) ---------------------------------

    /// The virtual-memory page size in bytes.
    static VSize GetVMPageSize();
    /// `inSize` rounded up to a whole number of pages.
    static VSize RoundUpVMPageSize(VSize inSize);
    /// Reserves and commits zero-filled, readable and writable pages: anywhere when `inHintAddress` is
    /// null, else exactly at that (page-aligned) address, never over an existing mapping.
    /// Returns the address, null on failure.
    static void* VirtualAlloc(VSize inSize, const void* inHintAddress);
    /// Like VirtualAlloc, first trying with the pages wired in physical memory; `outWired` tells whether
    /// that succeeded and is always written.
    static void* VirtualAllocPhysicalMemory(VSize inSize, const void* inHintAddress, bool& outWired);
    /// Returns the pages of [inAddress, inAddress + inSize) to the system. `inPhysicalMemory` is not used.
    static void VirtualFree(void* inAddress, VSize inSize, bool inPhysicalMemory);
    /// Describes the region at or above `inAddress`. Inside a mapped region: its size, state 0 and its
    /// start. In unmapped space below the next region: the distance to that region, state 1 and the
    /// address itself. Above every region: size 0, state 0, base null, and false is returned.
    /// Each out pointer may be null. Returns whether a size was found.
    static bool VirtualQuery(const void* inAddress, VSize* outSize, int32_t* outState, void** outBaseAddress);
};

} // namespace corv
