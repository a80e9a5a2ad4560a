// The abstract value, the multiple-value base, comparison results and options, and value kinds.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>

namespace corv {

class VBlob;
class VDuration;
class VFloat;
class VIntlMgr;
class VJSONObject;
class VJSONValue;
class VStream;
class VString;
class VTime;
class VUUID;
class VValueInfo;
class VValueSingle;
struct VValueInfoMap;

/// The order of a value relative to another. CR_UNCOMPARABLE marks two values that cannot be
/// compared (an empty value, an array).
enum CompareResult : int32_t {
    CR_SMALLER = -1,
    CR_EQUAL = 0,
    CR_BIGGER = 1,
    CR_UNCOMPARABLE = -1000,
};

/// The 16-bit kind number of a value class, the key of the kind registry and of the stream forms.
using ValueKind = uint16_t;

constexpr ValueKind VK_EMPTY = 0;
constexpr ValueKind VK_BOOLEAN = 1;
constexpr ValueKind VK_BYTE = 2;
constexpr ValueKind VK_WORD = 3;
constexpr ValueKind VK_LONG = 4;
constexpr ValueKind VK_LONG8 = 5;
constexpr ValueKind VK_REAL = 6;
constexpr ValueKind VK_FLOAT = 7;
constexpr ValueKind VK_TIME = 8;
constexpr ValueKind VK_DURATION = 9;
constexpr ValueKind VK_STRING = 10;
constexpr ValueKind VK_BLOB = 11;
constexpr ValueKind VK_UUID = 13;
constexpr ValueKind VK_ARRAY_BOOLEAN = 100;
constexpr ValueKind VK_ARRAY_BYTE = 101;
constexpr ValueKind VK_ARRAY_WORD = 102;
constexpr ValueKind VK_ARRAY_LONG = 103;
constexpr ValueKind VK_ARRAY_LONG8 = 104;
constexpr ValueKind VK_ARRAY_REAL = 105;
constexpr ValueKind VK_ARRAY_FLOAT = 106;
constexpr ValueKind VK_ARRAY_TIME = 107;
constexpr ValueKind VK_ARRAY_DURATION = 108;
constexpr ValueKind VK_ARRAY_STRING = 109;
constexpr ValueKind VK_ARRAY_BLOB = 110;
constexpr ValueKind VK_ARRAY_IMAGE = 111;
constexpr ValueKind VK_BAG = 200;
/// The abstract base: the kind of the descriptor that a class without its own descriptor answers.
constexpr ValueKind VK_UNDEFINED = 65535;

/// The 'corv' error of an operation that a class does not implement.
constexpr VError VE_CORV_NOT_IMPLEMENTED = VE_CORV(2);

/// The tolerance of the real comparisons that take no options: reals closer than this are equal.
constexpr double kDefaultRealEpsilon = 1e-6;

/// Options of the comparisons whose names end in WithOptions. A plain record, copied freely.
class VCompareOptions {
public:
    /// The international manager whose collation compares text; null leaves the choice to the value.
    VIntlMgr* GetIntlManager() const { return fIntlMgr; }
    void SetIntlManager(VIntlMgr* manager) { fIntlMgr = manager; }

    /// Text comparisons treat the other text's wildcards as in LIKE.
    bool IsLike() const { return fLike; }
    void SetLike(bool like) { fLike = like; }

    /// Text comparisons are sensitive to case and diacritics; reals compare exactly.
    bool IsDiacritical() const { return fDiacritical; }
    void SetDiacritical(bool diacritical) { fDiacritical = diacritical; }

    /// A text comparison only tests whether the value's text begins with the other text.
    bool IsBeginsWith() const { return fBeginsWith; }
    void SetBeginsWith(bool beginsWith) { fBeginsWith = beginsWith; }

    /// Two reals closer than this are equal when diacritical is false.
    double GetEpsilon() const { return fEpsilon; }
    void SetEpsilon(double epsilon) { fEpsilon = epsilon; }

    /// Sets the object's property "diacritical" to JSON true or false; the other members have no JSON form.
    /// 0. Requires: `object` is not null.
    [[nodiscard]] VError ToJSON(VJSONObject* object) const;
    /// Takes the diacritical member from the object's property "diacritical" when that is JSON true or
    /// false, and leaves it otherwise. 0. Requires: `object` is not null.
    [[nodiscard]] VError FromJSON(const VJSONObject* object);

private:
    VIntlMgr* fIntlMgr = nullptr;
    bool fLike = false;
    bool fDiacritical = false;
    bool fBeginsWith = false;
    double fEpsilon = kDefaultRealEpsilon;
};

/// Root of every typed value: a null flag, a dirty flag and the virtual operations that the
/// concrete kinds override. The base versions do nothing and answer neutral results.
///
/// The flags byte is protected so that a derived class may keep bits of its own in its upper
/// six bits; bits 0 (null) and 1 (dirty) belong to this class.
class VValue : public VObject {
public:
    /// Not null and dirty.
    constexpr VValue() noexcept = default;
    VValue(const VValue&) = default;
    VValue& operator=(const VValue&) = default;
    ~VValue() override;

