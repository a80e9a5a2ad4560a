// The machinery under the JSON containers: container base, storage lockers and container graphs.
#include "corvel/bags_json/VJSONGraph.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"

#include <algorithm>
#include <unordered_set>

namespace corv {

// ---- Storage locker -------------------------------------------------------------------------------------

std::atomic<int32_t> VStorageLocker::sNextID{1};

// A root starts as already attached, so _AdmitSharedMember never replaces a root's locker with
// that of the container it is given to.
VStorageLocker::VStorageLocker(bool root) : fID(sNextID.fetch_add(1)), fRoot(root), fNotYetAttached(!root) {}

VStorageLocker::~VStorageLocker() = default;

bool VStorageLocker::Use() {
    VTask* task = VTask::GetCurrent();
    const VTaskID caller = VTaskMgr::GetCurrentTaskID();
    // EndUse wakes every waiting task and hands the use to none of them, so each one must come
    // back here and compete for it again.
    for (;;) {
        {
            StLocker lock(&fSection);
            // The owner passes this test too, which makes the use re-entrant: after two successful
            // calls fUseCount is 2, and two EndUse calls are needed to free the locker.
            if (fUseCount == 0 || fOwner == caller) {
                fOwner = caller;
                ++fUseCount;
                return true;
            }
            if (task == nullptr)
                return false;
            // Registered under the same lock that found the locker taken, so EndUse cannot free it
            // between the test and the registration without seeing this task.
            fWaitingTasks.insert(task);
        }
        // EndUse wakes the waiting tasks through their message-queue events, which stay set until a wait
        // consumes them, so a wake-up given before this wait begins is not lost.
        VTask::WaitAndExecuteMessages();
        {
            StLocker lock(&fSection);
            fWaitingTasks.erase(task);
        }
        // Tested only after a wait, once the task has left the waiting set. A dying task can
        // therefore still take a locker that is free on the first pass.
        if (task->GetState() > TS_RUNNING)
            return false;
    }
}

bool VStorageLocker::TryToUse() {
    // The section is only tried, so a false result can also mean that another task is briefly
    // reading the group, not that the use is held.
    if (!fSection.TryToLock())
        return false;
    const VTaskID caller = VTaskMgr::GetCurrentTaskID();
    const bool taken = fUseCount == 0 || fOwner == caller;
    if (taken) {
        fOwner = caller;
        ++fUseCount;
    }
    fSection.Unlock();
    return taken;
}

void VStorageLocker::EndUse() {
    StLocker lock(&fSection);
    // This test also keeps fUseCount from going below zero on an unmatched call.
    if (fUseCount == 0 || fOwner != VTaskMgr::GetCurrentTaskID())
        return;
    if (--fUseCount != 0)
        return;
    fOwner = 0;
    // Woken under the critical section: a waiting task leaves the set under it, so each task is alive here.
    for (VTask* task : fWaitingTasks)
        task->SetMessageQueueEvent();
}

bool VStorageLocker::IsUsedByCurrentTask() const {
    StLocker lock(&fSection);
    return fUseCount > 0 && fOwner == VTaskMgr::GetCurrentTaskID();
}

// ---- Container base -------------------------------------------------------------------------------------

VJSONContainer::VJSONContainer(bool isArray, VStorageLocker* locker) : fLocker(locker), fIsArray(isArray) {}

VJSONContainer::~VJSONContainer() {
    if (fLocker != nullptr)
        fLocker->Release();
    if (fChangeCounter != nullptr)
        fChangeCounter->Release();
}

int32_t VJSONContainer::Retain(const char* /*debugInfo*/) const {
    // The container's count and the graph's external count must move together under one lock,
    // since the release checks compare them exactly.
    StGraphLocker lock;
    if (fGraph != nullptr)
        ++fGraph->fExternalCount;
    return IRefCountable::Retain();
}

int32_t VJSONContainer::Release(const char* /*debugInfo*/) const {
    StGraphLocker lock;
    // Runs before the count drops, so the reference being released still keeps this container
    // alive while the group is cleared. For two objects that hold each other and one outside
    // reference, external is 3 and internal is 2, so the group is freed.
    if (fGraph != nullptr && fGraph->fCyclic)
        VJSONGraph::ReleaseGraphDependenciesIfNecessary(fGraph);
    // After a group release this container is out of its graph.
    if (fGraph != nullptr)
        --fGraph->fExternalCount;
    // After a group release this is normally the reference that finally deletes the container, as
    // the clearing has dropped those from inside the group.
    return IRefCountable::Release();
}

void VJSONContainer::SetChangeCounter(VJSONChangeCounter* counter) { CopyRefCountable(&fChangeCounter, counter); }

VJSONContainer* VJSONContainer::ContainerOf(const VJSONValue& value) {
    switch (value.GetType()) {
    case JSON_object:
        return value.GetObject();
    case JSON_array:
        return value.GetArray();
    default:
        return nullptr;
    }
}

void VJSONContainer::_LeaveGraph() {
    if (fGraph == nullptr)
        return;
    std::vector<VJSONContainer*> members;
    _GetContainerMembers(members);
    // A member held twice appears twice in the list, so its parent count goes down once per link,
    // as Connect raised it.
    for (VJSONContainer* member : members) {
        if (member->fParentCount > 0)
            --member->fParentCount;
    }
    VJSONGraph* graph = fGraph;
    graph->fInternalCount -= int32_t(members.size());
    // Only this container's own count leaves the external sum. Its references to the members stay
    // in it until each member's Release lowers it.
    graph->fExternalCount -= GetRefCount();
    graph->fMembers.erase(this);
    fGraph = nullptr;
    graph->Release();
}

void VJSONContainer::_DisconnectMember(VJSONContainer* member) const {
    if (fGraph == nullptr || member->fGraph == nullptr)
        return;
    if (member->fParentCount > 0)
        --member->fParentCount;
    // From here until the member is released, the reference about to go counts as one from
    // outside. The release checks allow for it with their "+ 1".
    --member->fGraph->fInternalCount;
    VJSONGraph::ReleaseDependenciesIfNecessary(member);
}

void VJSONContainer::_Changed() {
    if (fChangeCounter != nullptr)
        fChangeCounter->Increment();
}

VCriticalSection* VJSONContainer::_GetSection() const {
    return fLocker != nullptr ? &fLocker->GetCriticalSection() : nullptr;
}

VError VJSONContainer::_AdmitSharedMember(VJSONContainer* member) const {
    VStorageLocker* memberLocker = member->fLocker;
    if (memberLocker == nullptr)
        return VE_JSON_MEMBER_NOT_SHARED;
    // A locker that is already attached is never exchanged: the member must share this locker,
    // unless this container is a root, which accepts members of any group.
    if (!memberLocker->IsNotYetAttached()) {
        if (memberLocker != fLocker && !fLocker->IsRoot())
            return member->IsArray() ? VE_JSON_ARRAY_OF_OTHER_GROUP : VE_JSON_OBJECT_OF_OTHER_GROUP;
        return VE_OK;
    }
    // Under a root the member keeps its own locker and becomes a group of its own, so groups below
    // one root can be used independently.
    if (fLocker->IsRoot()) {
        memberLocker->SetAttached();
    } else {
        // Retained for the member before its former locker is released. The count thus stays right
        // even if both are the same locker, as when a fresh container is given itself.
        fLocker->Retain();
        member->fLocker = fLocker;
        memberLocker->Release();
        fLocker->SetAttached();
    }
    return VE_OK;
}

// ---- Graph ----------------------------------------------------------------------------------------------

VJSONGraph::VJSONGraph(bool cyclic) : fCyclic(cyclic) {}

VJSONGraph::~VJSONGraph() = default;

void VJSONGraph::Connect(VJSONContainer* parent, VJSONContainer* child) {
    // Raised once per link, so a child stored twice in one parent has a parent count of 2.
    ++child->fParentCount;
    VJSONGraph* parentGraph = parent->fGraph;
    VJSONGraph* childGraph = child->fGraph;
    if (parent == child) {
        if (parentGraph != nullptr) {
            parentGraph->fCyclic = true;
            ++parentGraph->fInternalCount;
        } else {
            VJSONGraph* graph = new VJSONGraph(true);
            parent->fGraph = graph; // the creation reference
            // _Collect finds the link to itself among the stored members and counts it, so the
            // internal count needs no separate increment here.
            graph->_Collect(parent);
        }
        return;
    }
    if (parentGraph == nullptr && childGraph == nullptr) {
        VJSONGraph* graph = new VJSONGraph(false);
        parent->fGraph = graph; // the creation reference; the child's is taken while collecting
        graph->_Collect(parent);
    } else if (parentGraph == nullptr) {
        // Collecting the parent counts its link to the child. The child is already a member, so
        // the walk stops there and its count is not added twice.
        childGraph->_Collect(parent);
    } else if (childGraph == nullptr) {
        // The parent is not walked again, so the new link must be counted by hand.
        ++parentGraph->fInternalCount;
        parentGraph->_Collect(child);
    } else if (parentGraph == childGraph) {
        // Set even if the child is merely reached by two paths. The flag means that a cycle is
        // possible, and the release checks then decide by counting.
        parentGraph->fCyclic = true;
        ++parentGraph->fInternalCount;
    } else {
        // Merge the child's graph into the parent's.
        childGraph->Retain();
        parentGraph->fCyclic = parentGraph->fCyclic || childGraph->fCyclic;
        parentGraph->fExternalCount += childGraph->fExternalCount;
        parentGraph->fInternalCount += childGraph->fInternalCount;
        childGraph->fExternalCount = 0;
        childGraph->fInternalCount = 0;
        std::set<VJSONContainer*> moved;
        moved.swap(childGraph->fMembers);
        for (VJSONContainer* member : moved) {
            if (parentGraph->fMembers.insert(member).second) {
                parentGraph->Retain();
                member->fGraph = parentGraph;
                childGraph->Release();
            }
        }
        childGraph->Release();
        // The counts summed above cover only links within each former graph, not the new one that
        // joins them.
        ++parentGraph->fInternalCount;
    }
}

void VJSONGraph::_Collect(VJSONContainer* start) {
    std::vector<VJSONContainer*> stack{start};
    std::vector<VJSONContainer*> members;
    while (!stack.empty()) {
        VJSONContainer* container = stack.back();
        stack.pop_back();
        // Stops the walk on cycles and shared parts, and keeps a container's count and links from
        // being added twice.
        if (!fMembers.insert(container).second)
            continue;
        fExternalCount += container->GetRefCount();
        // Requires: a container outside every graph holds no container, so it belongs to no other graph.
        if (container->fGraph != this) {
            Retain();
            container->fGraph = this;
        }
        members.clear();
        container->_GetContainerMembers(members);
        fInternalCount += int32_t(members.size());
        stack.insert(stack.end(), members.begin(), members.end());
    }
}

void VJSONGraph::_Remove(VJSONContainer* container) {
    std::vector<VJSONContainer*> members;
    container->_GetContainerMembers(members);
    fMembers.erase(container);
    fExternalCount -= container->GetRefCount();
    fInternalCount -= int32_t(members.size());
    container->fGraph = nullptr;
    Release();
}

void VJSONGraph::_Free(VJSONGraph* graph, std::vector<VJSONContainer*>& containers) {
    // The partition is stable, so objects and arrays each keep their former order.
    std::stable_partition(containers.begin(), containers.end(),
                          [](const VJSONContainer* container) { return !container->IsArray(); });
    // Removing the last member would otherwise delete the graph while it is still in use here.
    graph->Retain();
    for (VJSONContainer* container : containers) {
        graph->_Remove(container);
        // All containers are out of the graph and retained before the first is cleared, so
        // clearing one cannot delete another that is still to be visited.
        container->Retain();
    }
    for (VJSONContainer* container : containers)
        container->_ClearForRelease();
    for (VJSONContainer* container : containers)
        container->Release();
    graph->Release();
}

void VJSONGraph::ReleaseDependenciesIfNecessary(VJSONContainer* member) {
    VJSONGraph* graph = member->fGraph;
    // A graph that never closed a cycle holds none: ordinary reference counting frees its parts.
    if (graph == nullptr || !graph->fCyclic || member->fParentCount == 0)
        return;
    // The 1 is the reference about to be dropped. Any further reference comes from outside the
    // graph and keeps the member alive, so the costly walk is skipped.
    if (member->GetRefCount() != int32_t(member->fParentCount) + 1)
        return;
    std::vector<VJSONContainer*> collected{member};
    std::unordered_set<VJSONContainer*> seen{member};
    std::vector<VJSONContainer*> stack{member};
    std::vector<VJSONContainer*> members;
    // Starts at 1 for the reference about to be dropped; the walk adds one for each link it finds.
    int64_t references = 1;
    bool cycle = false;
    while (!stack.empty()) {
        VJSONContainer* container = stack.back();
        stack.pop_back();
        members.clear();
        container->_GetContainerMembers(members);
        for (VJSONContainer* held : members) {
            ++references;
            if (!seen.insert(held).second) {
                cycle = true;
            } else {
                collected.push_back(held);
                stack.push_back(held);
            }
        }
    }
    // Without a container reached twice there is no cycle, and the ordinary release frees the
    // parts.
    if (!cycle)
        return;
    int64_t counts = 0;
    for (VJSONContainer* container : collected)
        counts += container->GetRefCount();
    // Equal sums mean that nothing else holds any collected container. If a and b hold each other
    // and a is being dropped, the links give 1 + 2 = 3 and the counts 2 + 1 = 3, so both are
    // freed. A variable holding b makes the counts 4, and everything stays.
    if (counts != references)
        return;
    _Free(graph, collected);
}

bool VJSONGraph::ReleaseGraphDependenciesIfNecessary(VJSONGraph* graph) {
    if (graph->fInternalCount + 1 != graph->fExternalCount)
        return false;
    // Copied because _Free takes each container out of fMembers as it goes.
    std::vector<VJSONContainer*> all(graph->fMembers.begin(), graph->fMembers.end());
    _Free(graph, all);
    return true;
}

} // namespace corv
