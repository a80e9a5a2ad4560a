// The logger: log entry keys, the logger and listener interfaces, and the process's logger with its ring and task.
#pragma once

#include "corvel/bags_json/VBagKey.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VUUID.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace corv {

class VErrorBase;
class VSyncEvent;
class VTask;
class VValueBag;

/// The attribute names of log entries, typed by the C value each is set from and the value class it is stored as.
/// `level` has the default 4: storing 4 removes the attribute, and an absent attribute reads as 4.
namespace ILoggerBagKeys {
extern const StBagKeyNoDefault<VString, VString> message;
extern const StBagKeyWithDefault<uint32_t, VLong> level;
extern const StBagKeyNoDefault<VString, VString> source;
extern const StBagKeyNoDefault<VString, VString> task_name;
extern const StBagKeyNoDefault<VString, VString> file_name;
extern const StBagKeyNoDefault<VString, VString> stack_crawl;
extern const StBagKeyNoDefault<int32_t, VLong> line_number;
extern const StBagKeyNoDefault<uint32_t, VLong> component_signature;
extern const StBagKeyNoDefault<int32_t, VLong> elapsed_milliseconds;
extern const StBagKeyNoDefault<int32_t, VLong> count_bytes_sent;
extern const StBagKeyNoDefault<int32_t, VLong> count_bytes_received;
extern const StBagKeyNoDefault<VUUID, VUUID> base_context_uuid;
extern const StBagKeyNoDefault<uint64_t, VLong8> error_code;
extern const StBagKeyNoDefault<int32_t, VLong> count_bytes_asked;
extern const StBagKeyNoDefault<int64_t, VLong8> socket;
extern const StBagKeyNoDefault<bool, VBoolean> is_blocking;
extern const StBagKeyNoDefault<bool, VBoolean> is_ssl;
extern const StBagKeyNoDefault<bool, VBoolean> is_select_io;
extern const StBagKeyNoDefault<const char*, const char*> payload;
extern const StBagKeyNoDefault<int32_t, VLong> ms_timeout;
extern const StBagKeyNoDefault<int32_t, VLong> ms_spent;
extern const StBagKeyNoDefault<int32_t, VLong> dump_offset;
extern const StBagKeyNoDefault<VString, VString> dump_buffer;
extern const StBagKeyNoDefault<VString, VString> local_addr;
extern const StBagKeyNoDefault<VString, VString> peer_addr;
extern const StBagKeyNoDefault<int32_t, VLong> local_port;
extern const StBagKeyNoDefault<int32_t, VLong> peer_port;
extern const StBagKeyNoDefault<int32_t, VLong> task_id;
extern const StBagKeyNoDefault<bool, VBoolean> exchange_id;
extern const StBagKeyNoDefault<int64_t, VLong8> debug_context;
extern const StBagKeyNoDefault<VString, VString> jobId;
extern const StBagKeyNoDefault<int32_t, VLong> jobState;
extern const StBagKeyNoDefault<VString, VString> pipe;
} // namespace ILoggerBagKeys

/// Log entry levels; bit n of a logger's mask admits level n.
enum ELogLevel : uint32_t {
    kLogDump = 0,
    kLogTrace = 1,
    kLogAssert = 2,
    kLogDebug = 3,
    kLogInfo = 4,
    kLogWarning = 5,
    kLogError = 6,
    kLogFatal = 7
};

/// Receives the entries of a logger in batches.
class ILogListener : public IRefCountable {
public:
    /// A batch, oldest entry first. The entries may be read during the call and must be retained to be kept. Called
    /// under the logger's lock: the listener must not call the logger.
    virtual void PutLogBags(const std::vector<const VValueBag*>& entries) = 0;
};

/// The logger as the library sees it (VProcess::GetLogger). Entries are value bags named by ILoggerBagKeys. Logging
/// never reports failure.
class ILogger : public IRefCountable {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsStarted() const = 0;
    /// Whether an entry of `level` would be kept.
    virtual bool ShouldLog(uint32_t level) const = 0;
    /// Keeps the entry (retained) when its level is admitted.
    virtual void LogBag(const VValueBag* entry) = 0;
    /// Logs a new entry of the level, message and source (see VLogger).
    virtual void LogMessage(uint32_t level, const VString& message, const VString& source) = 0;
    /// Hands the waiting entries to the listeners.
    virtual void Flush() = 0;
    /// Each admits its level or not and answers whether it was admitted before.
    virtual bool WithTrace(bool on) = 0;
    virtual bool WithDump(bool on) = 0;
    virtual bool WithDebug(bool on) = 0;
    virtual bool WithWarning(bool on) = 0;
    virtual bool WithError(bool on) = 0;
    virtual bool WithFatal(bool on) = 0;
    virtual bool WithAssert(bool on) = 0;
    virtual bool WithInfo(bool on) = 0;
    /// False for null or a listener already added.
    virtual bool AddLogListener(ILogListener* listener) = 0;
    /// False for null or a listener that was not added.
    virtual bool RemoveLogListener(ILogListener* listener) = 0;

