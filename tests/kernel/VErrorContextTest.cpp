// Error contexts and task error stacks: filtering, keeping, silencing, merging, and the debug manager's share.
#include "corvel/kernel/VErrorContext.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"

#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::UTF8;

// Lists a level's codes from the oldest error to the newest. A null context gives an empty list,
// the same as a level without errors, so a test that must tell the two apart checks the pointer
// first.
std::vector<VError> Codes(const VErrorContext* context) {
    std::vector<VError> codes;
    if (context != nullptr) {
        for (const VErrorBase* error : context->GetErrors())
            codes.push_back(error->GetError());
    }
    return codes;
}

/// Pushes a new error of `code` on `stack` and drops the creator's reference.
bool Push(VErrorTaskContext& stack, VError code, bool* outFiltered = nullptr) {
    // The local reference ends with this function. After that the error lives only as long as some
    // level holds it, so a pointer taken later with GetFirst or GetLast is good only while that
    // level, or another holder, remains.
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(code));
    const bool pushed = stack.PushError(error.Get(), outFiltered);
    return pushed;
}

const VError k200 = VE_CORV(200);
const VError k600 = VE_CORV(600);
const VError k650 = VE_CORV(650);

/// Records the errors offered by the debug manager and answers as told.
class RecordingHandler : public IDebugMessageHandler {
public:
    uint32_t AssertFailed(VDebugContext&, const char*, const char*, int32_t) override { return kContinue; }
    uint32_t ErrorThrown(VDebugContext&, VErrorBase* error) override {
        // The code is noted before the callback runs, so an error that the callback throws would
        // appear after this one in fSeen if the manager offered it.
        fSeen.push_back(error->GetError());
        if (fWhileHandling)
            fWhileHandling();
        return fAnswer;
    }

    std::vector<VError> fSeen;
    uint32_t fAnswer = kContinue;
    std::function<void()> fWhileHandling;
};

/// The library is started, the test's thread is the main task, and the debug manager's messages are on
/// with a recording handler, so the test sees which errors reached it.
class ErrorStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process instance is set before the task manager starts, and TearDown goes the other
        // way: the manager gives up the handler, the fixture drops its own reference, the tasks
        // end, and the instance is cleared last because fProcess is about to be destroyed.
        VProcess::sInstance = &fProcess;
        ASSERT_TRUE(VTaskMgr::Init(nullptr));
        fHandler = Adopted(new RecordingHandler);
        VDebugMgr::Get()->SetDebugMessageHandler(fHandler.Get());
        VDebugMgr::Get()->SetMessagesEnabled(true);
    }
    void TearDown() override {
        VDebugMgr::Get()->DeInit();
        fHandler = VRefPtr<RecordingHandler>();
        VTaskMgr::DeInit();
        VProcess::sInstance = nullptr;
    }

    // The false argument asks for the stack only if it exists, so this helper does not create one
    // as a side effect. The result is null until the task has its first level or error.
    static VErrorTaskContext* Stack() { return VTask::GetErrorContext(false); }
    static std::vector<VErrorContext*> Levels() {
        // The vector is a copy taken at the time of the call, and the pointers in it are not
        // counted references. Call again after a push or pop, since an old copy may name levels
        // that are gone.
        return Stack() != nullptr ? Stack()->GetStack() : std::vector<VErrorContext*>();
    }

    VProcess fProcess;
    VRefPtr<RecordingHandler> fHandler;
};

// ---- Filtering rules of a push --------------------------------------------------------------------

