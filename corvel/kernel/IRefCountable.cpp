// Reference counting: the counted mixins.
#include "corvel/kernel/IRefCountable.h"

namespace corv {

// Keeps atomic counts that start at 1; the release that reaches 0 disposes of the object, through
// a virtual hook in one class and by freeing raw memory in the other.
IRefCountable::~IRefCountable() = default;

int32_t IRefCountable::Retain(const char*) const { return ++fRefCount; }

int32_t IRefCountable::Release(const char*) const {
    const int32_t count = --fRefCount;
    if (count == 0)
        const_cast<IRefCountable*>(this)->DoOnRefCountZero();
    return count;
}

void IRefCountable::ReleaseDependencies() {}

int32_t IRefCountable::GetRefCount() const { return fRefCount.load(); }

bool IRefCountable::TryRetain() const {
    int32_t count = fRefCount.load();
    do {
        if (count <= 0)
            return false;
    } while (!fRefCount.compare_exchange_weak(count, count + 1));
    // A failed exchange reloads `count`, so the test for 0 is repeated before each attempt and a
    // dying object is never revived.
    return true;
}

void IRefCountable::DoOnRefCountZero() { delete this; }

int32_t INonVirtualRefCountable::Retain() const { return ++fRefCount; }

int32_t INonVirtualRefCountable::Release() const {
    const int32_t count = --fRefCount;
    if (count == 0)
        ::operator delete(const_cast<INonVirtualRefCountable*>(this));
    return count;
}

} // namespace corv
