// The library's UTF-16 text type: storage, sharing and editing, and the string as a value of kind 10.
#include "corvel/text/VString.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VInterlocked.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VTextConverters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace corv {

namespace {

// Keeps UTF-16 text in an inline buffer, a reference-counted heap block or a private buffer, and
// moves a string between them as it is copied and edited. Copying a shareable string adds a
// reference to its block. General edits pass through _ReplaceUnits, which asks
// _PrepareWriteKeepContent for a buffer it may write; whole replacements ask _PrepareWholeContent.
// Both reach _ReallocBuffer when the block is shared or too small. Flags and capacity together
// decide how a buffer is released, so they must change with the pointer. Before a block is shared
// out or dropped, _ForgetWritableBuffer must run, or a later edit could write into text that
// another holder reads.
constexpr uint32_t kTagString = FourCC("str ");
constexpr uint32_t kTagRetainedString = FourCC("strX");

constexpr VError kErrorFixedCapacity = VE_CORV(106);
constexpr VError kErrorNoMemory = VE_CORV(107);

/// Growth slack is at most this many units.
constexpr int64_t kMaxSlack = 0xA00000;
/// The largest heap block in units: its size in bytes must fit the memory manager's 32-bit sizes.
constexpr int64_t kMaxBlockUnits = 0x7FFFFFF0;
/// The largest capacity, and so the largest length, of any string.
constexpr int32_t kMaxCapacity = int32_t(kMaxBlockUnits - 3);

constexpr UniChar kReplacementChar = 0xFFFD;

/// A request on a buffer that is not the inline one: long strings grow by half again.
int32_t GrownRequest(int32_t units) {
    // Short requests pass unchanged, because _ReallocBuffer adds slack of its own.
    if (units < 128)
        return units;
    // A request of 200 units becomes 300. The sum is formed in 64 bits and capped at kMaxCapacity,
    // but a request already above that limit passes through uncut, so that _ReallocBuffer can
    // refuse it with an error.
    return int32_t(std::min<int64_t>(int64_t(units) + units / 2, std::max(units, kMaxCapacity)));
}

// Tells whether data begins inside the buffer. The extra unit covers the terminator, which is part
// of the buffer but not of its capacity.
bool Overlaps(const void* data, const UniChar* buffer, int32_t capacity) {
    const auto p = reinterpret_cast<uintptr_t>(data);
    const auto start = reinterpret_cast<uintptr_t>(buffer);
    return p >= start && p < start + (uintptr_t(capacity) + 1) * sizeof(UniChar);
}

/// Scans a C string once: its length and whether every byte is ASCII.
size_t ScanCString(const char* text, bool& isASCII) {
    isASCII = true;
    size_t n = 0;
    if (text == nullptr)
        return 0;
    for (; text[n] != 0; ++n) {
        // The scan goes on after a byte outside ASCII, since the callers need the full length for
        // decoding as well.
        if (static_cast<unsigned char>(text[n]) >= 0x80)
            isASCII = false;
    }
    return n;
}

/// UTF-16 units of one UTF-32 value; invalid values (surrogates, beyond U+10FFFF) become U+FFFD.
int WideUnits(wchar_t w) {
    const auto v = static_cast<uint32_t>(w);
    return (v >= 0x10000 && v <= 0x10FFFF) ? 2 : 1;
}

// Writes one or two units and returns the next free place. For U+1F600 the offset is 0xF600, whose
// upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
UniChar* PutWide(UniChar* out, wchar_t w) {
    const auto v = static_cast<uint32_t>(w);
    if (v < 0x10000) {
        *out++ = (v >= 0xD800 && v <= 0xDFFF) ? kReplacementChar : UniChar(v);
    } else if (v <= 0x10FFFF) {
        *out++ = UniChar(0xD800 + ((v - 0x10000) >> 10));
        *out++ = UniChar(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
        *out++ = kReplacementChar;
    }
    return out;
}

} // namespace

// ---- VInlineString

void VInlineString::RetainBlock() const {
    if (fString != nullptr)
        VInterlocked::Increment(VString::_BlockCount(fString, fMaxLength));
}

// The count is found through fMaxLength, so the capacity must still be the one the block was made
// with. Clearing the fields afterwards makes a second call harmless. Without a memory manager the
// count still drops, but the block is not freed.
void VInlineString::ReleaseBlock() {
    if (fString != nullptr && VInterlocked::Decrement(VString::_BlockCount(fString, fMaxLength)) == 0 &&
        VObject::sCppMemMgr != nullptr)
        VObject::sCppMemMgr->Free(fString);
    fString = nullptr;
    fLength = 0;
    fMaxLength = 0;
}

// ---- Construction

const VString_info VString::sInfo;
const VString VString::sEmpty;

VString::VString(bool isNull) : VString() {
    if (isNull)
        fFlags |= kFlagNull;
}

// Both pointers start at this object's own terminator room, never at the source's inline buffer,
// which may die first. If the copy cannot be allocated, the new string simply stays empty.
VString::VString(const VString& source) : VValueSingle(), fString(fTerminatorRoom), fInlineBuffer(fTerminatorRoom) {
    // The buffer bits of the source are left behind: a shared block is owned through the new
    // reference, and a copied text gets its bits from _ReallocBuffer.
    fFlags = uint8_t(kFlagDirty | (source.fFlags & kFlagNull));
    if (source._IsShareable()) {
        // The source may have remembered its block as writable in place. With a second holder that
        // answer is no longer true, so the source must read the count again before its next edit.
        source._ForgetWritableBuffer();
        VInterlocked::Increment(_BlockCount(source.fString, source.fMaxLength));
        fString = source.fString;
        fLength = source.fLength;
        fMaxLength = source.fMaxLength;
    } else if (source.fLength > 0 && _ReallocBuffer(source.fLength, false)) {
        std::memcpy(fString, source.fString, size_t(source.fLength) * sizeof(UniChar));
        fLength = source.fLength;
        fString[fLength] = 0;
    }
}

VString::VString(UniChar c) : VString() { FromUniChar(c); }

VString::VString(const UniChar* text) : VString() { FromUniString(text, UniCStringLength(text)); }

VString::VString(const wchar_t* text) : VString() { _AppendWide(text); }

VString::VString(wchar_t* text, uint32_t /*unused*/) : VString() { _AppendWide(text); }

VString::VString(const char* text) : VString() { AppendCString(text); }

VString::VString(const void* bytes, uint32_t byteCount, CharSet charSet) : VString() {
    FromBlock(bytes, byteCount, charSet);
}

// A buffer of 10 bytes has 5 units and so a capacity of 4, the last unit being kept for the
// terminator. The private flag keeps copies from looking for a reference count in memory that has
// none.
VString::VString(UniChar* buffer, uint32_t bytes) : VString() {
    if (buffer == nullptr || (bytes != 0xFFFFFFFF && bytes < sizeof(UniChar)))
        return;
    int32_t length;
    int32_t capacity;
    if (bytes == 0xFFFFFFFF) {
        length = UniCStringLength(buffer);
        capacity = length;
    } else {
        const int32_t units = int32_t(bytes / 2);
        capacity = units - 1;
        length = 0;
        while (length < capacity && buffer[length] != 0)
            ++length;
    }
    fString = buffer;
    fLength = length;
    fMaxLength = capacity;
    fFlags = kFlagDirty | kFlagNotOwned | kFlagPrivate;
}

VString::VString(UniChar* buffer, int32_t length, uint32_t bytes) : VString() {
    if (buffer == nullptr) {
        fFlags = kFlagDirty | kFlagNull;
        return;
    }
    if (bytes != 0xFFFFFFFF && bytes < sizeof(UniChar))
        return;
    // With an unknown size the given length is all the room that can be relied on, so it becomes
    // the capacity and any growth leaves the buffer.
    const int32_t capacity = (bytes == 0xFFFFFFFF) ? std::max(length, 0) : int32_t(bytes / 2) - 1;
    fString = buffer;
    fLength = std::clamp(length, 0, capacity);
    fMaxLength = capacity;
    fFlags = kFlagDirty | kFlagNotOwned | kFlagPrivate;
}

VString::VString(const VInlineString& record) : VString() {
    if (record.fString == nullptr)
        return;
    record.RetainBlock();
    fString = record.fString;
    fLength = record.fLength;
    fMaxLength = record.fMaxLength;
}

VString::VString(const VInlineString& record, bool /*adopt*/) : VString() {
    if (record.fString == nullptr)
        return;
    fString = record.fString;
    fLength = record.fLength;
    fMaxLength = record.fMaxLength;
    // Not owned but also not private: _IsShareable still accepts the block, so copies take real
    // references, while _IsWritableInPlace refuses it, so the first write moves to a new buffer.
    // Release leaves the count alone, as none was taken here.
    fFlags = kFlagDirty | kFlagNotOwned;
}

VString::VString(InlineStorageTag) : VString() {}

VString::~VString() { _ReleaseBuffer(); }

VString& VString::operator=(const VString& source) {
    FromString(source);
    return *this;
}

void VString::_InitInline(UniChar* buffer, int32_t inlineCapacity) {
    fInlineBuffer = buffer;
    fString = buffer;
    fInlineCapacity = inlineCapacity;
    fMaxLength = inlineCapacity;
    fLength = 0;
    buffer[0] = 0;
    fFlags = kFlagDirty;
}

void VString::_InitFromLiteral(const wchar_t* literal) {
    _AppendWide(literal);
    if (_IsInline())
        fFlags |= kFlagNotOwned | kFlagPrivate;
}

// Object and units share one allocation, the buffer starting right after the object; a capacity of
// 10 adds 22 bytes with the terminator. Text that outgrows it moves to a separate buffer, while
// the inline room stays until the object is deleted.
VString* VString::NewString(int32_t inlineCapacity) {
    inlineCapacity = std::clamp(inlineCapacity, 0, kMaxCapacity);
    const size_t bytes = sizeof(VString) + (size_t(inlineCapacity) + 1) * sizeof(UniChar);
    void* memory = ::operator new(bytes, std::nothrow);
    if (memory == nullptr)
        return nullptr;
    // The global placement form is named because the class declares its own operator new, which
    // would hide it.
    auto* s = ::new (memory) VString(InlineStorageTag());
    s->_InitInline(reinterpret_cast<UniChar*>(static_cast<char*>(memory) + sizeof(VString)), inlineCapacity);
    return s;
}

void VString::operator delete(void* object) { ::operator delete(object); }

void* VString::operator new(size_t size) { return ::operator new(size); }

int32_t VString::UniCStringLength(const UniChar* text) {
    if (text == nullptr)
        return 0;
    int32_t n = 0;
    while (n < INT32_MAX && text[n] != 0)
        ++n;
    return n;
}

// ---- Buffer management

bool VString::_IsShareable() const { return !IsNull() && (fFlags & kFlagPrivate) == 0 && !_IsInline(); }

bool VString::_IsSharedBlock() const { return !_IsWritableInPlace(); }

// Leaves fString, the length and the capacity as they were, so they may describe freed memory
// until the caller sets them again. Const because only the remembered buffer and the block's count
// change.
void VString::_ReleaseBuffer() const {
    _ForgetWritableBuffer();
    _ReleaseBufferOf(fString, fMaxLength, fFlags, _IsInline());
}

// Works from passed values instead of the fields, so FromBlock can release its old buffer after
// the string has moved on to a new one.
void VString::_ReleaseBufferOf(UniChar* buffer, int32_t capacity, uint8_t flags, bool isInline) {
    if (isInline || (flags & kFlagNotOwned) != 0)
        return;
    VCppMemMgr* mgr = VObject::sCppMemMgr;
    // Tested before the private flag, because a block from the C library's heap carries both flags
    // and must go back through free.
    if ((flags & kFlagCHeap) != 0) {
        std::free(buffer);
    } else if ((flags & kFlagPrivate) != 0) {
        if (mgr != nullptr)
            mgr->Free(buffer);
    } else if (VInterlocked::Decrement(_BlockCount(buffer, capacity)) == 0 && mgr != nullptr) {
        // The last reference: the block goes back to the memory manager when it still exists.
        mgr->Free(buffer);
    }
}

// Releases nothing. _Clear calls _ReleaseBuffer first, while FromBlock and Swap rely on the old
// buffer staying alive in their saved copies. The buffer flags also stay, which does no harm while
// the string is inline, since release and sharing test that first.
void VString::_UseInlineEmpty() {
    _ForgetWritableBuffer();
    fString = fInlineBuffer;
    fLength = 0;
    fMaxLength = fInlineCapacity;
    fInlineBuffer[0] = 0;
}

// Moves the text into a new buffer and releases the old one only once the new one is filled, so a
// failed allocation leaves the string as it was. The length is not updated; a caller that shrinks
// or replaces the text must set it.
bool VString::_ReallocBuffer(int32_t units, bool keep) {
    units = std::max(units, 0);
    const int32_t kept = keep ? std::min(units, fLength) : 0;
    // Any text that fits goes back to the inline buffer, even from a heap block. The kept units
    // cannot overrun it, since kept is at most units.
    if (units <= fInlineCapacity) {
        if (!_IsInline()) {
            std::memcpy(fInlineBuffer, fString, size_t(kept) * sizeof(UniChar));
            fInlineBuffer[kept] = 0;
            _ReleaseBuffer();
            fString = fInlineBuffer;
        }
        fMaxLength = fInlineCapacity;
        return true;
    }
    if (units > kMaxCapacity) {
        _ThrowError(kErrorNoMemory);
        return false;
    }

    UniChar* block;
    int32_t capacity;
    uint8_t bufferFlags;
    if (VCppMemMgr* mgr = VObject::sCppMemMgr) {
        // An empty string, or one whose length already equals the request, gets hardly any slack,
        // as it is being filled or trimmed rather than grown. Otherwise half the request is added,
        // at least 32 units.
        int64_t slack = (fLength == 0 || fLength == units) ? 0 : std::max<int64_t>(32, (int64_t(units) + 1) / 2);
        slack = std::max<int64_t>(std::min(slack, kMaxSlack), 2);
        // The block is a multiple of 16 units. A request of 10 on an empty string gives 10 + 2 +
        // 16 = 28, rounded down to 16. A string of 90 units asking for 100 gets slack 50, so 166
        // becomes 160.
        const int64_t n = std::min(kMaxBlockUnits, (int64_t(units) + slack + 16) & ~int64_t(15));
        block = static_cast<UniChar*>(mgr->Malloc(uint32_t(n * int64_t(sizeof(UniChar))), false, kTagString, -1));
        if (block == nullptr) {
            _ThrowError(kErrorNoMemory);
            return false;
        }
        // Three units are set aside: the terminator and two for the 32-bit count. A block of 16
        // units has capacity 13, its terminator at index 13 and its count at 14 and 15.
        capacity = int32_t(n - 3);
        *_BlockCount(block, capacity) = 1;
        bufferFlags = 0;
    } else {
        // No memory manager (before library entry or after exit): an exact private block of the
        // C library's heap, which goes back there when released. A failure raises nothing.
        block = static_cast<UniChar*>(std::malloc((size_t(units) + 1) * sizeof(UniChar)));
        if (block == nullptr)
            return false;
        capacity = units;
        bufferFlags = kFlagPrivate | kFlagCHeap;
    }
    // Must come before the release, which may free the source of this copy.
    std::memcpy(block, fString, size_t(kept) * sizeof(UniChar));
    block[kept] = 0;
    _ReleaseBuffer();
    fString = block;
    fMaxLength = capacity;
    // Only the buffer bits are replaced, so the null and dirty state survive a change of buffer.
    fFlags = uint8_t((fFlags & ~kBufferFlags) | bufferFlags);
    return true;
}

bool VString::_EnlargeBuffer(int32_t units, bool keep) {
    if ((fFlags & kFlagFixedCapacity) != 0) {
        _ThrowError(kErrorFixedCapacity);
        return false;
    }
    // Leaving the inline buffer asks for the plain size; a string already outside it is growing
    // again and gets the larger request. The slack of _ReallocBuffer comes on top: 200 units
    // become 300, then a block of 464 with capacity 461.
    return _ReallocBuffer(_IsInline() ? units : GrownRequest(units), keep);
}

// On success the buffer may be written in place and the text is intact. Callers must read fString
// afterwards, as a pointer taken earlier may refer to a released buffer.
bool VString::_PrepareWriteKeepContent(int32_t units) {
    units = std::max(units, 0);
    // The larger of length and request is used, so an edit that shortens the text still has all
    // its old units to move. Even when the capacity suffices, a shared block must be left before
    // writing.
    if (_IsSharedBlock())
        return _ReallocBuffer(std::max(fLength, units), true);
    if (fMaxLength >= units)
        return true;
    return _EnlargeBuffer(units, true);
}

// Does not preserve the old units, so callers must not read the previous text after success. On
// failure the old buffer and length remain.
bool VString::_PrepareWholeContent(int32_t units) {
    if (_IsSharedBlock())
        return _ReallocBuffer(units, false);
    if (fMaxLength >= units)
        return true;
    return _EnlargeBuffer(units, false);
}

UniChar* VString::GetCPointerForWrite(int32_t units) { return _PrepareWriteKeepContent(units) ? fString : nullptr; }

UniChar* VString::_RetainBuffer() const {
    if (!_IsShareable())
        return nullptr;
    _ForgetWritableBuffer();
    VInterlocked::Increment(_BlockCount(fString, fMaxLength));
    return fString;
}

UniChar* VString::RetainBuffer(int32_t* outLength, int32_t* outCapacity) const {
    int32_t length = 0;
    int32_t capacity = 0;
    UniChar* block = nullptr;
    if (!IsNull() && fLength > 0) {
        // The existing block is handed out with its real capacity, which the receiver needs to
        // find the count when it releases the reference.
        if (_IsShareable()) {
            _ForgetWritableBuffer();
            VInterlocked::Increment(_BlockCount(fString, fMaxLength));
            block = fString;
            length = fLength;
            capacity = fMaxLength;
        } else if (VObject::sCppMemMgr != nullptr && fLength <= kMaxCapacity) {
            // A copy whose capacity is its length: the count goes at (length + 2) rounded down to even.
            const uint32_t bytes = (uint32_t(fLength) * 2 + 8) & ~uint32_t(3);
            // For 5 units, 18 is rounded down to 16 bytes; the count sits at unit 6, which is
            // bytes 12 to 15. The size therefore ends exactly where the count ends.
            block = static_cast<UniChar*>(VObject::sCppMemMgr->Malloc(bytes, false, kTagRetainedString, -1));
            if (block != nullptr) {
                std::memcpy(block, fString, size_t(fLength) * sizeof(UniChar));
                block[fLength] = 0;
                *_BlockCount(block, fLength) = 1;
                length = fLength;
                capacity = fLength;
            }
        }
    }
    if (outLength != nullptr)
        *outLength = length;
    if (outCapacity != nullptr)
        *outCapacity = capacity;
    return block;
}

// ---- Null state

void VString::DoNullChanged() {
    if (IsNull())
        _Clear();
}

// ---- Assignment

void VString::FromString(const VString& source) {
    // Equal pointer and length mean the same text in the same block, so no count needs to move.
    if (&source == this || (fString == source.fString && fLength == source.fLength))
        return;
    if (source.IsNull()) {
        SetNull(true);
        return;
    }
    if (source._IsShareable() && (fFlags & kFlagFixedCapacity) == 0) {
        source._ForgetWritableBuffer();
        // The new reference is taken before the old one is released. If both strings use one block
        // with different lengths, the other order could free it in between.
        VInterlocked::Increment(_BlockCount(source.fString, source.fMaxLength));
        _ReleaseBuffer();
        fString = source.fString;
        fLength = source.fLength;
        fMaxLength = source.fMaxLength;
        fFlags &= uint8_t(~kBufferFlags);
        _SetNotNullAndDirty();
        return;
    }
    FromUniString(source.fString, source.fLength);
}

void VString::FromString(const VInlineString& record) {
    if (record.fString != nullptr && fString == record.fString)
        return;
    if (record.fString == nullptr) {
        Clear();
        return;
    }
    record.RetainBlock();
    _ReleaseBuffer();
    fString = record.fString;
    fLength = record.fLength;
    fMaxLength = record.fMaxLength;
    fFlags &= uint8_t(~kBufferFlags);
    _SetNotNullAndDirty();
}

// On success fString holds count units and a terminator, and the string is not null. A null
// pointer counts as no units, which empties the text but may keep the string's own buffer for
// reuse, unlike Clear.
bool VString::FromUniString(const UniChar* units, int32_t count) {
    if (units == nullptr || count < 0)
        count = 0;
    if (count > 0 && Overlaps(units, fString, fMaxLength)) {
        // The units lie in this string's own buffer, which a new buffer would release first.
        VString copy;
        // The units are saved in a temporary string first; the second call then reads from the
        // temporary's buffer, so it does not come back to this branch.
        return copy.FromUniString(units, count) && FromUniString(copy.fString, copy.fLength);
    }
    if (!_PrepareWholeContent(count))
        return false;
    if (count > 0)
        std::memmove(fString, units, size_t(count) * sizeof(UniChar));
    fLength = count;
    fString[count] = 0;
    _SetNotNullAndDirty();
    return true;
}

void VString::FromUniChar(UniChar c) {
    if (c == 0)
        Clear();
    else
        FromUniString(&c, 1);
}

void VString::FromCString(const char* text) {
    bool isASCII;
    const size_t n = ScanCString(text, isASCII);
    // Tested before n is narrowed to 32 bits below, where a longer text would wrap.
    if (n > size_t(kMaxCapacity)) {
        _ThrowError(kErrorNoMemory);
        return;
    }
    if (!isASCII) {
        FromBlock(text, uint32_t(n), VTC_UTF8);
        return;
    }
    if (!_PrepareWholeContent(int32_t(n)))
        return;
    for (size_t i = 0; i < n; ++i)
        fString[i] = static_cast<unsigned char>(text[i]);
    fLength = int32_t(n);
    fString[n] = 0;
    _SetNotNullAndDirty();
}

bool VString::FromBlock(const void* bytes, uint32_t byteCount, CharSet charSet) {
    if (bytes == nullptr)
        byteCount = 0;
    // Native units need no converter. An odd last byte is dropped, so 7 bytes give 3 units, and
    // input beyond kMaxCapacity is cut to it.
    if (charSet == VTC_UTF16_NATIVE)
        return FromUniString(static_cast<const UniChar*>(bytes),
                             int32_t(std::min<uint32_t>(byteCount / 2, kMaxCapacity)));

    // The old buffer is released only after decoding, since the bytes may lie in it.
    UniChar* oldBuffer = fString;
    // Capacity, flags and the inline test are all saved before the switch, because the release
    // needs them and _UseInlineEmpty overwrites what they are read from.
    const int32_t oldCapacity = fMaxLength;
    const uint8_t oldFlags = fFlags;
    const bool wasInline = _IsInline();
    _UseInlineEmpty();
    // The old bits now live in oldFlags. Left here, they would describe a buffer that the string
    // no longer uses.
    fFlags &= uint8_t(~kBufferFlags);
    _SetNotNullAndDirty();

    VToUnicodeConverter* converter = VTextConverters::Get()->RetainToUnicodeConverter(charSet);
    const bool ok = converter->ConvertString(bytes, byteCount, nullptr, *this);
    converter->Release();
    // Runs whether or not decoding succeeded, so after a failure the previous text is gone.
    _ReleaseBufferOf(oldBuffer, oldCapacity, oldFlags, wasInline);
    return ok;
}

bool VString::FromBlockWithOptionalBOM(const void* bytes, uint32_t byteCount, CharSet charSet) {
    uint32_t markSize = 0;
    CharSet markCharSet = 0;
    // A mark found in the bytes wins over the given charSet and is not decoded as text: with a
    // mark of 3 bytes and a byteCount of 10, 7 bytes are decoded.
    if (bytes != nullptr && VTextConverters::Get()->ParseBOM(bytes, byteCount, &markSize, &markCharSet))
        return FromBlock(static_cast<const char*>(bytes) + markSize, byteCount - markSize, markCharSet);
    return FromBlock(bytes, byteCount, charSet);
}

void VString::Clear() {
    _Clear();
    _SetNotNullAndDirty();
}

void VString::_Clear() {
    _ReleaseBuffer();
    _UseInlineEmpty();
}

// ---- Appending and editing

bool VString::_ReplaceUnits(int32_t pos, int32_t count, const UniChar* units, int32_t unitCount) {
    if (units == nullptr)
        unitCount = 0;
    // Even an empty edit counts as one: appending nothing to a null string makes it an empty
    // string that is not null.
    if (count == 0 && unitCount == 0) {
        _SetNotNullAndDirty();
        return true;
    }
    // Summed in 64 bits, so that two long texts cannot wrap below the limit test.
    const int64_t newLength = int64_t(fLength) - count + unitCount;
    if (newLength > kMaxCapacity) {
        _ThrowError(kErrorNoMemory);
        return false;
    }
    // Covers a string appended to or inserted into itself. Moving the tail or changing the buffer
    // would otherwise alter the units before they are copied.
    if (unitCount > 0 && Overlaps(units, fString, fMaxLength)) {
        VString copy;
        return copy.FromUniString(units, unitCount) && _ReplaceUnits(pos, count, copy.fString, unitCount);
    }
    if (!_PrepareWriteKeepContent(int32_t(newLength)))
        return false;
    UniChar* p = fString;
    // Moves the tail to its final place before the new units go in. With length 10, pos 2, count 3
    // and 5 new units, the 5 units at index 5 move to index 7 and the length becomes 12. The
    // ranges can overlap, hence memmove.
    std::memmove(p + pos + unitCount, p + pos + count, size_t(fLength - pos - count) * sizeof(UniChar));
    if (unitCount > 0)
        std::memcpy(p + pos, units, size_t(unitCount) * sizeof(UniChar));
    fLength = int32_t(newLength);
    p[fLength] = 0;
    _SetNotNullAndDirty();
    return true;
}

VString& VString::_AppendUniCharThroughReplace(UniChar c) {
    _ReplaceUnits(fLength, 0, &c, 1);
    return *this;
}

VString& VString::AppendUniChars(const UniChar* units, int32_t count) {
    _ReplaceUnits(fLength, 0, units, std::max(count, 0));
    return *this;
}

VString& VString::AppendString(const VString& s) {
    _ReplaceUnits(fLength, 0, s.fString, s.fLength);
    return *this;
}

VString& VString::AppendCString(const char* text) {
    bool isASCII;
    const size_t n = ScanCString(text, isASCII);
    // The first test keeps the later conversion of n to a signed value in range. For decoded text
    // the sum is an upper bound, since UTF-8 never yields more UTF-16 units than it has bytes.
    if (n > size_t(kMaxCapacity) || int64_t(fLength) + int64_t(n) > kMaxCapacity) {
        _ThrowError(kErrorNoMemory);
        return *this;
    }
    if (!isASCII) {
        VTextConverters::Get()->GetStdLibToUnicodeConverter()->ConvertString(text, uint32_t(n), nullptr, *this);
        return *this;
    }
    if (!_PrepareWriteKeepContent(fLength + int32_t(n)))
        return *this;
    for (size_t i = 0; i < n; ++i)
        fString[fLength + int32_t(i)] = static_cast<unsigned char>(text[i]);
    fLength += int32_t(n);
    fString[fLength] = 0;
    _SetNotNullAndDirty();
    return *this;
}

VString& VString::AppendBlock(const void* bytes, uint32_t byteCount, CharSet charSet) {
    if (bytes == nullptr)
        byteCount = 0;
    if (charSet == VTC_UTF16_NATIVE) {
        const int32_t units = int32_t(std::min<uint32_t>(byteCount / 2, kMaxCapacity));
        if (units > 0 && Overlaps(bytes, fString, fMaxLength)) {
            VString copy;
            if (copy.FromBlock(bytes, byteCount, charSet))
                AppendString(copy);
            return *this;
        }
        // The bytes need not be aligned: they are only ever copied as bytes.
        _ReplaceUnits(fLength, 0, static_cast<const UniChar*>(bytes), units);
        return *this;
    }
    // Stays empty unless the bytes lie in this string. It is declared outside the test because its
    // data must outlive the conversion below.
    std::vector<char> copy;
    if (byteCount > 0 && Overlaps(bytes, fString, fMaxLength)) {
        // The decoder may move this string's buffer while it still reads the bytes.
        copy.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + byteCount);
        bytes = copy.data();
    }
    VToUnicodeConverter* converter = VTextConverters::Get()->RetainToUnicodeConverter(charSet);
    converter->ConvertString(bytes, byteCount, nullptr, *this);
    converter->Release();
    return *this;
}