TEST(VErrorTaskContextTest, PushFiltersByTheInnermostSilentOrFilteringLevel) {
    struct Level {
        bool keep;
        bool silent;
        VError filter; // 0: none
    };
    struct Row {
        const char* name;
        std::vector<Level> levels; // outermost first
        VError pushed;
        bool filtered;
        bool innermostKeeps;
        bool innermostSilent;
    };
    // The walk goes from the innermost level outwards and stops at the first level that is silent
    // or filters the code. A matching filter mutes the innermost level, making it silent and no
    // longer keeping; a silent level only marks the push as filtered. With an outer filter on 200
    // and a plain inner level, a push of 200 reaches the outer level and mutes the inner one. When
    // the inner level is silent, the outer filter is not reached and the inner level goes on
    // keeping.
    const Row rows[] = {
        {"plain level", {{true, false, 0}}, k600, false, true, false},
        {"silent level", {{true, true, 0}}, k600, true, true, true},
        {"level filtering the code is muted", {{true, false, k600}}, k600, true, false, true},
        {"level filtering another code", {{true, false, k600}}, k650, false, true, false},
        {"outer filter mutes the inner level", {{true, false, k200}, {true, false, 0}}, k200, true, false, true},
        {"silent outer level", {{true, true, 0}, {true, false, 0}}, k600, true, true, false},
        {"silent inner level ends the walk first", {{true, false, k600}, {true, true, 0}}, k600, true, true, true},
        {"non-keeping level is still reported", {{false, false, 0}}, k600, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
        std::vector<VRefPtr<VErrorContext>> levels;
        for (const Level& level : row.levels) {
            // PushNewContext returns a reference that the caller owns, so it is adopted and not
            // counted a second time.
            VRefPtr<VErrorContext> context = Adopted(stack->PushNewContext(level.keep, level.silent));
            ASSERT_TRUE(context);
            if (level.filter != 0)
                context->AddErrorToFilter(level.filter);
            levels.push_back(context);
        }
        // The variable starts with the opposite of the expected value, so a push that forgets to
        // set it fails the row.
        bool filtered = !row.filtered;
        EXPECT_TRUE(Push(*stack, row.pushed, &filtered));
        EXPECT_EQ(filtered, row.filtered);
        VErrorContext* innermost = levels.back().Get();
        // The error is stored in the innermost level in every row, filtered or not, and the push
        // returns true. Filtering decides who is told and what is handed on later, not whether the
        // error is recorded.
        EXPECT_EQ(Codes(innermost), std::vector<VError>{row.pushed});
        EXPECT_EQ(innermost->IsKeepingErrors(), row.innermostKeeps);
        EXPECT_EQ(innermost->IsSilent(), row.innermostSilent);
        // Outer levels are never changed by a push.
        for (size_t i = 0; i + 1 < levels.size(); ++i) {
            EXPECT_EQ(levels[i]->IsKeepingErrors(), row.levels[i].keep);
            EXPECT_EQ(levels[i]->IsSilent(), row.levels[i].silent);
            EXPECT_TRUE(levels[i]->IsEmpty());
        }
    }
}

TEST(VErrorTaskContextTest, PushOnAnEmptyStackMakesAKeepingBottomLevel) {
    VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
    bool filtered = true;
    // A null error is refused with false, but the out value is still written, here from true to
    // false, and no bottom level is created for it.
    EXPECT_FALSE(stack->PushError(nullptr, &filtered));
    EXPECT_FALSE(filtered);
    EXPECT_TRUE(stack->GetStack().empty());
    EXPECT_TRUE(Push(*stack, k600, &filtered));
    EXPECT_FALSE(filtered);
    ASSERT_EQ(stack->GetStack().size(), 1u);
    EXPECT_TRUE(stack->GetStack()[0]->IsKeepingErrors());
    EXPECT_FALSE(stack->GetStack()[0]->IsSilent());
    EXPECT_EQ(stack->GetLastError(), k600);
}

// ---- Popping and merging ----------------------------------------------------------------------------

TEST(VErrorTaskContextTest, PopOfTheOnlyKeepingLevelLeavesACopyWithTheSameErrors) {
    VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
    // The level is made silent and given a filter on purpose, so the checks below can show that
    // neither property passes to the copy. The errors move on, the rules of the popped level do
    // not.
    VRefPtr<VErrorContext> level = Adopted(stack->PushNewContext(true, true));
    level->AddErrorToFilter(k200);
    Push(*stack, k600);
    Push(*stack, k650);
    VErrorBase* first = level->GetFirst();
    stack->PopContext();
    ASSERT_EQ(stack->GetStack().size(), 1u);
    VErrorContext* copy = stack->GetStack()[0];
    EXPECT_NE(copy, level.Get());
    EXPECT_EQ(Codes(copy), (std::vector<VError>{k600, k650}));
    // The copy holds the same error object, not a duplicate of it. Two levels therefore share it,
    // and the count falls from 2 to 1 when the test lets go of the popped level.
    EXPECT_EQ(copy->GetFirst(), first);
    EXPECT_TRUE(copy->IsKeepingErrors());
    EXPECT_FALSE(copy->IsSilent());
    EXPECT_FALSE(copy->IsErrorFiltered(k200));
    // The popped level and the copy each hold the errors.
    EXPECT_EQ(first->GetRefCount(), 2);
    level = VRefPtr<VErrorContext>();
    EXPECT_EQ(first->GetRefCount(), 1);
}

TEST(VErrorTaskContextTest, PopHandsKeptErrorsAndTheMemoryFlagToTheLevelBeneath) {
    VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
    VRefPtr<VErrorContext> outer = Adopted(stack->PushNewContext(true, false));
    Push(*stack, k200);
    // The inner level is silent but keeps its errors. Silence stops the reporting only, so both
    // errors still go down when the level is popped.
    VRefPtr<VErrorContext> inner = Adopted(stack->PushNewContext(true, true));
    Push(*stack, VE_MEMORY_FULL);
    Push(*stack, k600);
    EXPECT_TRUE(stack->FailedForMemory());
    EXPECT_FALSE(outer->FailedForMemory());
    stack->PopContext();
    ASSERT_EQ(stack->GetStack().size(), 1u);
    // The handed-down errors are added after those the outer level already had, so its order stays
    // the order in which they were raised.
    EXPECT_EQ(Codes(outer.Get()), (std::vector<VError>{k200, VE_MEMORY_FULL, k600}));
    EXPECT_TRUE(outer->FailedForMemory());
    outer->Flush();
    EXPECT_FALSE(outer->FailedForMemory());
    EXPECT_TRUE(outer->IsEmpty());
}

TEST(VErrorTaskContextTest, PopOfANonKeepingLevelDropsItsErrors) {
    VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
    VRefPtr<VErrorContext> outer = Adopted(stack->PushNewContext(true, false));
    VRefPtr<VErrorContext> inner = Adopted(stack->PushNewContext(false, false));
    Push(*stack, k600);
    VErrorBase* error = inner->GetLast();
    // The count of 1 shows that the inner level is the only holder. The raw pointer must not be
    // used after that level is released at the end of the test.
    EXPECT_EQ(error->GetRefCount(), 1);
    stack->PopContext();
    EXPECT_TRUE(outer->IsEmpty());
    ASSERT_EQ(stack->GetStack().size(), 1u);
    inner = VRefPtr<VErrorContext>(); // the last holder: the error goes with it
}

TEST(VErrorTaskContextTest, MergeAndFlushLastContextHandsOnKeptErrorsAndEmptiesTheLevel) {
    struct Row {
        const char* name;
        bool withOuter;
        bool innerKeeps;
    };
    const Row rows[] = {
        {"only level: a copy goes beneath it", false, true},
        {"two levels: the level beneath takes them", true, true},
        {"not keeping: the errors are dropped", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
        // A row without an outer level wraps a null pointer, so the inner level is the only one on
        // the stack until the merge.
        VRefPtr<VErrorContext> outer = Adopted(row.withOuter ? stack->PushNewContext(true, false) : nullptr);
        VRefPtr<VErrorContext> inner = Adopted(stack->PushNewContext(row.innerKeeps, false));
        Push(*stack, k600);
        stack->MergeAndFlushLastContext(true);
        EXPECT_TRUE(inner->IsEmpty());
        // The level was created not silent and the call was given true, so the merge sets the flag
        // on a level that had errors. The level also stays on top, ready for further pushes.
        EXPECT_TRUE(inner->IsSilent());
        EXPECT_EQ(stack->GetStack().back(), inner.Get());
        const std::vector<VErrorContext*>& levels = stack->GetStack();
        // All three rows end with two levels. In the first there was only one, and the second is
        // the copy slipped in beneath it, so the level itself can be emptied without losing error
        // 600.
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_EQ(Codes(levels[0]), row.innerKeeps ? std::vector<VError>{k600} : std::vector<VError>{});
    }
}

TEST(VErrorTaskContextTest, MergeAndFlushLastContextLeavesAnEmptyLevelAlone) {
    VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
    VRefPtr<VErrorContext> level = Adopted(stack->PushNewContext(true, false));
    stack->MergeAndFlushLastContext(true);
    // With no errors to hand on, the call does nothing at all: the flag is not applied and no copy
    // is placed beneath.
    EXPECT_FALSE(level->IsSilent());
    EXPECT_EQ(stack->GetStack().size(), 1u);
}

TEST(VErrorTaskContextTest, RecycledEmptyLevelIsTheNextLevel) {
    VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
    // Each level's reference goes back to the stack with RecycleContext.
    VErrorContext* first = stack->PushNewContext(true, false);
    EXPECT_FALSE(stack->HasSpare());
    stack->PopContext();
    stack->RecycleContext(first);
    EXPECT_TRUE(stack->HasSpare());
    VErrorContext* second = stack->PushNewContext(false, true);
    // The same object comes back, but with the flags of the new request: it was keeping and not
    // silent, and it is now silent and not keeping. Nothing of its earlier use may show.
    EXPECT_EQ(second, first);
    EXPECT_FALSE(second->IsKeepingErrors());
    EXPECT_TRUE(second->IsSilent());
    // A level with a filtered code is not kept for reuse.
    second->AddErrorToFilter(k600);
    stack->PopContext();
    stack->RecycleContext(second);
    EXPECT_FALSE(stack->HasSpare());
    stack->RecycleContext(nullptr);
}

TEST(VErrorTaskContextTest, LookupsSearchOuterLevelsFirst) {
    VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
    // On a stack without levels the lookups give null, VE_OK or false, so callers can ask before
    // anything has gone wrong.
    EXPECT_EQ(stack->GetFirst(), nullptr);
    EXPECT_EQ(stack->GetLast(), nullptr);
    EXPECT_EQ(stack->GetLastError(), VE_OK);
    EXPECT_FALSE(stack->FailedForMemory());
    VRefPtr<VErrorContext> outer = Adopted(stack->PushNewContext(true, false));
    Push(*stack, k600);
    Push(*stack, k200);
    VRefPtr<VErrorContext> inner = Adopted(stack->PushNewContext(true, false));
    Push(*stack, k600);
    VRefPtr<VErrorContext> empty = Adopted(stack->PushNewContext(true, false));
    EXPECT_EQ(stack->GetFirst(), outer->GetFirst());
    // GetLast passes over the empty innermost level and finds the error in the level below it,
    // while GetLastError looks at the innermost level alone. The two can disagree, as the next
    // line shows.
    EXPECT_EQ(stack->GetLast(), inner->GetLast());
    EXPECT_EQ(stack->GetLastError(), VE_OK); // the innermost level is empty
    // Code 600 is in both levels, and the search returns the outer one because it begins at the
    // bottom of the stack.
    EXPECT_EQ(stack->Find(k600), outer->GetFirst());
    EXPECT_EQ(stack->Find(k650), nullptr);
    VRefPtr<VErrorContext> all = Adopted(new VErrorContext);
    stack->GetErrors(*all);
    EXPECT_EQ(Codes(all.Get()), (std::vector<VError>{k600, k200, k600}));
    // The innermost level copied onto the stack through itself: each error once more, no runaway.
    stack->PopContext();
    // With the empty level popped, the inner level is both source and target. Only the errors
    // present at the start may be copied: one error becomes two, and reading on into the newly
    // added ones would never finish.
    stack->PushErrorsFromContext(inner.Get());
    EXPECT_EQ(Codes(inner.Get()), (std::vector<VError>{k600, k600}));
}

// ---- A single context -------------------------------------------------------------------------------

TEST(VErrorContextTest, FindAnyNeedsACodeBeforeTheEnd) {
    VRefPtr<VErrorContext> context = Adopted(new VErrorContext);
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(k600));
    context->PushError(error.Get());
    // VE_OK marks the end of the list, so nothing after it is read. The first list ends before its
    // 600 and finds nothing, although the context holds that code.
    const VError none[] = {VE_OK, k600, VE_OK};
    const VError hit[] = {k650, k600, VE_OK};
    const VError miss[] = {k650, k200, VE_OK};
    EXPECT_FALSE(context->FindAny(none));
    EXPECT_TRUE(context->FindAny(hit));
    EXPECT_FALSE(context->FindAny(miss));
    EXPECT_EQ(context->Find(k600), context->GetFirst());
    EXPECT_EQ(context->Find(k650), nullptr);
    EXPECT_FALSE(context->PushError(nullptr));
    EXPECT_TRUE(context->DebugDisplay());
}

TEST(VErrorContextTest, SharedParametersAreMergedIntoEveryPushedError) {
    const StPackedDictionaryKey kFile("file", StPackedDictionaryKey::Borrow());
    VRefPtr<VErrorContext> context = Adopted(new VErrorContext(true, false));
    // Asked with false, the context reports that it has no shared parameters and does not create
    // them. Asked with true it makes the bag, and later calls return that same bag, still owned by
    // the context.
    EXPECT_EQ(context->GetParametersForPushedErrors(false), nullptr);
    VValueBag* shared = context->GetParametersForPushedErrors(true);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(context->GetParametersForPushedErrors(false), shared);
    shared->SetAttribute(kFile, VString("a.txt"));
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(k600));
    // The error brings its own value for the same key, so the merge has a conflict to settle. The
    // shared value wins: after the push the error says "a.txt".
    error->SetParameter(kFile, VString("replaced"));
    context->PushError(error.Get());
    VString text;
    ASSERT_NE(error->GetBag()->GetAttribute(kFile), nullptr);
    error->GetBag()->GetAttribute(kFile)->GetString(text);
    EXPECT_EQ(UTF8(text), "a.txt");
    // A copy has its own shared parameters.
    VRefPtr<VErrorContext> copy = Adopted(new VErrorContext(*context));
    EXPECT_NE(copy->GetParametersForPushedErrors(false), shared);
    EXPECT_EQ(copy->GetFirst(), error.Get());
    // The three holders are the test, the context and its copy. Copying a context shares the
    // errors but not the parameter bag, so changing the copy's parameters leaves the first
    // context's alone.
    EXPECT_EQ(error->GetRefCount(), 3);
}

