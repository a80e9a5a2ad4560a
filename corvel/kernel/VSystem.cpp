// VSystem: the library's portable face of the operating system (clocks, dates, host facts, virtual memory).
#include "corvel/kernel/VSystem.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/files/VFilePath.h"
#include "corvel/kernel/mac/XBSDSystem.h"
#include "corvel/kernel/mac/XMacSystem.h"
#include "corvel/kernel/mac/XMacUserNotification.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace corv {

namespace {

// The local zone's offsets east of GMT, and until when they hold: they are valid from the first
// GetGMTOffset until the real-time clock reaches the zone's next transition seen when they were computed.
std::atomic<int32_t> sGMTOffset{0};
// The offset in force now, daylight saving included when the zone applies it; sGMTOffset keeps the
// zone's standard offset. StoreGMTOffsets refreshes both from one platform call.
std::atomic<int32_t> sGMTOffsetWithDayLight{0};
// On the same scale as XMacSystem::GetRealTimeSeconds, against which GetGMTOffset compares it.
std::atomic<int64_t> sGMTOffsetValidUntil{0};
// Set by GetGMTOffset alone. UpdateGMTOffset and SystemDateTimeChanged store offsets without
// raising it, so the first GetGMTOffset still computes them itself.
std::atomic<bool> sGMTOffsetValid{false};

std::atomic<int16_t> sCenturyPivotYear{0};
// 0 means not asked yet. GetNumberOfProcessors stores at least 1, so a stored count can't be
// mistaken for that state.
std::atomic<uint32_t> sNumProcessors{0};

// The answer of AllowedToGetSystemInfo; it has meaning once the flag below is true.
std::atomic<bool> sAllowedToGetSystemInfo{false};
std::atomic<bool> sAllowedToGetSystemInfoDefined{false};

// The system and processor descriptions, each built once. They are kept as UTF-8 on the C library's
// heap rather than as strings of the memory manager, since they outlive every start and stop of the
// library while the memory manager does not.
std::once_flag sOSVersionOnce;
std::string sOSVersionString;
// Guards sName, the processor text that GetProcessorTypeString builds.
std::once_flag sNameOnce;
std::string sName;

/// Replaces the text of `outString` with UTF-8 `inText`.
void AssignText(VString& outString, const std::string& inText) { outString.FromCString(inText.c_str()); }

// Asks the platform for both offsets and their end of validity in one call, then publishes each in
// its own atomic. It does not touch sGMTOffsetValid, which is left to GetGMTOffset.
void StoreGMTOffsets() {
    int32_t standard = 0;
    int32_t current = 0;
    int64_t validUntil = 0;
    XMacSystem::UpdateGMTOffset(standard, current, validUntil);
    sGMTOffset.exchange(standard);
    sGMTOffsetWithDayLight.exchange(current);
    sGMTOffsetValidUntil.exchange(validUntil);
}

/// The UTF-8 form of a text, empty for a null one.
std::string UTF8Text(const VString& inText) {
    StStringConverter<char> utf8(inText, VTC_UTF8);
    // A conversion that fails also gives an empty text, so callers such as DisplayNotification and
    // SearchExecutablePath go on with an empty string and get no error from here.
    return utf8.IsOK() ? std::string(utf8.GetCPointer(), utf8.GetSize()) : std::string();
}

/// A date whose year is 0 and whose month or hour is 0 is no date: the conversions leave it alone.
bool IsConvertibleDate(const int16_t inTime[7]) {
    // Month and hour count only when the year is 0. Year 0, month 3, hour 10 is converted; year 0,
    // month 3, hour 0 is not; any other year passes whatever the remaining fields hold.
    return !(inTime[kDATE_YEAR] == 0 && (inTime[kDATE_MONTH] == 0 || inTime[kDATE_HOUR] == 0));
}

} // namespace

// ---- Clocks ---------------------------------------------------------------------------------------------

uint32_t VSystem::GetCurrentTicks() { return _NanosecondsToTicks(XMacSystem::GetMonotonicNanoseconds()); }