    // ---- Flags.

    bool IsNull() const { return (fFlags & kFlagNull) != 0; }
    bool IsDirty() const { return (fFlags & kFlagDirty) != 0; }
    /// Changing the null state calls DoNullChanged, then leaves the value dirty (DoDirtyChanged is
    /// called when the dirty bit goes from clear to set). Setting the current state does nothing.
    void SetNull(bool isNull);
    /// Changing the dirty state calls DoDirtyChanged; setting the current state does nothing.
    void SetDirty(bool isDirty);

    // ---- The kind registry. Registrations happen in static initialisers and exit-time
    // destructors; in between the registry is only read, so it takes no lock.

    /// Enters `info` under its registry kind; a later registration of the same key replaces it.
    static void RegisterValueInfo(const VValueInfo* info);
    /// Removes the entry of `info`'s registry kind, whatever descriptor that entry holds.
    static void UnregisterValueInfo(const VValueInfo* info);
    /// The descriptor registered under `kind`, or null.
    static const VValueInfo* ValueInfoFromValueKind(ValueKind kind);
    /// A new value made by the descriptor registered under `kind`, owned by the caller; null when
    /// no descriptor is registered under it.
    static VValue* NewValueFromValueKind(ValueKind kind);

    /// Exchanges CR_SMALLER and CR_BIGGER; every other result is returned unchanged.
    static CompareResult InvertCompResult(CompareResult result);

    // ---- Virtual operations. DebugDump is VObject's: it writes nothing and answers UTF-8.

    /// The descriptor of the value's kind. This version answers the descriptor of kind 65535,
    /// built and registered on the first call. Requires: that first call does not race another.
    virtual const VValueInfo* GetValueInfo() const;
    virtual void Clear();
    /// The object itself when it holds one datum, else null.
    virtual const VValueSingle* IsVValueSingle() const;
    virtual VValueSingle* IsVValueSingle();

    /// The JSON forms: not implemented here. Each raises and returns VE_CORV_NOT_IMPLEMENTED; GetJSONValue
    /// first makes `json` undefined.
    [[nodiscard]] virtual VError FromJSONString(const VString& text, uint32_t options);
    [[nodiscard]] virtual VError GetJSONString(VString& text, uint32_t options) const;
    [[nodiscard]] virtual VError FromJSONValue(const VJSONValue& json);
    [[nodiscard]] virtual VError GetJSONValue(VJSONValue& json, uint32_t options) const;

    /// Comparisons with another value of the same kind, or with the packed form of one at `data`.
    /// The base versions answer CR_EQUAL (or true); the derived forms are built on the primary
    /// ones as stated, so a class that overrides the primary forms gets the others.
    virtual CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const;
    /// CompareToSameKindWithOptions gives CR_EQUAL.
    virtual bool EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const;
    virtual CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const;
    /// CompareToSameKindPtrWithOptions gives CR_EQUAL.
    virtual bool EqualToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const;
    /// The order of the packed form relative to this value: CompareToSameKindPtrWithOptions inverted.
    virtual CompareResult Swap_CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const;

    virtual CompareResult CompareToSameKind(const VValue* other, bool diacritical) const;
    /// CompareToSameKind.
    virtual CompareResult CompareBeginingToSameKind(const VValue* other, bool diacritical) const;
    /// CompareToSameKind gives CR_EQUAL.
    virtual bool EqualToSameKind(const VValue* other, bool diacritical) const;
    /// Copies the datum and null state of another value of the same kind; true when it did.
    /// This version copies nothing and answers false.
    virtual bool FromValueSameKind(const VValue* other);
    virtual CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const;
    /// CompareToSameKindPtr inverted.
    virtual CompareResult Swap_CompareToSameKindPtr(const void* data, bool diacritical) const;
    /// CompareToSameKindPtr.
    virtual CompareResult CompareBeginingToSameKindPtr(const void* data, bool diacritical) const;
    /// CompareToSameKindPtr gives CR_EQUAL.
    virtual bool IsTheBeginingToSameKindPtr(const void* data, bool diacritical) const;
    /// CompareToSameKindPtr gives CR_EQUAL.
    virtual bool EqualToSameKindPtr(const void* data, bool diacritical) const;

    /// The LIKE forms: without wildcards of their own they are the plain forms.
    virtual CompareResult CompareToSameKind_Like(const VValue* other, bool diacritical) const;
    virtual CompareResult CompareBeginingToSameKind_Like(const VValue* other, bool diacritical) const;
    virtual bool EqualToSameKind_Like(const VValue* other, bool diacritical) const;
    virtual CompareResult CompareToSameKindPtr_Like(const void* data, bool diacritical) const;
    /// CompareToSameKindPtr inverted.
    virtual CompareResult Swap_CompareToSameKindPtr_Like(const void* data, bool diacritical) const;
    virtual CompareResult CompareBeginingToSameKindPtr_Like(const void* data, bool diacritical) const;
    virtual bool IsTheBeginingToSameKindPtr_Like(const void* data, bool diacritical) const;
    virtual bool EqualToSameKindPtr_Like(const void* data, bool diacritical) const;
    /// EqualToSameKindPtr (equality is symmetric).
    virtual bool Swap_EqualToSameKindPtr_Like(const void* data, bool diacritical) const;