TEST(VErrorContextTest, BagFormKeepsTheErrorsInOrder) {
    const StPackedDictionaryKey kP1("p1", StPackedDictionaryKey::Borrow());
    VRefPtr<VErrorContext> context = Adopted(new VErrorContext);
    // The codes come from different components, so comparing them after the round trip shows that
    // the component survives as well as the number.
    const VError codes[] = {MakeVError(kCOMPONENT_POSIX, 2), k600, VE_MEMORY_FULL};
    for (VError code : codes) {
        VRefPtr<VErrorBase> error = Adopted(new VErrorBase(code));
        error->SetParameter(kP1, VString("x"));
        context->PushError(error.Get());
    }
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    EXPECT_EQ(context->SaveToBag(*bag), VE_OK);
    ASSERT_NE(bag->GetElements(ErrorBagKeys::error), nullptr);
    EXPECT_EQ(bag->GetElements(ErrorBagKeys::error)->GetCount(), 3);

    VRefPtr<VErrorContext> loaded = Adopted(new VErrorContext);
    EXPECT_EQ(loaded->LoadFromBag(*bag), VE_OK);
    EXPECT_EQ(Codes(loaded.Get()), Codes(context.Get()));
    ASSERT_NE(loaded->GetLast()->GetBag()->GetAttribute(kP1), nullptr);

    VRefPtr<VErrorTaskContext> stack = Adopted(new VErrorTaskContext);
    // The stack has no level yet. One bottom level is made for the whole bag, not one for each
    // error, and the memory flag is set again from the loaded VE_MEMORY_FULL code.
    stack->PushErrorsFromBag(*bag);
    ASSERT_EQ(stack->GetStack().size(), 1u);
    EXPECT_EQ(Codes(stack->GetStack()[0]), Codes(context.Get()));
    EXPECT_TRUE(stack->FailedForMemory());
}