    /// An entry of level 6 for the error: its bag form, its description, its component, the current task's "source"
    /// and "jobId" (else the process's source) and its stack crawl on one line. Nothing unless level 6 is admitted.
    void LogErrorIfNecessary(const VErrorBase* error);
    /// An entry of level 2 for a failed assertion: the file's last name, the line, the condition and the caller's
    /// stack on one line. Nothing unless level 2 is admitted.
    void LogAssertIfNecessary(const char* condition, const char* fileName, int32_t line);

    /// 1, 2, 3 ... through the process.
    static int64_t GetSequenceNumber();

private:
    static std::atomic<int32_t> sSequenceNumber;
};

/// The process's logger: entries from any task wait in a ring of 1000 slots (at most 999 entries: a slot stays free
/// so that full and empty differ; an entry that finds the ring full is dropped), and a task named "Logger", made
/// with the first listener, hands them to the listeners every 100 milliseconds. Nothing is kept before Start or
/// after Stop. The mask admits levels 2 to 7 at construction.
///
/// Entries never carry a password: a text attribute, at any depth, that holds the LOGIN request's password line has
/// the line's value replaced, in a copy of the entry, before the entry is kept.
class VLogger : public VObject, public ILogger {
public:
    static constexpr int32_t kRingSlots = 1000;
    static constexpr uint32_t kDefaultMask = 0xFC;
    static constexpr int32_t kReaderPeriodMilliseconds = 100;

    /// Count 1, not started.
    VLogger();
    VLogger(const VLogger&) = delete;
    VLogger& operator=(const VLogger&) = delete;

    /// Logging is admitted; the reader task runs again when there are listeners.
    void Start() override;
    /// Logging is refused; the reader task ends (and is waited for), and what waits is handed to the listeners.
    void Stop() override;
    bool IsStarted() const override { return fStarted.load(); }
    /// False while not started, else the mask's bit of (level modulo 32).
    bool ShouldLog(uint32_t level) const override;
    void LogBag(const VValueBag* entry) override;
    /// The source is the given one when not empty, else the current task's "source" property, else the process's
    /// source; the level is absent for 4.
    void LogMessage(uint32_t level, const VString& message, const VString& source) override;
    /// Moves the waiting entries out, oldest first, hands them to every listener in the list's order (under the lock)
    /// and releases them; without a listener they are dropped.
    void Flush() override;
    bool WithTrace(bool on) override { return WithTag(kLogTrace, on); }
    bool WithDump(bool on) override { return WithTag(kLogDump, on); }
    bool WithDebug(bool on) override { return WithTag(kLogDebug, on); }
    bool WithWarning(bool on) override { return WithTag(kLogWarning, on); }
    bool WithError(bool on) override { return WithTag(kLogError, on); }
    bool WithFatal(bool on) override { return WithTag(kLogFatal, on); }
    bool WithAssert(bool on) override { return WithTag(kLogAssert, on); }
    bool WithInfo(bool on) override { return WithTag(kLogInfo, on); }
    /// Sets or clears the bit of (level modulo 32); answers its previous state.
    bool WithTag(uint32_t level, bool on);
    /// The newest listener comes first. The first listener starts the reader task.
    bool AddLogListener(ILogListener* listener) override;
    /// The others keep their order; the reader task keeps running.
    bool RemoveLogListener(ILogListener* listener) override;

    /// Moves the waiting entries into `outEntries` (emptied first), oldest first, with their references (the caller
    /// releases them); answers their number. Takes the lock unless `alreadyLocked`.
    int32_t Read(std::vector<const VValueBag*>& outEntries, bool alreadyLocked);
    /// The ring index after `index`.
    static int32_t Next(int32_t index) { return index + 1 == kRingSlots ? 0 : index + 1; }

    /// The reader task's entry procedure.
    static int32_t LogReaderTaskProc(VTask* task);

protected:
    /// Ends the reader task and waits for it, then releases the listeners and the waiting entries.
    ~VLogger() override;

private:
    // Requires: fLock is held.
    void _TakeEntries(std::vector<const VValueBag*>& outEntries);
    /// Starts the reader task when it is allowed, there are listeners and none runs.
    void _StartReaderIfNeeded();
    /// Ends the reader task, when there is one, and waits until it no longer touches the logger.
    void _StopReader();

    const VValueBag* fRing[kRingSlots] = {};
    std::atomic<int32_t> fReadIndex{0};
    std::atomic<int32_t> fWriteIndex{0};
    mutable VCriticalSection fLock; // guards the ring and the listeners
    std::atomic<uint32_t> fLevelMask{kDefaultMask};
    std::atomic<bool> fStarted{false};
    std::vector<ILogListener*> fListeners; // retained, the newest first

    std::mutex fReaderMutex;      // serialises the starts and stops of the reader task
    VTask* fReaderTask = nullptr; // retained; guarded by fReaderMutex
    /// Reset when a reader task starts, signalled by it when it no longer touches the logger.
    VSyncEvent* const fReaderDone;
    bool fReaderAllowed = true; // false from Stop to Start
};

/// A stack crawl's text on one line: each line without its first parenthesised part, "corv::", "non-virtual thunk
/// to " and a trailing " const", joined with " <- ".
VString ShortenStackCrawlOneLine(const VString& text);

} // namespace corv