    /// Reads the packed form at `data`; returns the address just past it. Reads nothing here.
    virtual const void* LoadFromPtr(const void* data, bool refOnly);
    /// Writes the packed form at `data`, at most `max` bytes when max is not 0; returns the address
    /// just past it. Writes nothing here.
    virtual void* WriteToPtr(void* data, bool refOnly, uint32_t max) const;
    /// Bytes of the packed form, at most `max` when max is not 0. 0 here.
    virtual uint32_t GetSpace(uint32_t max) const;
    /// GetSpace(0).
    virtual uint32_t GetFullSpaceOnDisk() const;
    /// Reads the stream form; returns the stream's last error. Reads nothing here.
    [[nodiscard]] virtual VError ReadFromStream(VStream* stream, int32_t param);
    /// Writes the stream form; returns the stream's last error. Writes nothing here.
    [[nodiscard]] virtual VError WriteToStream(VStream* stream, int32_t param) const;
    /// GetSpace(0).
    virtual uint32_t GetStreamSpace() const;

    // Hooks of stored values (blob numbers, outside paths, record hints). Every class of the
    // library keeps these neutral versions.
    [[nodiscard]] virtual VError Flush(void* a, void* b) const;
    virtual void SetReservedBlobNumber(int32_t number);
    /// Clone.
    virtual VValue* FullyClone(bool forPush) const;
    virtual void RestoreFromPop(void* context);
    virtual void Detach(bool mayEnlarge);
    virtual void SetOutsidePath(const VString& path, bool isRelative);
    /// Leaves its outputs as they are.
    virtual void GetOutsidePath(VString& path, bool* isRelative);
    virtual void SetOutsideSuffixe(const VString& suffix);
    virtual bool IsOutsidePath();
    [[nodiscard]] virtual VError ReloadFromOutsidePath();
    virtual bool ForcePathIfEmpty() const;
    virtual void SetForcePathIfEmpty(bool force);
    virtual void SetHintRecNum(int32_t table, int32_t field, int32_t record);
    virtual void AssociateRecord(void* record, int32_t field);
    virtual bool HasInternalPropertyChanged() const;
    /// ReadFromStream(stream, param).
    [[nodiscard]] virtual VError ReadRawFromStream(VStream* stream, int32_t param);
    virtual void* GetDataBlob() const;

    /// A new value of the same class with the same datum and null flag, owned by the caller.
    virtual VValue* Clone() const = 0;
    virtual bool CanBeEvaluated() const;
    virtual void AddJSONStamp();

protected:
    static constexpr uint8_t kFlagNull = 0x01;
    static constexpr uint8_t kFlagDirty = 0x02;

    /// Called by SetNull after the null bit changed; the bit is written again afterwards.
    virtual void DoNullChanged();
    /// Called by SetDirty when the dirty bit changed, and by SetNull when it set the dirty bit.
    virtual void DoDirtyChanged();

    uint8_t fFlags = kFlagDirty;

private:
    /// The registry: created empty by the first registration and never freed. A plain pointer
    /// is constant-initialised, so registrations from any static initialiser find it ready.
    static VValueInfoMap* sInfos;
};

/// Base of the values that hold several data (the typed arrays): element-wise setters whose
/// defaults funnel every integer width into FromReal, which does nothing here.
class VValueMultiple : public VValue {
public:
    constexpr VValueMultiple() noexcept = default;
    ~VValueMultiple() override;

    /// Null: a multiple value has no generic copy.
    VValue* Clone() const override;

    /// 65535; the registered kind of an array is the one its descriptor holds.
    virtual ValueKind GetValueKind() const;
    /// The number of elements.
    virtual VIndex GetCount() const = 0;
    /// FromWord(value, index).
    virtual void FromBoolean(bool value, VIndex index);
    /// FromLong(value, index).
    virtual void FromByte(int8_t value, VIndex index);
    /// FromLong(value, index).
    virtual void FromWord(int16_t value, VIndex index);
    /// FromReal(value, index).
    virtual void FromLong(int32_t value, VIndex index);
    /// FromReal(the nearest double, index).
    virtual void FromLong8(int64_t value, VIndex index);
    virtual void FromReal(double value, VIndex index);
    virtual void FromFloat(const VFloat& value, VIndex index);
    virtual void FromString(const VString& value, VIndex index);
    virtual void FromDuration(const VDuration& value, VIndex index);
    virtual void FromTime(const VTime& value, VIndex index);
    /// CR_UNCOMPARABLE here.
    virtual CompareResult CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const;
};

} // namespace corv
