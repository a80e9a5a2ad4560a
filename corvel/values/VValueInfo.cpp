// The per-kind value descriptor and the process-wide kind registry.
#include "corvel/values/VValueInfo.h"

#include <map>

namespace corv {

/// The registry's map. Its nodes come from the ordinary heap: registrations run while the
/// library is loaded, before any memory manager exists.
struct VValueInfoMap {
    std::map<ValueKind, const VValueInfo*> fEntries;
};

// Constant-initialised: ready before the first static initialiser runs, whatever the order.
VValueInfoMap* VValue::sInfos = nullptr;

void VValue::RegisterValueInfo(const VValueInfo* info) {
    if (info == nullptr)
        return;
    if (sInfos == nullptr)
        sInfos = new VValueInfoMap;
    sInfos->fEntries[info->GetRegistryKind()] = info;
}

void VValue::UnregisterValueInfo(const VValueInfo* info) {
    if (info == nullptr || sInfos == nullptr)
        return;
    sInfos->fEntries.erase(info->GetRegistryKind());
}

const VValueInfo* VValue::ValueInfoFromValueKind(ValueKind kind) {
    if (sInfos == nullptr)
        return nullptr;
    auto found = sInfos->fEntries.find(kind);
    return found == sInfos->fEntries.end() ? nullptr : found->second;
}

VValue* VValue::NewValueFromValueKind(ValueKind kind) {
    const VValueInfo* info = ValueInfoFromValueKind(kind);
    return info == nullptr ? nullptr : info->Generate();
}

// ---- VValueInfo

VValueInfo::VValueInfo(ValueKind kind) : VValueInfo(kind, kind) {}

VValueInfo::VValueInfo(ValueKind kind, ValueKind registryKind) : fKind(kind), fRegistryKind(registryKind) {
    VValue::RegisterValueInfo(this);
}

VValueInfo::~VValueInfo() { VValue::UnregisterValueInfo(this); }

CompareResult VValueInfo::CompareTwoPtrToData(const void* /*a*/, const void* /*b*/, bool /*diacritical*/) const {
    return CR_EQUAL;
}

CompareResult VValueInfo::CompareTwoPtrToDataBegining(const void* /*a*/, const void* /*b*/,
                                                      bool /*diacritical*/) const {
    return CR_EQUAL;
}

CompareResult VValueInfo::CompareTwoPtrToData_Like(const void* a, const void* b, bool diacritical) const {
    return CompareTwoPtrToData(a, b, diacritical);
}

CompareResult VValueInfo::CompareTwoPtrToDataBegining_Like(const void* a, const void* b, bool diacritical) const {
    return CompareTwoPtrToDataBegining(a, b, diacritical);
}

CompareResult VValueInfo::CompareTwoPtrToDataWithOptions(const void* /*a*/, const void* /*b*/,
                                                         const VCompareOptions& /*options*/) const {
    return CR_EQUAL;
}

uint32_t VValueInfo::GetSizeOfValueDataPtr(const void* /*data*/) const { return 0; }

uint32_t VValueInfo::GetAvgSpace() const { return 0; }

} // namespace corv
