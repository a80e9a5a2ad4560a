// The platform tasks: thread names, guarded stacks, the start handshake, fibers.
#include "corvel/kernel/mac/XMacTask.h"

#include "corvel/kernel/mac/VMacFiber.h"
#include "corvel/kernel/mac/XMacTaskMgr.h"
#include "corvel/text/VString.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::FunctionTask;
using test::NewFunctionTask;
using test::TaskMgrFixture;
using test::WaitUntil;

// ---- Thread names --------------------------------------------------------------------------------------

TEST(XMacTaskMgrTest, ThreadNamesAreCutOnACharacterBoundary) {
    // Each row gives a stored name, an id and the thread name built from them. When the text is
    // too long it simply stops, so the id part may be lost in part or whole.
    struct Case {
        const char16_t* name;
        int32_t id;
        const char* expected; // UTF-8, at most 15 bytes
    };
    // Worked sizes: "select handler" has 14 bytes, so just the space of the id part still fits.
    // Seven 2-byte characters take 14 bytes and an eighth would need byte 16. Twelve letters and a
    // 4-byte character make 16, so the character is dropped and the three free bytes stay unused;
    // with eleven letters the total is exactly 15.
    const Case kCases[] = {
        {u"", 42, " (id = 42)"},
        {u"io", -7, "io (id = -7)"},
        {u"select handler", 1234, "select handler "},
        {u"abcdefghijklmnopqrstuvwxyz", 1, "abcdefghijklmno"},
        // Seven 2-byte characters: the eighth byte would split the eighth character's neighbour.
        {u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 5, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
        // 3-byte characters: five fill 15 bytes exactly.
        {u"\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5", 5, "\u65e5\u65e5\u65e5\u65e5\u65e5"},
        // A character outside the BMP (4 bytes) that would end past byte 15 is left out whole.
        {u"abcdefghijkl\U0001F600", 9, "abcdefghijkl"},
        {u"abcdefghijk\U0001F600", 9, "abcdefghijk\U0001F600"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expected);
        char out[16];
        // Filling the buffer with a letter shows that the function writes its own terminator, for
        // which the sixteenth byte is reserved beyond the limit of 15.
        std::memset(out, 'x', sizeof out);
        XMacTaskMgr::_BuildThreadName(VString(reinterpret_cast<const UniChar*>(c.name)), c.id, out, 15);
        EXPECT_STREQ(out, c.expected);
        EXPECT_LE(std::strlen(out), 15u);
    }
}

TEST(XMacTaskMgrTest, SetCurrentThreadNameNamesTheCallingThread) {
    std::string name;
    // Runs on a thread of its own so that the test runner's thread keeps its name. The name is
    // read back inside, while the thread is alive.
    std::thread([&] {
        XMacTaskMgr::SetCurrentThreadName(VString("net"), 31);
        char text[32] = {};
        pthread_getname_np(pthread_self(), text, sizeof text);
        name = text;
    }).join();
    EXPECT_EQ(name, "net (id = 31)");
}

// ---- Creation --------------------------------------------------------------------------------------------

using XMacTaskTest = TaskMgrFixture;

TEST_F(XMacTaskTest, StylesOtherThanAThreadGiveNoPlatformTaskOutsideFiberMode) {
    XMacTaskMgr& mgr = VTaskMgr::Get()->GetMacTaskMgr();
    // The result depends on the mode, so the test first makes sure that the manager is not in
    // fiber mode.
    ASSERT_FALSE(mgr.IsFiberMode());
    constexpr int32_t kStyles[] = {0, 2, 3, 99};
    for (int32_t style : kStyles) {
        SCOPED_TRACE(style);
        EXPECT_EQ(mgr.Create(nullptr, ETaskStyle(style)), nullptr);
    }
}

TEST_F(XMacTaskTest, TinyStackRequestGetsTheMinimumStackAndAGuardPage) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // The smallest usable size: whole pages, and no less than the system's minimum. With 4096-byte
    // pages and a minimum of 16384, a request for 16385 becomes 20480.
    const size_t minimum = XMacTask_preemptive::_ComputeStackSize(1);
    EXPECT_EQ(minimum % page, 0u);
    EXPECT_GE(minimum, size_t(PTHREAD_STACK_MIN));
    EXPECT_EQ(XMacTask_preemptive::_ComputeStackSize(0), minimum);
    // Larger requests are rounded up to whole pages.
    EXPECT_EQ(XMacTask_preemptive::_ComputeStackSize(uint32_t(minimum + 1)), minimum + page);

    std::atomic<bool> ran{false};
    VRefPtr<FunctionTask> task = NewFunctionTask(
        [&](VTask*) {
            // Uses a good part of the minimum stack.
            volatile char buffer[16 * 1024];
            for (size_t i = 0; i < sizeof buffer; i += 512)
                buffer[i] = char(i);
            ran = buffer[512] == char(512);
        },
        1);
    // The cast relies on the default style of NewFunctionTask, which gives a preemptive platform
    // task.
    auto* platform = static_cast<XMacTask_preemptive*>(task->GetPlatformTask());
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->GetStackSize(), minimum);
    // The guard page is allocated on top of the stack and not taken out of it, so the usable size
    // stays the full minimum.
    EXPECT_EQ(platform->GetStackAllocationSize(), minimum + page);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_TRUE(ran);
}

