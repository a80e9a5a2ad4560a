// The iterator custom object.
#include "corvel/bags_json/VJSONIter.h"

#include "corvel/bags_json/VJSONArray.h"

#include <algorithm>

namespace corv {

// Hands out a sequence one value per NextValue call, from a source fixed at construction: the
// custom object's own iterator, a copied list of names, or an index range of an array. When the
// custom object makes no iterator, fCustom goes back to null and the names are collected instead.
// NextValue tests for the array first, then the delegate, then the names.
VJSONIter::VJSONIter(VJSONObject* object, int32_t from, int32_t to, bool toEnd) : fContainer(object) {
    fCustom = object->GetCustomObject();
    if (fCustom != nullptr) {
        fDelegate = fCustom->IJSON_MakeIterator(object, from, to, toEnd);
        if (fDelegate != nullptr)
            return;
        fCustom = nullptr;
    }
    for (VJSONPropertyConstOrderedIterator it(object, true); it.IsValid(); it.Next())
        fNames.push_back(it.GetName());
}

VJSONIter::VJSONIter(VJSONArray* array, int32_t from, int32_t to, bool toEnd) : fContainer(array) {
    const int64_t count = array->GetCount();
    // With 5 elements, from -2 and to -1 give the range 3 to 4, so only element 3; a from of -9
    // becomes -4, then 0.
    int64_t first = from < 0 ? count + from : from;
    first = std::max<int64_t>(first, 0);
    int64_t end = toEnd ? count : (to < 0 ? count + to : to);
    end = std::clamp<int64_t>(end, 0, count);
    fNextIndex = uint32_t(first);
    fEndIndex = uint32_t(end);
}

VJSONIter::~VJSONIter() {
    if (fDelegate != nullptr)
        fDelegate->Release();
}

bool VJSONIter::NextValue(VJSONValue& out) {
    out.SetUndefined();
    if (VJSONArray* array = fContainer.GetArray()) {
        VStorageLocker* locker = array->GetLocker();
        const bool inUse = locker != nullptr && locker->Use();
        bool found = false;
        // The count is tested again because the array may have shrunk since construction; elements
        // added past fEndIndex are not visited.
        if (fNextIndex < fEndIndex && fNextIndex < array->GetCount()) {
            out = array->GetAt(fNextIndex++);
            found = true;
        }
        if (inUse)
            locker->EndUse();
        return found;
    }
    if (fDelegate != nullptr)
        return fDelegate->NextValue(out);
    if (fNextName >= fNames.size())
        return false;
    out.SetString(fNames[fNextName++]);
    return true;
}

} // namespace corv