// ---- Installers on the task's stack -----------------------------------------------------------------

TEST_F(ErrorStackTest, KeepingLevelShowsTheErrorAndLeavesItOnTheStack) {
    struct Row {
        const char* name;
        bool withOuterLevel;
    };
    const Row rows[] = {{"only level", false}, {"above another level", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fHandler->fSeen.clear();
        {
            // The outer installer is held by pointer because only one row needs it. It is declared
            // outside the inner block, so it is destroyed after the inner level and the levels
            // leave the stack in the right order.
            std::unique_ptr<StErrorContextInstaller> outer;
            if (row.withOuterLevel)
                outer = std::make_unique<StErrorContextInstaller>(true, false);
            VErrorContext* beneath = row.withOuterLevel ? outer->GetContext() : nullptr;
            {
                StErrorContextInstaller level(true, false);
                _ThrowError(k600);
                EXPECT_EQ(level.GetLastError(), k600);
            }
            // In the level beneath, or in the copy that took the only level's place.
            ASSERT_EQ(Levels().size(), 1u);
            if (beneath != nullptr) {
                EXPECT_EQ(Levels()[0], beneath);
            }
            EXPECT_EQ(Codes(Levels()[0]), std::vector<VError>{k600});
            EXPECT_EQ(VTask::GetCurrent()->GetLastError(), k600);
            // The handler saw the error once. Moving it to the level beneath or into the copy is
            // not a new push and is not reported again.
            EXPECT_EQ(fHandler->fSeen, std::vector<VError>{k600});
            VTask::FlushErrors();
        }
        // In the first row the copy is still on the stack and would spoil the next row. The flush
        // above must come first: popping a lone keeping level that has errors puts a copy in its
        // place, so this loop would not end.
        while (!Levels().empty())
            Stack()->PopContext();
    }
}

TEST_F(ErrorStackTest, SilentNonKeepingLevelHidesTheErrorFromEveryone) {
    StErrorContextInstaller outer(true, false);
    {
        StErrorContextInstaller level(false, true);
        _ThrowError(k600);
        // The level still records the error, so the code inside it can ask what went wrong. Only
        // the handler and the outer level do not learn of it.
        EXPECT_EQ(level.GetLastError(), k600);
    }
    EXPECT_TRUE(outer.GetContext()->IsEmpty());
    EXPECT_TRUE(fHandler->fSeen.empty());
}

TEST_F(ErrorStackTest, FilteringLevelDropsAllItsErrorsAndSilencesLaterOnes) {
    StErrorContextInstaller outer(true, false);
    {
        StErrorContextInstaller level(k600, VE_OK);
        // This error comes before the filtered one, so the handler sees it. The 600 then makes the
        // level silent and no longer keeping, and the last 650 goes by unreported. Because keeping
        // is decided when the level is left, the first 650 is dropped along with the others.
        _ThrowError(k650);
        _ThrowError(k600);
        _ThrowError(k650);
        EXPECT_EQ(Codes(level.GetContext()), (std::vector<VError>{k650, k600, k650}));
        EXPECT_TRUE(level.GetContext()->IsSilent());
        EXPECT_FALSE(level.GetContext()->IsKeepingErrors());
    }
    EXPECT_TRUE(outer.GetContext()->IsEmpty());
    // Only the error pushed before the filtered one reached the debug manager.
    EXPECT_EQ(fHandler->fSeen, std::vector<VError>{k650});
}

TEST_F(ErrorStackTest, FilterListTakesCodesUpToTheFirstZero) {
    StErrorContextInstaller all(k200, k600, k650, VE_OK);
    EXPECT_TRUE(all.GetContext()->IsErrorFiltered(k200));
    EXPECT_TRUE(all.GetContext()->IsErrorFiltered(k600));
    EXPECT_TRUE(all.GetContext()->IsErrorFiltered(k650));
    // The VE_OK in the middle ends the list, so 650 is not read. An installer built from a list
    // starts out keeping and not silent; it changes only when a listed code arrives.
    StErrorContextInstaller cut(k200, VE_OK, k650);
    EXPECT_TRUE(cut.GetContext()->IsErrorFiltered(k200));
    EXPECT_FALSE(cut.GetContext()->IsErrorFiltered(k650));
    EXPECT_TRUE(cut.GetContext()->IsKeepingErrors());
    EXPECT_FALSE(cut.GetContext()->IsSilent());
}

TEST_F(ErrorStackTest, OuterFilterMutesTheInnerLevel) {
    StErrorContextInstaller outer(k200, VE_OK);
    {
        StErrorContextInstaller inner(true, false);
        _ThrowError(k200);
        // The match is in the outer level's filter, but the level that is muted is the one that
        // received the error. The outer level stays as it was and is empty afterwards because the
        // inner one no longer hands anything down.
        EXPECT_TRUE(inner.GetContext()->IsSilent());
        EXPECT_FALSE(inner.GetContext()->IsKeepingErrors());
        EXPECT_FALSE(outer.GetContext()->IsSilent());
    }
    EXPECT_TRUE(outer.GetContext()->IsEmpty());
    EXPECT_TRUE(fHandler->fSeen.empty());
}

TEST_F(ErrorStackTest, SilentKeepingLevelPassesItsErrorsToANonSilentParent) {
    StErrorContextInstaller outer(true, false);
    {
        StErrorContextInstaller level(true, true);
        _ThrowError(k600);
    }
    // The process has no logger, so the errors just move down.
    EXPECT_EQ(Codes(outer.GetContext()), std::vector<VError>{k600});
    // Silence holds for good: the errors arrive in a level that is not silent, yet the handler is
    // not told about them at that point.
    EXPECT_TRUE(fHandler->fSeen.empty());
}

TEST_F(ErrorStackTest, InstallerLevelsAreRecycledWhenLeftEmpty) {
    VErrorContext* first = nullptr;
    {
        StErrorContextInstaller level(true, false);
        first = level.GetContext();
    }
    // An only level with errors would have left a copy behind. This one was empty, so the stack
    // has no levels and the installer could give the object back as the spare.
    EXPECT_TRUE(Levels().empty());
    EXPECT_TRUE(Stack()->HasSpare());
    StErrorContextInstaller next(false, false);
    // The first pointer is used only for comparison. The next installer takes the spare, even
    // though it asks for other flags, and the spare is then used up.
    EXPECT_EQ(next.GetContext(), first);
    EXPECT_FALSE(Stack()->HasSpare());
}

TEST_F(ErrorStackTest, TaskErrorOperations) {
    // The task has no stack until it is needed. The three questions below must work without one
    // and give the answers for no error.
    EXPECT_EQ(VTask::GetErrorContext(false), nullptr);
    EXPECT_EQ(VTask::GetCurrent()->GetLastError(), VE_OK);
    EXPECT_FALSE(VTask::GetCurrent()->FailedForMemory());
    EXPECT_FALSE(VTask::PushError(nullptr));
    _ThrowError(VE_MEMORY_FULL);
    ASSERT_NE(Stack(), nullptr);
    EXPECT_TRUE(VTask::GetCurrent()->FailedForMemory());
    VRefPtr<VErrorContext> other = Adopted(new VErrorContext);
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(k650));
    other->PushError(error.Get());
    // The errors are copied to the task's stack and the other context keeps its own references, so
    // it can be released separately.
    VTask::PushErrors(other.Get());
    EXPECT_EQ(VTask::GetCurrent()->GetLastError(), k650);
    // Copied errors were reported when they were first pushed, so the debug manager is not told again.
    EXPECT_EQ(fHandler->fSeen, std::vector<VError>{VE_MEMORY_FULL});
    VTask::FlushErrors();
    EXPECT_EQ(VTask::GetCurrent()->GetLastError(), VE_OK);
    // The flush clears the memory flag together with the errors. A flag left set would report a
    // memory failure that has already been dealt with.
    EXPECT_FALSE(VTask::GetCurrent()->FailedForMemory());
}

