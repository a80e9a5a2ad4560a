// Reference counting: the counted mixins.
#include "corvel/kernel/IRefCountable.h"

#include "corvel/kernel/VInterlocked.h"

namespace corv {

IRefCountable::~IRefCountable() = default;

int32_t IRefCountable::Retain(const char*) const { return VInterlocked::Increment(&fRefCount); }

int32_t IRefCountable::Release(const char*) const {
    const int32_t count = VInterlocked::Decrement(&fRefCount);
    if (count == 0)
        const_cast<IRefCountable*>(this)->DoOnRefCountZero();
    return count;
}

void IRefCountable::ReleaseDependencies() {}

int32_t IRefCountable::GetRefCount() const { return __atomic_load_n(&fRefCount, __ATOMIC_SEQ_CST); }

void IRefCountable::DoOnRefCountZero() { delete this; }

int32_t INonVirtualRefCountable::Retain() const { return VInterlocked::Increment(&fRefCount); }

int32_t INonVirtualRefCountable::Release() const {
    const int32_t count = VInterlocked::Decrement(&fRefCount);
    if (count == 0)
        ::operator delete(const_cast<INonVirtualRefCountable*>(this));
    return count;
}

} // namespace corv