uint32_t VSystem::GetCurrentDeltaTicks(uint32_t inStartTicks) { return _DeltaCount(inStartTicks, GetCurrentTicks()); }

// The result has 32 bits, and 2^32 milliseconds are about 49.7 days, so two readings are compared
// by unsigned difference, as VSyncEvent::Lock does, and not by which one is larger.
uint32_t VSystem::GetCurrentTime() { return _NanosecondsToMilliseconds(XMacSystem::GetMonotonicNanoseconds()); }

void VSystem::GetProfilingCounter(int64_t& outCounter) { outCounter = int64_t(XMacSystem::GetMonotonicNanoseconds()); }

// Must stay in the unit of GetProfilingCounter: a difference of two counters divided by this value
// is a time in seconds. A difference of 2,500,000 is 2.5 milliseconds.
int64_t VSystem::GetProfilingFrequency() {
    // The counter counts nanoseconds.
    return 1000000000;
}

// Zero and negative delays return at once without reaching the platform.
void VSystem::Delay(int32_t inMilliseconds) {
    if (inMilliseconds > 0)
        XMacSystem::Delay(inMilliseconds);
}

uint32_t VSystem::GetDoubleClicTicks() {
    double seconds = 0.0;
    bool hasValue = XMacSystem::GetDoubleClickThreshold(seconds);
    return _DoubleClicTicksFromSeconds(hasValue, seconds);
}

// Turns the platform's double-click time into ticks of 1/60 second, dropping the fraction: 0.5 s
// gives 30, and 0.33 s gives 19.8, so 19. Without a usable value the answer is 30 ticks, which is
// half a second.
uint32_t VSystem::_DoubleClicTicksFromSeconds(bool inHasValue, double inSeconds) {
    // NaN fails every comparison and counts as no value.
    if (!inHasValue || !(inSeconds > 0.0))
        return 30;
    double ticks = inSeconds * 60.0;
    // Must come before the cast: converting a double that does not fit in uint32_t is undefined in
    // C++. Infinity ends here too.
    if (ticks >= 4294967295.0)
        return UINT32_MAX;
    uint32_t result = uint32_t(ticks);
    return result;
}

// ---- Dates ----------------------------------------------------------------------------------------------

void VSystem::GetSystemUTCTime(int16_t outTime[7]) { XMacSystem::GetSystemTime(false, outTime); }

void VSystem::GetSystemLocalTime(int16_t outTime[7]) { XMacSystem::GetSystemTime(true, outTime); }

void VSystem::LocalToUTCTime(int16_t ioTime[7]) {
    if (IsConvertibleDate(ioTime))
        XMacSystem::ConvertTime(true, ioTime);
}

void VSystem::UTCToLocalTime(int16_t ioTime[7]) {
    if (IsConvertibleDate(ioTime))
        XMacSystem::ConvertTime(false, ioTime);
}

int32_t VSystem::GetGMTOffset(bool inWithDayLight) {
    // The end of validity is itself outside the valid span. With an end of 1000, a call at second
    // 999 uses the stored offsets and a call at second 1000 computes them again, since the zone's
    // transition has then happened.
    if (!sGMTOffsetValid.load() || XMacSystem::GetRealTimeSeconds() >= sGMTOffsetValidUntil.load()) {
        StoreGMTOffsets();
        // Raised after the offsets are stored, so a thread that sees it true does not read the
        // initial zeros.
        sGMTOffsetValid.store(true);
    }
    return inWithDayLight ? sGMTOffsetWithDayLight.load() : sGMTOffset.load();
}

void VSystem::UpdateGMTOffset() { StoreGMTOffsets(); }

void VSystem::SystemDateTimeChanged() {
    // The time zone is reset before the offsets are computed, so that they come from the new zone
    // and not from the one the process held before.
    XMacSystem::ResetSystemTimeZone();
    StoreGMTOffsets();
}

void VSystem::SetCenturyPivotYear(int16_t inYear) { sCenturyPivotYear.store(inYear); }

