// Tests of the bag keys, the hash index and the packed attribute and element dictionaries.
#include "corvel/bags_json/VPackedDictionary.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VStream.h"

#include "tests/support/Adopted.h"
#include "tests/support/BagTestValues.h"
#include "tests/support/ByteBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace corv::test {
namespace {

using Key = StPackedDictionaryKey;

Key Borrowed(const std::string& s) { return Key(s.data(), uint32_t(s.size()), Key::Borrow()); }

// ---------------------------------------------------------------------------------------------------------
// Keys and their hash

static_assert(Key::GetHashCode("abc", 3) == 57355817u, "the hash is part of the stored index form");
static_assert(Key::GetHashCode("", 0) == 0u, "the empty name hashes to 0");

TEST(VPackedDictionaryKeyTest, HashTable) {
    struct Row {
        const char* bytes;
        uint32_t length;
        uint32_t hash;
    };
    // h = n, then h = h * 257 + b over unsigned bytes, wrapping at 32 bits.
    constexpr Row kRows[] = {
        {"", 0, 0},
        {"a", 1, 1u * 257u + 97u},
        {"abc", 3, 57355817u},
        {"\xC3\xA9", 2, (2u * 257u + 0xC3u) * 257u + 0xA9u}, // bytes above 0x7F count as unsigned
        {"\xFF", 1, 257u + 255u},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(Key::GetHashCode(row.bytes, row.length), row.hash);
        EXPECT_EQ(Key(row.bytes, row.length).GetHashCode(), row.hash);
    }
}

TEST(VPackedDictionaryKeyTest, HashWrapsAndSamplesLongNames) {
    // 16 bytes: every byte counts, and the arithmetic wraps.
    const std::string sixteen(16, 'z');
    uint32_t h = 16;
    for (char c : sixteen)
        h = h * 257u + uint32_t(static_cast<unsigned char>(c));
    EXPECT_EQ(Key::GetHashCode(sixteen.data(), 16), h);

    // 17 bytes or more: the first 8 and the last 8 only, so the middle does not count.
    const std::string a = "01234567"
                          "middle-one"
                          "abcdefgh";
    const std::string b = "01234567"
                          "MIDDLE-TWO"
                          "abcdefgh";
    EXPECT_EQ(Key::GetHashCode(a.data(), uint32_t(a.size())), Key::GetHashCode(b.data(), uint32_t(b.size())));
    uint32_t sampled = uint32_t(a.size());
    for (size_t i = 0; i < 8; ++i)
        sampled = sampled * 257u + uint32_t(static_cast<unsigned char>(a[i]));
    for (size_t i = a.size() - 8; i < a.size(); ++i)
        sampled = sampled * 257u + uint32_t(static_cast<unsigned char>(a[i]));
    EXPECT_EQ(Key::GetHashCode(a.data(), uint32_t(a.size())), sampled);
    // The names still differ.
    EXPECT_NE(Borrowed(a), Borrowed(b));
}

TEST(VPackedDictionaryKeyTest, CopyFromBytesIsTerminatedWithoutReadingPastTheBuffer) {
    // A heap buffer of exactly three bytes and no terminator: a read beyond it is a sanitizer error.
    std::unique_ptr<char[]> bytes(new char[3]{'a', 'b', 'c'});
    Key key(bytes.get(), 3);
    bytes.reset();
    EXPECT_EQ(key.GetKeyLength(), 3u);
    EXPECT_EQ(std::memcmp(key.GetKey(), "abc", 4), 0); // owned and terminated
    EXPECT_EQ(key.GetHashCode(), 57355817u);

    Key null(nullptr, 5);
    EXPECT_EQ(null.GetKeyLength(), 0u);
    EXPECT_EQ(null.GetHashCode(), 0u);
}

TEST(VPackedDictionaryKeyTest, ConversionFromText) {
    struct Row {
        const wchar_t* text;
        const char* utf8; // null: the empty name
    };
    const Row kRows[] = {
        {L"level", "level"},
        {L"", ""},
        {L"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.utf8);
        const uint32_t length = uint32_t(std::strlen(row.utf8));
        const Key fromWide(row.text);
        EXPECT_TRUE(fromWide.EqualsBytes(row.utf8, length));
        EXPECT_EQ(fromWide.GetHashCode(), Key::GetHashCode(row.utf8, length));
        const Key fromString{VString(row.text)};
        EXPECT_TRUE(fromString.EqualsBytes(row.utf8, length));
        VString back;
        fromString.GetString(back);
        EXPECT_TRUE(back.GetLength() == VString(row.text).GetLength());
    }
}

TEST(VPackedDictionaryKeyTest, TextThatDoesNotConvertWholeGivesTheEmptyName) {
    // 255 bytes fit; 256 bytes do not; 150 two-byte characters make 300 bytes.
    const std::wstring fits(255, L'x');
    EXPECT_EQ(Key(fits.c_str()).GetKeyLength(), 255u);
    EXPECT_EQ(Key(VString(fits.c_str())).GetKeyLength(), 255u);

    const std::wstring tooLong(256, L'x');
    const std::wstring wideChars(150, L'\u00e9');
    const wchar_t loneSurrogate[] = {L'a', wchar_t(0xD800), L'b', 0};
    for (const wchar_t* text : {tooLong.c_str(), wideChars.c_str(), loneSurrogate}) {
        const Key wide(text);
        EXPECT_EQ(wide.GetKeyLength(), 0u);
        EXPECT_EQ(wide.GetHashCode(), 0u);
    }
    EXPECT_EQ(Key(VString(tooLong.c_str())).GetKeyLength(), 0u);
    EXPECT_EQ(Key(VString(wideChars.c_str())).GetKeyLength(), 0u);
    const UniChar lone[] = {u'a', UniChar(0xDC00), 0};
    EXPECT_EQ(Key(VString(lone)).GetKeyLength(), 0u);
}

TEST(VPackedDictionaryKeyTest, CopiesOwnTheirBytesAndShareBorrowedOnes) {
    Key owned("name", 4);
    Key ownedCopy(owned);
    EXPECT_NE(ownedCopy.GetKey(), owned.GetKey());
    EXPECT_EQ(ownedCopy, owned);

    static const char kLiteral[] = "static";
    const Key borrowed(kLiteral, Key::Borrow());
    EXPECT_EQ(borrowed.GetKey(), kLiteral);
    EXPECT_EQ(borrowed.GetKeyLength(), 6u);
    Key borrowedCopy(borrowed);
    EXPECT_EQ(borrowedCopy.GetKey(), kLiteral);

    Key assigned;
    assigned = owned;
    EXPECT_EQ(assigned, owned);
    EXPECT_NE(assigned.GetKey(), owned.GetKey());
    Key moved(std::move(ownedCopy));
    EXPECT_EQ(moved, owned);
    EXPECT_EQ(ownedCopy.GetKeyLength(), 0u);
}

TEST(VPackedDictionaryKeyTest, NamesCompareAsExactBytes) {
    const Key name("Name", 4);
    EXPECT_FALSE(name == Key("name", 4));
    EXPECT_FALSE(name == Key("Nam", 3));
    EXPECT_FALSE(name == Key("Names", 5));
    EXPECT_TRUE(name == Key(L"Name"));
    // Precomposed and decomposed e-acute are different names.
    EXPECT_FALSE(Key(L"\u00e9") == Key(L"e\u0301"));
}

// ---------------------------------------------------------------------------------------------------------
// Hash index

TEST(VPackedDictionaryHashTest, BucketCountTable) {
    struct Row {
        uint32_t count;
        uint32_t buckets;
    };
    constexpr Row kRows[] = {
        {0, 5},
        {4, 5},
        {5, 11},
        {8, 11},
        {9, 23},
        {17, 23},
        {18, 41},
        {5778, 9349},
        {5779, 15121},
        {3571, 5779},
        {599074578, 969323023}, // the last row that is allocated
        {599074579, 0},         // rows 39 to 41 are never allocated
        {UINT32_MAX, 0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(_VHashKeyMap::_ComputeHashVectorSize(row.count), row.buckets);
    }
    _VHashKeyMap map;
    EXPECT_FALSE(map.Rebuild(599074579));
    EXPECT_TRUE(map.IsEmpty());
}

TEST(VPackedDictionaryHashTest, PutProbesLinearlyAndWraps) {
    _VHashKeyMap map;
    ASSERT_TRUE(map.Rebuild(4)); // 5 buckets
    ASSERT_EQ(map.GetBucketCount(), 5u);
    EXPECT_TRUE(map.Put(4, 0));  // bucket 4
    EXPECT_TRUE(map.Put(9, 1));  // home 4 taken: wraps to 0
    EXPECT_TRUE(map.Put(14, 2)); // then 1
    EXPECT_EQ(map.GetBuckets(), (std::vector<int32_t>{1, 2, -1, -1, 0}));
    EXPECT_TRUE(map.Put(2, 3));
    EXPECT_TRUE(map.Put(2, 4));
    EXPECT_FALSE(map.Put(0, 5)); // full
    EXPECT_EQ(map.GetHome(7), 3);
}

TEST(VPackedDictionaryHashTest, PutFillsTheBucketsThatProbingOneByOneFills) {
    // Homes crowded into a few runs, as names sharing their hash make them, then a map read from a stream with
    // holes: each Put must take the bucket that the one-by-one probe takes, up to the full map.
    struct StLibrary {
        StLibrary() { _EnterLibrary(); }
        ~StLibrary() { _LeaveLibrary(); }
    } library; // for the stream
    uint32_t seed = 99;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    auto probe = [](std::vector<int32_t>& buckets, uint32_t hash, int32_t slot) {
        const size_t count = buckets.size();
        for (size_t k = 0; k < count; ++k) {
            const size_t i = (hash % count + k) % count;
            if (buckets[i] == -1) {
                buckets[i] = slot;
                return true;
            }
        }
        return false;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        _VHashKeyMap map;
        std::vector<int32_t> expected;
        if (round == 0) {
            ASSERT_TRUE(map.Rebuild(199)); // 317 buckets
            expected.assign(map.GetBucketCount(), -1);
        } else {
            // Every third bucket taken, as a stored index may hold them.
            ByteBuilder bytes;
            bytes.I32(317);
            for (int i = 0; i < 317; ++i)
                bytes.I32(i % 3 == 0 ? i % 7 : -1);
            VConstPtrStream stream(bytes.fBytes.data(), uint32_t(bytes.fBytes.size()));
            ASSERT_EQ(stream.OpenReading(), VE_OK);
            ASSERT_EQ(map.Rebuild(&stream, 7), VE_OK);
            EXPECT_EQ(stream.CloseReading(), VE_OK);
            expected = map.GetBuckets();
        }
        const uint32_t homes[] = {5, 6, 316, 100, 101, 102};
        for (int32_t slot = 0; slot < 400; ++slot) {
            const uint32_t hash = next(4) == 0 ? next(1000000) : homes[next(6)] + 317u * next(1000);
            const bool put = probe(expected, hash, slot);
            ASSERT_EQ(map.Put(hash, slot), put) << slot;
            ASSERT_EQ(map.GetBuckets(), expected) << slot;
            if (!put)
                break;
        }
        EXPECT_EQ(std::count(expected.begin(), expected.end(), -1), 0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Attribute dictionary

class VPackedDictionaryAttributesTest : public ::testing::Test {
protected:
    static std::string Name(int i) { return "name" + std::to_string(i); }

    void AddNumbers(int from, int to) {
        for (int i = from; i <= to; ++i)
            ASSERT_TRUE(fDict.SetValue(Key(Name(i).data(), uint32_t(Name(i).size())), TestNumber(i)));
    }
    int32_t NumberOf(const std::string& name) const {
        TestNumber out(-1);
        fDict.GetValue(Borrowed(name), out);
        return out.fValue;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (size_t i = 0; i < fDict.GetCount(); ++i)
            names.emplace_back(fDict._GetKeyBytes(i), fDict._GetKeyLength(i));
        return names;
    }

    VBagAttributes fDict;
};

TEST_F(VPackedDictionaryAttributesTest, IndexIsBuiltAboveFiveNamesAndGrowsWhenFull) {
    AddNumbers(1, 5);
    EXPECT_EQ(NumberOf("name3"), 3);
    EXPECT_TRUE(fDict._GetHashKeyMap().IsEmpty()); // 5 names: linear scan

    AddNumbers(6, 6); // SetValue looks the name up first: 6 names build the index
    EXPECT_EQ(NumberOf("name6"), 6);
    EXPECT_EQ(fDict._GetHashKeyMap().GetBucketCount(), 11u);

    AddNumbers(7, 11); // fills the 11 buckets
    EXPECT_EQ(fDict._GetHashKeyMap().GetBucketCount(), 11u);
    AddNumbers(12, 12); // overflows them
    EXPECT_EQ(fDict._GetHashKeyMap().GetBucketCount(), 23u);

    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(NumberOf(Name(i)), i) << Name(i);
    EXPECT_EQ(fDict.GetValue(Borrowed("name13")), nullptr);
    EXPECT_EQ(fDict.GetValue(Borrowed("")), nullptr);
}

TEST_F(VPackedDictionaryAttributesTest, RemovalDiscardsTheIndex) {
    AddNumbers(1, 7);
    EXPECT_EQ(NumberOf("name7"), 7);
    ASSERT_FALSE(fDict._GetHashKeyMap().IsEmpty());

    fDict.Clear(Borrowed("name2"));
    EXPECT_TRUE(fDict._GetHashKeyMap().IsEmpty());
    EXPECT_EQ(NumberOf("name7"), 7); // 6 names left: rebuilt by the look-up
    EXPECT_EQ(fDict._GetHashKeyMap().GetBucketCount(), 11u);
    EXPECT_EQ(NumberOf("name2"), -1);

    fDict.Clear(Borrowed("name3"));
    EXPECT_EQ(NumberOf("name7"), 7); // 5 names: no index again
    EXPECT_TRUE(fDict._GetHashKeyMap().IsEmpty());
    EXPECT_EQ(Names(), (std::vector<std::string>{"name1", "name4", "name5", "name6", "name7"}));
}

TEST_F(VPackedDictionaryAttributesTest, KeyBlockAndValueStoreLayout) {
    ASSERT_TRUE(fDict.SetValue(Borrowed("n"), TestNumber(0x00070001)));
    ASSERT_TRUE(fDict.SetValue(Borrowed("tx"), TestText(u"hi!")));
    ASSERT_TRUE(fDict.SetValue(Borrowed(""), TestNumber(-1)));

    EXPECT_EQ(fDict._GetKeyBlock(), (std::vector<uint8_t>{1, 'n', 2, 't', 'x', 0}));
    // Entries: kind word, then the pointer form (little-endian), padded to whole words.
    const std::vector<uint16_t> store = {
        kTestNumberKind, 0x0001, 0x0007,                   // "n"
        kTestTextKind,   3,      0,      u'h', u'i', u'!', // "tx": count, then the units
        kTestNumberKind, 0xFFFF, 0xFFFF,                   // ""
    };
    EXPECT_EQ(fDict._GetValueStore(), store);
    EXPECT_EQ(fDict._GetEntryWords(1), 6u);

    fDict.Clear(Borrowed("n"));
    EXPECT_EQ(fDict._GetKeyBlock(), (std::vector<uint8_t>{2, 't', 'x', 0}));
    EXPECT_EQ(fDict._GetValueStore(), std::vector<uint16_t>(store.begin() + 3, store.end()));
    EXPECT_EQ(NumberOf(""), -1);
    const auto* text = dynamic_cast<const TestText*>(fDict.GetValue(Borrowed("tx")));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->fText, u"hi!");
    fDict.Clear(Borrowed("absent")); // nothing
    EXPECT_EQ(fDict.GetCount(), 2u);
}

TEST_F(VPackedDictionaryAttributesTest, NamesKeepInsertionOrderAndReplacingKeepsThePlace) {
    for (const char* name : {"b", "a", "c"})
        ASSERT_TRUE(fDict.SetValue(Borrowed(name), TestNumber(1)));
    ASSERT_TRUE(fDict.SetValue(Borrowed("a"), TestText(u"now a text")));
    ASSERT_TRUE(fDict.SetValue(Borrowed("d"), TestNumber(4)));
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c", "d"}));
    fDict.Clear(Borrowed("b"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(NumberOf("d"), 4);
}

TEST_F(VPackedDictionaryAttributesTest, SameSizeRewritesInPlaceOtherwiseCachesUntilPacking) {
    ASSERT_TRUE(fDict.SetValue(Borrowed("x"), TestNumber(1)));
    ASSERT_TRUE(fDict.SetValue(Borrowed("y"), TestNumber(2)));

    // Same packed size and no cache: the entry is rewritten, nothing to pack.
    ASSERT_TRUE(fDict.SetExistingValue(Borrowed("x"), TestNumber(10)));
    EXPECT_FALSE(fDict.NeedsPacking());
    EXPECT_EQ(fDict._GetValueStore(), (std::vector<uint16_t>{kTestNumberKind, 10, 0, kTestNumberKind, 2, 0}));

    // Another size: a cache holds the new value and the entry waits for the packing.
    ASSERT_TRUE(fDict.SetExistingValue(Borrowed("x"), TestText(u"ab")));
    EXPECT_TRUE(fDict.NeedsPacking());
    EXPECT_EQ(fDict._GetValueStore(), (std::vector<uint16_t>{kTestNumberKind, 10, 0, kTestNumberKind, 2, 0}));
    const VValueSingle* cache = fDict.GetValue(Borrowed("x"));
    ASSERT_NE(dynamic_cast<const TestText*>(cache), nullptr);

    fDict._Pack();
    EXPECT_FALSE(fDict.NeedsPacking());
    EXPECT_EQ(fDict._GetValueStore(), (std::vector<uint16_t>{kTestTextKind, 2, 0, u'a', u'b', kTestNumberKind, 2, 0}));
    EXPECT_EQ(fDict.GetValue(Borrowed("x")), cache); // the cache stays attached
    EXPECT_EQ(NumberOf("y"), 2);

    EXPECT_FALSE(fDict.SetExistingValue(Borrowed("z"), TestNumber(1)));
    EXPECT_EQ(fDict.GetCount(), 2u);
}

TEST_F(VPackedDictionaryAttributesTest, ChangedCacheIsPackedInPlaceWhenTheSizeHolds) {
    ASSERT_TRUE(fDict.SetValue(Borrowed("x"), TestNumber(1)));
    const auto& constDict = fDict;
    EXPECT_NE(constDict.GetValue(Borrowed("x")), nullptr);
    EXPECT_FALSE(fDict.NeedsPacking()); // the const look-up makes a cache that equals its entry

    auto* value = dynamic_cast<TestNumber*>(fDict.GetValue(Borrowed("x")));
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(fDict.NeedsPacking()); // the caller may change it
    value->fValue = 99;
    fDict._Pack();
    EXPECT_FALSE(fDict.NeedsPacking());
    EXPECT_EQ(fDict._GetValueStore(), (std::vector<uint16_t>{kTestNumberKind, 99, 0}));
}

TEST_F(VPackedDictionaryAttributesTest, CopyIsPackedAndStartsWithoutCaches) {
    AddNumbers(1, 6);
    ASSERT_TRUE(fDict.SetExistingValue(Borrowed("name2"), TestText(u"two")));
    ASSERT_TRUE(fDict.NeedsPacking());
    const VValueSingle* cache = fDict.GetValue(Borrowed("name2"));

    VBagAttributes copy(fDict);
    EXPECT_FALSE(copy.NeedsPacking());
    EXPECT_EQ(copy._GetKeyBlock(), fDict._GetKeyBlock());
    const auto* text = dynamic_cast<const TestText*>(copy.GetValue(Borrowed("name2")));
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text, cache);
    EXPECT_EQ(text->fText, u"two");
    TestNumber n;
    EXPECT_TRUE(copy.GetValue(Borrowed("name6"), n));
    EXPECT_EQ(n.fValue, 6);
    // The source is unchanged by being copied.
    EXPECT_TRUE(fDict.NeedsPacking());
    EXPECT_EQ(fDict.GetValue(Borrowed("name2")), cache);

    copy = fDict;
    auto& alias = copy;
    copy = alias; // self-assignment keeps the content
    EXPECT_EQ(copy.GetCount(), 6u);
}

TEST_F(VPackedDictionaryAttributesTest, ReadingIntoAValueConvertsBetweenKinds) {
    ASSERT_TRUE(fDict.SetValue(Borrowed("n"), TestNumber(42)));
    ASSERT_TRUE(fDict.SetValue(Borrowed("t"), TestText(u"17")));

    TestText text(u"unchanged");
    EXPECT_TRUE(fDict.GetValue(Borrowed("n"), text));
    EXPECT_EQ(text.fText, u"42");
    TestNumber number(-1);
    EXPECT_TRUE(fDict.GetValue(Borrowed("t"), number));
    EXPECT_EQ(number.fValue, 17);
    EXPECT_TRUE(fDict.GetValue(Borrowed("n"), number)); // same kind: read straight from the entry
    EXPECT_EQ(number.fValue, 42);

    number.fValue = -5;
    EXPECT_FALSE(fDict.GetValue(Borrowed("absent"), number));
    EXPECT_EQ(number.fValue, -5);
}

TEST_F(VPackedDictionaryAttributesTest, UnknownKindIsKeptButGivesNoValue) {
    constexpr ValueKind kUnknown = 40999;
    ASSERT_EQ(VValue::ValueInfoFromValueKind(kUnknown), nullptr);
    ASSERT_NE(fDict._Append(Borrowed("u"), kUnknown, 2), VBagAttributes::kEnd);
    ASSERT_TRUE(fDict.SetValue(Borrowed("n"), TestNumber(3)));
    EXPECT_EQ(fDict.GetValue(Borrowed("u")), nullptr);
    TestNumber out(8);
    EXPECT_TRUE(fDict.GetValue(Borrowed("u"), out));
    EXPECT_EQ(out.fValue, 8);
    EXPECT_EQ(NumberOf("n"), 3);
}

TEST_F(VPackedDictionaryAttributesTest, NamesLongerThan255BytesAreNeverStored) {
    const std::string longName(256, 'k');
    EXPECT_FALSE(fDict.SetValue(Borrowed(longName), TestNumber(1)));
    EXPECT_EQ(fDict.GetCount(), 0u);
    const std::string longest(255, 'k');
    ASSERT_TRUE(fDict.SetValue(Borrowed(longest), TestNumber(1)));
    EXPECT_EQ(fDict.GetValue(Borrowed(longName)), nullptr);
    EXPECT_NE(fDict.GetValue(Borrowed(longest)), nullptr);
}

/// The slot a look-up gives: without a hash index the first slot of the name; with one, the first slot of the name
/// from the slot in the name's home bucket to the last slot, then from the first (none when that bucket is empty).
template <class DICT> size_t ScannedSlot(const DICT& dict, const std::string& name) {
    const std::vector<int32_t>& buckets = dict._GetHashKeyMap().GetBuckets();
    size_t start = 0;
    if (!buckets.empty()) {
        const int32_t home = buckets[Key::GetHashCode(name.data(), uint32_t(name.size())) % buckets.size()];
        if (home < 0)
            return DICT::kEnd;
        start = size_t(home);
    }
    const size_t count = dict.GetCount();
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (start + k) % count;
        if (std::string(dict._GetKeyBytes(i), dict._GetKeyLength(i)) == name)
            return i;
    }
    return DICT::kEnd;
}

/// Names that the look-up must tell apart: ones that differ in case only, prefixes of each other, the empty name,
/// and long names whose first and last 8 bytes are the same, which share their hash.
std::vector<std::string> NamePool() {
    std::vector<std::string> names = {"", "n", "na", "nam", "Name1", "NAME1", "name1", "n\xC3\xA9", "N\xC3\x89"};
    for (int i = 0; i < 30; ++i)
        names.push_back("name" + std::to_string(i));
    for (int i = 0; i < 12; ++i)
        names.push_back("abcdefgh" + std::string(size_t(1 + i % 3), char('a' + i)) + "stuvwxyz");
    return names;
}

/// Every name of the pool is found where the scan finds it, with the value of that slot.
void ExpectLookUpsAgreeWithTheScan(const VBagAttributes& dict, const std::vector<std::string>& pool) {
    for (const std::string& name : pool) {
        const size_t slot = dict._Find(Borrowed(name));
        ASSERT_EQ(slot, ScannedSlot(dict, name)) << "'" << name << "' among " << dict.GetCount();
        EXPECT_EQ(dict.GetValue(Borrowed(name)), slot == VBagAttributes::kEnd ? nullptr : dict.GetNthValue(slot));
    }
}

TEST_F(VPackedDictionaryAttributesTest, NameIndexIsBuiltPastTheThresholdAndFollowsRemovals) {
    const int threshold = int(VBagAttributes::kNameIndexThreshold);
    AddNumbers(1, threshold);
    EXPECT_EQ(NumberOf("name1"), 1);
    EXPECT_FALSE(fDict._HasNameIndex());

    AddNumbers(threshold + 1, threshold + 1);
    EXPECT_FALSE(fDict._HasNameIndex()); // the look-up before the append saw the threshold's count
    EXPECT_EQ(NumberOf("name2"), 2);
    EXPECT_TRUE(fDict._HasNameIndex());
    for (int i = 1; i <= threshold + 1; ++i)
        EXPECT_EQ(NumberOf(Name(i)), i) << Name(i);
    AddNumbers(threshold + 2, 3 * threshold); // appended into it
    for (int i = 1; i <= 3 * threshold; ++i)
        EXPECT_EQ(NumberOf(Name(i)), i) << Name(i);

    // Removals at the front, in the middle and at the end move the later slots down.
    for (int removed : {1, 2 * threshold, 3 * threshold, threshold}) {
        fDict.Clear(Borrowed(Name(removed)));
        EXPECT_EQ(NumberOf(Name(removed)), -1);
    }
    EXPECT_TRUE(fDict._HasNameIndex());
    for (int i = 2; i < 3 * threshold; ++i) {
        if (i != threshold && i != 2 * threshold) {
            EXPECT_EQ(NumberOf(Name(i)), i) << Name(i);
        }
    }

    // Down to the threshold the index goes; past it again it comes back.
    for (size_t count = fDict.GetCount(); count > size_t(threshold); --count) {
        fDict.Clear(fDict._GetKey(0));
        ASSERT_EQ(fDict.GetCount(), count - 1);
    }
    EXPECT_FALSE(fDict._HasNameIndex());
    const std::vector<std::string> left = Names();
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ(fDict._Find(Borrowed(left[i])), i);
    AddNumbers(100, 100);
    EXPECT_EQ(NumberOf("name100"), 100);
    EXPECT_TRUE(fDict._HasNameIndex());
    EXPECT_EQ(Names().size(), size_t(threshold + 1));
}

TEST_F(VPackedDictionaryAttributesTest, NameIndexAgreesWithTheScanThroughChangesAndCopies) {
    // A fixed series of sets (appending or replacing), appends of names already there, removals, copies and
    // assignments; after each step every name is looked up and compared with the scan.
    const std::vector<std::string> pool = NamePool();
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    VBagAttributes other;
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const std::string& name = pool[next(uint32_t(pool.size()))];
        const uint32_t action = next(20);
        if (action < 10) {
            ASSERT_TRUE(fDict.SetValue(Borrowed(name), TestNumber(step)));
        } else if (action < 12) {
            ASSERT_TRUE(fDict.Append(Borrowed(name), TestNumber(step))); // the name may now stand twice
        } else if (action < 18) {
            fDict.Clear(Borrowed(name));
        } else if (action == 18) {
            VBagAttributes copy(fDict);
            EXPECT_FALSE(copy._HasNameIndex());
            ExpectLookUpsAgreeWithTheScan(copy, pool);
            copy.Clear(Borrowed(name)); // changes the copy only
            ASSERT_TRUE(copy.SetValue(Borrowed("only in the copy"), TestNumber(-2)));
            ExpectLookUpsAgreeWithTheScan(copy, pool);
        } else {
            // Over a dictionary that had an index of other names.
            if (other.GetCount() <= VBagAttributes::kNameIndexThreshold) {
                other.ClearAll();
                for (int i = 0; i < 20; ++i)
                    ASSERT_TRUE(other.SetValue(Borrowed("other" + std::to_string(i)), TestNumber(i)));
                EXPECT_EQ(other._Find(Borrowed("other3")), 3u);
            }
            other = fDict;
            ExpectLookUpsAgreeWithTheScan(other, pool);
            EXPECT_EQ(other.GetValue(Borrowed("other3")), nullptr);
            ASSERT_TRUE(other.SetValue(Borrowed(name), TestNumber(-3)));
        }
        ExpectLookUpsAgreeWithTheScan(fDict, pool);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // The series passed through both sides of the threshold.
    EXPECT_GT(fDict.GetCount(), VBagAttributes::kNameIndexThreshold);
}

TEST(VPackedDictionaryEntryTest, EntrySizeRules) {
    struct Row {
        std::vector<uint16_t> entry;
        uint32_t bytes;
    };
    const Row kRows[] = {
        {{VK_BOOLEAN, 1}, 3},
        {{VK_BYTE, 1}, 3},
        {{VK_WORD, 1}, 4},
        {{VK_LONG, 1, 0}, 6},
        {{VK_LONG8, 0, 0, 0, 0}, 10},
        {{VK_REAL, 0, 0, 0, 0}, 10},
        {{VK_DURATION, 0, 0, 0, 0}, 10},
        {{VK_STRING, 0, 0}, 6},
        {{VK_STRING, 3, 0, u'a', u'b', u'c'}, 12},
        {{VK_STRING, 0xFFFF, 0xFFFF}, 6}, // a negative count counts as none
        {{kTestNumberKind, 0, 0}, 6},     // other kinds: what the descriptor reports
        {{kTestTextKind, 2, 0, u'a', u'b'}, 10},
        {{40999}, 2}, // a kind no descriptor knows
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.entry[0]);
        EXPECT_EQ(VPackedValue_VValueSingle::GetValueAllocatedBytes(row.entry.data()), row.bytes);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Element dictionary

TEST(VPackedDictionaryElementsTest, HoldsOneReferenceOnEachList) {
    const VRefPtr<VBagArray> first = test::Adopted(new VBagArray());
    const VRefPtr<VBagArray> second = test::Adopted(new VBagArray());
    {
        VBagElements elements;
        ASSERT_TRUE(elements.SetValue(Borrowed("a"), first.Get()));
        EXPECT_EQ(first->GetRefCount(), 2);
        EXPECT_EQ(elements.GetValue(Borrowed("a")), first.Get());

        ASSERT_TRUE(elements.SetValue(Borrowed("a"), second.Get())); // retains the new, releases the old
        EXPECT_EQ(first->GetRefCount(), 1);
        EXPECT_EQ(second->GetRefCount(), 2);
        ASSERT_TRUE(elements.SetValue(Borrowed("a"), second.Get()));
        EXPECT_EQ(second->GetRefCount(), 2);

        ASSERT_TRUE(elements.SetValue(Borrowed("b"), first.Get()));
        elements.Clear(Borrowed("a"));
        EXPECT_EQ(second->GetRefCount(), 1);
        EXPECT_EQ(elements.GetCount(), 1u);
        EXPECT_EQ(first->GetRefCount(), 2);
    }
    EXPECT_EQ(first->GetRefCount(), 1); // the dictionary's destructor released it
}

// ---------------------------------------------------------------------------------------------------------
// Stream forms

/// The memory streams take their blocks from the library's memory manager.
class VPackedDictionaryStreamTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

/// The bytes written by a dictionary.
std::vector<uint8_t> Written(const VBagAttributes& dict, bool withIndex, bool bigEndian) {
    VPtrStream stream;
    stream.SetNeedSwap(bigEndian);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(dict.WriteToStream(&stream, withIndex), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    return std::vector<uint8_t>(data, data + stream.GetSize());
}

/// Reads `bytes` into `dict`; returns the result.
VError ReadInto(VBagAttributes& dict, const std::vector<uint8_t>& bytes, bool bigEndian) {
    VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.SetNeedSwap(bigEndian);
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    const VError result = dict.ReadFromStream(&stream);
    EXPECT_EQ(result, stream.GetLastError());
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();
    return result;
}

TEST_F(VPackedDictionaryStreamTest, AttributeFormBytesInBothOrders) {
    VBagAttributes dict;
    ASSERT_TRUE(dict.SetValue(Borrowed("a"), TestNumber(7)));
    ASSERT_TRUE(dict.SetValue(Borrowed("bc"), TestNumber(-2)));
    const std::vector<uint16_t> store = dict._GetValueStore();

    const std::vector<uint8_t> little = {
        0x02, 0x00, 0x00, 0x00,             // slot count
        0x05, 0x00, 0x00, 0x00,             // key block size
        0x01, 'a',  0x02, 'b',  'c',        // key block
        0x00,                               // no index
        0x06, 0x00, 0x00, 0x00,             // word count
        0x40, 0x9C, 0x07, 0x00, 0x00, 0x00, // kind 40000, then 7
        0x40, 0x9C, 0xFE, 0xFF, 0xFF, 0xFF, // kind 40000, then -2
    };
    EXPECT_EQ(Written(dict, false, false), little);

    const std::vector<uint8_t> big = {
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x01, 'a',  0x02, 'b',  'c',  0x00, 0x00,
        0x00, 0x00, 0x06, 0x9C, 0x40, 0x00, 0x00, 0x00, 0x07, 0x9C, 0x40, 0xFF, 0xFF, 0xFF, 0xFE,
    };
    EXPECT_EQ(Written(dict, false, true), big);
    EXPECT_EQ(dict._GetValueStore(), store); // writing reverses a copy

    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        VBagAttributes back;
        ASSERT_EQ(ReadInto(back, bigEndian ? big : little, bigEndian), VE_OK);
        EXPECT_EQ(back._GetValueStore(), store);
        TestNumber n;
        EXPECT_TRUE(back.GetValue(Borrowed("bc"), n));
        EXPECT_EQ(n.fValue, -2);
    }
}

TEST_F(VPackedDictionaryStreamTest, IndexIsWrittenOnRequestAndTakenAsStored) {
    VBagAttributes dict;
    for (int i = 1; i <= 7; ++i) {
        const std::string name = "k" + std::to_string(i);
        ASSERT_TRUE(dict.SetValue(Key(name.data(), uint32_t(name.size())), TestNumber(i)));
    }
    ASSERT_TRUE(dict.SetExistingValue(Borrowed("k3"), TestText(u"three"))); // needs packing

    const std::vector<uint8_t> withIndex = Written(dict, true, false);
    const size_t flagAt = 8 + dict._GetKeyBlock().size();
    ASSERT_GT(withIndex.size(), flagAt + 5);
    EXPECT_EQ(withIndex[flagAt], 1);
    EXPECT_EQ(
        std::vector<uint8_t>(withIndex.begin() + ptrdiff_t(flagAt) + 1, withIndex.begin() + ptrdiff_t(flagAt) + 5),
        (std::vector<uint8_t>{11, 0, 0, 0}));
    const std::vector<uint8_t> without = Written(dict, false, false);
    EXPECT_EQ(without[flagAt], 0);
    EXPECT_EQ(without.size(), withIndex.size() - 4 - 11 * 4);

    for (const auto* bytes : {&withIndex, &without}) {
        for (bool bigEndian : {false, true}) {
            VBagAttributes back;
            const std::vector<uint8_t> data =
                bytes == &withIndex ? Written(dict, true, bigEndian) : Written(dict, false, bigEndian);
            ASSERT_EQ(ReadInto(back, data, bigEndian), VE_OK);
            EXPECT_EQ(back._GetHashKeyMap().GetBucketCount(), 11u); // stored, or built for 7 names
            EXPECT_FALSE(back.NeedsPacking());
            for (int i = 1; i <= 7; ++i) {
                if (i == 3)
                    continue;
                TestNumber n;
                EXPECT_TRUE(back.GetValue(Borrowed("k" + std::to_string(i)), n));
                EXPECT_EQ(n.fValue, i);
            }
            const auto* text = dynamic_cast<const TestText*>(back.GetValue(Borrowed("k3")));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->fText, u"three");
        }
    }
}

TEST_F(VPackedDictionaryStreamTest, TextEntriesAreReversedThroughTheirDescriptor) {
    VBagAttributes dict;
    ASSERT_TRUE(dict.SetValue(Borrowed("s"), VString("hi")));
    const std::vector<uint8_t> big = {
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 's', 0x00, // one name, no index
        0x00, 0x00, 0x00, 0x05,                                          // five words
        0x00, 0x0A, 0x00, 0x00, 0x00, 0x02, 0x00, 'h',  0x00, 'i',       // kind 10, count 2, the units
    };
    EXPECT_EQ(Written(dict, false, true), big);
    EXPECT_EQ(dict._GetValueStore(), (std::vector<uint16_t>{VK_STRING, 2, 0, u'h', u'i'}));
    VBagAttributes back;
    ASSERT_EQ(ReadInto(back, big, true), VE_OK);
    VString text;
    EXPECT_TRUE(back.GetValue(Borrowed("s"), text));
    EXPECT_TRUE(text.EqualToStringRaw(VString("hi")));
}

TEST_F(VPackedDictionaryStreamTest, CountedFormsOfOtherKindsAreMeasuredInTheHostsOrder) {
    // A blob's byte count and a decimal's exponent and digit count are reversed on a swapping stream: the reader
    // measures each entry from its header put back in the host's order.
    VBagAttributes dict;
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(dict.SetValue(Borrowed("b"), VBlobWithPtr(bytes, sizeof(bytes))));
    ASSERT_TRUE(dict.SetValue(Borrowed("f"), VFloat(12.5)));
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "swapped" : "plain");
        VBagAttributes back;
        ASSERT_EQ(ReadInto(back, Written(dict, false, bigEndian), bigEndian), VE_OK);
        EXPECT_EQ(back._GetValueStore(), dict._GetValueStore());
        VBlobWithPtr blob;
        ASSERT_TRUE(back.GetValue(Borrowed("b"), blob));
        EXPECT_EQ(blob.GetSize(), 3);
        VString text;
        ASSERT_TRUE(back.GetValue(Borrowed("f"), text));
        EXPECT_TRUE(text.EqualToStringRaw(VString("12.5")));
    }
}

TEST_F(VPackedDictionaryStreamTest, UnknownKindTakesTwoBytes) {
    const std::vector<uint8_t> bytes = ByteBuilder()
                                           .I32(2)
                                           .I32(4)
                                           .B(1)
                                           .S("u")
                                           .B(1)
                                           .S("n")
                                           .B(0)
                                           .I32(4)
                                           .W(40999)
                                           .W(uint16_t(kTestNumberKind))
                                           .I32(5)
                                           .fBytes;
    VBagAttributes dict;
    ASSERT_EQ(ReadInto(dict, bytes, false), VE_OK);
    EXPECT_EQ(dict._GetEntryWords(0), 1u);
    EXPECT_EQ(dict.GetValue(Borrowed("u")), nullptr);
    TestNumber n;
    EXPECT_TRUE(dict.GetValue(Borrowed("n"), n));
    EXPECT_EQ(n.fValue, 5);
}

TEST_F(VPackedDictionaryStreamTest, MalformedDataIsRefusedAndLeavesTheDictionaryEmpty) {
    // "a" hashes to 354, home bucket 4 of 5.
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool bigEndian;
    };
    const Row kRows[] = {
        {"length byte past the block", ByteBuilder().I32(1).I32(2).B(5).S("a").B(0).I32(0).fBytes, false},
        {"fewer names than the count", ByteBuilder().I32(2).I32(2).B(1).S("a").B(0).I32(0).fBytes, false},
        // A whole dictionary but for one byte after its only name.
        {"bytes after the last name",
         ByteBuilder().I32(1).I32(3).B(1).S("ax").B(0).I32(3).W(uint16_t(kTestNumberKind)).W(7).W(0).fBytes, false},
        {"count above the block size", ByteBuilder().I32(3).I32(2).B(1).S("a").B(0).I32(0).fBytes, false},
        {"negative count", ByteBuilder().I32(-1).I32(0).B(0).I32(0).fBytes, false},
        {"block beyond the data", ByteBuilder().I32(1).I32(1000).B(1).S("a").fBytes, false},
        {"bucket count not in the table",
         ByteBuilder().I32(1).I32(2).B(1).S("a").B(1).I32(6).I32(0).I32(-1).I32(-1).I32(-1).I32(-1).I32(-1).fBytes,
         false},
        {"bucket that is no slot",
         ByteBuilder().I32(1).I32(2).B(1).S("a").B(1).I32(5).I32(-1).I32(-1).I32(-1).I32(-1).I32(1).fBytes, false},
        {"empty home bucket of a name",
         ByteBuilder().I32(1).I32(2).B(1).S("a").B(1).I32(5).I32(0).I32(-1).I32(-1).I32(-1).I32(-1).I32(0).fBytes,
         false},
        {"store shorter than the entry",
         ByteBuilder().I32(1).I32(2).B(1).S("a").B(0).I32(2).W(uint16_t(kTestNumberKind)).W(7).fBytes, false},
        {"store longer than the entries",
         ByteBuilder().I32(1).I32(2).B(1).S("a").B(0).I32(4).W(uint16_t(kTestNumberKind)).W(7).W(0).W(0).fBytes, false},
        {"name without an entry", ByteBuilder().I32(1).I32(2).B(1).S("a").B(0).I32(0).fBytes, false},
        {"negative word count", ByteBuilder().I32(1).I32(2).B(1).S("a").B(0).I32(-3).fBytes, false},
        {"text count near 2^31",
         ByteBuilder().I32(1).I32(2).B(1).S("a").B(0).I32(3).W(VK_STRING).W(0xFFFF).W(0x7FFF).fBytes, false},
        {"reversed text count near 2^31",
         ByteBuilder(true).I32(1).I32(2).B(1).S("a").B(0).I32(3).W(VK_STRING).W(0x7FFF).W(0xFFFF).fBytes, true},
        {"cut short", ByteBuilder().I32(1).I32(2).B(1).S("a").B(0).I32(3).W(uint16_t(kTestNumberKind)).fBytes, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        VBagAttributes dict;
        ASSERT_TRUE(dict.SetValue(Borrowed("old"), TestNumber(1)));
        EXPECT_NE(ReadInto(dict, row.bytes, row.bigEndian), VE_OK);
        EXPECT_EQ(dict.GetCount(), 0u);
        EXPECT_TRUE(dict._GetValueStore().empty());
        EXPECT_TRUE(dict._GetKeyBlock().empty());
    }

    // The same bucket data with the name's home bucket taken is accepted.
    VBagAttributes dict;
    EXPECT_EQ(ReadInto(dict,
                       ByteBuilder()
                           .I32(1)
                           .I32(2)
                           .B(1)
                           .S("a")
                           .B(1)
                           .I32(5)
                           .I32(-1)
                           .I32(-1)
                           .I32(-1)
                           .I32(-1)
                           .I32(0)
                           .I32(3)
                           .W(uint16_t(kTestNumberKind))
                           .W(7)
                           .W(0)
                           .fBytes,
                       false),
              VE_OK);
    EXPECT_EQ(dict._GetHashKeyMap().GetBuckets(), (std::vector<int32_t>{-1, -1, -1, -1, 0}));
    TestNumber n;
    EXPECT_TRUE(dict.GetValue(Borrowed("a"), n));
    EXPECT_EQ(n.fValue, 7);
}

TEST_F(VPackedDictionaryStreamTest, AStoredIndexIsSearchedFromTheHomeSlotRoundToTheFirst) {
    // "a" (hash 354) has its home in bucket 4 and "b" (hash 355) in bucket 0 of 5. The stored index sends bucket 4
    // to slot 1, so the look-up of "a" starts after its own slot and must go round to slot 0.
    const std::vector<uint8_t> bytes = ByteBuilder()
                                           .I32(2)
                                           .I32(4)
                                           .B(1)
                                           .S("a")
                                           .B(1)
                                           .S("b")
                                           .B(1)
                                           .I32(5)
                                           .I32(0)
                                           .I32(-1)
                                           .I32(-1)
                                           .I32(-1)
                                           .I32(1)
                                           .I32(6)
                                           .W(uint16_t(kTestNumberKind))
                                           .W(7)
                                           .W(0)
                                           .W(uint16_t(kTestNumberKind))
                                           .W(8)
                                           .W(0)
                                           .fBytes;
    VBagAttributes dict;
    ASSERT_EQ(ReadInto(dict, bytes, false), VE_OK);
    ASSERT_EQ(dict._GetHashKeyMap().GetBuckets(), (std::vector<int32_t>{0, -1, -1, -1, 1}));
    TestNumber n;
    EXPECT_TRUE(dict.GetValue(Borrowed("a"), n));
    EXPECT_EQ(n.fValue, 7);
    EXPECT_TRUE(dict.GetValue(Borrowed("b"), n));
    EXPECT_EQ(n.fValue, 8);
    EXPECT_EQ(dict.GetValue(Borrowed("c")), nullptr);
}

TEST_F(VPackedDictionaryStreamTest, AStoredIndexIsHonouredByTheNameIndex) {
    // A dictionary read with a stored index looks a name up from its home bucket's slot as before, also when the
    // name stands twice: the stored home bucket of "twice" is sent to its second slot, where the look-up must start.
    VBagAttributes source;
    const int count = int(VBagAttributes::kNameIndexThreshold) + 4;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(source.Append(Borrowed(i % 2 == 0 ? "twice" : "name" + std::to_string(i)), TestNumber(i)));
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(source.WriteToStream(&stream, true), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    std::vector<uint8_t> bytes(data, data + stream.GetSize());
    const std::vector<int32_t>& buckets = source._GetHashKeyMap().GetBuckets();
    ASSERT_FALSE(buckets.empty());
    const size_t home = Key::GetHashCode("twice", 5) % buckets.size();
    ASSERT_EQ(buckets[home], 0); // "twice" went first into its home
    // The count, the block's size and bytes, the flag and the bucket count come before the buckets.
    const size_t at = 8 + source._GetKeyBlock().size() + 1 + 4 + 4 * home;
    ASSERT_LT(at + 4, bytes.size());
    const int32_t second = 2;
    std::memcpy(bytes.data() + at, &second, 4);

    VBagAttributes back;
    VConstPtrStream input(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(input.OpenReading(), VE_OK);
    ASSERT_EQ(back.ReadFromStream(&input), VE_OK);
    EXPECT_EQ(input.CloseReading(), VE_OK);
    ASSERT_EQ(back._GetHashKeyMap().GetBuckets()[home], 2);
    std::vector<std::string> pool = {"twice", "absent"};
    for (int i = 1; i < count; i += 2)
        pool.push_back("name" + std::to_string(i));
    ExpectLookUpsAgreeWithTheScan(back, pool);
    EXPECT_TRUE(back._HasNameIndex());
    EXPECT_EQ(back._Find(Borrowed("twice")), 2u);
    EXPECT_EQ(source._Find(Borrowed("twice")), 0u);
}

TEST_F(VPackedDictionaryStreamTest, StreamInErrorIsNotRead) {
    const std::vector<uint8_t> bytes = ByteBuilder().I32(0).I32(0).B(0).I32(0).fBytes;
    VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    uint8_t sink[64];
    EXPECT_NE(stream.GetData(sink, sizeof(sink)), VE_OK); // reads past the end: the error is kept
    const VError stored = stream.GetLastError();
    VBagAttributes dict;
    ASSERT_TRUE(dict.SetValue(Borrowed("old"), TestNumber(1)));
    EXPECT_EQ(dict.ReadFromStream(&stream), stored);
    EXPECT_EQ(dict.GetCount(), 0u);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();
}

} // namespace
} // namespace corv::test
