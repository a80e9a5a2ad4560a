// Tests of the abstract value: flags and their hooks, the neutral operations and how the derived
// comparison forms lean on the primary ones, the multiple value's setter chain, InvertCompResult.
#include "corvel/values/VValue.h"

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/text/VString.h"
#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace corv {
namespace {

/// The least concrete value: counts its hook calls and exposes the flags byte.
class ProbeValue : public VValue {
public:
    // The copy takes over every field, the hook counters included, and fClones is raised first so
    // the copy holds the raised count too. The caller owns the returned object.
    VValue* Clone() const override {
        ++fClones;
        return new ProbeValue(*this);
    }

    // Reads the byte as it is stored, so a test can check the bits that IsNull and IsDirty leave
    // out.
    uint8_t RawFlags() const { return fFlags; }
    // Stores the byte directly and so runs no hook. A test can start from any combination of bits
    // with both counters still at zero.
    void SetRawFlags(uint8_t flags) { fFlags = flags; }

    // The two counters are kept apart because one SetNull call may run both hooks, one of them or
    // neither.
    int fNullChanges = 0;
    int fDirtyChanges = 0;
    /// The null state that DoNullChanged saw.
    bool fNullInHook = false;
    /// DoNullChanged tries to undo the change.
    bool fUndoInHook = false;
    // Mutable because Clone is const and still has to count.
    mutable int fClones = 0;

protected:
    // Notes the null state at the moment of the call, which tells whether the flag was written
    // before the hook ran. With fUndoInHook set it then flips the null bit back, to test whose
    // write wins.
    void DoNullChanged() override {
        ++fNullChanges;
        fNullInHook = IsNull();
        // The exclusive or flips the bit whichever way it stands, so the same line opposes
        // SetNull(true) and SetNull(false).
        if (fUndoInHook)
            fFlags ^= kFlagNull;
    }
    void DoDirtyChanged() override { ++fDirtyChanges; }
};

// The value 2 is the dirty bit alone: null is bit 0 (0x01) and dirty is bit 1 (0x02).
TEST(VValueTest, FreshValueIsDirtyAndNotNull) {
    ProbeValue value;
    EXPECT_EQ(value.RawFlags(), 2);
    EXPECT_FALSE(value.IsNull());
    EXPECT_TRUE(value.IsDirty());
}

// Selects the setter that a table row calls with its argument.
enum class FlagOp { kSetNull, kSetDirty };

// One call on one starting byte. Both bytes are compared whole, so a change to a bit the call has
// no business with fails the row as well.
struct FlagCase {
    const char* name;
    uint8_t initial;
    FlagOp op;
    bool argument;
    uint8_t expected;
    int nullHooks;
    int dirtyHooks;
};

// A change of the null state also makes the value dirty, but a hook runs only if its own bit
// really changes. From 0x01, SetNull(false) gives 0x02: null goes, dirty comes, and both hooks
// run. From 0x03 the result is the same 0x02, but dirty was already set, so only the null hook
// runs.
constexpr FlagCase kFlagCases[] = {
    {"null on clean value sets both bits, one call of each hook", 0x00, FlagOp::kSetNull, true, 0x03, 1, 1},
    {"null again calls nothing", 0x03, FlagOp::kSetNull, true, 0x03, 0, 0},
    {"null on a clean null value calls nothing", 0x01, FlagOp::kSetNull, true, 0x01, 0, 0},
    {"not null on a dirty null value: no dirty hook", 0x03, FlagOp::kSetNull, false, 0x02, 1, 0},
    {"not null on a clean null value makes it dirty", 0x01, FlagOp::kSetNull, false, 0x02, 1, 1},
    {"not null on a not-null value calls nothing", 0x02, FlagOp::kSetNull, false, 0x02, 0, 0},
    {"dirty on a clean value", 0x00, FlagOp::kSetDirty, true, 0x02, 0, 1},
    {"dirty again calls nothing", 0x02, FlagOp::kSetDirty, true, 0x02, 0, 0},
    {"clean a dirty null value keeps it null", 0x03, FlagOp::kSetDirty, false, 0x01, 0, 1},
    {"clean a clean value calls nothing", 0x00, FlagOp::kSetDirty, false, 0x00, 0, 0},
    {"the upper bits belong to the derived class", 0xC0, FlagOp::kSetNull, true, 0xC3, 1, 1},
    {"the upper bits survive SetDirty", 0xF2, FlagOp::kSetDirty, false, 0xF0, 0, 1},
};

TEST(VValueTest, SetNullAndSetDirtyTable) {
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.name);
        // A new value for each row keeps the hook counts of one row out of the next.
        ProbeValue value;
        value.SetRawFlags(c.initial);
        if (c.op == FlagOp::kSetNull)
            value.SetNull(c.argument);
        else
            value.SetDirty(c.argument);
        EXPECT_EQ(value.RawFlags(), c.expected);
        EXPECT_EQ(value.fNullChanges, c.nullHooks);
        EXPECT_EQ(value.fDirtyChanges, c.dirtyHooks);
    }
}