// Uses at least 1 KiB of stack per level. The volatile frame and the addition after the call keep
// the recursion from being turned into a plain jump, and the depth limit would need about 1 TiB,
// so the stack ends long before it.
int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = char(depth);
    return depth > INT_MAX / 2 ? frame[0] : Recurse(depth + 1) + frame[0];
}

TEST_F(XMacTaskTest, StackOverflowFaultsOnTheGuardPage) {
    // The threadsafe style starts the test program anew for the death test instead of only forking
    // it, which matters in a process that already has several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VRefPtr<FunctionTask> task = NewFunctionTask([](VTask*) { Recurse(0); }, 1);
            task->Run();
            task->WaitForDeath(60000);
            std::fprintf(stderr, "survived\n");
        },
        "");
}

TEST_F(XMacTaskTest, DestroyingAnUnstartedTaskEndsItsThreadWithoutRunningIt) {
    std::atomic<bool> ran{false};
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) { ran = true; });
    const VTaskID tid = task->GetID();
    ASSERT_GT(tid, 0);
    // Linux lists each living thread of the process here under its kernel id, which is also the id
    // of a preemptive task.
    const std::string path = "/proc/self/task/" + std::to_string(tid);
    struct stat info;
    // The thread exists from the creation on, waiting for its start.
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    task = VRefPtr<FunctionTask>(); // the last release joins the thread
    EXPECT_FALSE(ran);
    // The entry is gone, so the thread has really ended and was not just left waiting.
    EXPECT_NE(stat(path.c_str(), &info), 0);
}

/// The free stack measured under a frame of 8 KiB.
__attribute__((noinline)) uint32_t FreeStackUnderABigFrame() {
    // The large local array must sit in a frame of its own below the caller's, hence the ban on
    // inlining.
    volatile char buffer[8192];
    buffer[0] = 1;
    // The added term is 1 - 1 = 0. It leaves the result alone but reads the array after the
    // measurement, so the array is still in use during the call.
    return VTaskMgr::Get()->GetCurrentFreeStackSize() + uint32_t(buffer[0] - 1);
}

TEST_F(XMacTaskTest, FreeStackShrinksAsTheTaskGoesDeeper) {
    std::atomic<uint32_t> shallow{0}, deep{0}, total{0};
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask* self) {
        shallow = VTaskMgr::Get()->GetCurrentFreeStackSize();
        total = self->GetPlatformTask()->GetStackSize();
        deep = FreeStackUnderABigFrame();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_GT(shallow, 0u);
    EXPECT_LT(shallow, total);
    // The helper's array alone takes 8192 bytes: with 100000 bytes free in the body, at most 91808
    // may be left inside the helper.
    EXPECT_LE(deep + 8192, shallow);
    // A host thread measures its own stack.
    std::thread([] { EXPECT_GT(XMacTaskMgr::GetCurrentFreeStackSizeStatic(), 0u); }).join();
}

// ---- Fibers ----------------------------------------------------------------------------------------------

TEST(VMacFiberTest, FibersHandControlBackAndForth) {
    struct Shared {
        VMacFiber* main = nullptr;
        std::vector<int> log;
    } shared;
    // The conversion changes the calling thread, so it is done on a thread made for this test and
    // not on the test runner's.
    std::thread([&] {
        shared.main = ConvertThreadToFiber(&shared);
        // A second conversion gives back the existing fiber and ignores the new argument, so the
        // data is still the first pointer.
        EXPECT_EQ(ConvertThreadToFiber(nullptr), shared.main); // already a fiber
        EXPECT_EQ(GetFiberData(), &shared);
        VMacFiber* worker = CreateFiberEx(
            0, 0, 0,
            [](void* data) {
                auto* s = static_cast<Shared*>(data);
                s->log.push_back(1);
                SwitchToFiber(s->main);
                s->log.push_back(3);
                // The worker leaves for good by handing control to the main fiber, which goes on
                // behind its second switch.
                VMacFiber::ExitToFiber(s->main);
            },
            &shared);
        ASSERT_NE(worker, nullptr);
        EXPECT_TRUE(worker->IsValid());
        // The first switch enters the worker's function, which logs 1 and switches back. The
        // second resumes it behind its own switch, where it logs 3.
        SwitchToFiber(worker);
        shared.log.push_back(2);
        SwitchToFiber(worker);
        shared.log.push_back(4);
        SwitchToFiber(shared.main); // its own fiber: nothing
        DeleteFiber(worker);        // ends the worker's thread
        // Comes last, since the thread needs its own fiber for every switch before. Afterwards it
        // is no fiber any more, and both queries below give null.
        DeleteFiber(shared.main);
        EXPECT_EQ(GetCurrentFiber(), nullptr);
        EXPECT_EQ(GetFiberData(), nullptr);
    }).join();
    EXPECT_EQ(shared.log, (std::vector<int>{1, 2, 3, 4}));
}

TEST(VMacFiberTest, DeletingAFiberThatNeverRanEndsItsThread) {
    std::atomic<bool> ran{false};
    VMacFiber* fiber = CreateFiberEx(
        0, 0, 0, [](void* data) { static_cast<std::atomic<bool>*>(data)->store(true); }, &ran);
    ASSERT_NE(fiber, nullptr);
    // The fiber's function was never entered, so the deletion must end a thread that is still
    // waiting for its first turn, without running the function.
    DeleteFiber(fiber);
    EXPECT_FALSE(ran);
    // A null fiber is accepted and ignored.
    DeleteFiber(nullptr);
}

} // namespace
} // namespace corv
