// Reference counting: the counted mixins, the smart pointer and in-place assignment.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace corv {

/// An atomically reference-counted object. A new object's count is 1 and belongs to its creator;
/// the release that brings the count to 0 calls DoOnRefCountZero, which deletes the object.
class IRefCountable {
public:
    IRefCountable() = default;
    IRefCountable(const IRefCountable&) : fRefCount(1) {}
    IRefCountable& operator=(const IRefCountable&) { return *this; }
    virtual ~IRefCountable();

    /// Adds a reference; `debugInfo` is ignored. Returns the new count.
    virtual int32_t Retain(const char* debugInfo = nullptr) const;
    /// Drops a reference; `debugInfo` is ignored. Returns the new count; at 0 the object is gone.
    virtual int32_t Release(const char* debugInfo = nullptr) const;
    /// Hook with which an object releases the objects it depends on; does nothing here.
    virtual void ReleaseDependencies();

    int32_t GetRefCount() const;
    /// Adds a reference unless the count already reached 0 (the object is being destroyed); whether it did.
    /// For registries that find objects they do not hold.
    bool TryRetain() const;

protected:
    /// Called once, by the release that produced the count 0. Deletes the object.
    virtual void DoOnRefCountZero();

private:
    mutable std::atomic<int32_t> fRefCount{1};
};

/// A reference count without virtual functions, for classes that have no destructor of their own.
/// The final release frees the memory as an INonVirtualRefCountable; no derived destructor runs.
class INonVirtualRefCountable {
public:
    INonVirtualRefCountable() = default;
    INonVirtualRefCountable(const INonVirtualRefCountable&) = delete;
    INonVirtualRefCountable& operator=(const INonVirtualRefCountable&) = delete;

    int32_t Retain() const;
    int32_t Release() const;
    int32_t GetRefCount() const { return fRefCount.load(); }

private:
    mutable std::atomic<int32_t> fRefCount{1};
};

/// Holds one reference to a reference-counted object; a null pointer is allowed.
template <class T> class VRefPtr {
public:
    VRefPtr() = default;
    /// Retains `object`.
    explicit VRefPtr(T* object) : fObject(object) {
        if (fObject != nullptr)
            fObject->Retain();
    }
    VRefPtr(const VRefPtr& other) : VRefPtr(other.fObject) {}
    VRefPtr(VRefPtr&& other) noexcept : fObject(std::exchange(other.fObject, nullptr)) {}
    ~VRefPtr() {
        if (fObject != nullptr)
            fObject->Release();
    }

    /// Retains the new object before releasing the old one, so self-assignment is safe.
    VRefPtr& operator=(const VRefPtr& other) {
        Set(other.fObject);
        return *this;
    }
    VRefPtr& operator=(VRefPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(fObject, std::exchange(other.fObject, nullptr));
            if (old != nullptr)
                old->Release();
        }
        return *this;
    }

    /// Retains `object` and releases the previously held one.
    void Set(T* object) {
        if (object != nullptr)
            object->Retain();
        T* old = std::exchange(fObject, object);
        if (old != nullptr)
            old->Release();
    }
    /// Takes over the caller's reference to `object` without retaining it.
    void Adopt(T* object) {
        T* old = std::exchange(fObject, object);
        if (old != nullptr)
            old->Release();
    }
    /// Hands the held reference to the caller.
    T* Forget() { return std::exchange(fObject, nullptr); }

    T* Get() const { return fObject; }
    T* operator->() const { return fObject; }
    T& operator*() const { return *fObject; }
    explicit operator bool() const { return fObject != nullptr; }
    bool operator==(const VRefPtr& other) const { return fObject == other.fObject; }
    bool operator!=(const VRefPtr& other) const { return fObject != other.fObject; }

private:
    T* fObject = nullptr;
};

/// Assigns a reference-counted pointer in place: nothing when `target` is null or already holds
/// `object`; else retains `object`, stores it, and releases what was stored. The texts are ignored.
template <class T>
void CopyRefCountable(T** target, T* object, const char* /*debugInfo*/ = nullptr,
                      const char* /*debugInfo2*/ = nullptr) {
    if (target == nullptr || *target == object)
        return;
    if (object != nullptr)
        object->Retain();
    T* old = *target;
    *target = object;
    if (old != nullptr)
        old->Release();
}

} // namespace corv
