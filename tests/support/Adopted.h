// Test support: holding the creator's reference of a new reference-counted object.
#pragma once

#include "corvel/kernel/IRefCountable.h"

namespace corv::test {

/// A VRefPtr that takes over the reference the caller was given with `created` (a Create, a Retain... or a new
/// object); null stays null.
template <class T> VRefPtr<T> Adopted(T* created) {
    VRefPtr<T> held;
    held.Adopt(created);
    return held;
}

} // namespace corv::test
