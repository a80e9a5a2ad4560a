// Packed dictionaries: UTF-8 keys with their hash, the hash index, and the attribute and element dictionaries of bags.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/values/VValue.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace corv {

class VBagArray;
class VStream;
class VString;
class VValueSingle;

/// The name of an attribute or an element: UTF-8 bytes, their length and a 32-bit hash computed once.
/// Names compare byte for byte (case and accents matter, no normalisation); the empty name is a valid key.
///
/// A key either owns a terminated copy of its bytes or borrows the caller's bytes (static keys, and the
/// path keys built without copy); a borrowed key's bytes must outlive it. Keys made by conversion hold at
/// most 255 bytes; a borrowed key may be longer, but such a key matches no stored name and is never stored.
class StPackedDictionaryKey {
public:
    /// The longest name a dictionary stores.
    static constexpr uint32_t kMaxLength = 255;

    /// Selects the borrowing constructor.
    struct Borrow {};

    /// The empty name.
    constexpr StPackedDictionaryKey() noexcept = default;
    /// Borrows `length` bytes at `bytes`; nothing is copied and no terminator is needed.
    /// Requires: the bytes outlive the key.
    constexpr StPackedDictionaryKey(const char* bytes, uint32_t length, Borrow) noexcept
        : fKey(bytes != nullptr ? bytes : ""), fKeyLength(bytes != nullptr ? length : 0),
          fHash(bytes != nullptr ? GetHashCode(bytes, length) : 0) {}
    /// Borrows a string literal (its terminating zero is not part of the name).
    template <size_t N>
    constexpr explicit StPackedDictionaryKey(const char (&literal)[N], Borrow) noexcept
        : StPackedDictionaryKey(literal, uint32_t(N - 1), Borrow()) {}
    /// Copies `length` bytes at `bytes` into a buffer of its own, terminated there (the caller's buffer is
    /// never read beyond `length`). A null pointer, or a copy that cannot be allocated, gives the empty name.
    StPackedDictionaryKey(const char* bytes, uint32_t length);
    /// Zero-terminated UTF-32 text converted to UTF-8. Text that does not convert, or does not convert whole
    /// within 255 bytes, gives the empty name.
    explicit StPackedDictionaryKey(const wchar_t* name);
    /// The text converted to UTF-8, with the rule of the wide form.
    explicit StPackedDictionaryKey(const VString& name);

    /// An owned buffer is copied into a new one; a borrowing key's bytes are shared.
    StPackedDictionaryKey(const StPackedDictionaryKey& other);
    StPackedDictionaryKey(StPackedDictionaryKey&& other) noexcept;
    StPackedDictionaryKey& operator=(const StPackedDictionaryKey& other);
    StPackedDictionaryKey& operator=(StPackedDictionaryKey&& other) noexcept;
    ~StPackedDictionaryKey();

    /// The name bytes; terminated only when the key owns them.
    const char* GetKey() const { return fKey; }
    uint32_t GetKeyLength() const { return fKeyLength; }
    uint32_t GetHashCode() const { return fHash; }
    /// True when the name is exactly these bytes.
    bool EqualsBytes(const char* bytes, uint32_t length) const;
    bool operator==(const StPackedDictionaryKey& other) const {
        return other.fHash == fHash && EqualsBytes(other.fKey, other.fKeyLength);
    }
    bool operator!=(const StPackedDictionaryKey& other) const { return !(*this == other); }
    /// The name decoded as UTF-8 into `out` (empty when the bytes are not UTF-8).
    void GetString(VString& out) const;

    /// The hash of a byte string: h = length, then h = h * 257 + byte (unsigned 32-bit, wrapping, bytes taken
    /// as unsigned) over every byte when the length is at most 16, else over bytes 0 to 7 and the last 8.
    static constexpr uint32_t GetHashCode(const char* bytes, uint32_t length) {
        uint32_t h = length;
        if (length <= 16) {
            for (uint32_t i = 0; i < length; ++i)
                h = h * 257u + uint32_t(static_cast<unsigned char>(bytes[i]));
        } else {
            for (uint32_t i = 0; i < 8; ++i)
                h = h * 257u + uint32_t(static_cast<unsigned char>(bytes[i]));
            for (uint32_t i = length - 8; i < length; ++i)
                h = h * 257u + uint32_t(static_cast<unsigned char>(bytes[i]));
        }
        return h;
    }

private:
    /// Takes over `bytes` (a new[] block holding `length` bytes and a terminator).
    void _Adopt(char* bytes, uint32_t length);
    void _CopyFrom(const StPackedDictionaryKey& other);
    void _Free();

