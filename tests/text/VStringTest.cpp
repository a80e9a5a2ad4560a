// Tests of VString storage and editing: capacities, sharing, growth, failures, editing at the bounds, wide text
// and text in character sets.
#include "corvel/text/VString.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VTextConverters.h"

#include "tests/support/StringTestSupport.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corv {
namespace {

using test::BlockCount;
using test::FixedCapacityString;
using test::StringOf;
using test::UnitsOf;
using VStringTest = test::StringHeapTest;

// ---- Capacities and growth

TEST_F(VStringTest, OneUnitNeedsAHeapBlockInAPlainStringButNotInAVStr1) {
    // One unit gets a 32-byte block with room for 13: 14 units with the terminator take 28 bytes,
    // and 4 bytes are left over.
    VString plain(UniChar('x'));
    EXPECT_EQ(plain.GetCapacity(), 13);
    // The tag tells a growable string block from the exact-size copies that RetainBuffer makes,
    // which carry "strX".
    EXPECT_EQ(BlockOf(plain.GetCPointer()).fTag, VMemTag(FourCC("str ")));
    EXPECT_EQ(BlockOf(plain.GetCPointer()).fSize, 32u);
    EXPECT_EQ(BlockCount(plain), 1);
    EXPECT_EQ(plain.GetCPointer()[1], 0);

    const int mallocs = Mallocs();
    VStr<1> one;
    one.FromUniChar(UniChar('x'));
    EXPECT_EQ(one.GetCapacity(), 1);
    EXPECT_EQ(UnitsOf(one), u"x");
    EXPECT_EQ(Mallocs(), mallocs);
}

// Capacity follows from the block size as (bytes - 4) / 2 - 1, so 64 bytes hold 29 units and 2016
// bytes hold 1005. The sizes here are multiples of 32.
TEST_F(VStringTest, GrowthArithmetic) {
    struct Row {
        int32_t initial; // units already in the string (taken from empty)
        int32_t appended;
        int32_t capacity; // expected afterwards
        uint32_t blockBytes;
    };
    // A fill from empty takes the smallest block that fits: 14 units need 15 * 2 + 4 = 34 bytes
    // and get 64. Growing a string that already has text adds slack: 50 + 50 units would fit in
    // 224 bytes but get 320. The rows 28 + 1 and 1000 + 1 still fit in the first block and do not
    // grow.
    constexpr Row rows[] = {
        {0, 1, 13, 32},     {0, 13, 13, 32},       {0, 14, 29, 64}, {50, 50, 157, 320},
        {50, 80, 301, 608}, {0, 1000, 1005, 2016}, {28, 1, 29, 64}, {1000, 1, 1005, 2016},
    };
    const std::u16string source(4096, u'q');
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.initial << " + " << row.appended);
        VString s;
        s.FromUniString(source.data(), row.initial);
        s.AppendUniChars(source.data(), row.appended);
        EXPECT_EQ(s.GetLength(), row.initial + row.appended);
        EXPECT_EQ(s.GetCapacity(), row.capacity);
        EXPECT_EQ(BlockOf(s.GetCPointer()).fSize, row.blockBytes);
        EXPECT_EQ(s.GetCPointer()[s.GetLength()], 0);
        EXPECT_EQ(BlockCount(s), 1);
    }
}

TEST_F(VStringTest, TruncateKeepsModestSlackAndGivesBackALargeBuffer) {
    const std::u16string source(1000, u'q');
    VString s = StringOf(source);
    ASSERT_EQ(s.GetCapacity(), 1005);
    // The address is kept because comparing it later is how the test sees whether truncation moved
    // the text.
    const UniChar* block = s.GetCPointer();
    s.SetDirty(false);

    s.Truncate(900); // 1005 <= 900 + 112 + 32
    EXPECT_EQ(s.GetCPointer(), block);
    EXPECT_EQ(s.GetLength(), 900);
    EXPECT_EQ(s.GetCPointer()[900], 0);

    // A capacity of 1005 is far more slack than 10 units may keep, so the text moves to a block of
    // 13. Moving it must not set the dirty bit.
    s.Truncate(10);
    EXPECT_NE(s.GetCPointer(), block);
    EXPECT_EQ(s.GetCapacity(), 13);
    EXPECT_EQ(UnitsOf(s), std::u16string(10, u'q'));
    EXPECT_FALSE(s.IsDirty());

    // A negative length acts as 0 and gives an empty string, not a null one. A length beyond the
    // text, as in the call after it, never extends it.
    s.Truncate(-1);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.IsNull());
    s.Truncate(5);
    EXPECT_TRUE(s.IsEmpty());
}

// The edits peak at exactly 8 units: "abcdefg" plus the inserted mark fills the inline buffer, and
// the terminator needs room besides those 8.
TEST_F(VStringTest, InlineTextNeverTouchesTheMemoryManager) {
    const int mallocs = Mallocs();
    VStr<8> s;
    s.FromCString("abc");
    s.AppendCString("defg");
    s.Insert(UniChar('!'), 1);
    s.Remove(1, 1);
    s.Truncate(2);
    EXPECT_EQ(UnitsOf(s), u"ab");
    EXPECT_EQ(Mallocs(), mallocs);

    s.AppendCString("0123456789"); // beyond 8 units: a heap block
    EXPECT_EQ(Mallocs(), mallocs + 1);
    // Once the text fits again, the string returns to its own buffer and frees the heap block,
    // which the live block count of 0 confirms.
    s.Truncate(3); // back to the inline buffer
    EXPECT_EQ(s.GetCapacity(), 8);
    EXPECT_EQ(LiveBlocks(), 0u);
    EXPECT_EQ(UnitsOf(s), u"ab0");
}

TEST_F(VStringTest, LiteralsAndNewString) {
    const int mallocs = Mallocs();
    // The size is deduced from the literal without its terminator, so five characters give VStr<5>
    // and no block is needed.
    const VStr literal(L"hello");
    static_assert(std::is_same_v<decltype(literal), const VStr<5>>);
    EXPECT_EQ(UnitsOf(literal), u"hello");
    EXPECT_EQ(literal.GetCapacity(), 5);
    EXPECT_EQ(literal.GetInlineCapacity(), 5);
    EXPECT_EQ(Mallocs(), mallocs);

    VString copy(literal); // inline text is copied, never shared
    EXPECT_NE(copy.GetCPointer(), literal.GetCPointer());
    EXPECT_EQ(UnitsOf(copy), u"hello");

    const VStr astral(L"\U0001F600"); // one wide character, two units: does not fit VStr<1>
    EXPECT_EQ(UnitsOf(astral), u"\U0001F600");

    // NewString puts the room for the units where no separate block is needed, with exactly the
    // capacity asked for. The caller owns the object and deletes it.
    VString* made = VString::NewString(40);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCapacity(), 40);
    made->AppendUniChars(std::u16string(40, u'z').data(), 40);
    EXPECT_EQ(made->GetLength(), 40);
    EXPECT_EQ(Mallocs(), mallocs + 2); // the two strings above, nothing for the 40 units
    delete made;

    // The common empty string has capacity 0 and is not null.
    EXPECT_TRUE(VString::sEmpty.IsEmpty());
    EXPECT_FALSE(VString::sEmpty.IsNull());
    EXPECT_EQ(VString::sEmpty.GetCapacity(), 0);
}

