// Tests of the container graph (cycles freed), the storage locker across tasks, and the iterator object.
#include "corvel/bags_json/VJSONGraph.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONIter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VMessage.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/kernel/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::AdoptedValue;
using test::FunctionTask;
using test::NewArrayValue;
using test::NewObjectValue;
using test::S;
using test::Stringified;
using test::UTF8;
using test::WaitUntil;

// The cases cover when containers that hold each other are freed, how a storage locker passes
// between tasks, and what the iterator object walks over. The graph cases count live containers
// before and after a step: linked containers belong to a group that goes once no value outside
// holds it. The locker cases run a second task against the test's own and use atomic flags to know
// how far it has got. Locals captured by those tasks must outlive them, so the cases wait for a
// task's death before they return.
class VJSONGraphTest : public test::JSONFixture {
protected:
    // The counters cover the whole process, so tests compare with a count taken at their start and
    // never with zero. The two are loaded one after the other, so the sum is exact only while no
    // other task makes or frees containers.
    static int32_t Alive() { return VJSONObject::sCount.load() + VJSONArray::sCount.load(); }
};

TEST_F(VJSONGraphTest, AContainerHoldingItselfIsFreedWithItsLastOutsideHolder) {
    const int32_t before = Alive();
    {
        VJSONValue object = NewObjectValue();
        object.SetProperty(S("self"), object);
        object.SetProperty(S("n"), VJSONValue(1.0));
        VJSONValue array = NewArrayValue();
        array.GetArray()->Push(array);
        array.GetArray()->Push(object);
        const VJSONValue secondHolder(object);
        // Two containers, although the object is held by itself, by the array and by two values:
        // further holders add no containers.
        EXPECT_EQ(Alive(), before + 2);
    }
    EXPECT_EQ(Alive(), before);
}

TEST_F(VJSONGraphTest, ContainersHoldingEachOtherAreFreedWhicheverGoesLast) {
    for (const bool objectLast : {true, false}) {
        SCOPED_TRACE(objectLast ? "object released last" : "array released last");
        const int32_t before = Alive();
        // Held through pointers so that the test, and not the order of the declarations, decides
        // which value goes first.
        auto object = std::make_unique<VJSONValue>(NewObjectValue());
        auto array = std::make_unique<VJSONValue>(NewArrayValue());
        object->SetProperty(S("array"), *array);
        array->GetArray()->Push(*object);
        if (objectLast)
            array.reset();
        else
            object.reset();
        EXPECT_EQ(Alive(), before + 2); // still reachable from the other holder
        // One of the two is empty already, and resetting it again does nothing.
        object.reset();
        array.reset();
        EXPECT_EQ(Alive(), before);
    }
}

TEST_F(VJSONGraphTest, ReplacingTheOnlyLinkToACycleFreesItAtOnce) {
    VJSONValue root = NewObjectValue();
    // The two values in here end with the call, which leaves the link from the root as the only
    // way into the ring.
    const auto ring = [&] {
        const VJSONValue a = NewObjectValue();
        const VJSONValue b = NewObjectValue();
        a.SetProperty(S("next"), b);
        b.SetProperty(S("next"), a);
        root.SetProperty(S("ring"), a);
    };
    ring();
    const int32_t withRing = Alive();
    // Only the root's value holds the group from outside.
    VJSONGraph* graph = root.GetObject()->GetGraph();
    ASSERT_NE(graph, nullptr);
    // The external count also includes links between members of the group. Taking the internal
    // ones away leaves the holders outside, here only the variable root.
    EXPECT_EQ(graph->GetExternalCount() - graph->GetInternalCount(), 1);

    root.SetProperty(S("ring"), VJSONValue(1.0));
    // The root survives; the two objects of the ring go as soon as the property is overwritten.
    EXPECT_EQ(Alive(), withRing - 2);

    // A ring still held from outside is not freed by dropping the link.
    ring();
    const VJSONValue held = root.GetProperty(S("ring"));
    root.GetObject()->RemoveProperty(S("ring"));
    EXPECT_EQ(Alive(), withRing);
    // Following "next" twice leads back to the first object, so the second one, held only by the
    // ring, is alive too.
    EXPECT_EQ(held.GetProperty(S("next")).GetProperty(S("next")).GetObject(), held.GetObject());
}