    const char* fKey = "";
    uint32_t fKeyLength = 0;
    uint32_t fHash = 0;
    /// The buffer this key allocated, or null when it borrows.
    char* fOwned = nullptr;
};

/// The hash index of a dictionary: buckets holding slot numbers (-1 empty), open addressing with linear probing.
/// The bucket count is always one of a fixed table of sizes.
class _VHashKeyMap {
public:
    /// The bucket count for `count` slots; 0 when the count needs a size that is never allocated.
    static uint32_t _ComputeHashVectorSize(uint32_t count);

    /// Replaces the buckets by _ComputeHashVectorSize(count) empty ones. False when they cannot be allocated;
    /// the index is then empty.
    bool Rebuild(uint32_t count);
    /// Stores `slot` in the first empty bucket from hash mod B on, wrapping; false when every bucket is taken.
    bool Put(uint32_t hash, int32_t slot);
    /// The slot number in the home bucket of `hash`; -1 when that bucket is empty or there is no index.
    int32_t GetHome(uint32_t hash) const;

    bool IsEmpty() const { return fBuckets.empty(); }
    uint32_t GetBucketCount() const { return uint32_t(fBuckets.size()); }
    const std::vector<int32_t>& GetBuckets() const { return fBuckets; }
    /// Discards the index.
    void Clear();

    /// Writes the bucket count and the buckets as 32-bit numbers in the stream's byte order.
    [[nodiscard]] VError WriteToStream(VStream* stream) const;
    /// Reads buckets written by WriteToStream for a dictionary of `slotCount` slots. A count that is not one of
    /// the table's sizes, or a bucket that is neither -1 nor a slot number, is refused with a stream error; the
    /// index is then empty. Result: the stream's last error.
    [[nodiscard]] VError Rebuild(VStream* stream, uint32_t slotCount);

private:
    /// The first empty bucket from `bucket` on, wrapping; requires one to exist.
    uint32_t _FindEmpty(uint32_t bucket);
    /// Makes fNext and fTaken describe the buckets.
    void _LinkBuckets();

    std::vector<int32_t> fBuckets;
    /// Where the probe from a bucket goes on: the bucket itself when it is empty, else a later bucket (wrapping)
    /// from which the probe may go on, so that a probe passes a run of taken buckets in a few steps whatever the
    /// hashes. Made on the first Put after the buckets were read from a stream; empty while there are no buckets.
    std::vector<uint32_t> fNext;
    uint32_t fTaken = 0;
};

/// The first field of every slot: where its name starts in the key block.
struct VPackedSlot {
    uint32_t fKeyOffset = 0;
};

/// A slot of the attribute dictionary.
struct VPackedSlot_Backstore {
    uint32_t fKeyOffset = 0;
    /// Position of the entry in the value store, in 16-bit words.
    uint32_t fValueIndex = 0;
    /// The value made from the entry on demand (owned by the dictionary), or null. Creating it changes
    /// no observable state, so it may be made through a const dictionary.
    mutable VValueSingle* fCache = nullptr;
};

/// A slot of the element dictionary.
struct VPackedSlot_BagArray {
    uint32_t fKeyOffset = 0;
    /// One reference held by the dictionary, or null.
    VBagArray* fList = nullptr;
};