int16_t VSystem::GetCenturyPivotYear() { return sCenturyPivotYear.load(); }

// ---- Operating system and host --------------------------------------------------------------------------

bool VSystem::IsSystemVersionOrAbove(SystemVersion inVersion) {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    XMacSystem::GetSystemVersion(major, minor, patch);
    return _IsSystemVersionOrAbove(major, minor, inVersion);
}

// Takes the running version as arguments, so the rule can be exercised without asking the system.
// The patch number plays no part.
bool VSystem::_IsSystemVersionOrAbove(int32_t inMajor, int32_t inMinor, SystemVersion inVersion) {
    const int32_t v = int32_t(inVersion);
    // Values outside 6 to 14 put no demand on the system and pass.
    if (v < 6 || v > 14)
        return true;
    // Within the range, value v asks for 10.(v - 2) or later: 6 needs a minor above 3, so 10.4,
    // and 14 needs a minor above 11, so 10.12. A major above 10 passes whatever its minor, so 11.0
    // satisfies them all.
    return inMajor > 10 || (inMajor == 10 && inMinor > v - 3);
}

int32_t VSystem::MAC_GetSystemVersionDecimal() { return XMacSystem::GetMacOSXVersionDecimal(); }

void VSystem::GetOSVersionString(VString& outString) {
    // Built on the first call and kept for the life of the process; GetFullOSName asks the
    // platform for the same text on each call.
    std::call_once(sOSVersionOnce, [] { sOSVersionString = XMacSystem::GetMacOSXFormattedVersionString(); });
    AssignText(outString, sOSVersionString);
}

void VSystem::GetFullOSName(VString& outString) {
    AssignText(outString, XMacSystem::GetMacOSXFormattedVersionString());
}

// When the platform has no answer, outString keeps what the caller had in it. The manufacturer,
// host name, login name, process name and process path getters follow the same rule, so a caller
// that must detect failure clears the string first.
void VSystem::GetSystemBuildNumber(VString& outString) {
    std::string text;
    if (XMacSystem::GetSystemBuildNumber(text))
        AssignText(outString, text);
}

void VSystem::GetComputerManufacturer(VString& outString) {
    std::string text;
    if (XMacSystem::GetComputerManufacturer(text))
        AssignText(outString, text);
}

void VSystem::GetProcessorTypeString(VString& outString, bool inCompact) {
    // The text is built once, in the form the first call asked for; later calls copy that text and
    // their inCompact has no effect.
    std::call_once(sNameOnce, [inCompact] {
        // Stays as the answer when the brand cannot be read. Being one character long, it also
        // skips the compaction below.
        std::string text = "-";
        std::string brand;
        if (XMacSystem::GetProcessorBrand(brand))
            text = brand;
        if (inCompact && text.size() > 1) {
            std::string buffer = text;
            _CompactProcessorText(&buffer[0]);
            // Assigning from the C string cuts the text at the terminator that
            // _CompactProcessorText wrote. Assigning buffer itself would keep the old length and
            // the leftover characters after it.
            text = buffer.c_str();
        }
        sName = text;
    });
    AssignText(outString, sName);
}

// Works in place on a zero-terminated, writable text: white space of six kinds is trimmed at both
// ends, then runs of blanks inside shrink to one. "  A   B " becomes "A B". Tabs and line breaks
// inside the text are kept, and a text of white space alone becomes empty.
void VSystem::_CompactProcessorText(char* ioText) {
    auto isWhiteSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    size_t length = std::strlen(ioText);
    size_t begin = 0;
    while (begin < length && isWhiteSpace(ioText[begin]))
        ++begin;
    while (length > begin && isWhiteSpace(ioText[length - 1]))
        --length;
    // Replacing pairs of blanks until none is left leaves each run of blanks as one blank.
    size_t out = 0;
    // The write position never passes the read position, so no character is overwritten before it
    // has been read.
    for (size_t in = begin; in < length; ++in) {
        if (ioText[in] == ' ' && out > 0 && ioText[out - 1] == ' ')
            continue;
        ioText[out++] = ioText[in];
    }
    ioText[out] = 0;
}