// Works in two passes: the first counts units and checks the limit, the second writes into room
// reserved once. Failure therefore comes before any unit is changed. A null pointer leaves
// everything alone, the null state included.
bool VString::_AppendWide(const wchar_t* text) {
    if (text == nullptr)
        return true;
    int64_t units = 0;
    size_t n = 0;
    for (; text[n] != 0; ++n) {
        units += WideUnits(text[n]);
        if (int64_t(fLength) + units > kMaxCapacity) {
            _ThrowError(kErrorNoMemory);
            return false;
        }
    }
    if (!_PrepareWriteKeepContent(fLength + int32_t(units)))
        return false;
    UniChar* out = fString + fLength;
    for (size_t i = 0; i < n; ++i)
        out = PutWide(out, text[i]);
    fLength += int32_t(units);
    fString[fLength] = 0;
    _SetNotNullAndDirty();
    return true;
}

void VString::Insert(UniChar c, int32_t pos) {
    if (c == 0 || pos < 1)
        return;
    // Turns the 1-based position into an offset. In a text of 5 units, pos 3 gives offset 2, while
    // pos 9 is held to 5 and appends.
    _ReplaceUnits(std::min(pos - 1, fLength), 0, &c, 1);
}

void VString::Insert(const VString& s, int32_t pos) {
    if (pos < 1)
        return;
    _ReplaceUnits(std::min(pos - 1, fLength), 0, s.fString, s.fLength);
}