/// The key and slot machinery common to both dictionaries. The key block holds, in slot order, one length byte
/// followed by that many name bytes per slot; slots keep insertion order. With more than 5 slots a lookup builds a
/// hash index; a removal discards it.
///
/// The hash index is the stored form's and only says where a look-up starts. With more than kNameIndexThreshold
/// slots a look-up also builds the name index, kept in memory only: the slots ordered by name and then by slot
/// number, so that a look-up costs a logarithm of the count whatever the names. Appends and removals keep it up
/// to date; a copy starts without it.
template <class SLOT> class VPackedDictionary_base : public VObject {
public:
    /// The result of the lookups and appends that found or made nothing.
    static constexpr size_t kEnd = size_t(-1);
    /// The slot count above which a look-up goes through the name index.
    static constexpr size_t kNameIndexThreshold = 8;

    VPackedDictionary_base() : fNameIndex(NameOrder{this}) {}
    /// Copies the names, the slots and the hash index; the name index is built again when needed.
    VPackedDictionary_base(const VPackedDictionary_base& other);
    VPackedDictionary_base& operator=(const VPackedDictionary_base& other);
    ~VPackedDictionary_base() override;

    size_t GetCount() const { return fSlots.size(); }
    bool IsEmpty() const { return fSlots.empty(); }

    /// Builds the index when there is none and there are more than 5 slots; true when an index exists afterwards.
    bool BuildHashKeyMapIfNecessary() const;
    /// The slot of a name, or kEnd.
    size_t _Find(const StPackedDictionaryKey& key) const;
    /// The slot of a name through the hash index, which must exist; kEnd when absent. The name's home bucket gives
    /// the slot where the search starts: the first slot of the name from there to the last, else from the first
    /// slot on. An empty home bucket means the name is absent.
    size_t _FindWithMap(const StPackedDictionaryKey& key) const;
    /// True when the name of `slot` is exactly the key's bytes.
    bool _Equal(const StPackedDictionaryKey& key, size_t slot) const;
    /// Appends a name and its slot without looking for the name; returns the new slot, or kEnd when memory runs
    /// out or the name is longer than 255 bytes (the dictionary is then as it was).
    size_t _AppendKeyAndSlot(const StPackedDictionaryKey& key, const SLOT& slot);
    /// Puts every slot into the index in slot order; false when a Put fails.
    bool _FillHashKeyMap() const;
    /// Removes one slot and its name, discarding the index; what the slot holds is the caller's.
    void _Clear(size_t slot);

    /// The key block's stream form: the slot count, the block's size and bytes, then a flag byte and, when it is
    /// 1, the hash index. With `withIndex` the index is built when worthwhile and written when it exists.
    [[nodiscard]] VError _WriteKeysToStream(VStream* stream, bool withIndex) const;
    /// Replaces the names and slots (new slots zeroed; what the old slots held is the caller's) by a key block
    /// read from the stream, and takes a stored index or builds one. A block whose length bytes do not exactly
    /// fill it with the slot count's names, or a stored index that does not fit the names, is refused with a
    /// stream error. On any error the dictionary is left without names. Result: the stream's last error.
    [[nodiscard]] VError _ReadKeysFromStream(VStream* stream);

    /// The name bytes of a slot (not terminated) and their count.
    const char* _GetKeyBytes(size_t slot) const {
        return reinterpret_cast<const char*>(fKeys.data()) + fSlots[slot].fKeyOffset + 1;
    }
    uint32_t _GetKeyLength(size_t slot) const { return fKeys[fSlots[slot].fKeyOffset]; }
    /// A key borrowing the name of a slot; valid until the dictionary's names next change.
    StPackedDictionaryKey _GetKey(size_t slot) const {
        return StPackedDictionaryKey(_GetKeyBytes(slot), _GetKeyLength(slot), StPackedDictionaryKey::Borrow());
    }

    const std::vector<uint8_t>& _GetKeyBlock() const { return fKeys; }
    const _VHashKeyMap& _GetHashKeyMap() const { return fHashMap; }
    /// True when the name index is built.
    bool _HasNameIndex() const { return fNameIndexBuilt; }

protected:
    /// Empties the key block, the slots and both indexes (what the slots hold is the caller's).
    void _ClearAllKeys();

    std::vector<uint8_t> fKeys;
    std::vector<SLOT> fSlots;
    mutable _VHashKeyMap fHashMap;

private:
    /// A name searched in the name index, with its hash and the smallest slot number wanted.
    struct NameProbe {
        uint32_t fHash;
        const char* fBytes;
        uint32_t fLength;
        size_t fSlot;
    };
    /// An entry of the name index: the hash of the slot's name and the slot. Its slot number is renumbered in
    /// place when an earlier slot is removed, which keeps the order.
    struct NameEntry {
        uint32_t fHash;
        mutable size_t fSlot;
    };
    /// Orders slots by the hash of their names, then name length, then name bytes, then slot number: most
    /// comparisons need no name bytes, and names that share their hash still compare in a logarithmic count.
    struct NameOrder {
        using is_transparent = void;
        const VPackedDictionary_base* fOwner;
        bool operator()(const NameEntry& a, const NameEntry& b) const;
        bool operator()(const NameEntry& a, const NameProbe& b) const;
        bool operator()(const NameProbe& a, const NameEntry& b) const;
    };
    /// Compares the name of `slot` with the bytes: negative, zero or positive.
    int _CompareName(size_t slot, const char* bytes, uint32_t length) const;
    /// The index entry of a slot.
    NameEntry _NameEntry(size_t slot) const;
    /// Builds the name index when there is none and there are more than kNameIndexThreshold slots; true when it is
    /// built afterwards (false also when memory ran out).
    bool _BuildNameIndexIfNecessary() const;
    /// Discards the name index.
    void _DropNameIndex() const;
    /// The first slot of the name at or after `from`, through the name index; kEnd when there is none.
    size_t _FindInNameIndex(const StPackedDictionaryKey& key, size_t from) const;

    mutable std::set<NameEntry, NameOrder> fNameIndex;
    mutable bool fNameIndexBuilt = false;
};