// The hook flips the null bit on each change, and the value must still end in the state that
// SetNull was asked for.
TEST(VValueTest, NullHookSeesTheNewStateAndCannotUndoIt) {
    ProbeValue value;
    // Clears the dirty bit of a fresh value, so that the first SetNull changes both bits and the
    // dirty hook has a change to report.
    value.SetRawFlags(0);
    value.fUndoInHook = true;
    value.SetNull(true);
    EXPECT_TRUE(value.fNullInHook);
    EXPECT_TRUE(value.IsNull());
    EXPECT_TRUE(value.IsDirty());

    // The value is still dirty from the first call, so this one adds a null change but no dirty
    // change: the totals are 2 and 1.
    value.SetNull(false);
    EXPECT_FALSE(value.fNullInHook);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.fNullChanges, 2);
    EXPECT_EQ(value.fDirtyChanges, 1);
}

// Only smaller and bigger trade places. Equal, uncomparable and a number such as 2 come back as
// they went in.
TEST(VValueTest, InvertCompResultSwapsOnlyTheOrders) {
    constexpr struct {
        CompareResult in, out;
    } kCases[] = {
        {CR_SMALLER, CR_BIGGER},
        {CR_BIGGER, CR_SMALLER},
        {CR_EQUAL, CR_EQUAL},
        {CR_UNCOMPARABLE, CR_UNCOMPARABLE},
        {CompareResult(2), CompareResult(2)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(int(c.in));
        EXPECT_EQ(VValue::InvertCompResult(c.in), c.out);
    }
    // Pins the number, which also shows why inversion can't be a change of sign: that would turn
    // -1000 into 1000, which is no longer CR_UNCOMPARABLE.
    EXPECT_EQ(CR_UNCOMPARABLE, -1000);
}

/// Overrides the primary comparisons only, each answering fResult, so the derived forms show
/// which primary they use.
class PrimaryComparisons : public ProbeValue {
public:
    // Each override notes its own name and ignores its arguments, so the outcome of a derived form
    // depends only on fResult and on the primary it reached.
    CompareResult CompareToSameKindWithOptions(const VValue*, const VCompareOptions&) const override {
        fCalls.push_back("WithOptions");
        return fResult;
    }
    CompareResult CompareToSameKindPtrWithOptions(const void*, const VCompareOptions&) const override {
        fCalls.push_back("PtrWithOptions");
        return fResult;
    }
    CompareResult CompareToSameKind(const VValue*, bool) const override {
        fCalls.push_back("SameKind");
        return fResult;
    }
    CompareResult CompareToSameKindPtr(const void*, bool) const override {
        fCalls.push_back("SameKindPtr");
        return fResult;
    }

    // The answer that all four overrides give; a test sets it before it calls a derived form.
    CompareResult fResult = CR_EQUAL;
    // Mutable because the comparisons are const. It keeps names in call order, so a second or an
    // unexpected call shows up too.
    mutable std::vector<std::string> fCalls;
};

// How a derived answer follows from the primary one: passed on, put through InvertCompResult, or
// reduced to whether it was CR_EQUAL.
enum class Relation { kSame, kInverted, kEqualityOf };

struct DerivedCase {
    const char* name;
    // Returns int so that forms answering CompareResult and forms answering a truth value fit in
    // one table; the latter arrive as 1 or 0.
    std::function<int(const PrimaryComparisons&)> call;
    const char* primary;
    Relation relation;
};

// Runs every derived form against each of three primary answers and checks two things: the value
// it returns and which primary it called.
TEST(VValueTest, DerivedComparisonsLeanOnThePrimaryOnes) {
    const ProbeValue other;
    const int data = 0;
    const VCompareOptions options;
    // The lambdas capture the locals above by reference, so the table must not outlive them. Each
    // receives a const value, which means that only const comparison forms can be listed.
    const std::vector<DerivedCase> cases = {
        {"EqualToSameKindWithOptions", [&](auto& v) { return v.EqualToSameKindWithOptions(&other, options); },
         "WithOptions", Relation::kEqualityOf},
        {"EqualToSameKindPtrWithOptions", [&](auto& v) { return v.EqualToSameKindPtrWithOptions(&data, options); },
         "PtrWithOptions", Relation::kEqualityOf},
        {"Swap_CompareToSameKindPtrWithOptions",
         [&](auto& v) { return v.Swap_CompareToSameKindPtrWithOptions(&data, options); }, "PtrWithOptions",
         Relation::kInverted},
        {"CompareBeginingToSameKind", [&](auto& v) { return v.CompareBeginingToSameKind(&other, true); }, "SameKind",
         Relation::kSame},
        {"EqualToSameKind", [&](auto& v) { return v.EqualToSameKind(&other, true); }, "SameKind",
         Relation::kEqualityOf},
        {"Swap_CompareToSameKindPtr", [&](auto& v) { return v.Swap_CompareToSameKindPtr(&data, true); }, "SameKindPtr",
         Relation::kInverted},
        {"CompareBeginingToSameKindPtr", [&](auto& v) { return v.CompareBeginingToSameKindPtr(&data, true); },
         "SameKindPtr", Relation::kSame},
        {"IsTheBeginingToSameKindPtr", [&](auto& v) { return v.IsTheBeginingToSameKindPtr(&data, true); },
         "SameKindPtr", Relation::kEqualityOf},
        {"EqualToSameKindPtr", [&](auto& v) { return v.EqualToSameKindPtr(&data, true); }, "SameKindPtr",
         Relation::kEqualityOf},
        {"CompareToSameKind_Like", [&](auto& v) { return v.CompareToSameKind_Like(&other, false); }, "SameKind",
         Relation::kSame},
        {"CompareBeginingToSameKind_Like", [&](auto& v) { return v.CompareBeginingToSameKind_Like(&other, false); },
         "SameKind", Relation::kSame},
        {"EqualToSameKind_Like", [&](auto& v) { return v.EqualToSameKind_Like(&other, false); }, "SameKind",
         Relation::kEqualityOf},
        {"CompareToSameKindPtr_Like", [&](auto& v) { return v.CompareToSameKindPtr_Like(&data, false); }, "SameKindPtr",
         Relation::kSame},
        {"Swap_CompareToSameKindPtr_Like", [&](auto& v) { return v.Swap_CompareToSameKindPtr_Like(&data, false); },
         "SameKindPtr", Relation::kInverted},
        {"CompareBeginingToSameKindPtr_Like",
         [&](auto& v) { return v.CompareBeginingToSameKindPtr_Like(&data, false); }, "SameKindPtr", Relation::kSame},
        {"IsTheBeginingToSameKindPtr_Like", [&](auto& v) { return v.IsTheBeginingToSameKindPtr_Like(&data, false); },
         "SameKindPtr", Relation::kEqualityOf},
        {"EqualToSameKindPtr_Like", [&](auto& v) { return v.EqualToSameKindPtr_Like(&data, false); }, "SameKindPtr",
         Relation::kEqualityOf},
        {"Swap_EqualToSameKindPtr_Like", [&](auto& v) { return v.Swap_EqualToSameKindPtr_Like(&data, false); },
         "SameKindPtr", Relation::kEqualityOf},
    };
    // All three answers are needed. With CR_EQUAL alone, a passed-on and an inverted result would
    // look the same, and an equality form that always said yes would pass.
    for (CompareResult primary : {CR_SMALLER, CR_EQUAL, CR_BIGGER}) {
        for (const DerivedCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with primary " + std::to_string(int(primary)));
            // A new object for each call starts with an empty call list, which the last check of
            // the loop relies on.
            PrimaryComparisons value;
            value.fResult = primary;
            const int got = c.call(value);
            switch (c.relation) {
            case Relation::kSame:
                EXPECT_EQ(got, int(primary));
                break;
            case Relation::kInverted:
                EXPECT_EQ(got, int(VValue::InvertCompResult(primary)));
                break;
            case Relation::kEqualityOf:
                EXPECT_EQ(got, primary == CR_EQUAL ? 1 : 0);
                break;
            }
            // Compares the whole list, so the form must call the expected primary exactly once and
            // no other.
            EXPECT_EQ(value.fCalls, std::vector<std::string>{c.primary});
        }
    }
}

// The probe overrides no comparison here, so these are the base answers: equal whatever the
// operand. A derived class that orders its values has to override them.
TEST(VValueTest, PrimaryComparisonsAnswerEqual) {
    const ProbeValue value;
    const ProbeValue other;
    const int data = 7;
    const VCompareOptions options;
    EXPECT_EQ(value.CompareToSameKindWithOptions(&other, options), CR_EQUAL);
    EXPECT_EQ(value.CompareToSameKindPtrWithOptions(&data, options), CR_EQUAL);
    EXPECT_EQ(value.CompareToSameKind(&other, true), CR_EQUAL);
    EXPECT_EQ(value.CompareToSameKindPtr(&data, false), CR_EQUAL);
    EXPECT_TRUE(value.EqualToSameKind(&other, true));
}

/// GetSpace answers 77 for max 0 and 1 otherwise; ReadFromStream and Clone are counted.
class SpaceProbe : public ProbeValue {
public:
    // The answer 77 can be had only by asking with max 0, so it reveals the argument that a caller
    // passed on.
    uint32_t GetSpace(uint32_t max) const override { return max == 0 ? 77 : 1; }
    // Keeps both arguments and returns a recognisable error, so the test can tell that the call
    // and its result went through unchanged.
    VError ReadFromStream(VStream* stream, int32_t param) override {
        fReadStream = stream;
        fReadParam = param;
        return VE_CORV(200);
    }
    VStream* fReadStream = nullptr;
    int32_t fReadParam = 0;
};

// Both size calls must reach the overridden GetSpace with max 0, since any other max would give 1.
// A derived class therefore gets them by overriding GetSpace alone.
TEST(VValueTest, SizesAndRawReadForwardToTheirPrimaries) {
    SpaceProbe value;
    EXPECT_EQ(value.GetFullSpaceOnDisk(), 77u);
    EXPECT_EQ(value.GetStreamSpace(), 77u);
    // The address serves only as a distinct value to recognise in fReadStream.
    auto* stream = reinterpret_cast<VStream*>(&value); // never dereferenced
    EXPECT_EQ(value.ReadRawFromStream(stream, 42), VE_CORV(200));
    EXPECT_EQ(value.fReadStream, stream);
    EXPECT_EQ(value.fReadParam, 42);
}

// The base operations must be harmless for a class that overrides none of them: pointers come back
// unmoved, sizes are 0 and outputs keep what they held.
TEST(VValueTest, NeutralOperations) {
    ProbeValue value;
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The returned pointer is the one passed in, so the base value consumes no bytes; the write on
    // the next line likewise leaves the buffer as it was.
    EXPECT_EQ(value.LoadFromPtr(bytes, false), bytes);
    EXPECT_EQ(value.WriteToPtr(bytes, true, 4), bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(value.GetSpace(0), 0u);
    EXPECT_EQ(value.GetFullSpaceOnDisk(), 0u);
    EXPECT_EQ(value.GetStreamSpace(), 0u);
    EXPECT_EQ(value.Flush(nullptr, nullptr), VE_OK);
    EXPECT_FALSE(value.IsOutsidePath());
    EXPECT_EQ(value.ReloadFromOutsidePath(), VE_OK);
    EXPECT_FALSE(value.ForcePathIfEmpty());
    // The setter has no effect in the base class, so the getter still answers false afterwards.
    value.SetForcePathIfEmpty(true);
    EXPECT_FALSE(value.ForcePathIfEmpty());
    EXPECT_FALSE(value.HasInternalPropertyChanged());
    EXPECT_EQ(value.GetDataBlob(), nullptr);
    EXPECT_TRUE(value.CanBeEvaluated());
    EXPECT_EQ(value.IsVValueSingle(), nullptr);
    EXPECT_EQ(static_cast<const ProbeValue&>(value).IsVValueSingle(), nullptr);
    ProbeValue other;
    EXPECT_FALSE(value.FromValueSameKind(&other));

    // Both outputs start with values that an assignment would disturb, so their survival shows
    // that GetOutsidePath left them alone.
    VString path("kept");
    bool relative = true;
    value.GetOutsidePath(path, &relative);
    EXPECT_EQ(path.GetLength(), 4);
    EXPECT_TRUE(relative);

    char buffer[16];
    // The size goes in as the room in the buffer and comes back changed, so it can't be a constant
    // or a temporary.
    int32_t size = 16;
    EXPECT_EQ(value.DebugDump(buffer, size), 7);
    EXPECT_EQ(size, 0);

    // None of the hooks touches the flags.
    value.Clear();
    value.SetReservedBlobNumber(3);
    value.RestoreFromPop(nullptr);
    value.Detach(true);
    value.SetOutsidePath(path, false);
    value.SetOutsideSuffixe(path);
    value.SetHintRecNum(1, 2, 3);
    value.AssociateRecord(nullptr, 1);
    value.AddJSONStamp();
    EXPECT_EQ(value.RawFlags(), 2);
    // Neither counter can fall below zero, so a sum of 0 means that no hook ran at all, in this
    // block or in the calls above it.
    EXPECT_EQ(value.fNullChanges + value.fDirtyChanges, 0);
}

// The base FullyClone goes through the virtual Clone exactly once, so a class that overrides Clone
// gets the full copy as well. The null flag travels with the copy, and the caller deletes it.
TEST(VValueTest, FullyCloneIsClone) {
    ProbeValue value;
    value.SetNull(true);
    VValue* copy = value.FullyClone(true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(value.fClones, 1);
    EXPECT_TRUE(copy->IsNull());
    delete copy;
}

// All four forms report the same error, but they treat their output differently: the text keeps
// its one character, while the JSON value, which began as the number 1.0, is left undefined.
TEST(VValueTest, JSONFormsAreNotImplemented) {
    ProbeValue value;
    VString text("1");
    EXPECT_EQ(value.FromJSONString(text, 0), VE_CORV(2));
    EXPECT_EQ(value.GetJSONString(text, 0), VE_CORV(2));
    EXPECT_EQ(text.GetLength(), 1);
    VJSONValue json(1.0);
    EXPECT_EQ(value.FromJSONValue(json), VE_CORV(2));
    EXPECT_EQ(value.GetJSONValue(json, 0), VE_CORV(2));
    EXPECT_TRUE(json.IsUndefined());
    EXPECT_EQ(value.RawFlags(), 2);
}

// A class without a descriptor of its own gets a shared one of kind VK_UNDEFINED, which can then
// also be found by that kind.
TEST(VValueTest, UnoverriddenDescriptorIsTheBaseOne) {
    ProbeValue value;
    const VValueInfo* info = value.GetValueInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetKind(), VK_UNDEFINED);
    EXPECT_EQ(info->GetRegistryKind(), VK_UNDEFINED);
    // The value asked here is a temporary, and its answer is the same pointer, so the descriptor
    // belongs to no single value.
    EXPECT_EQ(ProbeValue().GetValueInfo(), info);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_UNDEFINED), info);

    // Four ways to make a value end in the same class, VEmpty. Its descriptor is VEmpty::sInfo, so
    // the made values are both null and dirty and don't report the descriptor that made them.
    for (VValue* made : {info->Generate(), info->Generate(nullptr), info->LoadFromPtr("x", false),
                         VValue::NewValueFromValueKind(VK_UNDEFINED)}) {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetValueInfo(), &VEmpty::sInfo);
        EXPECT_TRUE(made->IsNull());
        EXPECT_TRUE(made->IsDirty());
        // Each factory call hands over a new object, which the loop has to delete.
        delete made;
    }
    char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(info->ByteSwapPtr(data, true), data);
    // A real swap of the four bytes would put 4 first; the base descriptor returns the pointer and
    // leaves the bytes in place.
    EXPECT_EQ(data[0], 1);
}

