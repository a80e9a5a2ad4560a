// The per-kind value descriptor and the descriptor templates that the value classes instantiate.
#pragma once

#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/values/VValue.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace corv {

/// The descriptor of one value kind: creates values of the kind and works on their packed
/// memory forms. Descriptors are process-wide static objects, one per kind; constructing one
/// registers it under its registry kind and destroying it removes that key from the registry.
class VValueInfo : public VObject {
public:
    /// Kind and registry kind both `kind`; registers the descriptor.
    explicit VValueInfo(ValueKind kind);
    /// Kind `kind`, registered under `registryKind`.
    VValueInfo(ValueKind kind, ValueKind registryKind);
    VValueInfo(const VValueInfo&) = delete;
    VValueInfo& operator=(const VValueInfo&) = delete;
    /// Removes the entry of the registry kind, whatever descriptor that entry holds.
    ~VValueInfo() override;

    /// The kind that values of this descriptor report.
    ValueKind GetKind() const { return fKind; }
    /// The key under which the descriptor is registered.
    ValueKind GetRegistryKind() const { return fRegistryKind; }

    /// A new empty value of the kind, owned by the caller.
    virtual VValue* Generate() const = 0;
    /// The same, for a value whose datum lives in `blob`.
    virtual VValue* Generate(VBlob* blob) const = 0;
    /// A new value read from the packed form at `data`, owned by the caller.
    virtual VValue* LoadFromPtr(const void* data, bool refOnly) const = 0;
    /// Reverses the byte order of the packed form at `data` in place; returns the address just
    /// past it. `fromNative` tells whether the form is in the host's order before the call.
    virtual void* ByteSwapPtr(void* data, bool fromNative) const = 0;

    /// Order of the packed form at `a` relative to the one at `b`; CR_EQUAL here.
    virtual CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical) const;
    /// Whether `a` begins with `b`, as an order; CR_EQUAL here.
    virtual CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const;
    /// CompareTwoPtrToData.
    virtual CompareResult CompareTwoPtrToData_Like(const void* a, const void* b, bool diacritical) const;
    /// CompareTwoPtrToDataBegining.
    virtual CompareResult CompareTwoPtrToDataBegining_Like(const void* a, const void* b, bool diacritical) const;
    /// CR_EQUAL here.
    virtual CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                         const VCompareOptions& options) const;
    /// Bytes of the packed form at `data`; 0 here.
    virtual uint32_t GetSizeOfValueDataPtr(const void* data) const;
    /// Typical bytes of a packed form; 0 here.
    virtual uint32_t GetAvgSpace() const;

private:
    ValueKind fKind;
    ValueKind fRegistryKind;
};

/// Descriptor of a kind without a fixed-size packed form: every creation makes a new VALUE.
/// Requires: VALUE is default-constructible and derives from VValue.
template <class VALUE, ValueKind KIND> class VValueInfo_default : public VValueInfo {
public:
    VValueInfo_default() : VValueInfo(KIND) {}
    /// Registered under `registryKind` instead of the kind.
    explicit VValueInfo_default(ValueKind registryKind) : VValueInfo(KIND, registryKind) {}

    VValue* Generate() const override { return new VALUE(); }
    /// The blob is not used.
    VValue* Generate(VBlob* /*blob*/) const override { return new VALUE(); }
    /// A new VALUE that reads the form with its own LoadFromPtr.
    VValue* LoadFromPtr(const void* data, bool refOnly) const override {
        VALUE* value = new VALUE();
        value->LoadFromPtr(data, refOnly);
        return value;
    }
    /// `data` unchanged.
    void* ByteSwapPtr(void* data, bool /*fromNative*/) const override { return data; }
};

/// The order of the number `a` relative to `b`. Reals are equal when they are the same number or closer than
/// `epsilon` (0: only the same number), and a NaN on either side gives CR_SMALLER; integers ignore `epsilon`.
template <class T> CompareResult CompareNumbers(T a, T b, double epsilon) {
    if constexpr (std::is_floating_point<T>::value) {
        if (std::isnan(a) || std::isnan(b))
            return CR_SMALLER;
        // The same number is equal under any epsilon, so an infinity equals itself.
        if (a == b || std::fabs(a - b) < epsilon)
            return CR_EQUAL;
    } else {
        (void)epsilon;
        if (a == b)
            return CR_EQUAL;
    }
    return a > b ? CR_BIGGER : CR_SMALLER;
}

/// Descriptor of a kind whose packed form is one datum of type T in the host's byte order.
/// Requires: VALUE is default-constructible to datum 0, not null and dirty, and its LoadFromPtr
/// reads one T. Integers (and a Boolean's unsigned byte) compare by value; doubles compare
/// within 1e-6 unless the flag asks for an exact comparison, and a NaN on either side sorts first.
template <class VALUE, ValueKind KIND, class T> class VValueInfo_scalar : public VValueInfo_default<VALUE, KIND> {
    static_assert(std::is_arithmetic<T>::value, "the storage of a scalar is a number");

public:
    VValueInfo_scalar() = default;

    /// Reverses the sizeof(T) bytes at `data`; the direction does not matter for one number.
    void* ByteSwapPtr(void* data, bool /*fromNative*/) const override {
        internal::ByteSwapElements(data, sizeof(T), 1);
        return static_cast<unsigned char*>(data) + sizeof(T);
    }

    CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical) const override {
        return CompareData(Load(a), Load(b), diacritical);
    }
    CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const override {
        return CompareTwoPtrToData(a, b, diacritical);
    }
    /// As CompareTwoPtrToData; for reals the options' diacritical member asks for exactness.
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& options) const override {
        return CompareData(Load(a), Load(b), options.IsDiacritical());
    }
    uint32_t GetSizeOfValueDataPtr(const void* /*data*/) const override { return uint32_t(sizeof(T)); }
    uint32_t GetAvgSpace() const override { return uint32_t(sizeof(T)); }

    /// The datum at `data`, which need not be aligned.
    static T Load(const void* data) {
        T value;
        std::memcpy(&value, data, sizeof(T));
        return value;
    }

    /// Order of `a` relative to `b` by the rule of the storage type: reals within kDefaultRealEpsilon are equal
    /// unless `exact` is set.
    static CompareResult CompareData(T a, T b, bool exact) {
        return CompareNumbers(a, b, exact ? 0.0 : kDefaultRealEpsilon);
    }
};

/// Descriptor of a typed array: every creation makes a new empty ARRAY; packed data is not read.
/// ELEMENT is the storage type of one element.
template <class ARRAY, ValueKind KIND, class ELEMENT> class VValueInfo_array : public VValueInfo_default<ARRAY, KIND> {
public:
    VValueInfo_array() = default;

    /// A new empty array; `data` is not read.
    VValue* LoadFromPtr(const void* /*data*/, bool /*refOnly*/) const override { return new ARRAY(); }
};

} // namespace corv