/// The value policy of the attribute dictionary: single values in their packed pointer form.
struct VPackedValue_VValueSingle {
    /// The bytes of the entry at `entry` (kind word included) by its kind: Boolean and byte 3, word 4, long 6,
    /// long long, real and duration 10, string 2 + 4 + 2 x its unit count, any other kind 2 plus what the kind's
    /// descriptor reports, a kind that no descriptor knows 2.
    static uint32_t GetValueAllocatedBytes(const uint16_t* entry);
    /// Rewrites the entry of `entryWords` words in place with `value` (kind word and pointer form) when the entry's
    /// size equals the value's packed size plus 2 and the value fits the words; false (nothing written) otherwise.
    static bool SaveValueCheckSpace(const VValueSingle& value, uint16_t* entry, uint32_t entryWords);
    /// Brings a cache up to `value`: nothing when it is the value itself; the same kind takes the datum; any other
    /// kind is replaced by a clone. False when no clone can be made (the cache is then as it was).
    static bool SetValue(const VValueSingle& value, VValueSingle*& ioCache);
    /// Writes the kind word and the pointer form of `value` at `entry`, which has room for `bytes` bytes.
    static void WriteEntry(const VValueSingle& value, uint16_t* entry, uint32_t bytes);
    /// A new value made from the entry by its kind's descriptor, owned by the caller; null for an unknown kind.
    static VValueSingle* NewValueFromEntry(const uint16_t* entry);
    /// The value's packed size plus the kind word.
    static uint32_t GetEntryBytes(const VValueSingle& value);
};

/// The attribute dictionary of a bag: names mapped to single values kept in one block of 16-bit words. Each entry is
/// its kind word followed by the value's pointer form, padded to whole words. Value objects are made from the
/// entries on demand and kept beside their slots (the back store) until the name is removed; a cache that may be
/// newer than its entry raises the needs-packing flag, and packing writes the caches back into the store.
template <class POLICY> class VPackedDictionary_with_backstore : public VPackedDictionary_base<VPackedSlot_Backstore> {
public:
    VPackedDictionary_with_backstore() = default;
    /// A packed copy without caches (see operator=).
    VPackedDictionary_with_backstore(const VPackedDictionary_with_backstore& other);
    /// Copies the names, the index and the values as packed (the caches of the source written into the copy's
    /// store); the copy starts without caches and does not need packing. When memory runs out the dictionary is
    /// left empty.
    VPackedDictionary_with_backstore& operator=(const VPackedDictionary_with_backstore& other);
    ~VPackedDictionary_with_backstore() override;

    /// SetExistingValue, and Append when the name is absent. False when memory ran out (nothing stored).
    bool SetValue(const StPackedDictionaryKey& key, const VValueSingle& value);
    /// Replaces the value of an existing name: the cache is updated when there is one, else the entry is
    /// rewritten in place when its size does not change, else a cache is made; false when the name is absent
    /// (or when no cache could be made).
    bool SetExistingValue(const StPackedDictionaryKey& key, const VValueSingle& value);
    /// Appends the name and value without looking for the name. False when memory ran out (nothing stored).
    bool Append(const StPackedDictionaryKey& key, const VValueSingle& value);
    /// Appends the name with an entry of `byteCount` bytes (kind word included), zero but for the kind word;
    /// returns the new slot, or kEnd when memory runs out (nothing stored).
    size_t _Append(const StPackedDictionaryKey& key, ValueKind kind, uint32_t byteCount);

    /// The value of a name (made on demand and kept), or null when absent or of a kind no descriptor knows.
    const VValueSingle* GetValue(const StPackedDictionaryKey& key) const;
    /// As the const form, and raises the needs-packing flag since the caller may change the value.
    VValueSingle* GetValue(const StPackedDictionaryKey& key);
    /// Copies the value of a name into `out`, converting between kinds; false when absent (out unchanged).
    /// A packed kind that no descriptor knows leaves out unchanged and answers true.
    bool GetValue(const StPackedDictionaryKey& key, VValueSingle& out) const;
    /// The value of a slot, made on demand; null for a kind that no descriptor knows or out of range.
    const VValueSingle* GetNthValue(size_t slot) const;
    /// Removes a name and its value; nothing when absent. Later names keep their order.
    void Clear(const StPackedDictionaryKey& key);
    /// Removes every name.
    void ClearAll();

    /// The stream form: the key block, then the word count and the value store with the caches written out.
    /// A swapping stream receives each entry's kind word and pointer form byte-reversed (through the kind's
    /// descriptor); the dictionary itself is not changed. Result: the stream's last error.
    [[nodiscard]] VError WriteToStream(VStream* stream, bool withIndex) const;
    /// Replaces the content by a stream form. An entry that does not fit the store, or a store that its entries
    /// do not exactly fill, is refused with a stream error. On any error the dictionary is empty. Result: the
    /// stream's last error.
    [[nodiscard]] VError ReadFromStream(VStream* stream);

    /// Writes the caches back into the value store (in place where sizes allow, else into a new store) and lowers
    /// the flag; nothing unless the flag is up. When memory runs out the store stays as it was and the flag up.
    void _Pack();
    bool NeedsPacking() const { return fNeedsPacking; }
    /// The value store and an entry's position and word count.
    const std::vector<uint16_t>& _GetValueStore() const { return fValues; }
    uint32_t _GetEntryWords(size_t slot) const;

private:
    /// The value of a slot, made on demand.
    VValueSingle* _GetCache(size_t slot) const;
    /// SetExistingValue on a slot.
    bool _SetSlotValue(size_t slot, const VValueSingle& value);
    /// Removes a slot with its value, its words and its name.
    void _ClearSlot(size_t slot);
    void _DeleteCaches();
    /// The reading of ReadFromStream after the dictionary was emptied; false on any error.
    bool _ReadContentFromStream(VStream* stream);
    /// Builds a packed store of the current values (caches written out) and the matching slots without caches.
    bool _BuildPackedStore(std::vector<uint16_t>& outValues, std::vector<VPackedSlot_Backstore>& outSlots) const;

    std::vector<uint16_t> fValues;
    bool fNeedsPacking = false;
};