// Asks the platform once and keeps the answer; threads that arrive together may each ask. An
// answer of 0 or less counts as 1, which lets GetApplicationProcessorsPercentageUse divide by the
// result.
uint32_t VSystem::GetNumberOfProcessors() {
    uint32_t count = sNumProcessors.load();
    if (count == 0) {
        int32_t found = XMacSystem::GetNumberOfProcessors();
        count = found > 0 ? uint32_t(found) : 1;
        sNumProcessors.store(count);
    }
    return count;
}

uint32_t VSystem::GetEnabledCoresNumber() {
    int32_t found = XMacSystem::GetPhysicalCoreCount();
    return found > 0 ? uint32_t(found) : 1;
}

void VSystem::GetHostName(VString& outString) {
    std::string text;
    if (XMacSystem::GetHostName(text))
        AssignText(outString, text);
}

void VSystem::GetLoginUserName(VString& outString) {
    std::string text;
    if (XMacSystem::GetLoginUserName(text))
        AssignText(outString, text);
}

void VSystem::GetCurrentUserName(VString& /*ioString*/) {}

// A null name clears outString. A name that cannot be demangled, such as a plain C function's, is
// returned as it was given, so the caller has something to show in both cases.
void VSystem::DemangleSymbol(const char* inMangledName, VString& outString) {
    if (inMangledName == nullptr) {
        outString.Clear();
        return;
    }
    std::string text;
    if (XMacSystem::DemangleSymbol(inMangledName, text))
        AssignText(outString, text);
    else
        outString.FromCString(inMangledName);
}

bool VSystem::AllowedToGetSystemInfo() {
    if (!sAllowedToGetSystemInfoDefined.load()) {
        // The answer is stored before the flag that announces it, so a thread that finds the flag
        // set reads the stored answer.
        sAllowedToGetSystemInfo.store(true);
        sAllowedToGetSystemInfoDefined.store(true);
    }
    return sAllowedToGetSystemInfo.load();
}

int32_t VSystem::Random(bool inUseCRandom) { return inUseCRandom ? XMacSystem::CRandom() : XMacSystem::SecureRandom(); }

void VSystem::Beep() { XMacSystem::Beep(); }

bool VSystem::Init() {
    // Draws one number from the secure source at start-up and drops it; the result does not
    // influence the return value.
    Random(false);
    return true;
}

void VSystem::DeInit() {}

// ---- User notifications, processes and executables -----------------------------------------------------

bool VSystem::DisplayNotification(const VString& inTitle, const VString& inMessage, uint32_t inFlags,
                                  uint32_t* outResponse) {
    return XMacUserNotifications::Display(UTF8Text(inTitle), UTF8Text(inMessage), inFlags, outResponse);
}

void VSystem::CancelAllPendingUserNotifications() { XMacUserNotifications::CancelAllPending(); }

void VSystem::GetProcessList(std::vector<int32_t>& ioIDs) { XBSDSystem::GetProcessList(ioIDs); }

void VSystem::GetProcessName(int32_t inPID, VString& ioName) {
    std::string name;
    if (XBSDSystem::GetProcessName(inPID, name))
        AssignText(ioName, name);
}

void VSystem::GetProcessPath(int32_t inPID, VString& ioPath) {
    std::string path;
    if (XBSDSystem::GetProcessPath(inPID, path))
        AssignText(ioPath, path);
}

bool VSystem::KillProcess(int32_t inPID) { return XBSDSystem::KillProcess(inPID); }

bool VSystem::WaitForProcess(int64_t inPID, int32_t inMilliseconds, EWFP_Reason* outReason) {
    int32_t reason = 0;
    if (XBSDSystem::WaitForSubProcess(int32_t(uint64_t(inPID) & 0xFFFFFFFFu), inMilliseconds < 0, reason))
        return true;
    // Written on failure only, and only for a reason that EWFP_Reason can hold. Otherwise
    // *outReason keeps its old value, so a caller that reads it sets it beforehand.
    if (outReason != nullptr && reason >= EWFP_NOT_A_CHILD && reason <= EWFP_OTHER)
        *outReason = EWFP_Reason(reason);
    return false;
}

