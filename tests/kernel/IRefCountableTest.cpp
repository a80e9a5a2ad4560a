// Reference counting, the smart pointer and in-place assignment.
#include "corvel/kernel/IRefCountable.h"

#include "corvel/kernel/VObject.h"

#include <gtest/gtest.h>

namespace corv {
namespace {

/// Counts its deletions so tests see when the last release happened.
class Counted : public VObject, public IRefCountable {
public:
    explicit Counted(int* deletions) : fDeletions(deletions) {}
    // Writes through the caller's pointer, so the counter must outlive the object.
    ~Counted() override { ++*fDeletions; }

private:
    int* fDeletions;
};

TEST(IRefCountableTest, NewObjectHoldsCreatorsReference) {
    int deletions = 0;
    auto* object = new Counted(&deletions);
    // A new object starts at 1, so the counts run 1, 2, 1, 0. The destructor has run by the time
    // Release returns 0, and the pointer must not be used after that.
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->Retain(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(deletions, 1);
}

/// Acts before deletion, as classes that close themselves first do.
class Closing : public IRefCountable {
public:
    explicit Closing(bool* closed) : fClosed(closed) {}

protected:
    void DoOnRefCountZero() override {
        *fClosed = true;
        IRefCountable::DoOnRefCountZero();
    }

private:
    bool* fClosed;
};

TEST(IRefCountableTest, DoOnRefCountZeroRunsOnceAtLastRelease) {
    bool closed = false;
    auto* object = new Closing(&closed);
    object->Retain();
    object->Release();
    EXPECT_FALSE(closed);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_TRUE(closed);
}

TEST(VRefPtrTest, CopyRetainsAssignmentRetainsBeforeRelease) {
    int deletions = 0;
    auto* a = new Counted(&deletions);
    {
        // Constructing from a raw pointer retains: one reference for `a`, which the test still has
        // to release, and one for `p`.
        VRefPtr<Counted> p(a);
        EXPECT_EQ(a->GetRefCount(), 2);
        VRefPtr<Counted> q = p;
        EXPECT_EQ(a->GetRefCount(), 3);
        VRefPtr<Counted>& alias = q;
        q = alias; // self-assignment keeps the object alive
        EXPECT_EQ(a->GetRefCount(), 3);
        q.Set(nullptr);
        EXPECT_EQ(a->GetRefCount(), 2);
        // A move hands over the reference of `p` without counting, so the total stays at 2: the
        // creator's and that of `moved`.
        VRefPtr<Counted> moved = std::move(p);
        EXPECT_FALSE(p);
        EXPECT_EQ(a->GetRefCount(), 2);
    }
    EXPECT_EQ(a->GetRefCount(), 1);
    a->Release();
    EXPECT_EQ(deletions, 1);
}

TEST(VRefPtrTest, AdoptTakesOverTheReference) {
    int deletions = 0;
    {
        VRefPtr<Counted> p;
        // Adopt doesn't retain, so the creator's reference becomes that of `p` and the end of the
        // scope deletes the object.
        p.Adopt(new Counted(&deletions));
        EXPECT_EQ(p->GetRefCount(), 1);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(CopyRefCountableTest, SameObjectOrNullTargetChangesNothing) {
    int deletions = 0;
    auto* a = new Counted(&deletions);
    Counted* slot = a;
    CopyRefCountable(&slot, a);
    EXPECT_EQ(a->GetRefCount(), 1);
    CopyRefCountable<Counted>(nullptr, a);
    EXPECT_EQ(a->GetRefCount(), 1);

    auto* b = new Counted(&deletions);
    // CopyRefCountable releases what the slot held. Without this Retain it would take the
    // creator's reference and delete `a` before its count is read. With it, `a` goes 2 to 1 and
    // `b` 1 to 2.
    a->Retain(); // the slot's own reference
    CopyRefCountable(&slot, b);
    EXPECT_EQ(slot, b);
    EXPECT_EQ(b->GetRefCount(), 2);
    EXPECT_EQ(a->GetRefCount(), 1);
    // A null source empties the slot and releases `b`, leaving one creator's reference on each
    // object.
    CopyRefCountable<Counted>(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(b->GetRefCount(), 1);
    a->Release();
    b->Release();
    EXPECT_EQ(deletions, 2);
}

struct Plain : INonVirtualRefCountable {
    int32_t payload = 7;
};

TEST(INonVirtualRefCountableTest, LastReleaseFreesTheMemory) {
    auto* object = new Plain;
    EXPECT_EQ(object->Retain(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(object->Release(), 0); // freed; the sanitizer build reports a leak otherwise
}

TEST(VObjectTest, RootDebugDumpWritesNothingInUtf8) {
    VObject object;
    char buffer[16];
    // Passes the capacity in, 16 here, and is overwritten by the call with 0.
    int32_t size = sizeof buffer;
    EXPECT_EQ(object.DebugDump(buffer, size), 7);
    EXPECT_EQ(size, 0);
}

} // namespace
} // namespace corv
