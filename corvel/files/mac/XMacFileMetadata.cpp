// XMacFileMetadata: the catalog information of an item on this platform: dates, flags, mode, type and creator,
// the space of its volume.
#include "corvel/files/mac/XMacFileMetadata.h"

#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/files/mac/internal/XMacBigEndian.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/values/VTime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corv {

namespace {

// Reads and writes what the file system records about an item, using Linux calls that take a path
// or a folder descriptor with a name. Every service except GetVolumeSpace goes through StatItem
// first, so a null, empty or missing path is answered before anything is written. Helpers pass
// plain errno values up, and the VError services turn them into a status with StatusOf.
// SetAttributes builds on GetAttributes for the present state and on SetLockedAt for the change.
// No state is kept between calls.
int StatFlags(bool follow) { return follow ? 0 : AT_SYMLINK_NOFOLLOW; }

/// The item's status with its birth time and attributes when the file system gives them; the errno or 0.
int StatItem(int folder, const char* name, bool follow, struct statx& outInfo) {
    // Cleared first so that the fields read as zero when the call fails or leaves some unfilled.
    std::memset(&outInfo, 0, sizeof(outInfo));
    if (name == nullptr || name[0] == 0)
        return ENOENT;
    // The birth time is only a request: stx_mask tells afterwards whether it was supplied, and
    // GetTimes checks that bit.
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    return ::statx(folder, name, StatFlags(follow) | AT_STATX_SYNC_AS_STAT, mask, &outInfo) == 0 ? 0 : errno;
}

[[nodiscard]] VError StatusOf(int err) { return XMacFileManager::StatusFromErrno(err); }

/// The date of a time stamp, to the second.
void TimeFromStamp(const struct statx_timestamp& stamp, VTime& outTime) {
    const time_t seconds = time_t(stamp.tv_sec);
    struct tm fields;
    // The conversion fails when the year does not fit the field; the date then becomes null
    // instead of holding leftover fields.
    if (::gmtime_r(&seconds, &fields) == nullptr) {
        outTime.Clear();
        return;
    }
    // The year field counts from 1900 and the month from 0: March 2024 arrives as 124 and 2.
    // Fractions of a second are dropped.
    outTime.FromUTCTime(int16_t(fields.tm_year + 1900), int16_t(fields.tm_mon + 1), int16_t(fields.tm_mday),
                        int16_t(fields.tm_hour), int16_t(fields.tm_min), int16_t(fields.tm_sec), 0);
}

/// The time stamp of a date; false for a null time or one that is not a calendar date.
bool StampFromTime(const VTime& time, struct timespec& outStamp) {
    int16_t year, month, day, hour, minute, second, millisecond;
    time.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    // Checked here because timegm normalizes instead of refusing: 31 April would silently become 1
    // May.
    if (time.IsNull() || !VTime::CheckDate(year, month, day))
        return false;
    struct tm fields;
    std::memset(&fields, 0, sizeof(fields));
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm takes the fields as UTC, where mktime would shift them by the local time zone.
    outStamp.tv_sec = ::timegm(&fields);
    outStamp.tv_nsec = long(millisecond) * 1000000L;
    return true;
}

/// The last component of a POSIX path (a trailing "/" ignored).
std::string LastComponent(const char* path) {
    std::string parent;
    std::string name;
    XMacFileManager::SplitPosixPath(path != nullptr ? path : "", parent, name);
    return name;
}

} // namespace