TEST_F(ErrorStackTest, BuildErrorStackDescribesEveryErrorOutermostFirst) {
    _ThrowError(MakeVError(kCOMPONENT_POSIX, 2));
    // The first error went to the bottom level that the push made for it. Installing this level
    // now puts the second error one level further in, which gives the order expected from the bag.
    StErrorContextInstaller level(true, false);
    _ThrowError(k600);
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    VErrorTaskContext::BuildErrorStack(*bag);
    const StPackedDictionaryKey kElement("__ERROR", StPackedDictionaryKey::Borrow());
    const StPackedDictionaryKey kMessage("message", StPackedDictionaryKey::Borrow());
    const StPackedDictionaryKey kComponent("componentSignature", StPackedDictionaryKey::Borrow());
    const StPackedDictionaryKey kNumber("errCode", StPackedDictionaryKey::Borrow());
    const VBagArray* entries = bag->GetElements(kElement);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->GetCount(), 2);
    struct Row {
        const char* component;
        int32_t number;
        const char* message;
    };
    // strerror may reuse its buffer on a later call, so the text is copied. The rows point into
    // this copy, which therefore has to outlive them.
    const std::string posixText = std::strerror(2);
    const Row rows[] = {{"POSX", 2, posixText.c_str()}, {"corv", 600, "Error code: 600 (corv)"}};
    for (VIndex i = 1; i <= 2; ++i) {
        // GetNth counts from 1 and the table from 0, so entry 1 is compared with rows[0].
        const Row& row = rows[i - 1];
        SCOPED_TRACE(row.component);
        const VValueBag* entry = entries->GetNth(i);
        VString text;
        entry->GetAttribute(kMessage)->GetString(text);
        EXPECT_EQ(UTF8(text), row.message);
        entry->GetAttribute(kComponent)->GetString(text);
        EXPECT_EQ(UTF8(text), row.component);
        const VValueSingle* number = entry->GetAttribute(kNumber);
        EXPECT_EQ(number->GetValueInfo()->GetKind(), VK_LONG);
        EXPECT_EQ(number->GetLong(), row.number);
    }
}