/// The value policy of the element dictionary: retained bag lists.
struct VPackedValue_VBagArray {
    static void Retain(VBagArray* list);
    static void Release(VBagArray* list);
};

/// The element dictionary of a bag: names mapped to retained bag lists, in insertion order of the names.
template <class POLICY> class VPackedDictionary : public VPackedDictionary_base<VPackedSlot_BagArray> {
public:
    VPackedDictionary() = default;
    VPackedDictionary(const VPackedDictionary&) = delete;
    VPackedDictionary& operator=(const VPackedDictionary&) = delete;
    /// Releases every list.
    ~VPackedDictionary() override;

    /// The list of a name (borrowed), or null.
    VBagArray* GetValue(const StPackedDictionaryKey& key) const;
    /// The list of a slot (borrowed), or null out of range.
    VBagArray* GetNthValue(size_t slot) const { return slot < fSlots.size() ? fSlots[slot].fList : nullptr; }
    /// Sets the list of a name, appending the name when absent; the new list is retained, the old one released.
    /// False when memory ran out (the dictionary is as it was).
    bool SetValue(const StPackedDictionaryKey& key, VBagArray* list);
    /// Appends a name with its list (retained) without looking for the name; kEnd when memory ran out.
    size_t Append(const StPackedDictionaryKey& key, VBagArray* list);
    /// Removes a name and releases its list; nothing when absent.
    void Clear(const StPackedDictionaryKey& key);
    /// Removes every name, releasing the lists.
    void ClearAll();

    /// Replaces the content by a key block followed by one bag list per name (VBagArray::ReadFromStreamMinimal);
    /// the dictionary belongs to a bag `depth` levels below the starting one. On any error the dictionary is
    /// empty. Result: the stream's last error.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t depth = 0);
};

/// The two dictionaries of a bag.
using VBagAttributes = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;
using VBagElements = VPackedDictionary<VPackedValue_VBagArray>;

extern template class VPackedDictionary_base<VPackedSlot_Backstore>;
extern template class VPackedDictionary_base<VPackedSlot_BagArray>;
extern template class VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;
extern template class VPackedDictionary<VPackedValue_VBagArray>;

} // namespace corv