void VString::Remove(int32_t pos, int32_t count) {
    if (pos < 1 || count < 0 || pos > fLength)
        return;
    // The count is cut to what remains: with length 10, pos 8 and count 5, three units go.
    // Comparing in 64 bits leaves no sum that could overflow.
    _ReplaceUnits(pos - 1, int32_t(std::min<int64_t>(count, int64_t(fLength) - pos + 1)), nullptr, 0);
}

void VString::Replace(const VString& s, int32_t pos, int32_t count) {
    if (count < 1 || pos < 1 || pos > fLength)
        return;
    _ReplaceUnits(pos - 1, int32_t(std::min<int64_t>(count, int64_t(fLength) - pos + 1)), s.fString, s.fLength);
}

void VString::SubString(int32_t pos, int32_t count) {
    pos = std::clamp(pos, 1, fLength + 1);
    // For a length of 10, pos 4 and count 20, seven units are kept. With pos at length + 1 nothing
    // remains and the result is empty.
    const int32_t kept = int32_t(std::min<int64_t>(std::max(count, 0), int64_t(fLength) - pos + 1));
    if (pos == 1 && kept == fLength) {
        _SetNotNullAndDirty();
        return;
    }
    // The units are about to be shifted in place, so a shared block must be copied first. Asking
    // for the full old length keeps the part still to be moved.
    if (!_PrepareWriteKeepContent(fLength))
        return;
    std::memmove(fString, fString + pos - 1, size_t(kept) * sizeof(UniChar));
    fLength = kept;
    fString[kept] = 0;
    _SetNotNullAndDirty();
}