// ---- Sharing

TEST_F(VStringTest, CopiesShareTheBlockUntilOneWrites) {
    VString a = StringOf(u"abcdef");
    VString b(a);
    EXPECT_EQ(b.GetCPointer(), a.GetCPointer());
    EXPECT_EQ(BlockCount(a), 2);

    VString c;
    // Assignment joins the block just as copy construction does, so a, b and c now hold one
    // reference each.
    c = b;
    EXPECT_EQ(BlockCount(a), 3);

    // A write by one of several holders takes a new block and gives back one reference: the count
    // goes from 3 to 2 here, and to 1 once c writes.
    b.AppendUniChar(u'g');
    EXPECT_NE(b.GetCPointer(), a.GetCPointer());
    EXPECT_EQ(UnitsOf(a), u"abcdef");
    EXPECT_EQ(UnitsOf(b), u"abcdefg");
    EXPECT_EQ(BlockCount(a), 2);

    c.SetUniChar(1, u'X');
    EXPECT_EQ(UnitsOf(a), u"abcdef");
    EXPECT_EQ(UnitsOf(c), u"Xbcdef");
    EXPECT_EQ(BlockCount(a), 1);

    // With a single holder the block is written in place.
    const UniChar* block = a.GetCPointer();
    // The last holder must not pay for a copy, so the address stays the same while the text is
    // edited.
    a.Remove(1, 1);
    EXPECT_EQ(a.GetCPointer(), block);
    EXPECT_EQ(UnitsOf(a), u"bcdef");
}

// Validate and GetCPointerForWrite belong in this table too: the first shortens the text, and the
// second hands out a pointer for writing, so both must leave the shared block first.
TEST_F(VStringTest, EveryEditOfASharedBlockCopiesFirst) {
    using Edit = void (*)(VString&);
    const struct {
        const char* name;
        Edit edit;
    } edits[] = {
        {"Truncate", [](VString& s) { s.Truncate(2); }},
        {"Remove", [](VString& s) { s.Remove(2, 1); }},
        {"Replace", [](VString& s) { s.Replace(VString("Z"), 2, 1); }},
        {"Insert", [](VString& s) { s.Insert(u'Z', 2); }},
        {"SubString", [](VString& s) { s.SubString(2, 2); }},
        {"SetUniChar", [](VString& s) { s.SetUniChar(2, u'Z'); }},
        {"FromUniString", [](VString& s) { s.FromUniString(u"xy", 2); }},
        {"Validate", [](VString& s) { s.Validate(1); }},
        {"GetCPointerForWrite", [](VString& s) { s.GetCPointerForWrite(4)[0] = u'Z'; }},
        {"AppendUniChar", [](VString& s) { s.AppendUniChar(u'Z'); }},
    };
    for (const auto& row : edits) {
        SCOPED_TRACE(row.name);
        VString original = StringOf(u"abcdef");
        VString copy(original);
        row.edit(copy);
        EXPECT_EQ(UnitsOf(original), u"abcdef");
        EXPECT_NE(copy.GetCPointer(), original.GetCPointer());
        // The edited copy has given back its reference, so the original is again the only holder.
        EXPECT_EQ(BlockCount(original), 1);
    }
}

/// The units and the terminator after them.
std::u16string WithTerminator(const VString& s) { return std::u16string(s.GetCPointer(), size_t(s.GetLength()) + 1); }

