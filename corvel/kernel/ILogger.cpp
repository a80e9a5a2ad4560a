// The logger: log entry keys, the logger and listener interfaces, and the process's logger with its ring and task.
#include "corvel/kernel/ILogger.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacStackCrawl.h"

#include <algorithm>
#include <new>

namespace corv {

namespace ILoggerBagKeys {
// Turns errors, failed assertions and plain messages into value bags and carries them to listeners
// in batches. The three entry builders fill a bag with the keys defined here and end in LogBag,
// which filters by level, replaces passwords and puts a reference into the ring. A reader task
// calls Flush periodically, which empties the ring under fLock and passes the batch to the
// listeners. Starting and stopping that task goes through fReaderMutex, which is taken before
// fLock where both are needed. Stop refuses new entries first, then ends the reader, then flushes
// what is left.
const StBagKeyNoDefault<VString, VString> message("message");
// Because of the default, LogBag treats a bag that has no level attribute as level 4 and tests bit
// 4 of the mask for it.
const StBagKeyWithDefault<uint32_t, VLong> level("level", kLogInfo);
const StBagKeyNoDefault<VString, VString> source("source");
const StBagKeyNoDefault<VString, VString> task_name("task_name");
const StBagKeyNoDefault<VString, VString> file_name("file_name");
const StBagKeyNoDefault<VString, VString> stack_crawl("stack_crawl");
const StBagKeyNoDefault<int32_t, VLong> line_number("line_number");
const StBagKeyNoDefault<uint32_t, VLong> component_signature("component_signature");
const StBagKeyNoDefault<int32_t, VLong> elapsed_milliseconds("elapsed_milliseconds");
const StBagKeyNoDefault<int32_t, VLong> count_bytes_sent("count_bytes_sent");
const StBagKeyNoDefault<int32_t, VLong> count_bytes_received("count_bytes_received");
const StBagKeyNoDefault<VUUID, VUUID> base_context_uuid("base_context_uuid");
const StBagKeyNoDefault<uint64_t, VLong8> error_code("error_code");
const StBagKeyNoDefault<int32_t, VLong> count_bytes_asked("count_bytes_asked");
const StBagKeyNoDefault<int64_t, VLong8> socket("socket");
const StBagKeyNoDefault<bool, VBoolean> is_blocking("is_blocking");
const StBagKeyNoDefault<bool, VBoolean> is_ssl("is_ssl");
const StBagKeyNoDefault<bool, VBoolean> is_select_io("is_select_io");
const StBagKeyNoDefault<const char*, const char*> payload("payload");
const StBagKeyNoDefault<int32_t, VLong> ms_timeout("ms_timeout");
const StBagKeyNoDefault<int32_t, VLong> ms_spent("ms_spent");
const StBagKeyNoDefault<int32_t, VLong> dump_offset("dump_offset");
const StBagKeyNoDefault<VString, VString> dump_buffer("dump_buffer");
const StBagKeyNoDefault<VString, VString> local_addr("local_addr");
const StBagKeyNoDefault<VString, VString> peer_addr("peer_addr");
const StBagKeyNoDefault<int32_t, VLong> local_port("local_port");
const StBagKeyNoDefault<int32_t, VLong> peer_port("peer_port");
const StBagKeyNoDefault<int32_t, VLong> task_id("task_id");
const StBagKeyNoDefault<bool, VBoolean> exchange_id("exchange_id");
const StBagKeyNoDefault<int64_t, VLong8> debug_context("debug_context");
const StBagKeyNoDefault<VString, VString> jobId("jobId");
const StBagKeyNoDefault<int32_t, VLong> jobState("jobState");
const StBagKeyNoDefault<VString, VString> pipe("pipe");
} // namespace ILoggerBagKeys

namespace {

constexpr uint32_t kReaderTaskKind = FourCC("LOGG");
constexpr uint32_t kReaderStackSize = 64000;

// ---- Passwords -------------------------------------------------------------------------------------------------

/// The header line of the LOGIN request that carries the password; its value never reaches a log entry.
constexpr UniChar kPasswordLine[] = u"USER-PASSWORD-BASE64:";
// The array size counts the terminating zero, so one is taken off: 22 units give a length of 21.
constexpr int32_t kPasswordLineLength = int32_t(sizeof kPasswordLine / sizeof kPasswordLine[0]) - 1;
constexpr UniChar kRedactedValue[] = u" ********";

// The kind is checked before the cast, since only a VK_STRING value may be read as a VString.
// FindRawString answers a position counted from 1, and 0 when the line is not found.
bool TextHoldsPassword(const VValueSingle* value) {
    if (value == nullptr || value->GetValueInfo()->GetKind() != VK_STRING)
        return false;
    const auto* text = static_cast<const VString*>(value);
    return VString::FindRawString(text->GetCPointer(), text->GetLength(), kPasswordLine, kPasswordLineLength) > 0;
}

/// Whether a text attribute of the bag or of its elements, at any depth the bag operations reach, holds a password.
bool BagHoldsPassword(const VValueBag& bag, int32_t depth) {
    // Attributes, element names and list items are counted from 1, so these loops run up to and
    // including the count.
    for (VIndex n = 1; n <= bag.GetAttributesCount(); ++n) {
        if (TextHoldsPassword(bag.GetNthAttribute(n, nullptr)))
            return true;
    }
    // A bag at the maximum depth still has its own attributes examined; only its elements are left
    // out. RedactBag stops at the same point, so whatever is found here is also replaced there.
    if (depth >= VValueBag::kMaxDepth)
        return false;
    for (VIndex n = 1; n <= bag.GetElementNamesCount(); ++n) {
        const VBagArray* list = bag.GetNthElementName(n, nullptr);
        for (VIndex i = 1; list != nullptr && i <= list->GetCount(); ++i) {
            const VValueBag* element = list->GetNth(i);
            if (element != nullptr && BagHoldsPassword(*element, depth + 1))
                return true;
        }
    }
    return false;
}

/// The text with the value of every password line (up to the line's end) replaced.
VString WithoutPasswords(const VString& text) {
    // Copies the text piece by piece: up to and including the header name, then the fixed mask,
    // then on from the end of that line. For example, "USER-PASSWORD-BASE64: abc", a line break
    // and "X" become "USER-PASSWORD-BASE64: ********", the same line break and "X". The mask has
    // the same length for any value, so the length of the password does not show either.
    VString result;
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    int32_t from = 0;
    while (from < length) {
        const int32_t found = VString::FindRawString(units + from, length - from, kPasswordLine, kPasswordLineLength);
        if (found == 0)
            break;
        // The position found counts from 1 and is relative to `from`, hence the minus 1. With
        // `from` 0 and a match at the very start, found is 1 and the value begins at index 21.
        const int32_t valueStart = from + found - 1 + kPasswordLineLength;
        result.AppendUniChars(units + from, valueStart - from);
        result.AppendUniChars(kRedactedValue, int32_t(sizeof kRedactedValue / sizeof kRedactedValue[0]) - 1);
        int32_t lineEnd = valueStart;
        while (lineEnd < length && units[lineEnd] != u'\r' && units[lineEnd] != u'\n')
            ++lineEnd;
        // The line break itself is not skipped: the next piece copied starts with it, so the line
        // structure stays intact.
        from = lineEnd;
    }
    // Copies what follows the last password line, or the whole text when there was none. When the
    // value ran to the end of the text, `from` equals the length and nothing is added.
    result.AppendUniChars(units + from, length - from);
    return result;
}

// Walks the bag in the same order and to the same depth as BagHoldsPassword, but changes it in
// place. It must therefore be given a copy, never the caller's entry, which is const and may be in
// use elsewhere.
void RedactBag(VValueBag& bag, int32_t depth) {
    for (VIndex n = 1; n <= bag.GetAttributesCount(); ++n) {
        VString name;
        const VValueSingle* value = bag.GetNthAttribute(n, &name);
        if (TextHoldsPassword(value))
            bag.SetAttribute(StPackedDictionaryKey(name), WithoutPasswords(*static_cast<const VString*>(value)));
    }
    if (depth >= VValueBag::kMaxDepth)
        return;
    for (VIndex n = 1; n <= bag.GetElementNamesCount(); ++n) {
        VBagArray* list = bag.GetNthElementName(n, nullptr);
        for (VIndex i = 1; list != nullptr && i <= list->GetCount(); ++i) {
            if (VValueBag* element = list->GetNth(i))
                RedactBag(*element, depth + 1);
        }
    }
}

/// The entry to keep, retained: the entry itself, or a copy without its passwords; null when that copy cannot be
/// made (the entry is then not kept).
const VValueBag* RetainEntryToKeep(const VValueBag* entry) {
    // The common case costs no copy: the caller's own bag gets one more reference and is shared
    // with the ring. A caller that changes the bag after logging it would change the waiting entry
    // too.
    if (!BagHoldsPassword(*entry, 0)) {
        entry->Retain();
        return entry;
    }
    VValueBag* copy = entry->Clone();
    if (copy != nullptr)
        RedactBag(*copy, 0);
    // The clone's first reference goes to the caller, so both ways out hand over exactly one
    // reference to release.
    return copy;
}

// ---- Sources -------------------------------------------------------------------------------------------------

/// Copies the current task's property of that key into the entry; whether there was one.
bool CopyTaskProperty(VValueBag* entry, const StBagKeyNoDefault<VString, VString>& key) {
    // Answers false both when the caller does not run in a task and when the task has no such
    // property, so that callers can fall back on another source. The entry is touched only when a
    // value was found.
    VTask* task = VTask::GetCurrent();
    VValueBag* properties = task != nullptr ? task->RetainProperties() : nullptr;
    if (properties == nullptr)
        return false;
    VString value;
    const bool found = key.Get(properties, value);
    // The value has already been copied into a local string, so the property bag can be released
    // before the entry is written.
    properties->Release();
    if (found)
        key.Set(entry, value);
    return found;
}

// Last choice for the source of an entry; an empty string when there is no process object.
VString ProcessSource() {
    VProcess* process = VProcess::sInstance;
    return process != nullptr ? process->GetLogSourceIdentifier() : VString();
}

/// The text after the last "/" (the whole text without one).
const char* LastPathName(const char* path) {
    // The result points into `path` and lives only as long as it does. "a/b.cpp" gives "b.cpp",
    // and a path that ends in "/" gives an empty name. `path` must not be null;
    // LogAssertIfNecessary passes "" instead.
    const char* name = path;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

} // namespace

// ---- ILogger -------------------------------------------------------------------------------------------------

std::atomic<int32_t> ILogger::sSequenceNumber{0};

// fetch_add answers the value before the addition, so 1 is added to make the first number 1. Being
// atomic, the step gives concurrent callers different numbers.
int64_t ILogger::GetSequenceNumber() { return int64_t(sSequenceNumber.fetch_add(1) + 1); }

// The level is tested before anything is built, so a refused error costs neither a bag nor a stack
// crawl text. If the bag cannot be allocated, the error is silently not logged.
void ILogger::LogErrorIfNecessary(const VErrorBase* error) {
    if (error == nullptr || !ShouldLog(kLogError))
        return;
    VValueBag* entry = new (std::nothrow) VValueBag;
    if (entry == nullptr)
        return;
    ILoggerBagKeys::level.Set(entry, kLogError);
    // Saving an error into a bag always succeeds.
    (void)error->SaveToBag(*entry);
    VString description;
    error->GetErrorDescription(description);
    ILoggerBagKeys::message.Set(entry, description);
    if (const uint32_t component = ErrorComponent(error->GetError()); component != 0)
        ILoggerBagKeys::component_signature.Set(entry, component);
    // Only the source has a fallback; without a jobId in the task's properties the entry simply
    // has none.
    const bool taskSource = CopyTaskProperty(entry, ILoggerBagKeys::source);
    CopyTaskProperty(entry, ILoggerBagKeys::jobId);
    if (!taskSource)
        ILoggerBagKeys::source.Set(entry, ProcessSource());
    VString crawl;
    error->GetStackCrawl(crawl);
    if (!crawl.IsEmpty() && !crawl.IsNull())
        ILoggerBagKeys::stack_crawl.Set(entry, ShortenStackCrawlOneLine(crawl));
    LogBag(entry);
    // LogBag took its own reference if it kept the entry, so the creator's reference is dropped in
    // either case.
    entry->Release();
}

void ILogger::LogAssertIfNecessary(const char* condition, const char* fileName, int32_t line) {
    if (!ShouldLog(kLogAssert))
        return;
    VValueBag* entry = new (std::nothrow) VValueBag;
    if (entry == nullptr)
        return;
    ILoggerBagKeys::level.Set(entry, kLogAssert);
    // Null texts are replaced by empty ones, as LastPathName reads its argument up to the
    // terminating zero.
    ILoggerBagKeys::file_name.Set(entry, VString(LastPathName(fileName != nullptr ? fileName : "")));
    ILoggerBagKeys::line_number.Set(entry, line);
    ILoggerBagKeys::message.Set(entry, VString(condition != nullptr ? condition : ""));
    XMacStackCrawl crawl;
    crawl.LoadFrames(2, 8);
    VString text;
    crawl.Dump(text);
    if (!text.IsEmpty())
        ILoggerBagKeys::stack_crawl.Set(entry, ShortenStackCrawlOneLine(text));
    LogBag(entry);
    entry->Release();
}

// ---- VLogger: entries ----------------------------------------------------------------------------------------

VLogger::VLogger() : fReaderDone(new VSyncEvent) {}

VLogger::~VLogger() {
    // The reader must have ended before anything else is torn down, since it uses the ring, the
    // lock and the listeners. The event may be released right after, because the reader holds its
    // own reference to it while signalling.
    _StopReader();
    fReaderDone->Release();
    std::vector<const VValueBag*> waiting;
    {
        StLocker locker(&fLock);
        for (ILogListener* listener : fListeners)
            listener->Release();
        fListeners.clear();
        _TakeEntries(waiting);
    }
    for (const VValueBag* entry : waiting)
        entry->Release();
}

bool VLogger::ShouldLog(uint32_t level) const {
    // The modulo keeps the shift within the 32 bits of the mask, so level 34 shares the bit of
    // level 2. With the default mask 0xFC, level 1 reads bit 1, which is 0, and is refused.
    return fStarted.load() && ((fLevelMask.load() >> (level % 32)) & 1u) != 0;
}

bool VLogger::WithTag(uint32_t level, bool on) {
    const uint32_t bit = 1u << (level % 32);
    // Both atomic operations answer the mask as it was before the change. Switching level 1 on
    // with mask 0xFC leaves 0xFE and answers false.
    const uint32_t previous = on ? fLevelMask.fetch_or(bit) : fLevelMask.fetch_and(~bit);
    return (previous & bit) != 0;
}

void VLogger::LogBag(const VValueBag* entry) {
    if (entry == nullptr || !ShouldLog(ILoggerBagKeys::level.Get(entry)))
        return;
    // The search for passwords and any copying happen before the lock is taken, so that other
    // loggers and the reader do not wait for them.
    const VValueBag* kept = RetainEntryToKeep(entry);
    if (kept == nullptr)
        return;
    {
        StLocker locker(&fLock);
        const int32_t write = fWriteIndex.load();
        const int32_t next = Next(write);
        // Writing is refused when it would make the two indexes equal, as that state means an
        // empty ring. With read at 0 and write at 999, Next gives 0 and the entry is dropped.
        if (next != fReadIndex.load()) {
            // The reference held in `kept` now belongs to the ring, and the slot is filled before
            // the write index moves past it.
            fRing[write] = kept;
            fWriteIndex.store(next);
            return;
        }
    }
    // The ring is full: the newest entry is dropped.
    kept->Release();
}

// The level is not tested here; LogBag does that, after the bag has been built.
void VLogger::LogMessage(uint32_t level, const VString& message, const VString& source) {
    VValueBag* entry = new (std::nothrow) VValueBag;
    if (entry == nullptr)
        return;
    if (!source.IsEmpty() && !source.IsNull())
        ILoggerBagKeys::source.Set(entry, source);
    else if (!CopyTaskProperty(entry, ILoggerBagKeys::source))
        ILoggerBagKeys::source.Set(entry, ProcessSource());
    ILoggerBagKeys::level.Set(entry, level);
    ILoggerBagKeys::message.Set(entry, message);
    LogBag(entry);
    entry->Release();
}

void VLogger::_TakeEntries(std::vector<const VValueBag*>& outEntries) {
    int32_t read = fReadIndex.load();
    const int32_t write = fWriteIndex.load();
    try {
        // Room for the whole batch is reserved first, so that the push_backs below cannot throw
        // halfway and leave the ring partly emptied. Adding kRingSlots handles a write index that
        // has wrapped: read 998 and write 2 give (2 - 998 + 1000) % 1000 = 4 entries.
        outEntries.reserve(outEntries.size() + size_t((write - read + kRingSlots) % kRingSlots));
    } catch (const std::bad_alloc&) {
        return; // the entries wait for the next round
    }
    while (read != write) {
        // The ring's reference moves to the vector without a Retain, so whoever receives the
        // vector must release each entry.
        outEntries.push_back(fRing[read]);
        fRing[read] = nullptr;
        read = Next(read);
    }
    fReadIndex.store(read);
}

int32_t VLogger::Read(std::vector<const VValueBag*>& outEntries, bool alreadyLocked) {
    outEntries.clear();
    // A quick look without the lock, possible because both indexes are atomic; an entry added just
    // afterwards is picked up by a later call.
    if (fReadIndex.load() == fWriteIndex.load())
        return 0;
    if (alreadyLocked) {
        _TakeEntries(outEntries);
    } else {
        StLocker locker(&fLock);
        _TakeEntries(outEntries);
    }
    return int32_t(outEntries.size());
}

void VLogger::Flush() {
    std::vector<const VValueBag*> entries;
    {
        // The lock is held through delivery, so two concurrent flushes cannot deliver their
        // batches out of order, and no listener can be removed while it is being called.
        StLocker locker(&fLock);
        _TakeEntries(entries);
        if (!entries.empty()) {
            for (ILogListener* listener : fListeners)
                listener->PutLogBags(entries);
        }
    }
    // These are the references taken over from the ring. A listener that wants an entry for longer
    // has retained it during its call.
    for (const VValueBag* entry : entries)
        entry->Release();
}

// ---- VLogger: listeners and the reader task ------------------------------------------------------------------

bool VLogger::AddLogListener(ILogListener* listener) {
    if (listener == nullptr)
        return false;
    {
        StLocker locker(&fLock);
        if (std::find(fListeners.begin(), fListeners.end(), listener) != fListeners.end())
            return false;
        try {
            // The listener is retained only after the insertion succeeded, so a failed allocation
            // leaves no stray reference.
            fListeners.insert(fListeners.begin(), listener);
        } catch (const std::bad_alloc&) {
            return false;
        }
        listener->Retain();
    }
    // Called once fLock has been given up, because it takes fReaderMutex and then fLock; calling
    // it under fLock would reverse that order and could deadlock.
    _StartReaderIfNeeded();
    return true;
}

bool VLogger::RemoveLogListener(ILogListener* listener) {
    if (listener == nullptr)
        return false;
    StLocker locker(&fLock);
    auto found = std::find(fListeners.begin(), fListeners.end(), listener);
    if (found == fListeners.end())
        return false;
    fListeners.erase(found);
    listener->Release();
    return true;
}

void VLogger::Start() {
    fStarted.store(true);
    {
        std::lock_guard<std::mutex> lock(fReaderMutex);
        fReaderAllowed = true;
    }
    _StartReaderIfNeeded();
}

void VLogger::Stop() {
    fStarted.store(false);
    {
        // With the flag cleared before the reader is stopped, a listener added meanwhile cannot
        // start a new reader.
        std::lock_guard<std::mutex> lock(fReaderMutex);
        fReaderAllowed = false;
    }
    _StopReader();
    // What was kept before the stop still reaches the listeners.
    Flush();
}

void VLogger::_StartReaderIfNeeded() {
    std::lock_guard<std::mutex> lock(fReaderMutex);
    // fReaderAllowed is true from construction on, so a listener added before Start already starts
    // the reader, which then finds nothing to deliver.
    if (!fReaderAllowed || fReaderTask != nullptr)
        return;
    {
        StLocker locker(&fLock);
        if (fListeners.empty())
            return;
    }
    auto* task = new (std::nothrow) VTask(this, kReaderStackSize, eTaskStylePreemptive, &LogReaderTaskProc);
    if (task == nullptr)
        return;
    task->SetName(VString("Logger"));
    task->SetKind(kReaderTaskKind);
    // LogReaderTaskProc gets its logger from the kind data, so this must be set before Run.
    task->SetKindData(this);
    // Clears the signal of an earlier reader, on which _StopReader would otherwise return from its
    // wait too soon. It has to come before Run, or it could wipe out the signal of a reader that
    // ends quickly.
    fReaderDone->Reset();
    // A caller that is not a task cannot start one: the next call from a task will.
    if (!task->Run()) {
        task->Release();
        return;
    }
    fReaderTask = task;
}

void VLogger::_StopReader() {
    VTask* task = nullptr;
    {
        // Taking the pointer out under the mutex lets exactly one caller stop and release a given
        // task; a second caller finds null and returns at once. The waiting below is done without
        // the mutex.
        std::lock_guard<std::mutex> lock(fReaderMutex);
        task = fReaderTask;
        fReaderTask = nullptr;
    }
    if (task == nullptr)
        return;
    task->Kill();
    // Wakes a reader that is in its Sleep, so that it sees the kill without waiting out the
    // period.
    task->WakeUp();
    // The reader's last Flush may be running listeners; it signals once it no longer touches the logger. The reader
    // itself (a listener that stops the logger) cannot wait for itself.
    if (VTask::GetCurrent() != task) {
        fReaderDone->Lock();
        // Then its end: what follows the stop (a process stopping its managers, the library left) must find no
        // task of the logger still disposing of its data or purging the task list. The rest of its way out
        // takes no lock this thread holds.
        while (task->GetState() != TS_DEAD)
            VTaskMgr::YieldNow();
    }
    task->Release();
}

int32_t VLogger::LogReaderTaskProc(VTask* task) {
    auto* logger = static_cast<VLogger*>(task->GetKindData());
    VTask::ReleaseCurrentActivityToken();
    // The logger lives until this event is signalled; the reference taken here keeps the event itself alive until
    // the signal is complete.
    VSyncEvent* done = logger->fReaderDone;
    done->Retain();
    // The kill is noticed only between rounds, so a batch already being delivered is finished.
    // Entries added after the last round are left for Stop to flush or for the destructor to
    // release.
    while (!task->IsDying()) {
        logger->Flush();
        VTask::Sleep(kReaderPeriodMilliseconds);
    }
    done->Unlock();
    done->Release();
    return 0;
}

// ---- Stack crawls on one line --------------------------------------------------------------------------------

VString ShortenStackCrawlOneLine(const VString& text) {
    if (text.IsEmpty())
        return VString();
    std::vector<VString> lines;
    text.GetSubStrings(u'\n', lines, true, true);
    const VString corv("corv::");
    const VString thunk("non-virtual thunk to ");
    const VString constSuffix(" const");
    const VString nothing;
    for (VString& line : lines) {
        const int32_t open = line.FindUniChar(u'(');
        const int32_t close = line.FindUniChar(u')');
        // Only the stretch from the first "(" to the first ")" goes, both included. A line in
        // which ")" comes first is left as it is.
        if (open > 0 && close > open)
            line.Remove(open, close - open + 1);
        line.ExchangeRawString(corv, nothing, 1, INT32_MAX);
        line.ExchangeRawString(thunk, nothing, 1, INT32_MAX);
        const int32_t suffix =
            VString::FindRawString(line.GetCPointer(), line.GetLength(), constSuffix.GetCPointer(), 6);
        // A match counts only at the very end: " const" has 6 units, so its position from 1 must
        // be the length minus 5. In "Foo const", of length 9, it is found at 4. Removing the
        // parameters first keeps a " const" among them from being found instead.
        if (suffix > 0 && suffix == line.GetLength() - 5)
            line.Truncate(line.GetLength() - 6);
    }
    VString result;
    result.Join(lines, VString(" <- "));
    return result;
}

} // namespace corv