// Unlike the string getters, a failed search clears outPath, so no earlier path survives in it.
bool VSystem::SearchExecutablePath(const VString& inName, VFilePath& outPath) {
    std::string found;
    if (!XBSDSystem::SearchExecutablePath(UTF8Text(inName), found)) {
        // There is no application registry to ask on this platform.
        outPath.Clear();
        return false;
    }
    VString posix;
    AssignText(posix, found);
    // The search yields a path with slashes, hence the POSIX style.
    outPath.FromFullPath(posix, FPS_POSIX);
    return true;
}

// ---- Memory and processor use ---------------------------------------------------------------------------

uint64_t VSystem::GetPhysicalMemSize() { return XMacSystem::GetPhysicalMemSize(); }

uint64_t VSystem::GetPhysicalFreeMemSize() { return XMacSystem::GetPhysicalFreeMemSize(); }

uint64_t VSystem::GetApplicationPhysicalMemSize() { return XMacSystem::GetApplicationPhysicalMemSize(); }

uint64_t VSystem::VirtualMemoryUsedSize() { return XMacSystem::VirtualMemoryUsedSize(); }

// Spreads the process's use over the machine's processors: a platform value of 2.0 on 8 processors
// gives 0.25. A negative platform value means there is no measure and comes back as exactly -1.
double VSystem::GetApplicationProcessorsPercentageUse() {
    double processors = XMacSystem::GetApplicationProcessorsUse();
    if (processors < 0.0)
        return -1.0;
    return processors / double(GetNumberOfProcessors());
}

// ---- Machine reports ------------------------------------------------------------------------------------

namespace {

VJSONValue JSONText(const std::string& inUTF8) { return VJSONValue(VString(inUTF8.c_str())); }

VJSONValue DiskObject(const XMacSystem::DiskInfo& inDisk) {
    VJSONValue disk(JSON_object);
    disk.SetProperty(VString("interface"), JSONText(inDisk.fInterface));
    disk.SetProperty(VString("description"), JSONText(inDisk.fDescription));
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53; larger sizes are
    // rounded. The capacities in GetDiskPartitionsInfos are stored the same way.
    disk.SetProperty(VString("size"), VJSONValue(double(inDisk.fSize)));
    disk.SetProperty(VString("identifier"), JSONText(inDisk.fIdentifier));
    return disk;
}

} // namespace

bool VSystem::GetProcessorsPercentageUse(double& outLoad) {
    // Set first, so that a platform call that fails without writing leaves 0 and not the caller's
    // old value.
    outLoad = 0;
    return XMacSystem::GetProcessorsPercentageUse(outLoad);
}

// On success outRates holds exactly two entries, received and then sent; on failure it is empty,
// because it is cleared before the platform is asked.
bool VSystem::GetInOutNetworkStats(std::vector<double>& outRates) {
    outRates.clear();
    double received = 0;
    double sent = 0;
    if (!XMacSystem::GetInOutNetworkStats(received, sent))
        return false;
    outRates.push_back(received);
    outRates.push_back(sent);
    return true;
}

void VSystem::GetNetworkAdaptersInformations(VJSONArray& ioAdapters) {
    std::vector<XMacSystem::NetworkAdapter> adapters;
    XMacSystem::GetNetworkAdaptersInformations(adapters);
    for (const XMacSystem::NetworkAdapter& adapter : adapters) {
        VJSONValue addresses(JSON_array);
        for (const auto& address : adapter.fAddresses) {
            VJSONValue entry(JSON_object);
            entry.SetProperty(VString("ip"), JSONText(address.first));
            entry.SetProperty(VString("type"), VJSONValue(VString(address.second ? "ipv6" : "ipv4")));
            addresses.GetArray()->Push(entry);
        }
        VJSONValue object(JSON_object);
        object.SetProperty(VString("type"), JSONText(adapter.fType));
        object.SetProperty(VString("name"), JSONText(adapter.fName));
        object.SetProperty(VString("ipAddresses"), addresses);
        ioAdapters.Push(object);
    }
}