// An append could write into the spare room past the text without changing the units a sharer
// sees, but it would overwrite the terminator. That is why the rows return one unit more than the
// length.
TEST_F(VStringTest, AStringThatSharesItsBlockOutCopiesBeforeItsNextAppend) {
    // Each row hands out a reference to the source's block after an append found the block its own; the
    // next append to the source must not be seen through the reference, terminator included.
    using Share = std::u16string (*)(VString & source);
    const struct {
        const char* name;
        Share share;
    } rows[] = {
        {"copy construction",
         [](VString& source) {
             VString copy(source);
             source.AppendUniChar(u'!');
             return WithTerminator(copy);
         }},
        {"assignment",
         [](VString& source) {
             VString copy;
             copy = source;
             source.AppendUniChar(u'!');
             return WithTerminator(copy);
         }},
        {"clone",
         [](VString& source) {
             // Clone returns a new object as a VValue pointer that the caller owns.
             std::unique_ptr<VValue> clone(source.Clone());
             source.AppendUniChar(u'!');
             return WithTerminator(*static_cast<VString*>(clone.get()));
         }},
        {"a record of the block",
         [](VString& source) {
             int32_t length = 0;
             int32_t capacity = 0;
             // The lengths are stored afterwards because a braced list is evaluated from left to
             // right: length would be read as the first member before RetainBuffer had filled it.
             VInlineString record{0, source.RetainBuffer(&length, &capacity), 0};
             record.fLength = length;
             record.fMaxLength = capacity;
             source.AppendUniChar(u'!');
             std::u16string seen(record.fString, size_t(record.fLength) + 1);
             // The record does not give its reference back by itself; ReleaseBlock must be called
             // once for each RetainBuffer.
             record.ReleaseBlock();
             return seen;
         }},
        {"the retained block",
         [](VString& source) {
             // _RetainBuffer returns a bare pointer, so length and capacity are read now; after
             // the append the source describes another block.
             const int32_t length = source.GetLength();
             const int32_t capacity = source.GetCapacity();
             UniChar* block = source._RetainBuffer();
             source.AppendUniChar(u'!');
             std::u16string seen(block, size_t(length) + 1);
             VInlineString record{length, block, capacity};
             record.ReleaseBlock();
             return seen;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VString source = StringOf(u"abcdef");
        source.AppendUniChar(u'g'); // in place: the block is the source's own
        ASSERT_EQ(BlockCount(source), 1);
        // The literal is given with its length of 8 because the constructor without one would stop
        // at the zero and drop the terminator from the comparison.
        EXPECT_EQ(row.share(source), std::u16string(u"abcdefg\0", 8));
        EXPECT_EQ(UnitsOf(source), u"abcdefg!");
    }
}

TEST_F(VStringTest, AUnitAppendedToALentBlockGoesToACopy) {
    // The record holds the block's only reference, with room left in it: the lent string holds none, so
    // the block is not its own to write even though its count says it is not shared.
    VString owner = StringOf(u"abcdef");
    int32_t length = 0;
    int32_t capacity = 0;
    VInlineString record{0, owner.RetainBuffer(&length, &capacity), 0};
    record.fLength = length;
    record.fMaxLength = capacity;
    // Clearing the owner leaves the record with the one reference, which makes the block look
    // unshared.
    owner.Clear();
    ASSERT_EQ(BlockCount(record.fString, capacity), 1);
    // There must be spare room; otherwise the append would move to a new block merely for lack of
    // space and prove nothing.
    ASSERT_GT(capacity, length);
    {
        // The second argument lends the block: no reference is taken, so the string must go out of
        // scope before the record releases the block.
        VString lent(record, true);
        lent.AppendUniChar(u'!');
        EXPECT_EQ(UnitsOf(lent), u"abcdef!");
        EXPECT_NE(lent.GetCPointer(), record.fString);
        EXPECT_EQ(std::u16string(record.fString, size_t(record.fLength) + 1), std::u16string(u"abcdef\0", 7));
    }
    record.ReleaseBlock();
}

TEST_F(VStringTest, InlineAndPrivateBuffersAreNeverShared) {
    VStr<8> inlineText;
    inlineText.FromCString("abc");
    VString fromInline(inlineText);
    EXPECT_NE(fromInline.GetCPointer(), inlineText.GetCPointer());
    EXPECT_EQ(LiveBlocks(), 1u);

    VStr<8> emptyInline;
    const int mallocs = Mallocs();
    // An empty inline text has nothing to copy, so the new string takes no block.
    VString fromEmpty(emptyInline);
    EXPECT_EQ(Mallocs(), mallocs);

    UniChar callerBuffer[8] = {u'a', u'b', 0, u'#', u'#', u'#', u'#', u'#'};
    // The size is given in bytes: 16 bytes are 8 units, one of them kept for the terminator, which
    // leaves a capacity of 7. The length 2 comes from scanning to the first zero.
    VString onCaller(callerBuffer, uint32_t(sizeof callerBuffer));
    EXPECT_EQ(onCaller.GetCPointer(), callerBuffer);
    EXPECT_EQ(onCaller.GetLength(), 2);
    EXPECT_EQ(onCaller.GetCapacity(), 7);

    onCaller.AppendCString("cd"); // fits: written into the caller's buffer
    EXPECT_EQ(std::u16string(callerBuffer, 4), u"abcd");
    VString copy(onCaller);
    EXPECT_NE(copy.GetCPointer(), callerBuffer);
    // A caller's buffer carries no reference count, so it cannot be retained and null is returned.
    EXPECT_EQ(onCaller._RetainBuffer(), nullptr);

    // The text of 4 units plus 6 exceeds the capacity of 7. From here on the edits must stay out
    // of the caller's memory, so the checks below find "abcd", its terminator and the untouched
    // filler.
    onCaller.AppendCString("efghij"); // beyond 7 units: moves to a heap block
    EXPECT_NE(onCaller.GetCPointer(), callerBuffer);
    onCaller.SetUniChar(1, u'X');
    onCaller.Truncate(0);
    EXPECT_EQ(std::u16string(callerBuffer, 5), std::u16string(u"abcd\0", 5));
    EXPECT_EQ(callerBuffer[5], u'#');
}

// The caller gets a counted block whichever way the text is stored: a heap string shares its own
// block, and an inline string has its text copied into a new one.
TEST_F(VStringTest, RetainBufferSharesOrCopiesIntoACountedBlock) {
    VString heap = StringOf(u"abc");
    int32_t length = -1;
    int32_t capacity = -1;
    UniChar* shared = heap.RetainBuffer(&length, &capacity);
    EXPECT_EQ(shared, heap.GetCPointer());
    EXPECT_EQ(length, 3);
    EXPECT_EQ(capacity, heap.GetCapacity());
    EXPECT_EQ(BlockCount(heap), 2);
    VInlineString record{length, shared, capacity};
    record.ReleaseBlock();
    EXPECT_EQ(BlockCount(heap), 1);
    // Releasing also clears the pointer, so the record no longer names a block it has no reference
    // to.
    EXPECT_EQ(record.fString, nullptr);

    for (const char* text : {"abcd", "abcde", "a"}) { // even and odd lengths
        SCOPED_TRACE(text);
        VStr<8> small;
        small.FromCString(text);
        UniChar* block = small.RetainBuffer(&length, &capacity);
        ASSERT_NE(block, nullptr);
        const int32_t n = int32_t(std::strlen(text));
        EXPECT_EQ(length, n);
        EXPECT_EQ(capacity, n);
        EXPECT_EQ(BlockOf(block).fTag, VMemTag(FourCC("strX")));
        // The units and the terminator are rounded up to 4 bytes and 4 more are added. For n = 4
        // that is 12 + 4 = 16, for n = 5 also 12 + 4 = 16, and for n = 1 it is 4 + 4 = 8.
        EXPECT_EQ(BlockOf(block).fSize, uint32_t((2 * n + 8) & ~3));
        EXPECT_EQ(block[n], 0);
        EXPECT_EQ(BlockCount(block, capacity), 1);
        VInlineString copyRecord{length, block, capacity};
        {
            VString reader(copyRecord); // shares: count 2
            EXPECT_EQ(BlockCount(block, capacity), 2);
            EXPECT_EQ(UnitsOf(reader), std::u16string(text, text + n));
        }
        // The reader has gone and given back its reference, so this releases the last one.
        copyRecord.ReleaseBlock();
    }

    // Empty and null strings have no block to hand out. They return null with both outputs set to
    // 0, so a null result does not by itself mean that memory ran out.
    VString empty;
    EXPECT_EQ(empty.RetainBuffer(&length, &capacity), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(capacity, 0);
    VString null(true);
    EXPECT_EQ(null.RetainBuffer(&length, &capacity), nullptr);

    // The inline text needs a new block, so the refusal reaches RetainBuffer. The outputs are set
    // to -1 first to show that a failure writes 0 to both.
    RefuseBlocks(true);
    VStr<4> refused;
    refused.FromCString("ab");
    length = capacity = -1;
    EXPECT_EQ(refused.RetainBuffer(&length, &capacity), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(capacity, 0);
}

// The count on the owner's block is followed through the whole test: the owner and the record hold
// 2, and the strings made from the record add one each unless the block is lent.
TEST_F(VStringTest, InlineStringRecordsShareOrLendTheirBlock) {
    VString owner = StringOf(u"abcdef");
    int32_t length;
    int32_t capacity;
    VInlineString record;
    record.fString = owner.RetainBuffer(&length, &capacity);
    record.fLength = length;
    record.fMaxLength = capacity;
    ASSERT_EQ(BlockCount(owner), 2);

    VString sharing(record);
    EXPECT_EQ(BlockCount(owner), 3);
    VString assigned;
    assigned.FromString(record);
    EXPECT_EQ(BlockCount(owner), 4);
    assigned.FromString(record); // same buffer already: nothing
    EXPECT_EQ(BlockCount(owner), 4);

    {
        VString lent(record, true);
        EXPECT_EQ(BlockCount(owner), 4);
        EXPECT_EQ(UnitsOf(lent), u"abcdef");
        VString copyOfLent(lent); // a copy holds a real reference
        EXPECT_EQ(BlockCount(owner), 5);
        EXPECT_EQ(copyOfLent.GetCPointer(), record.fString);

        // The lent string holds no reference, so it copies before writing even when the block
        // looks unshared; the record's text stays as it was.
        lent.Truncate(2);
        lent.SetUniChar(1, u'X');
        EXPECT_EQ(UnitsOf(lent), u"Xb");
        EXPECT_EQ(std::u16string(record.fString, size_t(record.fLength)), u"abcdef");
        EXPECT_EQ(record.fString[record.fLength], 0);
    }
    EXPECT_EQ(BlockCount(owner), 4);

    // A record without a buffer stands for empty text, not for null. Assigning it makes the string
    // drop its old block, so the count falls from 4 to 3.
    VInlineString none;
    VString fromNone(none);
    EXPECT_TRUE(fromNone.IsEmpty());
    EXPECT_FALSE(fromNone.IsNull());
    assigned.FromString(none);
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_EQ(BlockCount(owner), 3);

    // What remains is the owner and the string named sharing.
    record.ReleaseBlock();
    EXPECT_EQ(BlockCount(owner), 2);
}

// Each pass takes two references and gives both back, so a single lost update among the 4 * 20000
// passes would leave the final count different from 1.
TEST_F(VStringTest, CopiesOnManyThreadsKeepTheCountExact) {
    const VString shared = StringOf(u"shared text");
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                VString copy(shared);
                VString other;
                other = copy;
                // Now and then a thread writes, which makes it leave the shared block while the
                // others are still taking and releasing references.
                if (i % 8 == 0)
                    other.AppendUniChar(u'!');
                if (copy.GetLength() != 11)
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(BlockCount(shared), 1);
    EXPECT_EQ(UnitsOf(shared), u"shared text");
}

// ---- Before the memory manager exists

TEST_F(VStringTest, WithoutAManagerBuffersComeFromTheCHeapAndGoBackThere) {
    // Both strings are declared outside the callback so that buffers made without a manager live
    // on into the time when there is one.
    VString early;
    VString earlyCopy;
    WithoutManager([&] {
        VString one(UniChar('x'));
        EXPECT_EQ(one.GetCapacity(), 1); // exact size, no slack
        early.FromCString("abc");
        EXPECT_EQ(early.GetCapacity(), 3);
        early.AppendCString("defg"); // grows again: the first C-heap block is freed
        EXPECT_EQ(early.GetCapacity(), 7);
        EXPECT_EQ(early._RetainBuffer(), nullptr); // private: never shared
        // A private block has no reference count, so assignment has to copy the text.
        earlyCopy = early;
        EXPECT_NE(earlyCopy.GetCPointer(), early.GetCPointer());
        int32_t length;
        int32_t capacity;
        EXPECT_EQ(early.RetainBuffer(&length, &capacity), nullptr);
        EXPECT_EQ(length, 0);
    });
    EXPECT_EQ(Mallocs(), 0);
    EXPECT_EQ(UnitsOf(early), u"abcdefg");
    // Now the manager exists: these private blocks are still freed by the C library, never given
    // to the manager (TearDown checks that the heap saw no foreign block).
    early.AppendCString("0123456789");
    // The 7 old units and 10 new ones no longer fit, so the text moves to a block of the manager,
    // as the tag shows.
    EXPECT_EQ(BlockOf(early.GetCPointer()).fTag, VMemTag(FourCC("str ")));
    // This string still has its buffer from the C heap, and clearing it makes that buffer go back
    // there while the manager exists.
    earlyCopy.Clear();
}

// ---- Failures

TEST_F(VStringTest, MemoryFailureLeavesTheTextUnchanged) {
    // The string has a block for 13 units, so the 64 units below and the insertion of 16 both need
    // a larger one.
    VString s = StringOf(u"abc");
    const UniChar* block = s.GetCPointer();
    RefuseBlocks(true);
    const std::u16string big(64, u'x');

    s.AppendUniChars(big.data(), 64);
    EXPECT_EQ(UnitsOf(s), u"abc");
    EXPECT_EQ(s.GetCPointer(), block);
    EXPECT_FALSE(s.FromUniString(big.data(), 64));
    EXPECT_EQ(UnitsOf(s), u"abc");
    // The 16 units fit in the inline buffer, so this string can be built while blocks are refused
    // and the failure falls on Insert alone.
    VStr<20> inlineText;
    inlineText.FromCString("0123456789abcdef");
    s.Insert(inlineText, 2);
    EXPECT_EQ(UnitsOf(s), u"abc");

    VString copy(s); // sharing needs no memory
    EXPECT_EQ(copy.GetCPointer(), block);
    EXPECT_FALSE(copy.SetUniChar(1, u'X')); // copy-on-write needs a block
    EXPECT_EQ(UnitsOf(copy), u"abc");
    // Truncate reports nothing, but on a shared block it needs a copy first. Without one it leaves
    // the whole text in place instead of shortening what s also reads.
    copy.Truncate(1);
    EXPECT_EQ(UnitsOf(copy), u"abc");

    VStr<4> small;
    small.FromCString("ab");
    VString fromSmall(small); // the copy's block is refused: empty
    EXPECT_TRUE(fromSmall.IsEmpty());
}

TEST_F(VStringTest, SizesBeyond32BitsFailInsteadOfWrapping) {
    VString s = StringOf(u"abc");
    const int mallocs = Mallocs();
    const UniChar unit = u'x';
    s.AppendUniChars(&unit, INT32_MAX); // the units are never read: the size is refused first
    // With the 3 units already there, the new length would be INT32_MAX + 1, which no longer fits
    // the signed type.
    s.AppendUniChars(&unit, INT32_MAX - 2);
    EXPECT_EQ(UnitsOf(s), u"abc");
    // Here the unit count is valid but the byte count is not: 2^31 units with the terminator take
    // 2^32 bytes.
    EXPECT_FALSE(s._ReallocBuffer(INT32_MAX, true));
    // By the sizes in GrowthArithmetic this needs (2^31 - 10) * 2 + 4 = 2^32 - 16 bytes. Rounding
    // up to a multiple of 32 gives 2^32, which would wrap to 0 in 32 bits.
    EXPECT_FALSE(s._EnlargeBuffer(INT32_MAX - 10, true));
    EXPECT_EQ(UnitsOf(s), u"abc");
    EXPECT_EQ(Mallocs(), mallocs);
}

TEST_F(VStringTest, FixedCapacityRefusesToGrow) {
    FixedCapacityString s;
    s.FromCString("abcd");
    EXPECT_EQ(UnitsOf(s), u"abcd");
    s.AppendUniChar(u'e');
    EXPECT_EQ(UnitsOf(s), u"abcd");
    // A text that is too long is refused as a whole; it is not cut to the four units that would
    // fit.
    s.FromCString("abcdef");
    EXPECT_EQ(UnitsOf(s), u"abcd");
    EXPECT_FALSE(s._EnlargeBuffer(10, true));
    EXPECT_FALSE(s._PrepareWriteKeepContent(5));
    // Writing within the present capacity is still allowed, so the limit concerns growth, not
    // editing.
    EXPECT_TRUE(s._PrepareWriteKeepContent(4));
    EXPECT_EQ(Mallocs(), 0);
}

// ---- Editing at the bounds

TEST_F(VStringTest, EditingClampsPositionsAndCounts) {
    enum Op { kRemove, kReplace, kInsertString, kInsertChar, kSubString, kTruncate, kGetSubString };
    struct Row {
        Op op;
        // A 1-based position, except for kTruncate, where it holds the new length.
        int32_t pos;
        int32_t count;
        const char16_t* with; // the text inserted or replacing, or the unit of kInsertChar
        const char16_t* expected;
    };
    // Position 0 is not handled alike: Remove, Replace and Insert do nothing, while SubString
    // starts at 1. Past the end, Insert appends and Replace does nothing. Replace with count 0 is
    // no insertion. The INT32_MAX counts need a clamp that does not compute position plus count in
    // 32 bits.
    const Row rows[] = {
        {kRemove, 3, 100, nullptr, u"ab"},
        {kRemove, 3, 3, nullptr, u"abf"},
        {kRemove, 2, 0, nullptr, u"abcdef"},
        {kRemove, 7, 1, nullptr, u"abcdef"},
        {kRemove, 0, 1, nullptr, u"abcdef"},
        {kRemove, 1, -1, nullptr, u"abcdef"},
        {kRemove, 6, INT32_MAX, nullptr, u"abcde"},
        {kRemove, 1, 6, nullptr, u""},
        {kReplace, 3, 100, u"XY", u"abXY"},
        {kReplace, 7, 1, u"XY", u"abcdef"},
        {kReplace, 1, 0, u"XY", u"abcdef"},
        {kReplace, 0, 2, u"XY", u"abcdef"},
        {kReplace, 2, 2, u"XY", u"aXYdef"},
        {kReplace, 2, 2, u"", u"adef"},
        {kReplace, 6, INT32_MAX, u"XYZ", u"abcdeXYZ"},
        {kReplace, 1, 1, u"0123456789012345678901234567890123456789", u"0123456789012345678901234567890123456789bcdef"},
        {kInsertString, 99, 0, u"XY", u"abcdefXY"},
        {kInsertString, 7, 0, u"XY", u"abcdefXY"},
        {kInsertString, 1, 0, u"XY", u"XYabcdef"},
        {kInsertString, 6, 0, u"XY", u"abcdeXYf"},
        {kInsertString, 0, 0, u"XY", u"abcdef"},
        {kInsertChar, 99, 0, u"Z", u"abcdefZ"},
        {kInsertChar, 1, 0, u"Z", u"Zabcdef"},
        {kInsertChar, 0, 0, u"Z", u"abcdef"},
        {kInsertChar, 1, 0, u"", u"abcdef"}, // the zero unit is never inserted
        {kSubString, 2, 3, nullptr, u"bcd"},
        {kSubString, 4, 100, nullptr, u"def"},
        {kSubString, 4, INT32_MAX, nullptr, u"def"},
        {kSubString, 0, 2, nullptr, u"ab"},
        {kSubString, 7, 2, nullptr, u""},
        {kSubString, 99, 2, nullptr, u""},
        {kSubString, 2, -5, nullptr, u""},
        {kTruncate, -1, 0, nullptr, u""},
        {kTruncate, 0, 0, nullptr, u""},
        {kTruncate, 3, 0, nullptr, u"abc"},
        {kTruncate, 99, 0, nullptr, u"abcdef"},
        {kGetSubString, 2, 0, nullptr, u""},
        {kGetSubString, 5, 100, nullptr, u"ef"},
        {kGetSubString, 2, INT32_MAX, nullptr, u"bcdef"},
        {kGetSubString, 1, 6, nullptr, u"abcdef"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "op " << row.op << " pos " << row.pos << " count " << row.count);
        // Both kinds of storage run the same rows. The replacement by 40 units gives 45, more than
        // the inline 12 or a first heap block of 13 can hold, so that row also covers growth in
        // the middle of an edit.
        for (bool onHeap : {false, true}) {
            SCOPED_TRACE(onHeap ? "heap" : "inline");
            VStr<12> inlineText;
            VString heapText;
            VString& s = onHeap ? static_cast<VString&>(heapText) : inlineText;
            s.FromCString("abcdef");
            const VString with = row.with != nullptr ? VString(row.with) : VString();
            // The text is there so that a GetSubString that leaves its output alone would be
            // noticed.
            VString out(u"unchanged");
            switch (row.op) {
            case kRemove:
                s.Remove(row.pos, row.count);
                break;
            case kReplace:
                s.Replace(with, row.pos, row.count);
                break;
            case kInsertString:
                s.Insert(with, row.pos);
                break;
            case kInsertChar:
                // For an empty text GetUniChar(1) gives 0, which is how the row with the zero unit
                // gets its argument.
                s.Insert(with.GetUniChar(1), row.pos);
                break;
            case kSubString:
                s.SubString(row.pos, row.count);
                break;
            case kTruncate:
                s.Truncate(row.pos);
                break;
            case kGetSubString:
                s.GetSubString(row.pos, row.count, out);
                s.FromString(out);
                break;
            }
            EXPECT_EQ(UnitsOf(s), row.expected);
            EXPECT_EQ(s.GetCPointer()[s.GetLength()], 0);
        }
    }
}

TEST_F(VStringTest, SingleUnitsAndSearchesAtTheBounds) {
    VString s = StringOf(u"abcba");
    EXPECT_EQ(s.GetUniChar(0), 0);
    EXPECT_EQ(s.GetUniChar(1), u'a');
    EXPECT_EQ(s.GetUniChar(5), u'a');
    EXPECT_EQ(s.GetUniChar(6), 0);
    // Subtracting 1 from this position to get an index would overflow, so the range must be
    // checked first.
    EXPECT_EQ(s.GetUniChar(INT32_MIN), 0);

    EXPECT_EQ(s.FindUniChar(u'a', 0, false), 1);
    EXPECT_EQ(s.FindUniChar(u'a', 2, false), 5);
    // With true the search runs backwards. Positions are clamped in both directions: 99 starts at
    // the last unit, and INT32_MIN starts at 1 and still finds the a there.
    EXPECT_EQ(s.FindUniChar(u'a', 99, true), 5);
    EXPECT_EQ(s.FindUniChar(u'b', 99, true), 4);
    EXPECT_EQ(s.FindUniChar(u'b', 3, true), 2);
    EXPECT_EQ(s.FindUniChar(u'z', 1, false), 0);
    EXPECT_EQ(s.FindUniChar(u'a', INT32_MIN, true), 1);
    EXPECT_EQ(VString().FindUniChar(u'a', 1, false), 0);

    // Writing does not clamp as searching does: a position outside 1 to 5 is refused and reported
    // with false.
    EXPECT_FALSE(s.SetUniChar(0, u'X'));
    EXPECT_FALSE(s.SetUniChar(6, u'X'));
    EXPECT_TRUE(s.SetUniChar(5, u'X'));
    EXPECT_EQ(UnitsOf(s), u"abcbX");

    VString out(u"stale");
    // Position 0 gives an empty result here, whereas SubString takes it as 1. The old text of the
    // output must go in either case.
    s.GetSubString(0, 3, out);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(out.IsNull());
    s.GetSubString(6, 1, out);
    EXPECT_TRUE(out.IsEmpty());
    s.GetSubString(2, 2, s); // into itself
    EXPECT_EQ(UnitsOf(s), u"bc");

    VString null(true);
    EXPECT_FALSE(null.SetUniChar(1, u'X'));
    EXPECT_EQ(null.GetUniChar(1), 0);
}

TEST_F(VStringTest, DirtyAndNullBits) {
    VString s = StringOf(u"abcdef");
    s.SetDirty(false);
    s.Remove(7, 1); // nothing at all
    EXPECT_FALSE(s.IsDirty());
    s.Remove(2, 0); // nothing, but marks the string dirty
    EXPECT_TRUE(s.IsDirty());
    EXPECT_EQ(UnitsOf(s), u"abcdef");

    s.SetDirty(false);
    // Truncate and SetUniChar change the text without setting the dirty bit, so the bit is no
    // general sign of an edit.
    s.Truncate(3);
    EXPECT_FALSE(s.IsDirty());
    EXPECT_TRUE(s.SetUniChar(1, u'A'));
    EXPECT_FALSE(s.IsDirty());

    EXPECT_EQ(LiveBlocks(), 1u);
    s.SetNull(true); // a null string holds no text and no buffer
    EXPECT_TRUE(s.IsNull());
    EXPECT_TRUE(s.IsDirty());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(LiveBlocks(), 0u);
    // Appending text ends the null state, so callers need not clear it first.
    s.AppendCString("xy");
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(UnitsOf(s), u"xy");

    VString nullSource(true);
    // The null state travels with the text, both by assignment here and by copy construction
    // below.
    s.FromString(nullSource);
    EXPECT_TRUE(s.IsNull());
    VString copyOfNull(nullSource);
    EXPECT_TRUE(copyOfNull.IsNull());

    // The zero unit gives an empty text, and the string, null until now, stops being null.
    s.FromUniChar(0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.IsNull());

    VString cleared = StringOf(u"abc");
    cleared.SetNull(true);
    cleared.SetDirty(false);
    // Clear ends the null state and sets the dirty bit, while _Clear further down leaves both bits
    // as they were.
    cleared.Clear();
    EXPECT_FALSE(cleared.IsNull());
    EXPECT_TRUE(cleared.IsDirty());
    cleared.SetNull(true);
    cleared.SetDirty(false);
    cleared._Clear();
    EXPECT_TRUE(cleared.IsNull());
    EXPECT_FALSE(cleared.IsDirty());

    VString validated;
    // This makes room for 5 units but does not set the length; after writing through the pointer,
    // the caller must call Validate with the number of units.
    UniChar* p = validated.GetCPointerForWrite(5);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, u"hello", 10);
    // The length may not exceed the capacity, since the terminator needs the place after it.
    EXPECT_FALSE(validated.Validate(validated.GetCapacity() + 1));
    EXPECT_FALSE(validated.Validate(-1));
    EXPECT_TRUE(validated.Validate(5));
    EXPECT_EQ(UnitsOf(validated), u"hello");
}

// The source lies in the buffer being changed, so the units must be read before they are moved,
// overwritten or freed. Inserting "abc" into itself at 2 gives a, abc, bc.
TEST_F(VStringTest, EditsThatReadTheirOwnText) {
    VString s = StringOf(u"abc");
    s.Insert(s, 2);
    EXPECT_EQ(UnitsOf(s), u"aabcbc");
    s.AppendString(s);
    EXPECT_EQ(UnitsOf(s), u"aabcbcaabcbc");
    // Replacing 1 of 12 units by all 12 gives 23, more than a block of 13 holds, so this edit also
    // changes the buffer it reads from.
    s.Replace(s, 1, 1);
    EXPECT_EQ(UnitsOf(s), u"aabcbcaabcbcabcbcaabcbc");
    // The source is the tail of the string's own text, 3 units at offset 20 of 23, and it is moved
    // to the front.
    s.FromUniString(s.GetCPointer() + 20, 3);
    EXPECT_EQ(UnitsOf(s), u"cbc");
    const std::u16string longer(100, u'y');
    s.FromUniString(longer.data(), 100);
    s.AppendUniChars(s.GetCPointer(), s.GetLength()); // grows while reading itself
    EXPECT_EQ(UnitsOf(s), std::u16string(200, u'y'));
}

TEST_F(VStringTest, SwapExchangesTextsWhateverTheirBuffers) {
    struct Row {
        const char* name;
        bool aInline;
        bool bInline;
        bool aNull;
    };
    constexpr Row rows[] = {
        {"heap/heap", false, false, false},      {"inline/heap", true, false, false},
        {"heap/inline", false, true, false},     {"inline/inline", true, true, false},
        {"null inline/heap", true, false, true}, {"null inline/inline", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Six units are just enough for "second", so the texts fit inline before and after the
        // swap. The mark appended later makes 7 and forces the string out of its inline buffer.
        VStr<6> aInline;
        VStr<6> bInline;
        VString aHeap;
        VString bHeap;
        VString& a = row.aInline ? static_cast<VString&>(aInline) : aHeap;
        VString& b = row.bInline ? static_cast<VString&>(bInline) : bHeap;
        const std::u16string aText = row.aNull ? u"" : u"first";
        a.FromUniString(aText.data(), int32_t(aText.size()));
        if (row.aNull)
            a.SetNull(true);
        b.FromCString("second");
        a.Swap(b);
        EXPECT_EQ(UnitsOf(a), u"second");
        EXPECT_FALSE(a.IsNull());
        EXPECT_EQ(UnitsOf(b), aText);
        // The null state moves over together with the text, and appending to the string that
        // received it must work as usual.
        EXPECT_EQ(b.IsNull(), row.aNull);
        // Both strings still work on their own.
        a.AppendCString("!");
        b.AppendCString("?");
        EXPECT_EQ(UnitsOf(a), u"second!");
        EXPECT_EQ(UnitsOf(b), aText + u"?");
    }

    VStr<4> small;
    small.FromCString("ab");
    VStr<8> larger;
    larger.FromCString("cdefgh");
    small.Swap(larger); // the short one must move to a heap block first
    EXPECT_EQ(UnitsOf(small), u"cdefgh");
    EXPECT_EQ(UnitsOf(larger), u"ab");
}

// ---- Text sources: caller buffers, edge strings, wide text

TEST_F(VStringTest, CallerBuffersAreReadOnlyWithinTheirSize) {
    // There is no zero to stop at, so the scan has to end at the capacity: 4 units less one for
    // the terminator.
    UniChar noTerminator[4] = {u'a', u'b', u'c', u'd'};
    VString scanned(noTerminator, uint32_t(sizeof noTerminator));
    EXPECT_EQ(scanned.GetLength(), 3); // capacity 3: the last unit is the terminator's room
    EXPECT_EQ(scanned.GetCapacity(), 3);

    // One byte cannot hold even a terminator, so the buffer is not used at all.
    VString tooSmall(noTerminator, 1u);
    EXPECT_TRUE(tooSmall.IsEmpty());
    EXPECT_NE(tooSmall.GetCPointer(), noTerminator);

    VString nullBuffer(static_cast<UniChar*>(nullptr), 8u);
    EXPECT_TRUE(nullBuffer.IsEmpty());
    EXPECT_FALSE(nullBuffer.IsNull());

    VString clamped(noTerminator, 100, uint32_t(sizeof noTerminator));
    EXPECT_EQ(clamped.GetLength(), 3);
    VString negative(noTerminator, -4, uint32_t(sizeof noTerminator));
    EXPECT_EQ(negative.GetLength(), 0);
    // A null buffer with an explicit length gives a null string; without a length, as above, it
    // gives an empty one.
    VString nullWithLength(static_cast<UniChar*>(nullptr), int32_t(3), 8u);
    EXPECT_TRUE(nullWithLength.IsNull());

    UniChar terminated[6] = {u'x', u'y', 0, u'z', 0, 0};
    // The largest size stands for an unknown one. The capacity is then just the length found, 2,
    // so that nothing is assumed about the memory behind the text.
    VString unknownSize(terminated, 0xFFFFFFFFu);
    EXPECT_EQ(UnitsOf(unknownSize), u"xy");
    EXPECT_EQ(unknownSize.GetCapacity(), 2);
    // With an explicit length there is no scan, so the zero in the third place is part of the
    // text.
    VString explicitLength(terminated, int32_t(4), 0xFFFFFFFFu);
    EXPECT_EQ(explicitLength.GetLength(), 4);
    EXPECT_EQ(explicitLength.GetCapacity(), 4);
}

TEST_F(VStringTest, EdgeStringsSurviveStorageAndSharing) {
    for (const test::EdgeString& edge : test::kEdgeStrings) {
        SCOPED_TRACE(edge.name);
        const VString s = StringOf(edge.units);
        EXPECT_EQ(UnitsOf(s), edge.units);
        EXPECT_EQ(s.GetCPointer()[s.GetLength()], 0);

        const VString copy(s);
        EXPECT_EQ(UnitsOf(copy), edge.units);

        VStr<16> inlineCopy;
        inlineCopy.FromString(s);
        EXPECT_EQ(UnitsOf(inlineCopy), edge.units);

        VString out;
        s.GetSubString(1, s.GetLength(), out);
        EXPECT_EQ(UnitsOf(out), edge.units);

        int32_t length;
        int32_t capacity;
        UniChar* block = inlineCopy.RetainBuffer(&length, &capacity);
        // RetainBuffer gives null for an empty text, and a std::u16string must not be built from a
        // null pointer.
        EXPECT_EQ(std::u16string(block == nullptr ? u"" : block, size_t(length)), edge.units);
        VInlineString{length, block, capacity}.ReleaseBlock();

        // UTF-32 in: the part before the first zero, surrogate pairs for planes above the first.
        const std::wstring wideToZero(edge.wide.c_str());
        const VString fromWide(wideToZero.c_str());
        EXPECT_EQ(UnitsOf(fromWide), std::u16string(edge.units.c_str()));
    }
}

TEST_F(VStringTest, WideTextIsRealUTF32) {
    struct Row {
        // The values are stored as numbers because some rows hold surrogates and values beyond
        // U+10FFFF, which are not characters a literal could spell.
        std::vector<wchar_t> wide; // zero added by the test
        std::u16string units;
    };
    // Each invalid value becomes one U+FFFD and its neighbours are kept. A valid value above
    // 0xFFFF is split: 0x1F600 - 0x10000 = 0xF600 gives the pair D83D DE00.
    const Row rows[] = {
        {{L'a', 0x00E9, 0x20AC}, u"a\u00E9\u20AC"},
        {{0x1F600}, u"\U0001F600"},
        {{0x10000}, u"\U00010000"},
        {{0x10FFFF}, u"\U0010FFFF"},
        {{0x110000}, u"\uFFFD"},             // beyond the last code point
        {{0xD83D, 0xDE00}, u"\uFFFD\uFFFD"}, // UTF-16 units in 32 bits are not UTF-32
        {{0xDC00}, u"\uFFFD"},
        // The ends of the surrogate range: only the values between them are replaced.
        {{0xD7FF}, u"\uD7FF"},
        {{0xD800}, u"\uFFFD"},
        {{0xDFFF}, u"\uFFFD"},
        {{0xE000}, u"\uE000"},
        {{wchar_t(0x7FFFFFFF)}, u"\uFFFD"},
        {{wchar_t(-1)}, u"\uFFFD"},
        {{L'x', 0x110000, L'y'}, u"x\uFFFDy"},
    };
    for (const Row& row : rows) {
        std::vector<wchar_t> zeroTerminated = row.wide;
        zeroTerminated.push_back(0);
        SCOPED_TRACE(testing::Message() << "first value 0x" << std::hex << uint32_t(row.wide[0]));
        const VString s(zeroTerminated.data());
        EXPECT_EQ(UnitsOf(s), row.units);
        // A second argument of 0 does not cut the text; it is still read up to its zero.
        const VString counted(zeroTerminated.data(), 0u);
        EXPECT_EQ(UnitsOf(counted), row.units);
    }
    EXPECT_TRUE(VString(static_cast<const wchar_t*>(nullptr)).IsEmpty());
}

TEST_F(VStringTest, AsciiCStringsAreCopiedUnitByUnit) {
    VString s("plain ASCII ~\x7F");
    EXPECT_EQ(UnitsOf(s), u"plain ASCII ~\x7F");
    s.FromCString("");
    EXPECT_TRUE(s.IsEmpty());
    // A null pointer counts as an empty text, and when appended it adds nothing, so the chain
    // below goes on to the c.
    s.FromCString(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s.AppendCString("ab").AppendCString(nullptr).AppendUniChar(u'c');
    EXPECT_EQ(UnitsOf(s), u"abc");
}

// ---- Text in character sets

TEST_F(VStringTest, NonAsciiCStringsAreUTF8) {
    struct Row {
        const char* utf8;
        std::u16string units;
    };
    const Row rows[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"caf\xC3\xA9!", u"caf\u00E9!"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // supplementary plane: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"}, // the last valid code point
        {"\xEF\xBF\xBF", u"\uFFFF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.utf8);
        // Construction, assignment over an old text and appending are checked one by one, as the
        // first two replace the content and the third must keep what is there.
        EXPECT_EQ(UnitsOf(VString(row.utf8)), row.units);
        VString assigned(u"old text");
        assigned.FromCString(row.utf8);
        EXPECT_EQ(UnitsOf(assigned), row.units);
        VString appended(u"<");
        appended.AppendCString(row.utf8);
        EXPECT_EQ(UnitsOf(appended), u"<" + row.units);
    }
}

TEST_F(VStringTest, BlocksInCharacterSets) {
    VString s;
    const char utf16[] = {'a', 0, 'b', 0, 'c'}; // an odd last byte is ignored
    // The length counts bytes, so 5 bytes give two units and the last byte is dropped.
    EXPECT_TRUE(s.FromBlock(utf16 + 0, 5, VTC_UTF16_NATIVE));
    EXPECT_EQ(UnitsOf(s), u"ab");
    // From the second byte on, the same array reads as 00 62 00 63, which is "bc" in big-endian
    // order. The odd address means the units cannot be assumed to be aligned.
    s.AppendBlock(utf16 + 1, 4, VTC_UTF16_BE); // unaligned bytes: 00 'b' 00 'c' big-endian
    EXPECT_EQ(UnitsOf(s), u"abbc");
    s.AppendBlock(utf16, 4, VTC_UTF16_NATIVE);
    EXPECT_EQ(UnitsOf(s), u"abbcab");

    const uint8_t utf32[] = {0x00, 0xF6, 0x01, 0x00, 0x41, 0x00, 0x00, 0x00}; // U+1F600 'A', little-endian
    EXPECT_TRUE(s.FromBlock(utf32, sizeof utf32, VTC_UTF32_LE));
    EXPECT_EQ(UnitsOf(s), u"\U0001F600A");

    const uint8_t utf8[] = {'x', 0xC3, 0xA9};
    VString built(utf8, uint32_t(sizeof utf8), VTC_UTF8);
    EXPECT_EQ(UnitsOf(built), u"x\u00E9");

    s.FromCString("kept?");
    // A failed conversion leaves an empty string, whereas FromUniString keeps the old text when
    // memory is refused.
    EXPECT_FALSE(s.FromBlock("abc", 3, VTC_UNKNOWN)); // nothing converts this set
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.IsNull());

    struct BOMRow {
        std::vector<uint8_t> bytes;
        std::u16string units;
    };
    // The four-byte mark FF FE 00 00 starts with the UTF-16 mark FF FE, so the longer one must be
    // tried first. Otherwise that row would be read as UTF-16 and give a zero, h and another zero.
    const BOMRow boms[] = {
        {{0xEF, 0xBB, 0xBF, 'h', 'i'}, u"hi"},
        {{0xFF, 0xFE, 'h', 0, 'i', 0}, u"hi"},
        {{0xFE, 0xFF, 0, 'h', 0, 'i'}, u"hi"},
        {{0xFF, 0xFE, 0, 0, 'h', 0, 0, 0}, u"h"},
        {{'h', 'i'}, u"hi"}, // no mark: the given set (UTF-8)
    };
    for (const BOMRow& row : boms) {
        SCOPED_TRACE(testing::Message() << "first byte " << int(row.bytes[0]));
        VString decoded;
        // The character set passed in is a fallback for bytes without a mark; a mark that is found
        // overrides it and is left out of the text.
        EXPECT_TRUE(decoded.FromBlockWithOptionalBOM(row.bytes.data(), uint32_t(row.bytes.size()), VTC_UTF8));
        EXPECT_EQ(UnitsOf(decoded), row.units);
    }
}

TEST_F(VStringTest, DecodingBytesThatLieInTheStringsOwnBuffer) {
    // The units 0x6261 0x6463 are the bytes "abcd": decoding them replaces the buffer they lie in.
    VString s = StringOf(u"\x6261\x6463");
    // Four bytes become four units, twice the space they came from, so writing the result over the
    // source would destroy bytes not yet read.
    s.FromBlock(s.GetCPointer(), 4, VTC_UTF8);
    EXPECT_EQ(UnitsOf(s), u"abcd");
    VString t = StringOf(u"\x6261\x6463");
    t.AppendBlock(t.GetCPointer(), 4, VTC_UTF8);
    EXPECT_EQ(UnitsOf(t), u"\x6261\x6463"
                          u"abcd");
    // By now the buffer holds 6 units, and its first 4 bytes are the two original ones, which are
    // appended unchanged.
    t.AppendBlock(t.GetCPointer(), 4, VTC_UTF16_NATIVE);
    EXPECT_EQ(UnitsOf(t), u"\x6261\x6463"
                          u"abcd"
                          u"\x6261\x6463");
}

TEST_F(VStringTest, WideTextRoundTripsThroughUTF32) {
    for (const test::EdgeString& edge : test::kEdgeStrings) {
        SCOPED_TRACE(edge.name);
        const std::wstring wide(edge.wide.c_str()); // a wide C string ends at its zero
        const VString s(wide.c_str());

        // The buffer has one value more than the text needs, so the conversion cannot stop for
        // lack of room.
        std::vector<wchar_t> back(wide.size() + 1, L'#');
        int32_t consumed = -1;
        uint32_t produced = 0;
        EXPECT_TRUE(VTextConverters::Get()->ConvertFromVString(
            s, &consumed, back.data(), uint32_t(back.size() * sizeof(wchar_t)), &produced, VTC_UTF32_NATIVE));
        // The two counts use different measures: consumed is in UTF-16 units and produced in
        // bytes. U+1F600 adds 2 to the first and 4 to the second.
        EXPECT_EQ(consumed, s.GetLength());
        EXPECT_EQ(produced, wide.size() * sizeof(wchar_t));
        EXPECT_EQ(std::wstring(back.data(), produced / sizeof(wchar_t)), wide);

        VString fromBytes;
        // On the way back the size alone marks the end, without the zero that the constructor
        // above relies on.
        EXPECT_TRUE(fromBytes.FromBlock(wide.data(), uint32_t(wide.size() * sizeof(wchar_t)), VTC_UTF32_NATIVE));
        EXPECT_EQ(UnitsOf(fromBytes), UnitsOf(s));
    }
}

} // namespace
} // namespace corv