// The base descriptor exists only once some value without a descriptor of its own was asked for
// it. The check runs in a fresh process, where no earlier test has asked yet.
TEST(VValueDeathTest, BaseDescriptorIsRegisteredByTheFirstGetValueInfo) {
    // This style starts the test program again for the child, whereas a plain fork would inherit a
    // descriptor that earlier tests had already caused to be registered.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lookups by kind must come before GetValueInfo, because that call is what registers the
    // descriptor. The child can hand back only its exit code, so all the conditions are gathered
    // in one flag: 0 means that they all held.
    EXPECT_EXIT(
        {
            bool ok = VValue::ValueInfoFromValueKind(VK_UNDEFINED) == nullptr &&
                      VValue::NewValueFromValueKind(VK_UNDEFINED) == nullptr;
            ProbeValue value;
            const VValueInfo* info = value.GetValueInfo();
            VValue* made = VValue::NewValueFromValueKind(VK_UNDEFINED);
            ok = ok && VValue::ValueInfoFromValueKind(VK_UNDEFINED) == info && made != nullptr;
            delete made;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/// Records the element setter that the chain reaches last.
class RecordingMultiple : public VValueMultiple {
public:
    // No elements are reported, yet the tests set index 3: the setter chain passes the index on
    // without comparing it with this count.
    VIndex GetCount() const override { return 0; }

    // Either ends the chain here and records the call, or lets the base setter hand the value on
    // to the next wider one. Without the switch, only the last setter reached could be seen.
    void FromWord(int16_t value, VIndex index) override {
        if (fStopAtWord)
            Record("Word", value, index);
        else
            VValueMultiple::FromWord(value, index);
    }
    void FromLong(int32_t value, VIndex index) override {
        if (fStopAtLong)
            Record("Long", value, index);
        else
            VValueMultiple::FromLong(value, index);
    }
    // The end of the chain: it records and does not call the base class.
    void FromReal(double value, VIndex index) override { Record("Real", value, index); }

    // Takes the value as a double, which holds every 16-bit and 32-bit integer exactly, so
    // recording loses nothing.
    void Record(const char* setter, double value, VIndex index) {
        fSetter = setter;
        fValue = value;
        fIndex = index;
    }

    bool fStopAtWord = false;
    bool fStopAtLong = false;
    std::string fSetter;
    double fValue = 0;
    VIndex fIndex = 0;
};

// A class that overrides only FromReal still receives booleans and all integer widths. The stop
// switches show steps on the way, and index 3 must arrive unchanged each time.
TEST(VValueMultipleTest, IntegerSettersFunnelIntoFromReal) {
    struct Case {
        const char* name;
        bool stopAtWord, stopAtLong;
        std::function<void(RecordingMultiple&)> call;
        const char* setter;
        double value;
    };
    // The 64-bit rows show the limit of passing through double: 2^53 + 1 is 9007199254740993,
    // halfway between two doubles, and becomes the even neighbour 9007199254740992. INT64_MIN is a
    // power of two and stays exact.
    const std::vector<Case> cases = {
        {"Boolean to Word", true, false, [](auto& m) { m.FromBoolean(true, 3); }, "Word", 1},
        {"Boolean to Real", false, false, [](auto& m) { m.FromBoolean(true, 3); }, "Real", 1},
        {"false Boolean to Real", false, false, [](auto& m) { m.FromBoolean(false, 3); }, "Real", 0},
        {"Byte sign-extended to Long", false, true, [](auto& m) { m.FromByte(int8_t(-5), 3); }, "Long", -5},
        {"Byte to Real", false, false, [](auto& m) { m.FromByte(int8_t(-128), 3); }, "Real", -128},
        {"Word sign-extended to Long", false, true, [](auto& m) { m.FromWord(int16_t(-300), 3); }, "Long", -300},
        {"Word to Real", false, false, [](auto& m) { m.FromWord(int16_t(-32768), 3); }, "Real", -32768},
        {"Long to Real", false, false, [](auto& m) { m.FromLong(INT32_MIN, 3); }, "Real", -2147483648.0},
        {"Long8 to the nearest double", false, false, [](auto& m) { m.FromLong8((int64_t(1) << 53) + 1, 3); }, "Real",
         9007199254740992.0},
        {"Long8 extreme", false, false, [](auto& m) { m.FromLong8(INT64_MIN, 3); }, "Real", -9223372036854775808.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMultiple m;
        m.fStopAtWord = c.stopAtWord;
        m.fStopAtLong = c.stopAtLong;
        c.call(m);
        EXPECT_EQ(m.fSetter, c.setter);
        EXPECT_EQ(m.fValue, c.value);
        EXPECT_EQ(m.fIndex, 3);
    }
}

// What a multiple value answers when a class adds nothing: no clone, no single-value view, and no
// order against another value.
TEST(VValueMultipleTest, NeutralAnswers) {
    RecordingMultiple m;
    EXPECT_EQ(m.Clone(), nullptr);
    EXPECT_EQ(m.GetValueKind(), VK_UNDEFINED);
    EXPECT_EQ(m.IsVValueSingle(), nullptr);
    VEmpty empty;
    EXPECT_EQ(m.CompareTo(empty, true, 1), CR_UNCOMPARABLE);
    VString text("5");
    // The base FromString does not turn the text into a number, so none of the recording setters
    // is reached.
    m.FromString(text, 1);
    EXPECT_EQ(m.fSetter, "");
    EXPECT_EQ(m.GetValueInfo()->GetKind(), VK_UNDEFINED);
}

// Checks the defaults, then that a copy carries every option that was set.
TEST(VCompareOptionsTest, PlainRecordWithNeutralDefaults) {
    VCompareOptions options;
    EXPECT_EQ(options.GetIntlManager(), nullptr);
    EXPECT_FALSE(options.IsLike());
    EXPECT_FALSE(options.IsDiacritical());
    EXPECT_FALSE(options.IsBeginsWith());
    EXPECT_EQ(options.GetEpsilon(), 1e-6);

    options.SetLike(true);
    options.SetDiacritical(true);
    options.SetBeginsWith(true);
    options.SetEpsilon(0.5);
    auto* manager = reinterpret_cast<VIntlMgr*>(&options); // never dereferenced
    options.SetIntlManager(manager);
    // Copied after all the setters have run, and const, so the getters must also work on options
    // that a comparison receives by const reference.
    const VCompareOptions copy = options;
    EXPECT_TRUE(copy.IsLike());
    EXPECT_TRUE(copy.IsDiacritical());
    EXPECT_TRUE(copy.IsBeginsWith());
    EXPECT_EQ(copy.GetEpsilon(), 0.5);
    EXPECT_EQ(copy.GetIntlManager(), manager);
    // Checked at compile time: a member that manages memory, such as a string, would stop this
    // test from building.
    static_assert(std::is_trivially_copyable<VCompareOptions>::value, "a plain record");
}

} // namespace
} // namespace corv