void VString::Truncate(int32_t n) {
    if (n >= fLength)
        return;
    const int32_t m = std::max(n, 0);
    const int32_t oldLength = fLength;
    if (_IsInline()) {
        fLength = m;
        fString[m] = 0;
        return;
    }
    // Set before _ReallocBuffer, which then sees length equal to request and adds next to no
    // slack. The old length is put back if the allocation fails; the units are still untouched
    // then.
    fLength = m;
    // Writing a terminator into a shared block would cut the text of its other holders, so even a
    // small cut moves to another buffer.
    if (_IsSharedBlock()) {
        if (!_ReallocBuffer(m, true))
            fLength = oldLength;
        return;
    }
    // An own buffer shrinks only when it would keep more than an eighth plus 32 units of slack.
    if (int64_t(fMaxLength) <= int64_t(m) + m / 8 + 32)
        fString[m] = 0;
    else if (!_ReallocBuffer(m, true))
        fLength = oldLength;
}

// Heap and caller buffers can trade owners by pointer, but inline units are part of their object
// and have to be copied. This gives three cases: neither, one or both strings inline.
void VString::Swap(VString& other) {
    if (&other == this)
        return;
    _ForgetWritableBuffer();
    other._ForgetWritableBuffer();
    const bool thisInline = _IsInline();
    const bool otherInline = other._IsInline();
    if (!thisInline && !otherInline) {
        std::swap(fString, other.fString);
        std::swap(fLength, other.fLength);
        std::swap(fMaxLength, other.fMaxLength);
        // The buffer bits must follow the pointers, otherwise a block would be released by the
        // wrong rule. Null and dirty bits belong to the strings and stay.
        const uint8_t thisBits = fFlags & kBufferFlags;
        fFlags = uint8_t((fFlags & ~kBufferFlags) | (other.fFlags & kBufferFlags));
        other.fFlags = uint8_t((other.fFlags & ~kBufferFlags) | thisBits);
        _SetNotNullAndDirty();
        other._SetNotNullAndDirty();
        return;
    }
    if (thisInline != otherInline) {
        VString& outside = thisInline ? other : *this;
        VString& inlined = thisInline ? *this : other;
        UniChar* savedBuffer = outside.fString;
        const int32_t savedLength = outside.fLength;
        const int32_t savedCapacity = outside.fMaxLength;
        const uint8_t savedBits = outside.fFlags & kBufferFlags;
        // Detaches the buffer without releasing it; its reference is now carried by the saved
        // values until one of the two strings takes it over.
        outside._UseInlineEmpty();
        outside.FromString(inlined);
        // Failure shows as a length that differs. A null string is left out of the test because
        // copying it sets the null state, not the text.
        if (!inlined.IsNull() && outside.fLength != inlined.fLength) {
            // The copy failed: give the outside buffer back and exchange nothing.
            outside._Clear();
            outside.fString = savedBuffer;
            outside.fLength = savedLength;
            outside.fMaxLength = savedCapacity;
            outside.fFlags = uint8_t((outside.fFlags & ~kBufferFlags) | savedBits);
            return;
        }
        // The text of the inline string has already been copied to the other one, so its pointer
        // can simply be replaced. Its inline buffer stays available for later use.
        inlined.fString = savedBuffer;
        inlined.fLength = savedLength;
        inlined.fMaxLength = savedCapacity;
        inlined.fFlags = uint8_t((inlined.fFlags & ~kBufferFlags) | savedBits);
        inlined._SetNotNullAndDirty();
        return;
    }
    const int32_t thisLength = fLength;
    const int32_t otherLength = other.fLength;
    // Each string must have room for the other's text. If the second request fails, the first has
    // at most gained a bigger buffer, and neither text has changed.
    if (!_PrepareWriteKeepContent(otherLength) || !other._PrepareWriteKeepContent(thisLength))
        return;
    // Taken only now, since either preparation may have moved its string out of the inline buffer.
    UniChar* a = fString;
    UniChar* b = other.fString;
    const int32_t common = std::min(thisLength, otherLength);
    // The common part is exchanged unit by unit, then the longer text's rest is copied across.
    // With lengths 5 and 3, three units are swapped and two are copied into b.
    std::swap_ranges(a, a + common, b);
    if (thisLength > otherLength)
        std::memcpy(b + common, a + common, size_t(thisLength - common) * sizeof(UniChar));
    else
        std::memcpy(a + common, b + common, size_t(otherLength - common) * sizeof(UniChar));
    fLength = otherLength;
    other.fLength = thisLength;
    a[fLength] = 0;
    b[other.fLength] = 0;
    // The null states travel with the texts, so that a null string never holds text.
    if (IsNull() != other.IsNull()) {
        const uint8_t thisNull = fFlags & kFlagNull;
        fFlags = uint8_t((fFlags & ~kFlagNull) | (other.fFlags & kFlagNull) | kFlagDirty);
        other.fFlags = uint8_t((other.fFlags & ~kFlagNull) | thisNull | kFlagDirty);
    }
}