VError XMacFileMetadata::GetTimes(const char* path, bool follow, VTime* outModification, VTime* outCreation,
                                  VTime* outAccess) {
    struct statx info;
    const int err = StatItem(AT_FDCWD, path, follow, info);
    // On failure each output given is cleared, so no caller goes on with an old date.
    for (VTime* time : {outModification, outCreation, outAccess}) {
        if (time != nullptr && err != 0)
            time->Clear();
    }
    if (err != 0)
        return StatusOf(err);
    if (outModification != nullptr)
        TimeFromStamp(info.stx_mtime, *outModification);
    if (outCreation != nullptr)
        TimeFromStamp((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime, *outCreation);
    if (outAccess != nullptr)
        TimeFromStamp(info.stx_atime, *outAccess);
    return VE_OK;
}

VError XMacFileMetadata::SetTimes(const char* path, bool follow, const VTime* modification, const VTime*,
                                  const VTime* access) {
    struct statx info;
    const int err = StatItem(AT_FDCWD, path, follow, info);
    if (err != 0)
        return StatusOf(err);
    // Index 0 is the access date, 1 the modification date; a date not given is left alone.
    struct timespec stamps[2];
    // UTIME_OMIT tells utimensat to skip that date and ignore its seconds. A converted date cannot
    // be mistaken for it: StampFromTime stores a multiple of 1000000 nanoseconds, and the marker
    // is not one.
    stamps[0].tv_nsec = UTIME_OMIT;
    stamps[1].tv_nsec = UTIME_OMIT;
    // Both dates are converted before the write, so a bad one fails with the item untouched.
    if (access != nullptr && !StampFromTime(*access, stamps[0]))
        return XMacFileManager::CarbonStatus(paramErr);
    if (modification != nullptr && !StampFromTime(*modification, stamps[1]))
        return XMacFileManager::CarbonStatus(paramErr);
    if (stamps[0].tv_nsec == UTIME_OMIT && stamps[1].tv_nsec == UTIME_OMIT)
        return VE_OK;
    if (::utimensat(AT_FDCWD, path, stamps, StatFlags(follow)) != 0)
        return StatusOf(errno);
    return VE_OK;
}

VError XMacFileMetadata::GetAttributes(const char* path, bool follow, FileAttributes& ioAttributes) {
    struct statx info;
    const int err = StatItem(AT_FDCWD, path, follow, info);
    if (err != 0)
        return StatusOf(err);
    const bool locked = (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    // Judged from the path as given: even when `follow` is set, the link's own name decides, not
    // its target's. An empty name compares unequal and counts as visible.
    const bool hidden = LastComponent(path).compare(0, 1, ".") == 0;
    // Only the two known bits are replaced: 0x12 for a locked, visible item becomes 0x10, then
    // 0x11.
    ioAttributes = (ioAttributes & ~(FATT_LockedFile | FATT_HiddenFile)) | (locked ? FATT_LockedFile : 0) |
                   (hidden ? FATT_HiddenFile : 0);
    return VE_OK;
}

VError XMacFileMetadata::SetAttributes(const char* path, bool follow, FileAttributes attributes) {
    FileAttributes current = 0;
    const VError status = GetAttributes(path, follow, current);
    if (status != VE_OK)
        return status;
    // The exclusive or leaves the bits that differ. With current 0x02 and 0x01 asked, it gives
    // 0x03, the hidden bit is set, and the call fails before the lock is touched.
    if (((current ^ attributes) & FATT_HiddenFile) != 0)
        return MakePosixError(ENOTSUP);
    if (follow) {
        // SetLockedAt never follows a final link, so the target is resolved here. The buffer
        // realpath allocates is ours to free.
        char* real = ::realpath(path, nullptr);
        if (real == nullptr)
            return StatusOf(errno);
        const int err = SetLockedAt(AT_FDCWD, real, (attributes & FATT_LockedFile) != 0);
        std::free(real);
        return StatusOf(err);
    }
    return StatusOf(SetLockedAt(AT_FDCWD, path, (attributes & FATT_LockedFile) != 0));
}

bool XMacFileMetadata::IsLockedAt(int folderDescriptor, const char* name) {
    struct statx info;
    // A failed status also answers false, so false does not prove that the item exists.
    return StatItem(folderDescriptor, name, false, info) == 0 && (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

int XMacFileMetadata::SetLockedAt(int folderDescriptor, const char* name, bool locked) {
    struct statx info;
    int err = StatItem(folderDescriptor, name, false, info);
    if (err != 0)
        return err;
    // Comes before the link test, so unlocking a link succeeds with nothing to do, while locking
    // one gets ENOTSUP below.
    if (((info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0) == locked)
        return 0;
    if (S_ISLNK(info.stx_mode))
        return ENOTSUP;
    // Read-only, without blocking on a pipe; the flags are changed through the descriptor of the item itself.
    const int descriptor = ::openat(folderDescriptor, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    int flags = 0;
    // Setting replaces the whole flag word, so the present flags are read first and only the
    // immutable bit is altered.
    if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) {
        err = errno;
    } else {
        flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        err = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    ::close(descriptor);
    // These two errors are how a file system without such flags answers the requests; callers see
    // one errno for it.
    return (err == ENOTTY || err == EINVAL) ? ENOTSUP : err;
}

VError XMacFileMetadata::GetMode(const char* path, bool follow, uint16_t& outMode) {
    outMode = 0;
    struct statx info;
    const int err = StatItem(AT_FDCWD, path, follow, info);
    if (err == 0)
        outMode = uint16_t(info.stx_mode);
    return StatusOf(err);
}

VError XMacFileMetadata::SetMode(const char* path, bool follow, uint32_t mode) {
    struct statx info;
    const int err = StatItem(AT_FDCWD, path, follow, info);
    if (err != 0)
        return StatusOf(err);
    // A link has no mode of its own here.
    if (S_ISLNK(info.stx_mode))
        return MakePosixError(ENOTSUP);
    // The mask drops file type bits, so 0100644 sets 0644. The call follows links, which is why an
    // unfollowed link is refused above.
    if (::fchmodat(AT_FDCWD, path, mode_t(mode & 07777), 0) != 0)
        return StatusOf(errno);
    return VE_OK;
}

VError XMacFileMetadata::GetVolumeSpace(const char* path, uint64_t* outFree, uint64_t* outTotal) {
    if (outFree != nullptr)
        *outFree = 0;
    if (outTotal != nullptr)
        *outTotal = 0;
    struct statvfs info;
    // statvfs follows a final link, so this measures the target's volume, while GetVolume reports
    // the one holding the link.
    if (path == nullptr || ::statvfs(path, &info) != 0)
        return StatusOf(path == nullptr ? ENOENT : errno);
    // Block counts are in fragment units; the block size stands in when that is zero. Counts are
    // widened to 64 bits before multiplying.
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (outFree != nullptr)
        *outFree = uint64_t(info.f_bavail) * unit;
    if (outTotal != nullptr)
        *outTotal = uint64_t(info.f_blocks) * unit;
    return VE_OK;
}

VError XMacFileMetadata::GetVolume(const char* path, uint64_t& outVolume) {
    outVolume = 0;
    struct statx info;
    const int err = StatItem(AT_FDCWD, path, false, info);
    // Major number in the high half, minor in the low: 8 and 1 give 0x0000000800000001.
    if (err == 0)
        outVolume = (uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor;
    return StatusOf(err);
}

VError XMacFileMetadata::GetTypeAndCreator(const char* path, uint32_t& outType, uint32_t& outCreator) {
    outType = 0;
    outCreator = 0;
    struct statx info;
    const int err = StatItem(AT_FDCWD, path, false, info);
    if (err != 0)
        return StatusOf(err);
    unsigned char value[8];
    const ssize_t size = ::lgetxattr(path, kTypeCreatorAttribute, value, sizeof(value));
    if (size < 0) {
        // No attribute, or a file system (or a link) that keeps none: no codes.
        if (errno == ENODATA || errno == ENOTSUP || errno == EPERM)
            return VE_OK;
        // ERANGE means the value is longer than the buffer, so it gets the same answer as one that
        // is too short.
        return StatusOf(errno == ERANGE ? EBADMSG : errno);
    }
    if (size != ssize_t(sizeof(value)))
        return MakePosixError(EBADMSG);
    // Bytes 54 45 58 54 read as 0x54455854, the code 'TEXT', whatever the processor's byte order.
    outType = internal::ReadBigEndian<uint32_t>(value);
    outCreator = internal::ReadBigEndian<uint32_t>(value + 4);
    return VE_OK;
}

VError XMacFileMetadata::SetTypeAndCreator(const char* path, uint32_t type, uint32_t creator) {
    struct statx info;
    const int err = StatItem(AT_FDCWD, path, false, info);
    if (err != 0)
        return StatusOf(err);
    unsigned char value[8];
    internal::WriteBigEndian(value, type);
    internal::WriteBigEndian(value + 4, creator);
    // Flags of 0 create the attribute or replace it. Linux refuses user attributes on links with
    // EPERM, reported as unsupported; on other items EPERM stays a permission error.
    if (::lsetxattr(path, kTypeCreatorAttribute, value, sizeof(value), 0) != 0)
        return StatusOf(errno == EPERM && S_ISLNK(info.stx_mode) ? ENOTSUP : errno);
    return VE_OK;
}

} // namespace corv
