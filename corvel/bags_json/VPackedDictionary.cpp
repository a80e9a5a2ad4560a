// Packed dictionaries: keys and their hash, the hash index, the attribute and the element dictionaries.
#include "corvel/bags_json/VPackedDictionary.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverter.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace corv {

namespace {

/// The shared UTF-8 encoder of the keys. It holds no state between calls, so one instance serves every thread;
/// it is made on first use (keys are built by static initialisers) and kept for the life of the process.
VFromUnicodeConverter_UTF8& KeyEncoder() {
    // The language runs the initialisation of a local static once, even when several threads
    // arrive here together, so no lock is needed around the first use.
    static VFromUnicodeConverter_UTF8* sEncoder = new VFromUnicodeConverter_UTF8();
    return *sEncoder;
}

/// A terminated copy of `length` bytes in a new[] block; null when memory runs out.
char* CopyBytes(const char* bytes, uint32_t length) {
    // The length is widened before the addition, so a length of UINT32_MAX does not wrap to a
    // block of zero bytes. The caller owns the block and must free it with delete[].
    char* copy = new (std::nothrow) char[size_t(length) + 1];
    if (copy != nullptr) {
        // With a zero length the source pointer is not handed to memcpy, and the result is a block
        // holding just the terminator.
        if (length > 0)
            std::memcpy(copy, bytes, length);
        copy[length] = 0;
    }
    return copy;
}

/// Rows of the bucket table: the first row whose capacity is at least the slot count gives the bucket count.
struct HashSizeRow {
    // The largest slot count for which this row is chosen. It does not limit the filling: Put goes
    // on until the buckets themselves run out.
    uint32_t fCapacity;
    uint32_t fBuckets;
};

// Rows must stay in ascending order, because the search takes the first one that is large enough.
// Each bucket count is above its capacity, so a freshly filled map still has empty buckets. The
// bucket counts are also part of the stream format: a stored index whose count is not in this
// table is refused, so changing a row makes indexes written with it unreadable.
constexpr HashSizeRow kHashSizes[] = {
    {4, 5},
    {8, 11},
    {17, 23},
    {29, 41},
    {47, 67},
    {76, 113},
    {123, 199},
    {199, 317},
    {322, 521},
    {521, 839},
    {843, 1361},
    {1364, 2207},
    {2207, 3571},
    {3571, 5779},
    {5778, 9349},
    {9349, 15121},
    {15127, 24473},
    {24476, 39607},
    {39603, 64081},
    {64079, 103681},
    {103682, 167759},
    {167761, 271429},
    {271443, 439199},
    {439204, 710641},
    {710647, 1149857},
    {1149851, 1860503},
    {1860498, 3010349},
    {3010349, 4870843},
    {4870847, 7881193},
    {7881196, 12752029},
    {12752043, 20633237},
    {20633239, 33385273},
    {33385282, 54018521},
    {54018521, 87403763},
    {87403803, 141422317},
    {141422324, 228826121},
    {228826127, 370248451},
    {370248451, 599074561},
    {599074578, 969323023},
    // Rows 39 to 41 (capacities 969323029, 1568397607 and 2537720636) are never allocated.
};

/// Words of an entry of `bytes` bytes.
inline uint64_t WordsFor(uint64_t bytes) { return (bytes + 1) / 2; }

/// True when `count` is one of the table's bucket counts.
bool IsBucketCount(uint32_t count) {
    for (const HashSizeRow& row : kHashSizes) {
        if (row.fBuckets == count)
            return true;
    }
    return false;
}

/// Refuses malformed data read from a stream, or a form that cannot be written: the stream stores the bad-argument
/// error ('corv', 3) as its sticky error, so the rest of a larger read or write stops too. Result: the stream's last
/// error.
VError RefuseStreamData(VStream* stream) { return stream->StoreError(VE_STREAM_BAD_ARGUMENT); }

/// Zero words kept behind a value store read from a stream while its entries are measured, so that the size
/// rules, which read an entry's header, never read outside the block.
constexpr size_t kMeasureSlack = 8;

/// The bytes of a byte-reversed entry whose kind word is already in the host's order, or 0 when the entry's
/// header cannot be measured before its pointer form is swapped.
uint64_t SwappedEntryBytes(const uint16_t* entry) {
    // The kinds listed first have a size that depends on the kind word alone, so their data can
    // still be in the stream's order when they are measured.
    switch (entry[0]) {
    case VK_BOOLEAN:
    case VK_BYTE:
    case VK_WORD:
    case VK_LONG:
    case VK_LONG8:
    case VK_REAL:
    case VK_DURATION:
        return VPackedValue_VValueSingle::GetValueAllocatedBytes(entry);
    // The unit count follows the kind word and is still reversed, so it is turned round in a local
    // and the entry stays untouched. A count of 3 gives 6 + 2 * 3 = 12 bytes, and a negative count
    // is taken as 0. The sum is made in 64 bits, so a huge count cannot wrap to a small size.
    case VK_STRING: {
        int32_t count;
        std::memcpy(&count, entry + 1, sizeof(count));
        count = internal::ByteSwap(count);
        return 6 + 2 * uint64_t(std::max(count, 0));
    }
    default: {
        // Other kinds are measured on a copy of their header put back in the host's order: their descriptors
        // reverse the header fields only (a blob's count, a decimal's exponent and digit count), which lie in the
        // first bytes, and the slack behind the store keeps the copy inside the block.
        const VValueInfo* info = VValue::ValueInfoFromValueKind(entry[0]);
        // An unknown kind is measured as its kind word alone, the same answer that
        // GetValueAllocatedBytes gives.
        if (info == nullptr)
            return 2;
        uint16_t header[kMeasureSlack];
        // This copies the 8 words after the kind word whatever the entry's real size. For an entry
        // that starts at the last word of the store, at index words - 1, the copy covers indexes
        // words to words + 7, which is exactly the slack.
        std::memcpy(header, entry + 1, sizeof(header));
        info->ByteSwapPtr(header, false);
        return 2 + uint64_t(info->GetSizeOfValueDataPtr(header));
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// StPackedDictionaryKey

StPackedDictionaryKey::StPackedDictionaryKey(const char* bytes, uint32_t length) {
    // A null pointer, like a failed allocation below, leaves the key with its initial fields and
    // reports nothing. The length is not limited here: _Find and _AppendKeyAndSlot turn away a key
    // longer than kMaxLength.
    if (bytes == nullptr)
        return;
    char* copy = CopyBytes(bytes, length);
    if (copy != nullptr)
        _Adopt(copy, length);
}

// Builds the key from the name's UTF-8 form. The key is filled in by _Adopt at the very end, so a
// name that is null, too long or not convertible leaves the initial fields in place.
StPackedDictionaryKey::StPackedDictionaryKey(const wchar_t* name) {
    if (name == nullptr)
        return;
    const size_t count = std::wcslen(name);
    if (count > kMaxLength)
        return; // every character takes at least one byte
    char buffer[kMaxLength + 1];
    int32_t consumed = 0;
    uint32_t produced = 0;
    const bool ok = KeyEncoder().ConvertFrom_wchar(name, int32_t(count), &consumed, buffer, kMaxLength, &produced);
    // A name that was converted in part, for instance because its UTF-8 form outgrew the buffer,
    // is dropped whole. A shortened key could match a different name.
    if (!ok || size_t(consumed) != count)
        return;
    char* copy = CopyBytes(buffer, produced);
    if (copy != nullptr)
        _Adopt(copy, produced);
}

// Works as the wide-character constructor does, from the string's own units. The early length test
// also keeps the fixed buffer below sufficient as a limit for the encoder.
StPackedDictionaryKey::StPackedDictionaryKey(const VString& name) {
    const int32_t count = name.GetLength();
    if (count > int32_t(kMaxLength))
        return; // every unit takes at least one byte
    char buffer[kMaxLength + 1];
    int32_t consumed = 0;
    uint32_t produced = 0;
    const bool ok = KeyEncoder().Convert(name.GetCPointer(), count, &consumed, buffer, kMaxLength, &produced);
    if (!ok || consumed != count)
        return;
    char* copy = CopyBytes(buffer, produced);
    if (copy != nullptr)
        _Adopt(copy, produced);
}

// _CopyFrom overwrites the fields without freeing anything, which is right here because the new
// key owns no block yet.
StPackedDictionaryKey::StPackedDictionaryKey(const StPackedDictionaryKey& other) { _CopyFrom(other); }

// Takes over the block and the hash without copying. The source is then reset to the empty key:
// its destructor deletes a null pointer, and its fKey still points at a readable empty text.
StPackedDictionaryKey::StPackedDictionaryKey(StPackedDictionaryKey&& other) noexcept
    : fKey(other.fKey), fKeyLength(other.fKeyLength), fHash(other.fHash), fOwned(other.fOwned) {
    other.fKey = "";
    other.fKeyLength = 0;
    other.fHash = 0;
    other.fOwned = nullptr;
}

StPackedDictionaryKey& StPackedDictionaryKey::operator=(const StPackedDictionaryKey& other) {
    // Without this test a self-assignment would free the bytes that it is about to copy.
    if (this != &other) {
        // The old bytes go before the copy is made, so if the copy runs out of memory the key ends
        // up empty and does not keep its former name.
        _Free();
        _CopyFrom(other);
    }
    return *this;
}

StPackedDictionaryKey& StPackedDictionaryKey::operator=(StPackedDictionaryKey&& other) noexcept {
    if (this != &other) {
        _Free();
        fKey = other.fKey;
        fKeyLength = other.fKeyLength;
        fHash = other.fHash;
        fOwned = other.fOwned;
        other.fKey = "";
        other.fKeyLength = 0;
        other.fHash = 0;
        other.fOwned = nullptr;
    }
    return *this;
}

StPackedDictionaryKey::~StPackedDictionaryKey() { _Free(); }

// Compares raw bytes, so case and different encodings of the same text matter. The lengths are
// compared first, and memcmp is skipped for zero, which lets an empty name match whatever the
// pointer is.
bool StPackedDictionaryKey::EqualsBytes(const char* bytes, uint32_t length) const {
    return length == fKeyLength && (length == 0 || std::memcmp(bytes, fKey, length) == 0);
}

// If the bytes cannot be converted, the caller's string is emptied, so it does not keep its former
// content.
void StPackedDictionaryKey::GetString(VString& out) const {
    if (!out.FromBlock(fKey, fKeyLength, VTC_UTF8))
        out.Clear();
}

// Takes ownership of a new[] block and computes the hash once for later look-ups. A block already
// held is not freed here, so fOwned must be null or already released when this is called.
void StPackedDictionaryKey::_Adopt(char* bytes, uint32_t length) {
    fOwned = bytes;
    fKey = bytes;
    fKeyLength = length;
    fHash = GetHashCode(bytes, length);
}

// Expects that the key's own block has been freed, or that there was none. The fields are set to
// the empty key first, so a failed allocation leaves an empty key.
void StPackedDictionaryKey::_CopyFrom(const StPackedDictionaryKey& other) {
    fKey = "";
    fKeyLength = 0;
    fHash = 0;
    fOwned = nullptr;
    // A key with no block of its own points at bytes that live elsewhere, so the pointer and hash
    // are shared without a copy. Those bytes must outlive both keys.
    if (other.fOwned == nullptr) {
        fKey = other.fKey;
        fKeyLength = other.fKeyLength;
        fHash = other.fHash;
        return;
    }
    char* copy = CopyBytes(other.fKey, other.fKeyLength);
    if (copy != nullptr)
        _Adopt(copy, other.fKeyLength);
}

// fKey is left pointing at the freed block, so the assignments set it again straight after calling
// this.
void StPackedDictionaryKey::_Free() {
    delete[] fOwned;
    fOwned = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// _VHashKeyMap

uint32_t _VHashKeyMap::_ComputeHashVectorSize(uint32_t count) {
    // The first sufficient row wins: 6 slots give 11 buckets and 9 slots give 23. A count above
    // the last capacity gives 0, which Rebuild reports as failure.
    for (const HashSizeRow& row : kHashSizes) {
        if (row.fCapacity >= count)
            return row.fBuckets;
    }
    return 0;
}

// Makes an empty table sized for `count` slots; the caller then puts the slots in. On failure the
// map is left empty, and the dictionaries then search without it.
bool _VHashKeyMap::Rebuild(uint32_t count) {
    Clear();
    const uint32_t size = _ComputeHashVectorSize(count);
    if (size == 0)
        return false;
    try {
        std::vector<int32_t> buckets(size, -1);
        std::vector<uint32_t> next(size);
        // A bucket that links to itself is empty, and a taken one links further along the table.
        // Put and _FindEmpty rely on this, so the links must agree with the -1 marks in the
        // buckets.
        for (uint32_t i = 0; i < size; ++i)
            next[i] = i;
        fBuckets.swap(buckets);
        fNext.swap(next);
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    fTaken = 0;
    return true;
}

// Derives the probe links from the buckets alone, for a table that came from a stream. With 5
// buckets of which 1 and 2 are taken, the links become 0, 2, 3, 3, 4 and fTaken becomes 2.
void _VHashKeyMap::_LinkBuckets() {
    const uint32_t count = uint32_t(fBuckets.size());
    fNext.resize(count);
    fTaken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (fBuckets[i] == -1) {
            fNext[i] = i;
        } else {
            // The last bucket links to the first, so that a probe wraps round the table.
            fNext[i] = i + 1 == count ? 0 : i + 1;
            ++fTaken;
        }
    }
}

// Follows the links to the first empty bucket at or after `bucket`. At least one bucket must be
// empty, or the loop would not end; Put makes sure of that by comparing fTaken with the bucket
// count.
uint32_t _VHashKeyMap::_FindEmpty(uint32_t bucket) {
    // Each step halves the path behind it, so that later probes through the same run go faster.
    while (fNext[bucket] != bucket) {
        // If buckets 1, 2 and 3 are taken and 4 is empty, a search from 1 links 1 straight to 3,
        // moves to 3 and then reaches 4. The next search from 1 takes one step less.
        const uint32_t after = fNext[fNext[bucket]];
        fNext[bucket] = after;
        bucket = after;
    }
    return bucket;
}

// Stores a slot number under a hash without looking for duplicates. False means that there is no
// table, that it is full, or that memory for the links ran out; the caller then sizes the table
// again or drops it.
bool _VHashKeyMap::Put(uint32_t hash, int32_t slot) {
    const uint32_t count = uint32_t(fBuckets.size());
    if (count == 0)
        return false;
    // The sizes differ when the buckets were read from a stream, which carries no links.
    if (fNext.size() != count) {
        try {
            _LinkBuckets();
        } catch (const std::bad_alloc&) {
            // Emptied links differ in size from the buckets, so the next Put tries to make them
            // again.
            std::vector<uint32_t>().swap(fNext);
            return false;
        }
    }
    // This must come before the probe, which needs an empty bucket to stop at.
    if (fTaken == count)
        return false;
    // The first empty bucket from the home on, wrapping: the bucket that probing one by one would reach.
    const uint32_t bucket = _FindEmpty(hash % count);
    // With 5 buckets, hash 9 has home 4 and takes it, and the link of bucket 4 wraps to 0. Hash 14
    // has the same home, follows that link and takes bucket 0 if it is empty.
    fBuckets[bucket] = slot;
    fNext[bucket] = bucket + 1 == count ? 0 : bucket + 1;
    ++fTaken;
    return true;
}

// Gives what the home bucket holds, which may be the slot of another name that was displaced there
// or shares the home. Slots are not taken out one by one, so -1 from a filled table means that no
// stored name has this home.
int32_t _VHashKeyMap::GetHome(uint32_t hash) const {
    if (fBuckets.empty())
        return -1;
    return fBuckets[hash % uint32_t(fBuckets.size())];
}

// Swapping with empty vectors gives the memory back, which clear() would not do.
void _VHashKeyMap::Clear() {
    std::vector<int32_t>().swap(fBuckets);
    std::vector<uint32_t>().swap(fNext);
    fTaken = 0;
}

// Writes the bucket count and then the slot number in each bucket. The probe links are left out,
// since they can be derived from the buckets.
VError _VHashKeyMap::WriteToStream(VStream* stream) const {
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutLong(int32_t(fBuckets.size()));
    if (!fBuckets.empty())
        (void)stream->PutLongs(fBuckets.data(), int32_t(fBuckets.size()));
    return stream->GetLastError();
}

// Reads the form made by WriteToStream. The buckets are collected in a local vector and installed
// after the last check, so a failure leaves the map empty.
VError _VHashKeyMap::Rebuild(VStream* stream, uint32_t slotCount) {
    Clear();
    int32_t count = 0;
    if (stream->GetLong(count) != VE_OK)
        return stream->GetLastError();
    // The count must be one that _ComputeHashVectorSize can give. This also excludes zero, which
    // the modulo in Put and GetHome could not take.
    if (count <= 0 || !IsBucketCount(uint32_t(count)))
        return RefuseStreamData(stream);
    // The length is checked against the stream before the allocation, so a damaged count is caught
    // before memory is requested for it.
    if (stream->CheckReadLength(count, 4) != VE_OK)
        return stream->GetLastError();
    std::vector<int32_t> buckets;
    try {
        buckets.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return RefuseStreamData(stream);
    }
    int32_t read = count;
    if (stream->GetLongs(buckets.data(), &read) != VE_OK)
        return stream->GetLastError();
    // GetLongs reports through `read` how many numbers it got, and a shorter run would leave
    // buckets that were not read.
    if (read != count)
        return RefuseStreamData(stream);
    // A bucket holds -1 or the number of an existing slot. A larger number would lead a look-up
    // past the end of the slots.
    for (int32_t bucket : buckets) {
        if (bucket < -1 || (bucket >= 0 && uint32_t(bucket) >= slotCount))
            return RefuseStreamData(stream);
    }
    fBuckets.swap(buckets); // the probe links are made by the first Put
    return VE_OK;
}

// ---------------------------------------------------------------------------------------------------------
// VPackedDictionary_base

template <class SLOT>
VPackedDictionary_base<SLOT>::VPackedDictionary_base(const VPackedDictionary_base& other)
    : VObject(other), fKeys(other.fKeys), fSlots(other.fSlots), fHashMap(other.fHashMap), fNameIndex(NameOrder{this}) {}

// The name index is not copied, because its ordering points at the dictionary that owns it; a
// later look-up builds a new one. The hash map holds plain slot numbers, which mean the same in
// the copy.
template <class SLOT>
VPackedDictionary_base<SLOT>& VPackedDictionary_base<SLOT>::operator=(const VPackedDictionary_base& other) {
    if (this != &other) {
        // The name index orders this dictionary's slots: it is dropped before the slots change.
        _DropNameIndex();
        VObject::operator=(other);
        fKeys = other.fKeys;
        fSlots = other.fSlots;
        fHashMap = other.fHashMap;
    }
    return *this;
}

template <class SLOT> VPackedDictionary_base<SLOT>::~VPackedDictionary_base() = default;

// Orders names by length first and by bytes second, so "zz" comes before "abc". This is not an
// alphabetical order, but it is a consistent one that settles most comparisons without reading the
// bytes.
template <class SLOT>
int VPackedDictionary_base<SLOT>::_CompareName(size_t slot, const char* bytes, uint32_t length) const {
    const uint32_t own = _GetKeyLength(slot);
    if (own != length)
        return own < length ? -1 : 1;
    return length == 0 ? 0 : std::memcmp(_GetKeyBytes(slot), bytes, length);
}

// Computes the hash from the stored bytes, so the slot and its name must still be in place when
// this is called.
template <class SLOT>
typename VPackedDictionary_base<SLOT>::NameEntry VPackedDictionary_base<SLOT>::_NameEntry(size_t slot) const {
    return NameEntry{StPackedDictionaryKey::GetHashCode(_GetKeyBytes(slot), _GetKeyLength(slot)), slot};
}

// Orders by hash, then name, then slot number. The slot number keeps several slots with the same
// name as separate entries, in slot order, and the look-up from a given slot depends on that.
template <class SLOT>
bool VPackedDictionary_base<SLOT>::NameOrder::operator()(const NameEntry& a, const NameEntry& b) const {
    if (a.fHash != b.fHash)
        return a.fHash < b.fHash;
    const int order = fOwner->_CompareName(a.fSlot, fOwner->_GetKeyBytes(b.fSlot), fOwner->_GetKeyLength(b.fSlot));
    return order != 0 ? order < 0 : a.fSlot < b.fSlot;
}

// The two mixed forms must agree with the entry order above, or lower_bound would search a set
// that looks unsorted to it.
template <class SLOT>
bool VPackedDictionary_base<SLOT>::NameOrder::operator()(const NameEntry& a, const NameProbe& b) const {
    if (a.fHash != b.fHash)
        return a.fHash < b.fHash;
    const int order = fOwner->_CompareName(a.fSlot, b.fBytes, b.fLength);
    return order != 0 ? order < 0 : a.fSlot < b.fSlot;
}

template <class SLOT>
bool VPackedDictionary_base<SLOT>::NameOrder::operator()(const NameProbe& a, const NameEntry& b) const {
    if (a.fHash != b.fHash)
        return a.fHash < b.fHash;
    const int order = fOwner->_CompareName(b.fSlot, a.fBytes, a.fLength);
    // _CompareName is asked about b against a here, so the sign is read the other way round.
    return order != 0 ? order > 0 : a.fSlot < b.fSlot;
}

// Makes the sorted set of names when the dictionary is above the threshold. False tells the caller
// to scan the slots, either because there are few of them or because memory ran out.
template <class SLOT> bool VPackedDictionary_base<SLOT>::_BuildNameIndexIfNecessary() const {
    if (fNameIndexBuilt)
        return true;
    if (fSlots.size() <= kNameIndexThreshold)
        return false;
    try {
        for (size_t i = 0; i < fSlots.size(); ++i)
            fNameIndex.insert(_NameEntry(i));
    } catch (const std::bad_alloc&) {
        fNameIndex.clear();
        return false;
    }
    // Set after the last insertion, so a partly filled index is not taken for a complete one.
    fNameIndexBuilt = true;
    return true;
}

template <class SLOT> void VPackedDictionary_base<SLOT>::_DropNameIndex() const {
    fNameIndex.clear();
    fNameIndexBuilt = false;
}

// Finds the lowest slot at or after `from` that has the key's name. With the name in slots 2 and
// 7, a search from 5 gives 7 and one from 0 gives 2.
template <class SLOT>
size_t VPackedDictionary_base<SLOT>::_FindInNameIndex(const StPackedDictionaryKey& key, size_t from) const {
    const auto found = fNameIndex.lower_bound(NameProbe{key.GetHashCode(), key.GetKey(), key.GetKeyLength(), from});
    // When no such slot exists, lower_bound stops at a different name or at the end, so the name
    // has to be compared once more.
    if (found == fNameIndex.end() || !_Equal(key, found->fSlot))
        return kEnd;
    return found->fSlot;
}

// Makes the map on demand, also for a const dictionary. Up to 5 slots are searched one by one; the
// sixth slot makes a map worth having, with 11 buckets. False means that the caller must scan.
template <class SLOT> bool VPackedDictionary_base<SLOT>::BuildHashKeyMapIfNecessary() const {
    if (!fHashMap.IsEmpty())
        return true;
    if (fSlots.size() <= 5)
        return false;
    if (!fHashMap.Rebuild(uint32_t(fSlots.size())))
        return false;
    // A map that lacks some slots could show an empty home for a stored name, so a partly filled
    // one is thrown away.
    if (!_FillHashKeyMap()) {
        fHashMap.Clear();
        return false;
    }
    return true;
}

// Puts the slots in ascending order into a map that was just made. The order matters to
// _FindWithMap: a home bucket then holds a slot no later than the first one whose name has that
// home.
template <class SLOT> bool VPackedDictionary_base<SLOT>::_FillHashKeyMap() const {
    for (size_t i = 0; i < fSlots.size(); ++i) {
        if (!fHashMap.Put(StPackedDictionaryKey::GetHashCode(_GetKeyBytes(i), _GetKeyLength(i)), int32_t(i)))
            return false;
    }
    return true;
}

template <class SLOT> bool VPackedDictionary_base<SLOT>::_Equal(const StPackedDictionaryKey& key, size_t slot) const {
    return key.EqualsBytes(_GetKeyBytes(slot), _GetKeyLength(slot));
}

// An empty home proves at once that the name is absent; otherwise the names are compared from the
// home's slot on. In a map filled in slot order the first pass already meets the name's first
// slot. The second pass serves a map read from a stream, whose slot numbers were checked for range
// but not for order.
template <class SLOT> size_t VPackedDictionary_base<SLOT>::_FindWithMap(const StPackedDictionaryKey& key) const {
    const int32_t home = fHashMap.GetHome(key.GetHashCode());
    if (home < 0 || size_t(home) >= fSlots.size())
        return kEnd;
    // The home bucket's slot is only where the search starts: from it to the last slot, then from the first.
    if (_BuildNameIndexIfNecessary()) {
        const size_t slot = _FindInNameIndex(key, size_t(home));
        // A search that began at slot 0 has covered the whole dictionary, so it is not repeated.
        return slot != kEnd || home == 0 ? slot : _FindInNameIndex(key, 0);
    }
    const size_t count = fSlots.size();
    for (size_t i = size_t(home); i < count; ++i) {
        if (_Equal(key, i))
            return i;
    }
    for (size_t i = 0; i < size_t(home); ++i) {
        if (_Equal(key, i))
            return i;
    }
    return kEnd;
}

// Gives the slot that has the key's name, or kEnd. Although const, it may build the hash map and
// the name index on the way.
template <class SLOT> size_t VPackedDictionary_base<SLOT>::_Find(const StPackedDictionaryKey& key) const {
    // Such a name cannot have been stored, since _AppendKeyAndSlot refuses it.
    if (key.GetKeyLength() > StPackedDictionaryKey::kMaxLength)
        return kEnd;
    if (BuildHashKeyMapIfNecessary())
        return _FindWithMap(key);
    for (size_t i = 0; i < fSlots.size(); ++i) {
        if (_Equal(key, i))
            return i;
    }
    return kEnd;
}

// Adds a slot at the end without checking whether the name exists, so a caller that wants unique
// names must call _Find first. Gives the new slot's number, or kEnd with the keys and slots
// unchanged.
template <class SLOT>
size_t VPackedDictionary_base<SLOT>::_AppendKeyAndSlot(const StPackedDictionaryKey& key, const SLOT& slot) {
    const uint32_t length = key.GetKeyLength();
    if (length > StPackedDictionaryKey::kMaxLength)
        return kEnd;
    const size_t oldKeySize = fKeys.size();
    // Key offsets are kept in 32 bits and slot numbers go into the hash map as int32_t, so neither
    // may outgrow its type.
    if (oldKeySize + 1 + length > size_t(UINT32_MAX) || fSlots.size() >= size_t(INT32_MAX))
        return kEnd;
    // Both blocks get their room before either is changed. The insertions below then need no
    // allocation, so the keys and slots cannot get out of step.
    try {
        // Grown geometrically: one exact reservation per name would copy the blocks again at every append.
        if (fKeys.capacity() < oldKeySize + 1 + length)
            fKeys.reserve(std::max(oldKeySize + 1 + length, 2 * fKeys.capacity()));
        if (fSlots.capacity() < fSlots.size() + 1)
            fSlots.reserve(std::max(fSlots.size() + 1, 2 * fSlots.capacity()));
    } catch (const std::bad_alloc&) {
        return kEnd;
    }
    // A name is stored as its length in one byte and then its bytes: "id" takes 3 bytes, beginning
    // with 2.
    fKeys.push_back(uint8_t(length));
    fKeys.insert(fKeys.end(), reinterpret_cast<const uint8_t*>(key.GetKey()),
                 reinterpret_cast<const uint8_t*>(key.GetKey()) + length);
    SLOT newSlot = slot;
    // The offset is that of the length byte, not of the first character.
    newSlot.fKeyOffset = uint32_t(oldKeySize);
    fSlots.push_back(newSlot);
    const size_t index = fSlots.size() - 1;
    if (fNameIndexBuilt) {
        try {
            fNameIndex.insert(NameEntry{key.GetHashCode(), index});
        } catch (const std::bad_alloc&) {
            _DropNameIndex(); // built again by the next look-up
        }
    }
    // A map not made yet is left for the next look-up. One with 11 buckets takes 11 slots; the
    // twelfth append finds it full and gets a table of 23.
    if (!fHashMap.IsEmpty() && !fHashMap.Put(key.GetHashCode(), int32_t(index))) {
        // The index is full: size it for the new count and put every slot again.
        if (!fHashMap.Rebuild(uint32_t(fSlots.size())) || !_FillHashKeyMap())
            fHashMap.Clear();
    }
    return index;
}

// Removes the slot and its name, and moves the later ones down by one. What the slot owns is not
// freed here, so callers deal with that themselves.
template <class SLOT> void VPackedDictionary_base<SLOT>::_Clear(size_t slot) {
    if (slot >= fSlots.size())
        return;
    if (fNameIndexBuilt) {
        // With so few slots left the index would not be built any more, so it is dropped instead
        // of being adjusted.
        if (fSlots.size() - 1 <= kNameIndexThreshold) {
            _DropNameIndex();
        } else {
            // Taken out while the slot's name is there to find it; the later slots move down one place, which
            // keeps their order.
            fNameIndex.erase(_NameEntry(slot));
            for (const NameEntry& entry : fNameIndex) {
                if (entry.fSlot > slot)
                    --entry.fSlot;
            }
        }
    }
    // Offset and size are read before the erasure destroys them. With "a", "bc" and "d" at offsets
    // 0, 2 and 5, removing the second takes out 3 bytes, and "d" moves to offset 2.
    const uint32_t offset = fSlots[slot].fKeyOffset;
    const uint32_t size = uint32_t(fKeys[offset]) + 1;
    fKeys.erase(fKeys.begin() + offset, fKeys.begin() + offset + size);
    for (size_t i = slot + 1; i < fSlots.size(); ++i)
        fSlots[i].fKeyOffset -= size;
    fSlots.erase(fSlots.begin() + ptrdiff_t(slot));
    // The map's slot numbers are stale after the shift, so it is dropped and made again by a later
    // look-up.
    fHashMap.Clear();
}

// Writes the slot count, the size of the key block, the block itself, a flag byte and, when the
// flag is 1, the hash map. The slots' values are not written here.
template <class SLOT> VError VPackedDictionary_base<SLOT>::_WriteKeysToStream(VStream* stream, bool withIndex) const {
    // The size travels as a signed 32-bit number, although the block in memory may be larger.
    if (fKeys.size() > size_t(INT32_MAX))
        return RefuseStreamData(stream);
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutLong(int32_t(fSlots.size()));
    (void)stream->PutLong(int32_t(fKeys.size()));
    if (!fKeys.empty())
        (void)stream->PutData(fKeys.data(), uint32_t(fKeys.size()));
    // Asking for an index does not guarantee one: with 5 slots or fewer, or without memory for it,
    // the flag is 0.
    const bool index = withIndex && BuildHashKeyMapIfNecessary();
    (void)stream->PutByte(index ? 1 : 0);
    if (index)
        (void)fHashMap.WriteToStream(stream);
    return stream->GetLastError();
}

// Reads what _WriteKeysToStream wrote and works out the slots' key offsets from the length bytes.
// The slots' values are left at their defaults for the caller to fill in.
template <class SLOT> VError VPackedDictionary_base<SLOT>::_ReadKeysFromStream(VStream* stream) {
    _ClearAllKeys();
    int32_t count = 0;
    int32_t size = 0;
    // A failed read keeps its error in the stream, read below.
    (void)stream->GetLong(count);
    if (stream->GetLong(size) != VE_OK)
        return stream->GetLastError();
    // Every name takes at least its length byte, so the count is bounded by the block, which the stream checks.
    if (count < 0 || size < 0 || count > size)
        return RefuseStreamData(stream);
    if (stream->CheckReadLength(size) != VE_OK)
        return stream->GetLastError();
    std::vector<uint8_t> keys;
    std::vector<SLOT> slots;
    try {
        keys.resize(size_t(size));
        slots.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return RefuseStreamData(stream);
    }
    if (size > 0 && stream->GetData(keys.data(), uint32_t(size)) != VE_OK)
        return stream->GetLastError();
    // Walks the length bytes to find where each name starts. The block 2, 'i', 'd', 0 with a count
    // of 2 gives offsets 0 and 3 and ends at 4, which must be exactly the block's size.
    uint32_t offset = 0;
    for (SLOT& slot : slots) {
        // Checked before the length byte is read, since a name may have ended right at the end of
        // the block.
        if (offset >= uint32_t(size))
            return RefuseStreamData(stream);
        slot.fKeyOffset = offset;
        offset += 1 + uint32_t(keys[offset]);
        if (offset > uint32_t(size))
            return RefuseStreamData(stream);
    }
    // Bytes left over after the last name mean that the count and the block do not belong
    // together.
    if (offset != uint32_t(size))
        return RefuseStreamData(stream);
    uint8_t flag = 0;
    if (stream->GetByte(flag) != VE_OK)
        return stream->GetLastError();
    // The keys and slots are installed before the map is read, because the check of the homes
    // below reads the names through them.
    fKeys.swap(keys);
    fSlots.swap(slots);
    // Without a stored map one is made from the names, and failure to do so is no read error since
    // look-ups can scan.
    if (flag != 1) {
        BuildHashKeyMapIfNecessary();
        return VE_OK;
    }
    if (fHashMap.Rebuild(stream, uint32_t(count)) == VE_OK) {
        // A look-up trusts an empty home bucket to mean that the name is absent: every name's must be taken.
        for (size_t i = 0; i < fSlots.size(); ++i) {
            if (fHashMap.GetHome(StPackedDictionaryKey::GetHashCode(_GetKeyBytes(i), _GetKeyLength(i))) < 0) {
                RefuseStreamData(stream);
                break;
            }
        }
    }
    if (stream->GetLastError() != VE_OK)
        _ClearAllKeys();
    return stream->GetLastError();
}

// Empties the dictionary and gives back its memory. Caches and lists are not released here, so the
// ClearAll methods deal with them before they call this.
template <class SLOT> void VPackedDictionary_base<SLOT>::_ClearAllKeys() {
    _DropNameIndex();
    std::vector<uint8_t>().swap(fKeys);
    std::vector<SLOT>().swap(fSlots);
    fHashMap.Clear();
}

// The template bodies are defined in this source file, so a new slot type needs an instantiation
// here before other sources can link against it.
template class VPackedDictionary_base<VPackedSlot_Backstore>;
template class VPackedDictionary_base<VPackedSlot_BagArray>;

// ---------------------------------------------------------------------------------------------------------
// VPackedValue_VValueSingle

uint32_t VPackedValue_VValueSingle::GetValueAllocatedBytes(const uint16_t* entry) {
    // Sizes include the 2 bytes of the kind word: a VK_LONG takes 2 + 4 = 6 and a VK_REAL 2 + 8 =
    // 10. The result is in bytes without padding; WordsFor gives the room taken in the store.
    const ValueKind kind = entry[0];
    switch (kind) {
    case VK_BOOLEAN:
    case VK_BYTE:
        return 3;
    case VK_WORD:
        return 4;
    case VK_LONG:
        return 6;
    case VK_LONG8:
    case VK_REAL:
    case VK_DURATION:
        return 10;
    case VK_STRING: {
        int32_t units;
        // The count sits 2 bytes into an entry that is aligned for 16-bit words, so it is copied
        // out and not read through an int32_t pointer.
        std::memcpy(&units, entry + 1, sizeof(units));
        // For 2147483647 units the sum is 4294967300, which does not fit in 32 bits. Capping it
        // keeps the size huge, where a wrapped one would be 4.
        return uint32_t(std::min<uint64_t>(6 + 2 * uint64_t(std::max(units, 0)), UINT32_MAX));
    }
    default: {
        const VValueInfo* info = VValue::ValueInfoFromValueKind(kind);
        return info != nullptr
                   ? uint32_t(std::min<uint64_t>(2 + uint64_t(info->GetSizeOfValueDataPtr(entry + 1)), UINT32_MAX))
                   : 2;
    }
    }
}

uint32_t VPackedValue_VValueSingle::GetEntryBytes(const VValueSingle& value) { return value.GetSpace(0) + 2; }

// The entry must have room for `bytes` bytes as given by GetEntryBytes. A value without data
// writes its kind word and nothing more.
void VPackedValue_VValueSingle::WriteEntry(const VValueSingle& value, uint16_t* entry, uint32_t bytes) {
    entry[0] = value.GetValueInfo()->GetKind();
    if (bytes > 2)
        value.WriteToPtr(entry + 1, false, bytes - 2);
}

// Overwrites the entry in place when the new value has exactly the old one's byte size, and
// otherwise changes nothing. The kind may change: a VK_REAL fits over a VK_LONG8, both of 10
// bytes. A VK_WORD does not replace a VK_BYTE, since 4 bytes differ from 3 although both take two
// words.
bool VPackedValue_VValueSingle::SaveValueCheckSpace(const VValueSingle& value, uint16_t* entry, uint32_t entryWords) {
    const uint32_t bytes = GetEntryBytes(value);
    if (bytes != GetValueAllocatedBytes(entry) || WordsFor(bytes) != entryWords)
        return false;
    // This comes before the write, which then fills the first half of the last word again.
    if (bytes % 2 != 0)
        entry[entryWords - 1] = 0; // the pad byte stays zero
    WriteEntry(value, entry, bytes);
    return true;
}

// Brings the cache up to the value. A cache of the same kind is updated in place, which keeps
// pointers to it valid; otherwise a clone replaces it and the old object is deleted.
bool VPackedValue_VValueSingle::SetValue(const VValueSingle& value, VValueSingle*& ioCache) {
    // The caller may have fetched the cached object, changed it and passed it back, so there is
    // nothing to copy.
    if (ioCache == &value)
        return true;
    if (ioCache != nullptr && ioCache->GetValueInfo()->GetKind() == value.GetValueInfo()->GetKind() &&
        ioCache->FromValueSameKind(&value))
        return true;
    VValue* clone = value.Clone();
    VValueSingle* single = clone != nullptr ? clone->IsVValueSingle() : nullptr;
    // The old cache is still in place at this point, so a failed clone leaves the former value
    // intact.
    if (single == nullptr) {
        delete clone;
        return false;
    }
    delete ioCache;
    ioCache = single;
    return true;
}

// Builds a new value object from an entry in the host's byte order; the caller owns it. Null for
// an unknown kind or when the loaded value is not a single value.
VValueSingle* VPackedValue_VValueSingle::NewValueFromEntry(const uint16_t* entry) {
    const VValueInfo* info = VValue::ValueInfoFromValueKind(entry[0]);
    if (info == nullptr)
        return nullptr;
    VValue* value = info->LoadFromPtr(entry + 1, false);
    VValueSingle* single = value != nullptr ? value->IsVValueSingle() : nullptr;
    if (single == nullptr)
        delete value;
    return single;
}

// ---------------------------------------------------------------------------------------------------------
// VPackedDictionary_with_backstore

template <class POLICY>
VPackedDictionary_with_backstore<POLICY>::VPackedDictionary_with_backstore(
    const VPackedDictionary_with_backstore& other)
    : VPackedDictionary_base<VPackedSlot_Backstore>() {
    *this = other;
}

// Copies the contents through local vectors and swaps them in at the end. If memory runs out the
// result is an empty dictionary, neither the old content nor part of the new.
template <class POLICY>
VPackedDictionary_with_backstore<POLICY>&
VPackedDictionary_with_backstore<POLICY>::operator=(const VPackedDictionary_with_backstore& other) {
    if (this == &other)
        return *this;
    ClearAll();
    try {
        std::vector<uint16_t> values;
        std::vector<VPackedSlot_Backstore> slots;
        // Some of the other's current values may exist in its caches alone, so its store is packed
        // into a new one. The other dictionary itself is not changed.
        if (other.fNeedsPacking) {
            if (!other._BuildPackedStore(values, slots))
                return *this;
        } else {
            values = other.fValues;
            slots = other.fSlots;
            // A cache belongs to one dictionary. Sharing the pointer would have both destructors
            // delete it.
            for (VPackedSlot_Backstore& slot : slots)
                slot.fCache = nullptr;
        }
        // The copies that may throw are made before the first swap, so an exception cannot leave
        // the keys and values mismatched.
        std::vector<uint8_t> keys = other.fKeys;
        _VHashKeyMap map = other.fHashMap;
        fValues.swap(values);
        fSlots.swap(slots);
        fKeys.swap(keys);
        fHashMap = std::move(map);
    } catch (const std::bad_alloc&) {
        ClearAll();
    }
    return *this;
}

template <class POLICY> VPackedDictionary_with_backstore<POLICY>::~VPackedDictionary_with_backstore() {
    _DeleteCaches();
}

// Deletes the value objects but leaves the entries alone. A value that was changed only in its
// cache is lost, so this is for clearing the dictionary or ending its life.
template <class POLICY> void VPackedDictionary_with_backstore<POLICY>::_DeleteCaches() {
    for (VPackedSlot_Backstore& slot : fSlots) {
        delete slot.fCache;
        slot.fCache = nullptr;
    }
}

template <class POLICY> void VPackedDictionary_with_backstore<POLICY>::ClearAll() {
    _DeleteCaches();
    _ClearAllKeys();
    std::vector<uint16_t>().swap(fValues);
    fNeedsPacking = false;
}

// An entry's size is not stored; it runs to the start of the next slot's entry or the end of the
// store. With starts 0, 2 and 5 in a store of 7 words the sizes are 2, 3 and 2. Entries must
// therefore lie in slot order without gaps.
template <class POLICY> uint32_t VPackedDictionary_with_backstore<POLICY>::_GetEntryWords(size_t slot) const {
    const uint32_t end = slot + 1 < fSlots.size() ? fSlots[slot + 1].fValueIndex : uint32_t(fValues.size());
    return end - fSlots[slot].fValueIndex;
}

// Makes the value object on first use and keeps it in the slot, which owns it. A kind that cannot
// be loaded gives null, and the next call tries again.
template <class POLICY> VValueSingle* VPackedDictionary_with_backstore<POLICY>::_GetCache(size_t slot) const {
    const VPackedSlot_Backstore& s = fSlots[slot];
    if (s.fCache == nullptr && _GetEntryWords(slot) > 0)
        s.fCache = POLICY::NewValueFromEntry(fValues.data() + s.fValueIndex);
    return s.fCache;
}

// Replaces the value of an existing name or appends a new one, so going through here does not
// create duplicates.
template <class POLICY>
bool VPackedDictionary_with_backstore<POLICY>::SetValue(const StPackedDictionaryKey& key, const VValueSingle& value) {
    const size_t slot = _Find(key);
    return slot != kEnd ? _SetSlotValue(slot, value) : Append(key, value);
}

template <class POLICY>
bool VPackedDictionary_with_backstore<POLICY>::SetExistingValue(const StPackedDictionaryKey& key,
                                                                const VValueSingle& value) {
    const size_t slot = _Find(key);
    return slot != kEnd && _SetSlotValue(slot, value);
}

// Once a slot has a cache, the cache is what readers see, so a new value must go there and not
// just into the entry.
template <class POLICY>
bool VPackedDictionary_with_backstore<POLICY>::_SetSlotValue(size_t slot, const VValueSingle& value) {
    VPackedSlot_Backstore& s = fSlots[slot];
    if (s.fCache == nullptr && POLICY::SaveValueCheckSpace(value, fValues.data() + s.fValueIndex, _GetEntryWords(slot)))
        return true;
    // A cache is brought up to the value; without one, a value that does not fit the entry lives in a new cache
    // until the next packing.
    if (!POLICY::SetValue(value, s.fCache))
        return false;
    // The cache now differs from the entry, and copying or writing must take the value from the
    // cache.
    fNeedsPacking = true;
    return true;
}

// Reserves a zeroed entry at the end of the store, adds the slot and writes the kind word. The
// caller fills in the data. The zeroes matter for odd sizes: a 3-byte entry takes two words and
// its last byte stays 0.
template <class POLICY>
size_t VPackedDictionary_with_backstore<POLICY>::_Append(const StPackedDictionaryKey& key, ValueKind kind,
                                                         uint32_t byteCount) {
    if (byteCount < 2)
        byteCount = 2;
    const size_t oldWords = fValues.size();
    const uint64_t words = WordsFor(byteCount);
    if (oldWords + words > size_t(UINT32_MAX))
        return kEnd;
    try {
        fValues.resize(oldWords + words, 0);
    } catch (const std::bad_alloc&) {
        return kEnd;
    }
    VPackedSlot_Backstore slot;
    slot.fValueIndex = uint32_t(oldWords);
    const size_t index = _AppendKeyAndSlot(key, slot);
    // The store is cut back, or the unused words would count as part of the last slot's entry.
    if (index == kEnd) {
        fValues.resize(oldWords);
        return kEnd;
    }
    fValues[oldWords] = kind;
    return index;
}

// Does not look for the name first, so appending a name twice gives two slots.
template <class POLICY>
bool VPackedDictionary_with_backstore<POLICY>::Append(const StPackedDictionaryKey& key, const VValueSingle& value) {
    const uint32_t bytes = POLICY::GetEntryBytes(value);
    const size_t slot = _Append(key, value.GetValueInfo()->GetKind(), bytes);
    if (slot == kEnd)
        return false;
    POLICY::WriteEntry(value, fValues.data() + fSlots[slot].fValueIndex, bytes);
    return true;
}

template <class POLICY>
const VValueSingle* VPackedDictionary_with_backstore<POLICY>::GetValue(const StPackedDictionaryKey& key) const {
    const size_t slot = _Find(key);
    return slot == kEnd ? nullptr : _GetCache(slot);
}

// Hands out the dictionary's own object for changing. The dictionary cannot see such changes, so
// it is marked for packing as soon as the pointer is given away.
template <class POLICY>
VValueSingle* VPackedDictionary_with_backstore<POLICY>::GetValue(const StPackedDictionaryKey& key) {
    const size_t slot = _Find(key);
    if (slot == kEnd)
        return nullptr;
    VValueSingle* value = _GetCache(slot);
    if (value != nullptr)
        fNeedsPacking = true;
    return value;
}

// The result tells whether the name exists. When it does but its value cannot be loaded, the
// result is still true and `out` is not written.
template <class POLICY>
bool VPackedDictionary_with_backstore<POLICY>::GetValue(const StPackedDictionaryKey& key, VValueSingle& out) const {
    const size_t slot = _Find(key);
    if (slot == kEnd)
        return false;
    const VPackedSlot_Backstore& s = fSlots[slot];
    if (s.fCache == nullptr && _GetEntryWords(slot) > 0) {
        const uint16_t* entry = fValues.data() + s.fValueIndex;
        // With matching kinds the data goes straight from the entry into `out`, and no cache is
        // created. Another kind goes through the cached value, whose GetValue does the transfer.
        if (entry[0] == out.GetValueInfo()->GetKind()) {
            out.LoadFromPtr(entry + 1, false);
            return true;
        }
    }
    const VValueSingle* value = _GetCache(slot);
    if (value != nullptr)
        value->GetValue(out);
    return true;
}

template <class POLICY> const VValueSingle* VPackedDictionary_with_backstore<POLICY>::GetNthValue(size_t slot) const {
    return slot < fSlots.size() ? _GetCache(slot) : nullptr;
}

template <class POLICY> void VPackedDictionary_with_backstore<POLICY>::Clear(const StPackedDictionaryKey& key) {
    const size_t slot = _Find(key);
    if (slot != kEnd)
        _ClearSlot(slot);
}

// Closes the gap in the value store before the slot goes, since the entry's size depends on the
// next slot's start. With starts 0, 3 and 5, removing the second slot takes out 2 words and moves
// the third entry to 3.
template <class POLICY> void VPackedDictionary_with_backstore<POLICY>::_ClearSlot(size_t slot) {
    VPackedSlot_Backstore& s = fSlots[slot];
    delete s.fCache;
    s.fCache = nullptr;
    const uint32_t start = s.fValueIndex;
    const uint32_t words = _GetEntryWords(slot);
    fValues.erase(fValues.begin() + start, fValues.begin() + start + words);
    for (size_t i = slot + 1; i < fSlots.size(); ++i)
        fSlots[i].fValueIndex -= words;
    _Clear(slot);
}

// Writes the current values into a new store in slot order, from the cache where there is one and
// from the old entry elsewhere. The dictionary is not changed, and the resulting slots carry no
// caches. If a first string grows from 1 unit to 2, its entry grows from 4 words to 5 and the
// second entry starts at 5.
template <class POLICY>
bool VPackedDictionary_with_backstore<POLICY>::_BuildPackedStore(std::vector<uint16_t>& outValues,
                                                                 std::vector<VPackedSlot_Backstore>& outSlots) const {
    try {
        outValues.clear();
        outSlots = fSlots;
        for (size_t i = 0; i < fSlots.size(); ++i) {
            const VPackedSlot_Backstore& s = fSlots[i];
            outSlots[i].fCache = nullptr;
            outSlots[i].fValueIndex = uint32_t(outValues.size());
            if (s.fCache != nullptr) {
                const uint32_t bytes = POLICY::GetEntryBytes(*s.fCache);
                const size_t at = outValues.size();
                outValues.resize(at + size_t(WordsFor(bytes)), 0);
                POLICY::WriteEntry(*s.fCache, outValues.data() + at, bytes);
            } else {
                const uint16_t* entry = fValues.data() + s.fValueIndex;
                outValues.insert(outValues.end(), entry, entry + _GetEntryWords(i));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Brings the store up to the caches. Values are first written back in place, and the store is
// rebuilt when one of them no longer fits its entry.
template <class POLICY> void VPackedDictionary_with_backstore<POLICY>::_Pack() {
    if (!fNeedsPacking)
        return;
    size_t i = 0;
    for (; i < fSlots.size(); ++i) {
        VPackedSlot_Backstore& s = fSlots[i];
        if (s.fCache != nullptr &&
            !POLICY::SaveValueCheckSpace(*s.fCache, fValues.data() + s.fValueIndex, _GetEntryWords(i)))
            break;
    }
    if (i < fSlots.size()) {
        // The sizes differ from this slot on: build a new store in slot order, keeping the caches attached.
        std::vector<uint16_t> values;
        std::vector<VPackedSlot_Backstore> slots;
        // The flag stays set after a failure. The caches still hold the current values, so packing
        // can be tried again later.
        if (!_BuildPackedStore(values, slots))
            return;
        // Just the starts are taken over, because the new slots have null caches and the existing
        // ones must stay attached.
        for (size_t j = 0; j < fSlots.size(); ++j)
            fSlots[j].fValueIndex = slots[j].fValueIndex;
        fValues.swap(values);
    }
    fNeedsPacking = false;
}

// Writes the keys, then the store's size in words, then its entries. Values held in caches are
// packed into a scratch store, so this const method leaves the dictionary unpacked.
template <class POLICY>
VError VPackedDictionary_with_backstore<POLICY>::WriteToStream(VStream* stream, bool withIndex) const {
    const std::vector<uint16_t>* values = &fValues;
    const std::vector<VPackedSlot_Backstore>* slots = &fSlots;
    std::vector<uint16_t> scratchValues;
    std::vector<VPackedSlot_Backstore> scratchSlots;
    try {
        if (fNeedsPacking) {
            if (!_BuildPackedStore(scratchValues, scratchSlots))
                return RefuseStreamData(stream);
            values = &scratchValues;
            slots = &scratchSlots;
        }
        if (stream->NeedSwap()) {
            // The entries are reversed in a copy, so writing leaves the dictionary as it was.
            if (values == &fValues)
                scratchValues = fValues;
            for (size_t i = 0; i < slots->size(); ++i) {
                const uint32_t start = (*slots)[i].fValueIndex;
                const uint32_t end =
                    i + 1 < slots->size() ? (*slots)[i + 1].fValueIndex : uint32_t(scratchValues.size());
                uint16_t* entry = scratchValues.data() + start;
                // The kind is looked up, and the data reversed, before the kind word itself is
                // reversed, since a reversed kind would find the wrong descriptor.
                const VValueInfo* info = VValue::ValueInfoFromValueKind(entry[0]);
                if (info != nullptr && end - start > 1)
                    info->ByteSwapPtr(entry + 1, true);
                internal::ByteSwapInPlace(&entry[0]);
            }
            values = &scratchValues;
        }
    } catch (const std::bad_alloc&) {
        return RefuseStreamData(stream);
    }
    // The store goes out as one run of bytes, so twice its word count must also fit in a signed
    // 32-bit number.
    if (values->size() > size_t(INT32_MAX / 2))
        return RefuseStreamData(stream);
    if (_WriteKeysToStream(stream, withIndex) != VE_OK)
        return stream->GetLastError();
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutLong(int32_t(values->size()));
    if (!values->empty())
        (void)stream->PutData(values->data(), uint32_t(values->size() * 2));
    return stream->GetLastError();
}

// Replaces the content with the stream's. The dictionary is emptied even if the stream had already
// failed, and a failure midway leaves it empty as well.
template <class POLICY> VError VPackedDictionary_with_backstore<POLICY>::ReadFromStream(VStream* stream) {
    ClearAll();
    if (stream->GetLastError() != VE_OK)
        return stream->GetLastError();
    if (!_ReadContentFromStream(stream)) {
        ClearAll();
        return stream->GetLastError();
    }
    return VE_OK;
}

// Reads the keys and the store, then finds the start of each entry. False means that the stream
// holds the error; the keys may then already be installed, which is why the caller clears
// everything.
template <class POLICY> bool VPackedDictionary_with_backstore<POLICY>::_ReadContentFromStream(VStream* stream) {
    int32_t words = 0;
    if (_ReadKeysFromStream(stream) != VE_OK || stream->GetLong(words) != VE_OK)
        return false;
    if (words < 0) {
        RefuseStreamData(stream);
        return false;
    }
    if (stream->CheckReadLength(words, 2) != VE_OK)
        return false;
    std::vector<uint16_t> values;
    try {
        values.resize(size_t(words) + kMeasureSlack, 0);
    } catch (const std::bad_alloc&) {
        RefuseStreamData(stream);
        return false;
    }
    if (words > 0 && stream->GetData(values.data(), uint32_t(words) * 2) != VE_OK)
        return false;
    // Each entry starts where the previous one ended; its size follows from its kind (and, for a swapping
    // stream, is measured before its pointer form is reversed).
    const bool swap = stream->NeedSwap();
    // A VK_LONG followed by a VK_WORD takes 3 and 2 words: the starts are 0 and 3, and the walk
    // ends at 5, which must equal the stored word count.
    uint64_t at = 0;
    for (VPackedSlot_Backstore& slot : fSlots) {
        const uint64_t remaining = uint64_t(words) - at;
        // An entry has at least its kind word, so a slot with no words left means that the keys
        // outnumber the values.
        if (remaining == 0) {
            RefuseStreamData(stream);
            return false;
        }
        uint16_t* entry = values.data() + at;
        uint64_t bytes;
        if (swap) {
            internal::ByteSwapInPlace(&entry[0]);
            bytes = SwappedEntryBytes(entry);
        } else {
            bytes = POLICY::GetValueAllocatedBytes(entry);
        }
        // The declared size must lie within the words that were read; the slack behind them does
        // not count.
        if (WordsFor(bytes) > remaining) {
            RefuseStreamData(stream);
            return false;
        }
        if (swap && bytes > 2) {
            if (const VValueInfo* info = VValue::ValueInfoFromValueKind(entry[0]))
                info->ByteSwapPtr(entry + 1, false);
            // The size was first measured on reversed data. It must come out the same after the
            // reversal, because later code measures the entry in this form.
            if (POLICY::GetValueAllocatedBytes(entry) != bytes) {
                RefuseStreamData(stream);
                return false;
            }
        }
        slot.fValueIndex = uint32_t(at);
        at += WordsFor(bytes);
    }
    if (at != uint64_t(words)) {
        RefuseStreamData(stream);
        return false;
    }
    // The slack is cut off before the store is installed, since the end of the last entry is taken
    // from the store's size.
    values.resize(size_t(words));
    fValues.swap(values);
    return true;
}

template class VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;

// ---------------------------------------------------------------------------------------------------------
// VPackedDictionary (element lists)

void VPackedValue_VBagArray::Retain(VBagArray* list) {
    if (list != nullptr)
        list->Retain();
}

void VPackedValue_VBagArray::Release(VBagArray* list) {
    if (list != nullptr)
        list->Release();
}

template <class POLICY> VPackedDictionary<POLICY>::~VPackedDictionary() { ClearAll(); }

// The returned list is not retained for the caller, so it may go away once the slot is cleared or
// replaced.
template <class POLICY> VBagArray* VPackedDictionary<POLICY>::GetValue(const StPackedDictionaryKey& key) const {
    const size_t slot = _Find(key);
    return slot == kEnd ? nullptr : fSlots[slot].fList;
}

// Takes a reference of its own only when the slot was added, so after kEnd the list's count is as
// before. A null list is accepted, and a name that exists already gets a second slot.
template <class POLICY> size_t VPackedDictionary<POLICY>::Append(const StPackedDictionaryKey& key, VBagArray* list) {
    VPackedSlot_BagArray slot;
    slot.fList = list;
    const size_t index = _AppendKeyAndSlot(key, slot);
    if (index != kEnd)
        POLICY::Retain(list);
    return index;
}

// Setting the list that is already stored changes nothing, its reference count included.
template <class POLICY> bool VPackedDictionary<POLICY>::SetValue(const StPackedDictionaryKey& key, VBagArray* list) {
    const size_t slot = _Find(key);
    if (slot == kEnd)
        return Append(key, list) != kEnd;
    VBagArray*& stored = fSlots[slot].fList;
    if (stored != list) {
        POLICY::Retain(list); // before the release, so a list that only the slot holds survives
        VBagArray* old = stored;
        stored = list;
        POLICY::Release(old);
    }
    return true;
}

template <class POLICY> void VPackedDictionary<POLICY>::Clear(const StPackedDictionaryKey& key) {
    const size_t slot = _Find(key);
    if (slot == kEnd)
        return;
    VBagArray* list = fSlots[slot].fList;
    // The slot is removed before the release, which may destroy the list and run other code; that
    // code then finds the dictionary consistent.
    _Clear(slot);
    POLICY::Release(list);
}

template <class POLICY> void VPackedDictionary<POLICY>::ClearAll() {
    std::vector<VPackedSlot_BagArray> slots;
    // The slots are moved out first because _ClearAllKeys would drop the list pointers without
    // releasing them.
    slots.swap(fSlots);
    _ClearAllKeys();
    // Released after the dictionary is empty, since a list's bags may reach back into this dictionary's owner.
    for (VPackedSlot_BagArray& slot : slots)
        POLICY::Release(slot.fList);
}

// Reads the keys and then one list per slot, in slot order. The lists are read one level deeper
// than this dictionary, so the depth grows with the nesting.
template <class POLICY> VError VPackedDictionary<POLICY>::ReadFromStream(VStream* stream, int32_t depth) {
    ClearAll();
    if (stream->GetLastError() != VE_OK)
        return stream->GetLastError();
    if (_ReadKeysFromStream(stream) != VE_OK)
        return stream->GetLastError();
    for (VPackedSlot_BagArray& slot : fSlots) {
        VBagArray* list = new (std::nothrow) VBagArray();
        if (list == nullptr) {
            stream->StoreError(VE_STREAM_NO_MEMORY);
            break;
        }
        slot.fList = list; // the dictionary takes the creation reference
        // The first failure ends the loop. Slots not reached keep their default list, and ClearAll
        // below releases what was read so far, including the list that failed.
        if (list->_ReadFromStreamMinimal(stream, depth + 1) != VE_OK)
            break;
    }
    if (stream->GetLastError() != VE_OK)
        ClearAll();
    return stream->GetLastError();
}

template class VPackedDictionary<VPackedValue_VBagArray>;

} // namespace corv