bool VString::SetUniChar(int32_t pos, UniChar c) {
    // The range and null tests come first, so a refused call never costs a copy of a shared block.
    if (pos < 1 || pos > fLength || IsNull() || !_PrepareWriteKeepContent(fLength))
        return false;
    fString[pos - 1] = c;
    return true;
}

// Does not grow the buffer, so room for n units has to be obtained through GetCPointerForWrite
// before they are written.
bool VString::Validate(int32_t n) {
    if (n < 0 || n > fMaxLength)
        return false;
    if (_IsSharedBlock() && !_PrepareWriteKeepContent(n))
        return false;
    fLength = n;
    fString[n] = 0;
    _SetNotNullAndDirty();
    return true;
}

// ---- Reading

UniChar VString::GetUniChar(int32_t pos) const {
    if (pos < 1 || pos > fLength || IsNull())
        return 0;
    return fString[pos - 1];
}

// The output may be this string itself: FromUniString then notices the overlap and goes through a
// temporary.
void VString::GetSubString(int32_t pos, int32_t count, VString& out) const {
    if (count == 0) {
        out.FromUniString(nullptr, 0);
        return;
    }
    if (pos < 1 || count < 1 || pos > fLength) {
        out.Clear();
        return;
    }
    out.FromUniString(fString + pos - 1, int32_t(std::min<int64_t>(count, int64_t(fLength) - pos + 1)));
}

int32_t VString::FindUniChar(UniChar c, int32_t pos, bool backwards) const {
    // Must precede the clamp, whose range from 1 to fLength would be invalid for an empty text.
    if (fLength == 0)
        return 0;
    pos = std::clamp(pos, 1, fLength);
    // The unit at pos itself is tested in both directions, so to continue a search the caller must
    // step one past the last match.
    if (backwards) {
        for (int32_t i = pos; i >= 1; --i)
            if (fString[i - 1] == c)
                return i;
    } else {
        for (int32_t i = pos; i <= fLength; ++i)
            if (fString[i - 1] == c)
                return i;
    }
    return 0;
}

} // namespace corv