TEST_F(VJSONGraphTest, ClearingAndCuttingFreeTheCyclesTheyDrop) {
    const int32_t before = Alive();
    VJSONValue root = NewObjectValue();
    VJSONValue list = NewArrayValue();
    root.SetProperty(S("list"), list);
    for (int i = 0; i < 3; ++i) {
        VJSONValue node = NewObjectValue();
        node.SetProperty(S("self"), node);
        list.GetArray()->Push(node);
    }
    // The root, the list and three nodes. Each node holds itself, so a plain reference count would
    // never free it.
    EXPECT_EQ(Alive(), before + 5);
    list.GetArray()->Resize(1);
    // Cutting the list to one element drops two nodes.
    EXPECT_EQ(Alive(), before + 3);
    root.GetObject()->Clear();
    list.GetArray()->Clear();
    // Clearing the root frees nothing, because the variable list still holds the array. Clearing
    // the list frees the last node, which leaves the root and the list.
    EXPECT_EQ(Alive(), before + 2);
}

TEST_F(VJSONGraphTest, MergedGroupsAreFreedTogether) {
    const int32_t before = Alive();
    {
        VJSONValue first = NewObjectValue();
        first.SetProperty(S("self"), first);
        VJSONValue second = NewArrayValue();
        second.GetArray()->Push(second);
        // Each container has a cycle of its own and so a group of its own, until the link below
        // joins them.
        ASSERT_NE(first.GetObject()->GetGraph(), second.GetArray()->GetGraph());
        first.SetProperty(S("second"), second);
        EXPECT_EQ(first.GetObject()->GetGraph(), second.GetArray()->GetGraph());
        // Closes a cycle across both former groups, so neither container could be freed without
        // the other.
        second.GetArray()->Push(first);
    }
    EXPECT_EQ(Alive(), before);
}

TEST_F(VJSONGraphTest, LiveCountersStayExactUnderConcurrentTasks) {
    const int32_t before = Alive();
    constexpr int kTasks = 4;
    std::vector<VRefPtr<FunctionTask>> tasks;
    std::atomic<int> finished{0};
    for (int t = 0; t < kTasks; ++t) {
        VRefPtr<FunctionTask> task;
        task.Adopt(new FunctionTask([&finished](VTask*) {
            // Each turn makes three containers: a pair holding each other and a plain object
            // inside the array. All of them must be gone when the turn ends, while the other tasks
            // change the same counters.
            for (int i = 0; i < 300; ++i) {
                VJSONValue a = NewObjectValue();
                VJSONValue b = NewArrayValue();
                a.SetProperty(S("b"), b);
                b.GetArray()->Push(a);
                b.GetArray()->Push(NewObjectValue());
                a.SetProperty(S("self"), a);
            }
            finished.fetch_add(1);
        }));
        ASSERT_TRUE(task->Run());
        tasks.push_back(task);
    }
    // The flag only says that the loops are done. The wait for each task's death comes next, so
    // that none is still running when the containers are counted.
    ASSERT_TRUE(WaitUntil([&] { return finished.load() == kTasks; }));
    for (auto& task : tasks)
        EXPECT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(Alive(), before);
}

// ---- Storage locker -------------------------------------------------------------------------------------

class CountingMessage : public VMessage {
public:
    // Keeps a reference to the counter, so the counter must outlive the message.
    explicit CountingMessage(std::atomic<int>& count) : fCount(count) {}
    void DoExecute() override { fCount.fetch_add(1); }

private:
    std::atomic<int>& fCount;
};

