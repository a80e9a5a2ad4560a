// Typed bag keys: attribute names bound to a C type and the value class the attribute is stored as.
#pragma once

#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/text/VString.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corv {

/// How a C type T travels through a value class V. When T is V the value is stored and read as it is; numbers go
/// through the value's conversions (Boolean, 32-bit, 64-bit or real by the width of T).
template <class T, class V> struct VBagKeyConverter {
    static_assert(std::is_arithmetic<T>::value || std::is_same<T, V>::value,
                  "a typed bag key takes a number or the value class itself");

    static void ToValue(const T& value, V& out) {
        if constexpr (std::is_same<T, bool>::value)
            out.FromBoolean(value);
        else if constexpr (std::is_floating_point<T>::value)
            out.FromReal(double(value));
        else if constexpr (sizeof(T) <= 4)
            out.FromLong(int32_t(value));
        else
            out.FromLong8(int64_t(value));
    }
    static T FromValue(const V& value) {
        if constexpr (std::is_same<T, bool>::value)
            return value.GetBoolean();
        else if constexpr (std::is_floating_point<T>::value)
            return T(value.GetReal());
        else if constexpr (sizeof(T) <= 4)
            return T(value.GetLong());
        else
            return T(value.GetLong8());
    }
};

/// The name of a typed key, and the storing and reading of a T through a V that the typed keys share. The name is a
/// borrowed literal (or, from a wide literal, an owned UTF-8 copy).
class StBagKeyName {
public:
    template <size_t N>
    constexpr explicit StBagKeyName(const char (&name)[N]) : fKey(name, StPackedDictionaryKey::Borrow()) {}
    explicit StBagKeyName(const wchar_t* name) : fKey(name) {}

    const StPackedDictionaryKey& GetKey() const { return fKey; }
    operator const StPackedDictionaryKey&() const { return fKey; }

protected:
    /// Stores the value as a V. Requires: `bag` is not null.
    template <class T, class V> void _Store(VValueBag* bag, const T& value) const {
        if constexpr (std::is_same<T, V>::value) {
            bag->SetAttribute(fKey, value);
        } else {
            V stored;
            VBagKeyConverter<T, V>::ToValue(value, stored);
            bag->SetAttribute(fKey, stored);
        }
    }
    /// Reads the attribute through a V into `out`; false (out unchanged) when it is absent. Requires: `bag` is not
    /// null.
    template <class T, class V> bool _Read(const VValueBag* bag, T& out) const {
        if constexpr (std::is_same<T, V>::value) {
            return bag->GetAttribute(fKey, out);
        } else {
            V stored;
            if (!bag->GetAttribute(fKey, stored))
                return false;
            out = VBagKeyConverter<T, V>::FromValue(stored);
            return true;
        }
    }

    StPackedDictionaryKey fKey;
};

/// A typed key without default: setting always stores the value as a V; getting reports whether the attribute
/// exists.
template <class T, class V> class StBagKeyNoDefault : public StBagKeyName {
public:
    using StBagKeyName::StBagKeyName;

    /// Stores the value as a V; nothing for a null bag.
    void Set(VValueBag* bag, const T& value) const {
        if (bag != nullptr)
            _Store<T, V>(bag, value);
    }
    /// Reads the attribute through a V into `out`; false (out unchanged) when it is absent or the bag is null.
    bool Get(const VValueBag* bag, T& out) const { return bag != nullptr && _Read<T, V>(bag, out); }
};

/// The C-string key: the UTF-8 text is stored as a VString and read back as one.
template <> class StBagKeyNoDefault<const char*, const char*> : public StBagKeyName {
public:
    using StBagKeyName::StBagKeyName;

    /// Stores the UTF-8 text (an empty one for a null pointer); nothing for a null bag.
    void Set(VValueBag* bag, const char* value) const {
        if (bag == nullptr)
            return;
        VString text(value != nullptr ? value : "");
        bag->SetAttribute(fKey, text);
    }
    bool Get(const VValueBag* bag, VString& out) const { return bag != nullptr && bag->GetAttribute(fKey, out); }
};

/// A typed key with a default: getting an absent attribute gives the default, and setting the default removes the
/// attribute instead of storing it.
template <class T, class V> class StBagKeyWithDefault : public StBagKeyName {
public:
    template <size_t N>
    constexpr StBagKeyWithDefault(const char (&name)[N], const T& defaultValue)
        : StBagKeyName(name), fDefault(defaultValue) {}
    StBagKeyWithDefault(const wchar_t* name, const T& defaultValue) : StBagKeyName(name), fDefault(defaultValue) {}

    const T& GetDefault() const { return fDefault; }

    /// Stores the value as a V, or removes the attribute when the value equals the default; nothing for a null bag.
    void Set(VValueBag* bag, const T& value) const {
        if (bag == nullptr)
            return;
        if (value == fDefault)
            bag->RemoveAttribute(fKey);
        else
            _Store<T, V>(bag, value);
    }
    /// The attribute read through a V, or the default when it is absent (or the bag is null).
    T Get(const VValueBag* bag) const {
        T out = fDefault;
        Get(bag, out);
        return out;
    }
    /// As above into `out`; true when the attribute exists.
    bool Get(const VValueBag* bag, T& out) const {
        if (bag != nullptr && _Read<T, V>(bag, out))
            return true;
        out = fDefault;
        return false;
    }

private:
    T fDefault;
};

} // namespace corv
