// The machinery under the JSON containers: their common base, the graph mutex, the container graphs that free
// reference cycles, the use lock of shared containers and the change counter.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

namespace corv {

class VJSONGraph;
class VJSONValue;
class VStorageLocker;
class VTask;

/// The component of the errors of shared JSON containers.
constexpr uint32_t kCOMPONENT_SHARED_JSON = FourCC("OVNX");
/// A shared object was changed by a task that does not hold its locker in use.
constexpr VError VE_JSON_OBJECT_NOT_IN_USE = MakeVError(kCOMPONENT_SHARED_JSON, -10719);
/// A shared array was changed by a task that does not hold its locker in use.
constexpr VError VE_JSON_ARRAY_NOT_IN_USE = MakeVError(kCOMPONENT_SHARED_JSON, -10720);
/// A shared container was given an object or array that has no locker.
constexpr VError VE_JSON_MEMBER_NOT_SHARED = MakeVError(kCOMPONENT_SHARED_JSON, -10721);
/// A shared container that is no root was given an object of another group.
constexpr VError VE_JSON_OBJECT_OF_OTHER_GROUP = MakeVError(kCOMPONENT_SHARED_JSON, -10724);
/// A shared container that is no root was given an array of another group.
constexpr VError VE_JSON_ARRAY_OF_OTHER_GROUP = MakeVError(kCOMPONENT_SHARED_JSON, -10725);
/// A root object was given a scalar other than null.
constexpr VError VE_JSON_SCALAR_IN_ROOT = MakeVError(kCOMPONENT_SHARED_JSON, -10727);

/// Holds the process-wide graph mutex for its scope. Every reference change of a container, every connection
/// and release check, and every change of a container's members runs under it; it is always taken before any
/// storage locker's critical section.
class StGraphLocker {
public:
    StGraphLocker() { sMutex.Lock(); }
    ~StGraphLocker() { sMutex.Unlock(); }
    StGraphLocker(const StGraphLocker&) = delete;
    StGraphLocker& operator=(const StGraphLocker&) = delete;

    /// The graph mutex (re-entrant, owned by a task id).
    static VCriticalSection sMutex;
};

/// A reference-counted count of changes that a container raises on every change of its members; nothing in
/// the library attaches one by itself.
class VJSONChangeCounter : public VObject, public IRefCountable {
public:
    VJSONChangeCounter() = default;
    uint32_t GetCount() const { return fCount.load(); }
    void Increment() { fCount.fetch_add(1); }

private:
    std::atomic<uint32_t> fCount{0};
};

/// The use lock of a group of shared containers. Any task reads the group under the critical section; a task
/// changes it only while it holds the use, which is re-entrant and owned by a task id. Reference-counted: one
/// reference per container using the locker, plus holders.
class VStorageLocker : public VObject, public IRefCountable {
public:
    /// Count 1, free, numbered from sNextID. A root locker (`root` true) guards a container-only root that
    /// holds members of other groups; any other locker starts as not yet attached to a group.
    explicit VStorageLocker(bool root);
    ~VStorageLocker() override;

    /// Waits until the calling task holds the use, executing the task's messages meanwhile, and takes one
    /// level of it. False, without the use, when the task starts dying while it waits, or when the caller is
    /// not a task and another task holds the use (such a caller cannot wait).
    bool Use();
    /// Takes one level of the use without waiting; false when the critical section is busy or another task
    /// holds the use.
    bool TryToUse();
    /// Gives back one level of the calling task's use; the last one frees the locker and wakes the waiting
    /// tasks. Nothing when the caller does not hold the use.
    void EndUse();
    /// Whether the calling task holds the use.
    bool IsUsedByCurrentTask() const;

    int32_t GetID() const { return fID; }
    bool IsRoot() const { return fRoot; }
    bool IsNotYetAttached() const { return fNotYetAttached; }
    /// Binds the locker into a group (or under a root); never undone.
    void SetAttached() { fNotYetAttached = false; }
    /// The id as the pseudo-property "__LockerID" shows it: negated while root or not yet attached.
    int32_t GetVisibleID() const { return fRoot || fNotYetAttached ? -fID : fID; }

    /// The critical section under which the group is read.
    VCriticalSection& GetCriticalSection() const { return fSection; }

    /// The number of the next locker: lockers are numbered 1, 2, 3 ... in the order of their creation.
    static std::atomic<int32_t> sNextID;

private:
    mutable VCriticalSection fSection;
    std::set<VTask*> fWaitingTasks;
    VTaskID fOwner = 0;
    int32_t fUseCount = 0;
    const int32_t fID;
    const bool fRoot;
    bool fNotYetAttached;
};

/// The common base of VJSONObject and VJSONArray: reference counting under the graph mutex, the container's
/// graph and its count of references from containers of that graph, its storage locker when shared, and its
/// change counter.
class VJSONContainer : public VObject, public IRefCountable {
public:
    VJSONContainer(const VJSONContainer&) = delete;
    VJSONContainer& operator=(const VJSONContainer&) = delete;