TEST_F(ErrorStackTest, OnAThreadThatIsNotATaskTheLevelIsPrivate) {
    bool installed = false;
    bool hasStack = true;
    // All three variables start with the opposite of what is expected. If the thread did not set
    // one, the checks below would fail.
    VError last = k650;
    std::thread([&] {
        // On this thread there is no task to own a stack. The installer still provides a context,
        // so code using it works, but the thrown error does not reach it and its last error stays
        // VE_OK.
        StErrorContextInstaller level(k600, VE_OK);
        installed = level.GetContext() != nullptr;
        _ThrowError(k600);
        last = level.GetLastError();
        hasStack = VTask::GetErrorContext(false) != nullptr;
    }).join();
    EXPECT_TRUE(installed);
    EXPECT_FALSE(hasStack);
    EXPECT_EQ(last, VE_OK);
    EXPECT_TRUE(fHandler->fSeen.empty());
}

// ---- The debug manager's share ----------------------------------------------------------------------

TEST_F(ErrorStackTest, DebugManagerWithMessagesOffIsNeverAsked) {
    // The fixture has just turned messages on, and Init turns them off again. The error is then
    // recorded on the stack as usual, and only the question to the handler is left out.
    VDebugMgr::Get()->Init();
    EXPECT_FALSE(VDebugMgr::Get()->GetMessagesEnabled());
    _ThrowError(k600);
    EXPECT_TRUE(fHandler->fSeen.empty());
    EXPECT_EQ(Codes(Levels()[0]), std::vector<VError>{k600});
}

