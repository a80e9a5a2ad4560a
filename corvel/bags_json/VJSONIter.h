// The iterator custom object: walks an object's property names or a range of an array's elements.
#pragma once

#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <vector>

namespace corv {

class VJSONArray;

/// An iterator, itself a custom object (it can be attached to a VJSONObject standing for it). It holds the
/// iterated container; the names of an object are copied when it is made.
class VJSONIter : public IJSONObject {
public:
    /// Over an object: its custom object's own iterator when that object makes one; otherwise the names
    /// (custom names first, then insertion order; a shared object's in hash order). `from` and `to` do not
    /// restrict an object's names. Requires: `object` is not null.
    VJSONIter(VJSONObject* object, int32_t from, int32_t to, bool toEnd);
    /// Over the elements of an array counted at construction (n): a negative `from` counts from the end
    /// (clipped at 0); the end is n with `toEnd`, else `to` (a negative one counts from the end) clipped at n.
    /// Requires: `array` is not null.
    VJSONIter(VJSONArray* array, int32_t from, int32_t to, bool toEnd);
    ~VJSONIter() override;

    /// Makes `out` undefined, then gives the next value and true, or false after the last one: an array's next
    /// element within the range and the current count (a shared array is read under a use of its locker), an
    /// object's next name as a string, or the custom object's iterator's answer.
    bool NextValue(VJSONValue& out);

private:
    VJSONValue fContainer;
    std::vector<VString> fNames;
    size_t fNextName = 0;
    uint32_t fNextIndex = 0;
    uint32_t fEndIndex = 0;
    /// The iterated object's custom object (borrowed) and its own iterator (one reference), or null.
    IJSONObject* fCustom = nullptr;
    IJSONIterator* fDelegate = nullptr;
};

} // namespace corv