    /// Under the graph mutex: the graph's outside count follows the container's count.
    int32_t Retain(const char* debugInfo = nullptr) const override;
    /// Under the graph mutex: in a graph that may hold a cycle, a release that drops the group's last reference
    /// from outside frees the whole group first.
    int32_t Release(const char* debugInfo = nullptr) const override;

    bool IsArray() const { return fIsArray; }
    bool IsShared() const { return fLocker != nullptr; }
    /// The storage locker (borrowed), null for a plain container.
    VStorageLocker* GetLocker() const { return fLocker; }
    /// The graph (borrowed), null while the container holds no container and is held by none.
    VJSONGraph* GetGraph() const { return fGraph; }
    /// The references to this container held by containers of its graph.
    uint32_t GetParentCount() const { return fParentCount; }
    /// The change counter (borrowed), or null.
    VJSONChangeCounter* GetChangeCounter() const { return fChangeCounter; }
    /// Retains `counter` and releases the former one.
    void SetChangeCounter(VJSONChangeCounter* counter);

    /// The container a value holds, or null for any other value.
    static VJSONContainer* ContainerOf(const VJSONValue& value);

protected:
    /// Takes over the caller's reference to `locker` (null for a plain container).
    VJSONContainer(bool isArray, VStorageLocker* locker);
    /// Releases the locker and the change counter.
    ~VJSONContainer() override;

    /// Appends the containers the members hold, once per member. Takes the critical section of a shared
    /// container's locker. Requires: the graph mutex.
    virtual void _GetContainerMembers(std::vector<VJSONContainer*>& out) const = 0;
    /// Empties the container as its Clear does. Requires: the graph mutex.
    virtual void _ClearForRelease() = 0;

    /// Takes the container out of its graph before its members go: their parent counts and the graph's
    /// internal count are lowered and the graph is released. Requires: the graph mutex.
    void _LeaveGraph();
    /// Gives up this container's reference to `member` inside the graph (parent count and internal count
    /// lowered, then the release check), before the reference itself is dropped. Nothing outside a graph.
    /// Requires: the graph mutex.
    void _DisconnectMember(VJSONContainer* member) const;
    /// Raises the change counter, when there is one.
    void _Changed();
    /// The critical section of a shared container's locker; null for a plain container.
    VCriticalSection* _GetSection() const;
    /// The rule for an object or array given to this shared container: 0, or the error that refuses it (not
    /// raised). May make a fresh member adopt this container's locker. Requires: both locks.
    [[nodiscard]] VError _AdmitSharedMember(VJSONContainer* member) const;

    mutable VJSONGraph* fGraph = nullptr;
    VStorageLocker* fLocker = nullptr;
    VJSONChangeCounter* fChangeCounter = nullptr;
    uint32_t fParentCount = 0;

private:
    friend class VJSONGraph;
    const bool fIsArray;
};

/// A group of containers connected by holding each other. The graph counts the references its members hold
/// to each other (internal) against the sum of their reference counts (external), so external - internal is
/// the number of references that reach the group from outside; that lets a group that only references itself
/// be freed. Each member holds one reference to its graph. All operations run under the graph mutex.
class VJSONGraph : public VObject, public IRefCountable {
public:
    explicit VJSONGraph(bool cyclic);
    ~VJSONGraph() override;
    VJSONGraph(const VJSONGraph&) = delete;
    VJSONGraph& operator=(const VJSONGraph&) = delete;

    /// Records that `parent` now holds `child` (the value is already stored): the child's parent count goes
    /// up and both end in one graph, made or merged as needed.
    static void Connect(VJSONContainer* parent, VJSONContainer* child);
    /// The member release check, for a container whose reference from a container of its graph was just
    /// taken out of the counts and is about to be dropped: when that part of the graph is then held only by
    /// itself, it is cleared (which breaks its cycles) and freed.
    static void ReleaseDependenciesIfNecessary(VJSONContainer* member);
    /// The group release check, before a member's reference is released: when that reference is the group's
    /// last from outside, every member is cleared and released and the answer is true.
    static bool ReleaseGraphDependenciesIfNecessary(VJSONGraph* graph);

    bool IsCyclic() const { return fCyclic; }
    int32_t GetExternalCount() const { return fExternalCount; }
    int32_t GetInternalCount() const { return fInternalCount; }
    size_t GetMemberCount() const { return fMembers.size(); }

private:
    friend class VJSONContainer;

    /// Adds `start` and every container reachable from it that is not a member yet, depth-first with an
    /// explicit stack; each new member points to this graph and adds its count and its links.
    void _Collect(VJSONContainer* start);
    /// Takes `container` out of the members, its count and its links with it.
    void _Remove(VJSONContainer* container);
    /// Takes the containers out of the graph, clears them (objects first) and releases them.
    static void _Free(VJSONGraph* graph, std::vector<VJSONContainer*>& containers);

    bool fCyclic;
    int32_t fExternalCount = 0;
    int32_t fInternalCount = 0;
    std::set<VJSONContainer*> fMembers;
};

} // namespace corv