TEST_F(ErrorStackTest, ErrorRaisedWhileHandlingOneIsNotHandledAgain) {
    fHandler->fWhileHandling = [] { _ThrowError(k650); };
    _ThrowError(k600);
    EXPECT_EQ(fHandler->fSeen, std::vector<VError>{k600});
    // Both errors are on the stack all the same.
    EXPECT_EQ(Codes(Levels()[0]), (std::vector<VError>{k600, k650}));
}

TEST_F(ErrorStackTest, HandlerAnswersToIgnoreAreRemembered) {
    // A manager of its own, so that the ignore lists, which live as long as the process, stay here.
    struct Row {
        const char* name;
        uint32_t firstAnswer;
        std::vector<VError> seenAfterwards; // of a second 600 and a 650
    };
    // Each list holds the first error as well. With "ignore this error" the first 600 is asked
    // about, the second is skipped and 650 is asked, which gives 600 and 650. With "ignore all
    // errors" only the first question is put.
    const Row rows[] = {
        {"continue", IDebugMessageHandler::kContinue, {k600, k600, k650}},
        {"ignore this error", IDebugMessageHandler::kIgnoreThis, {k600, k650}},
        {"ignore all errors", IDebugMessageHandler::kIgnoreAll, {k600}},
        {"unknown answer continues", 77, {k600, k600, k650}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VDebugMgr manager;
        VRefPtr<RecordingHandler> handler = Adopted(new RecordingHandler);
        manager.SetDebugMessageHandler(handler.Get());
        // Installing the same handler twice must not add a second reference. The count of 2 is the
        // test's own and one for the manager, and it falls to 1 after DeInit.
        manager.SetDebugMessageHandler(handler.Get());
        EXPECT_EQ(handler->GetRefCount(), 2);
        manager.SetMessagesEnabled(true);
        handler->fAnswer = row.firstAnswer;
        VRefPtr<VErrorBase> first = Adopted(new VErrorBase(k600));
        VRefPtr<VErrorBase> other = Adopted(new VErrorBase(k650));
        // The manager is called directly, so the errors do not pass through the task's stack or
        // the process-wide manager, which would ask the fixture's handler instead.
        manager.ErrorThrown(first.Get());
        // The answer changes after the first error, so a question missing below is due to what
        // this manager remembered and not to the handler's current answer.
        handler->fAnswer = IDebugMessageHandler::kContinue;
        manager.ErrorThrown(first.Get());
        manager.ErrorThrown(other.Get());
        EXPECT_EQ(handler->fSeen, row.seenAfterwards);
        manager.DeInit();
        EXPECT_EQ(manager.GetDebugMessageHandler(), nullptr);
        EXPECT_FALSE(manager.GetMessagesEnabled());
        EXPECT_EQ(handler->GetRefCount(), 1);
    }
}

} // namespace
} // namespace corv