TEST_F(VJSONGraphTest, ASecondTaskWaitsForTheLastEndUseAndServesItsMessages) {
    VRefPtr<VStorageLocker> locker;
    locker.Adopt(new VStorageLocker(false));
    ASSERT_TRUE(locker->Use());
    // Uses by the same task nest, and each needs its own EndUse before another task can get the
    // locker.
    ASSERT_TRUE(locker->Use()); // two levels
    std::atomic<bool> tried{false};
    std::atomic<bool> got{false};
    VRefPtr<FunctionTask> task;
    task.Adopt(new FunctionTask([&](VTask*) {
        tried = true;
        // TryToUse gives up at once while another task holds the locker; Use, on the next line,
        // waits.
        EXPECT_FALSE(locker->TryToUse());
        if (locker->Use()) {
            got = true;
            EXPECT_TRUE(locker->IsUsedByCurrentTask());
            locker->EndUse();
        }
    }));
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(WaitUntil([&] { return tried.load(); }));

    std::atomic<int> executed{0};
    const auto send = [&] {
        VRefPtr<CountingMessage> message;
        message.Adopt(new CountingMessage(executed));
        // Returns once the other task has executed the message or the time is up, so the count can
        // be read straight after.
        return message->SendTo(task.Get(), 10000);
    };
    // The waiting task executes what is sent to it, and keeps waiting while a level of the use is held.
    EXPECT_TRUE(send());
    // Ends one of the two levels, so the locker is still held and the second message must find the
    // task waiting.
    locker->EndUse();
    EXPECT_TRUE(send());
    EXPECT_EQ(executed.load(), 2);
    EXPECT_FALSE(got.load());

    locker->EndUse();
    EXPECT_TRUE(WaitUntil([&] { return got.load(); }));
    EXPECT_TRUE(task->WaitForDeath(10000));
    // Shows that the other task's EndUse really released the locker.
    EXPECT_TRUE(locker->TryToUse());
    locker->EndUse();
}

TEST_F(VJSONGraphTest, OnlyTheOwnerEndsAUse) {
    VRefPtr<VStorageLocker> locker;
    locker.Adopt(new VStorageLocker(false));
    ASSERT_TRUE(locker->Use());
    std::atomic<bool> done{false};
    VRefPtr<FunctionTask> task;
    task.Adopt(new FunctionTask([&](VTask*) {
        locker->EndUse(); // not the owner: nothing
        done = true;
    }));
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    EXPECT_TRUE(task->WaitForDeath(10000));
    // The foreign EndUse took nothing away: one EndUse by the owner is still needed, and it is
    // enough.
    EXPECT_TRUE(locker->IsUsedByCurrentTask());
    locker->EndUse();
    EXPECT_FALSE(locker->IsUsedByCurrentTask());
}

// ---- Iterator object ------------------------------------------------------------------------------------

TEST_F(VJSONGraphTest, TheIteratorWalksARangeOfElementsOrTheNames) {
    VJSONValue array;
    ASSERT_EQ(VJSONImporter::ParseString(S("[0,1,2,3,4]"), array, 0), VE_OK);
    struct Row {
        const char* name;
        int32_t from;
        int32_t to;
        bool toEnd;
        const char* values;
    };
    // The range excludes its end. Negative positions count from the end: with five elements, -2
    // starts at 3, and 1 to -1 covers 1, 2 and 3. Positions outside are cut to the array, so -9
    // becomes 0 and 99 becomes 5. With toEnd set, the given end is ignored, which is why 0 to 0
    // yields everything.
    const Row rows[] = {
        {"the last two", -2, 0, true, "34"},     {"1 to -1", 1, -1, false, "123"},        {"all", 0, 0, true, "01234"},
        {"from far before", -9, 2, false, "01"}, {"to past the end", 3, 99, false, "34"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VRefPtr<VJSONIter> iter;
        iter.Adopt(new VJSONIter(array.GetArray(), row.from, row.to, row.toEnd));
        std::string values;
        // Starts as a number, so the check after the loop proves that the last call, the one
        // returning false, set it to undefined.
        VJSONValue value(1.0);
        while (iter->NextValue(value))
            values += std::to_string(int(value.GetNumber()));
        EXPECT_TRUE(value.IsUndefined());
        EXPECT_EQ(values, row.values);
    }

    VJSONValue object;
    ASSERT_EQ(VJSONImporter::ParseString(S("{\"b\":1,\"a\":2,\"c\":3}"), object, 0), VE_OK);
    VRefPtr<VJSONIter> iter;
    iter.Adopt(new VJSONIter(object.GetObject(), 1, 1, false)); // the range does not restrict names
    std::string names;
    for (VJSONValue value; iter->NextValue(value);)
        names += UTF8([&] {
            VString text;
            EXPECT_EQ(value.GetString(text), VE_OK);
            return text;
        }());
    // The names come in the order of the text, not sorted.
    EXPECT_EQ(names, "bac");

    // The iterator is a custom object: an object can stand for it.
    const VJSONValue standing = AdoptedValue(new VJSONObject(iter.Get(), false, nullptr));
    // The iterator offers no property names, so the object standing for it is written as empty.
    EXPECT_EQ(Stringified(standing), "{}");
}

} // namespace
} // namespace corv