// Appends one object per volume. The form of its "disk" property depends on the volume: an object
// for a single disk, an array for a disk array, and no such property in the remaining cases, so
// readers must handle all three.
void VSystem::GetDiskPartitionsInfos(VJSONArray& ioVolumes) {
    std::vector<XMacSystem::VolumeInfo> volumes;
    XMacSystem::GetDiskPartitionsInfos(volumes);
    for (const XMacSystem::VolumeInfo& volume : volumes) {
        VJSONValue object(JSON_object);
        object.SetProperty(VString("mountPoint"), JSONText(volume.fMountPoint));
        object.SetProperty(VString("capacity"), VJSONValue(double(volume.fCapacity)));
        object.SetProperty(VString("available"), VJSONValue(double(volume.fAvailable)));
        object.SetProperty(VString("filesystem"), JSONText(volume.fFileSystem));
        object.SetProperty(VString("name"), JSONText(volume.fName));
        // The test for emptiness protects front(), which is undefined on an empty vector. A
        // single-disk volume with no disk listed therefore gets no "disk" property.
        if (volume.fDiskKind == XMacSystem::VolumeInfo::kOneDisk && !volume.fDisks.empty()) {
            object.SetProperty(VString("disk"), DiskObject(volume.fDisks.front()));
        } else if (volume.fDiskKind == XMacSystem::VolumeInfo::kDiskArray) {
            // Stays an array even when it lists one disk or none, so its form tells a disk array
            // from a single disk.
            VJSONValue disks(JSON_array);
            for (const XMacSystem::DiskInfo& disk : volume.fDisks)
                disks.GetArray()->Push(DiskObject(disk));
            object.SetProperty(VString("disk"), disks);
        }
        ioVolumes.Push(object);
    }
}

// ---- Virtual memory -------------------------------------------------------------------------------------

VSize VSystem::GetVMPageSize() { return XMacSystem::GetVMPageSize(); }

VSize VSystem::RoundUpVMPageSize(VSize inSize) {
    VSize page = GetVMPageSize();
    // Relies on the page size being a power of two, so that page - 1 masks the offset within a
    // page. With pages of 4096, 5000 becomes 9095 and then 8192; 4096 stays 4096 and 0 stays 0.
    return (inSize + page - 1) & ~(page - 1);
}

void* VSystem::VirtualAlloc(VSize inSize, const void* inHintAddress) {
    return XMacSystem::VirtualAlloc(inSize, inHintAddress);
}

void* VSystem::VirtualAllocPhysicalMemory(VSize inSize, const void* inHintAddress, bool& outWired) {
    return XMacSystem::VirtualAllocPhysicalMemory(inSize, inHintAddress, outWired);
}

// The flag is not read: memory from VirtualAlloc and from VirtualAllocPhysicalMemory goes back
// through the same platform call.
void VSystem::VirtualFree(void* inAddress, VSize inSize, bool /*inPhysicalMemory*/) {
    XMacSystem::VirtualFree(inAddress, inSize);
}

// Each out pointer may be null when the caller does not need that value. The others are written
// even when the result is false, with zeros and a null base unless the platform call changed them,
// so the result must be checked before they are used.
bool VSystem::VirtualQuery(const void* inAddress, VSize* outSize, int32_t* outState, void** outBaseAddress) {
    VSize size = 0;
    int32_t state = 0;
    void* base = nullptr;
    bool found = XMacSystem::VirtualQuery(inAddress, size, state, base);
    if (outSize != nullptr)
        *outSize = size;
    if (outState != nullptr)
        *outState = state;
    if (outBaseAddress != nullptr)
        *outBaseAddress = base;
    return found;
}

} // namespace corv
