// The abstract value: flags and the neutral versions of the value operations; the multiple value.
#include "corvel/values/VValue.h"

#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VError.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

namespace corv {

namespace {

/// The last error of `stream`: a value without a stream form reads and writes nothing.
[[nodiscard]] VError StreamLastError(const VStream* stream) {
    // A null stream counts as success, so the base stream operations can be called without one.
    return stream != nullptr ? stream->GetLastError() : VE_OK;
}

/// The one member of the comparison options that has a JSON form.
const VStr kDiacriticalName(L"diacritical");

} // namespace

// ---- VCompareOptions

VError VCompareOptions::ToJSON(VJSONObject* object) const {
    VJSONValue diacritical;
    diacritical.SetBool(fDiacritical);
    object->SetProperty(kDiacriticalName, diacritical);
    return VE_OK;
}

// Works as an overlay: the language manager, LIKE, begins-with and epsilon members keep what the
// caller set before, so an object can be applied on top of prepared options.
VError VCompareOptions::FromJSON(const VJSONObject* object) {
    const VJSONValue diacritical = object->GetProperty(kDiacriticalName);
    if (diacritical.IsBool())
        fDiacritical = diacritical.IsTrue();
    return VE_OK;
}

// ---- VValue

VValue::~VValue() = default;

// Starting from flags 0x00, SetNull(true) gives 0x01, runs the null hook, then gives 0x03 and runs
// the dirty hook. Starting from 0x02 it ends at 0x03 too, but the dirty hook is not called because
// the bit was already set.
void VValue::SetNull(bool isNull) {
    // Setting the current state also leaves the dirty bit alone, so a clean null value stays
    // clean. A hook that calls SetNull again with the new state returns here instead of recursing.
    if (IsNull() == isNull)
        return;
    // Only bit 0 changes, so the bits a derived class keeps in the upper six survive: 0x83 becomes
    // 0x82 when the value stops being null. The bit is switched before the hook so that an
    // override reads the new state from IsNull.
    fFlags = uint8_t(isNull ? (fFlags | kFlagNull) : (fFlags & ~kFlagNull));
    DoNullChanged();
    // The hook may have touched the flags; the new null state stands.
    fFlags = uint8_t(isNull ? (fFlags | kFlagNull) : (fFlags & ~kFlagNull));
    // Tested after the null hook on purpose: if the hook has already made the value dirty through
    // SetDirty, DoDirtyChanged has run and must not run a second time.
    if (!IsDirty()) {
        fFlags |= kFlagDirty;
        DoDirtyChanged();
    }
}

// Unlike SetNull, this does not write the bit again after the hook, so a change that an override
// of DoDirtyChanged makes to the dirty bit stands.
void VValue::SetDirty(bool isDirty) {
    if (IsDirty() == isDirty)
        return;
    fFlags = uint8_t(isDirty ? (fFlags | kFlagDirty) : (fFlags & ~kFlagDirty));
    DoDirtyChanged();
}

// A switch and not a negation: negating CR_UNCOMPARABLE would give 1000, which is no
// CompareResult. Equal and uncomparable read the same from either side.
CompareResult VValue::InvertCompResult(CompareResult result) {
    switch (result) {
    case CR_SMALLER:
        return CR_BIGGER;
    case CR_BIGGER:
        return CR_SMALLER;
    default:
        return result;
    }
}

// Every class that does not override this shares the one static descriptor, so callers must not
// delete the result.
const VValueInfo* VValue::GetValueInfo() const {
    // Built on first use and destroyed at exit, which removes kind 65535 from the registry.
    static const VValueInfo_default<VEmpty, VK_UNDEFINED> sBaseInfo;
    return &sBaseInfo;
}

// Leaves the flags alone as well: the null and dirty states are the same after the call.
void VValue::Clear() {}

// A class that holds one datum has to override both overloads, or the answer would depend on
// whether the caller's pointer is const.
const VValueSingle* VValue::IsVValueSingle() const { return nullptr; }
VValueSingle* VValue::IsVValueSingle() { return nullptr; }

VError VValue::FromJSONString(const VString& /*text*/, uint32_t /*options*/) {
    return _ThrowError(VE_CORV_NOT_IMPLEMENTED);
}

VError VValue::GetJSONString(VString& /*text*/, uint32_t /*options*/) const {
    return _ThrowError(VE_CORV_NOT_IMPLEMENTED);
}

VError VValue::FromJSONValue(const VJSONValue& /*json*/) { return _ThrowError(VE_CORV_NOT_IMPLEMENTED); }

VError VValue::GetJSONValue(VJSONValue& json, uint32_t /*options*/) const {
    // Done before the error is raised, so the caller does not find an earlier value in the output
    // after the failure.
    json.SetUndefined();
    return _ThrowError(VE_CORV_NOT_IMPLEMENTED);
}

// The options forms do not fall back on the diacritical ones. A class with a datum therefore has
// four primary comparisons to override, this one, CompareToSameKindPtrWithOptions,
// CompareToSameKind and CompareToSameKindPtr; otherwise any two of its values compare equal.
CompareResult VValue::CompareToSameKindWithOptions(const VValue* /*other*/, const VCompareOptions& /*options*/) const {
    return CR_EQUAL;
}

bool VValue::EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const {
    // CR_UNCOMPARABLE is not CR_EQUAL, so values that cannot be compared count as different.
    return CompareToSameKindWithOptions(other, options) == CR_EQUAL;
}

CompareResult VValue::CompareToSameKindPtrWithOptions(const void* /*data*/, const VCompareOptions& /*options*/) const {
    return CR_EQUAL;
}

bool VValue::EqualToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const {
    return CompareToSameKindPtrWithOptions(data, options) == CR_EQUAL;
}

CompareResult VValue::Swap_CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const {
    // If this value is smaller than the packed one, the answer is CR_BIGGER, because the packed
    // value is the one being placed.
    return InvertCompResult(CompareToSameKindPtrWithOptions(data, options));
}

CompareResult VValue::CompareToSameKind(const VValue* /*other*/, bool /*diacritical*/) const { return CR_EQUAL; }

CompareResult VValue::CompareBeginingToSameKind(const VValue* other, bool diacritical) const {
    // Compares the whole value: matching on a prefix exists only where a class overrides this.
    return CompareToSameKind(other, diacritical);
}

bool VValue::EqualToSameKind(const VValue* other, bool diacritical) const {
    return CompareToSameKind(other, diacritical) == CR_EQUAL;
}

bool VValue::FromValueSameKind(const VValue* /*other*/) { return false; }

CompareResult VValue::CompareToSameKindPtr(const void* /*data*/, bool /*diacritical*/) const { return CR_EQUAL; }

CompareResult VValue::Swap_CompareToSameKindPtr(const void* data, bool diacritical) const {
    return InvertCompResult(CompareToSameKindPtr(data, diacritical));
}

CompareResult VValue::CompareBeginingToSameKindPtr(const void* data, bool diacritical) const {
    return CompareToSameKindPtr(data, diacritical);
}

bool VValue::IsTheBeginingToSameKindPtr(const void* data, bool diacritical) const {
    // Built on CompareToSameKindPtr, not on CompareBeginingToSameKindPtr, so a class with prefix
    // matching has to override both.
    return CompareToSameKindPtr(data, diacritical) == CR_EQUAL;
}

bool VValue::EqualToSameKindPtr(const void* data, bool diacritical) const {
    return CompareToSameKindPtr(data, diacritical) == CR_EQUAL;
}

CompareResult VValue::CompareToSameKind_Like(const VValue* other, bool diacritical) const {
    return CompareToSameKind(other, diacritical);
}

CompareResult VValue::CompareBeginingToSameKind_Like(const VValue* other, bool diacritical) const {
    return CompareBeginingToSameKind(other, diacritical);
}

bool VValue::EqualToSameKind_Like(const VValue* other, bool diacritical) const {
    return EqualToSameKind(other, diacritical);
}

CompareResult VValue::CompareToSameKindPtr_Like(const void* data, bool diacritical) const {
    return CompareToSameKindPtr(data, diacritical);
}

CompareResult VValue::Swap_CompareToSameKindPtr_Like(const void* data, bool diacritical) const {
    // Inverts the plain comparison, so overriding CompareToSameKindPtr_Like alone does not change
    // this result.
    return InvertCompResult(CompareToSameKindPtr(data, diacritical));
}

CompareResult VValue::CompareBeginingToSameKindPtr_Like(const void* data, bool diacritical) const {
    return CompareBeginingToSameKindPtr(data, diacritical);
}

bool VValue::IsTheBeginingToSameKindPtr_Like(const void* data, bool diacritical) const {
    return IsTheBeginingToSameKindPtr(data, diacritical);
}

bool VValue::EqualToSameKindPtr_Like(const void* data, bool diacritical) const {
    return EqualToSameKindPtr(data, diacritical);
}

bool VValue::Swap_EqualToSameKindPtr_Like(const void* data, bool diacritical) const {
    return EqualToSameKindPtr(data, diacritical);
}

// The unchanged address means zero bytes consumed, which agrees with GetSpace answering 0. An
// override must advance past what it read, since callers may continue from the result.
const void* VValue::LoadFromPtr(const void* data, bool /*refOnly*/) { return data; }

void* VValue::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return data; }

// GetFullSpaceOnDisk and GetStreamSpace call this with 0, meaning no limit, so one override that
// answers 16 makes all three answer 16.
uint32_t VValue::GetSpace(uint32_t /*max*/) const { return 0; }

uint32_t VValue::GetFullSpaceOnDisk() const { return GetSpace(0); }

// An error already pending on the stream is returned even though nothing is read here.
VError VValue::ReadFromStream(VStream* stream, int32_t /*param*/) { return StreamLastError(stream); }

VError VValue::WriteToStream(VStream* stream, int32_t /*param*/) const { return StreamLastError(stream); }

uint32_t VValue::GetStreamSpace() const { return GetSpace(0); }

VError VValue::Flush(void* /*a*/, void* /*b*/) const { return VE_OK; }

void VValue::SetReservedBlobNumber(int32_t /*number*/) {}

// Goes through the virtual Clone, so the result is null for a class whose Clone gives null, as
// VValueMultiple does.
VValue* VValue::FullyClone(bool /*forPush*/) const { return Clone(); }

void VValue::RestoreFromPop(void* /*context*/) {}

void VValue::Detach(bool /*mayEnlarge*/) {}

void VValue::SetOutsidePath(const VString& /*path*/, bool /*isRelative*/) {}

void VValue::GetOutsidePath(VString& /*path*/, bool* /*isRelative*/) {}

void VValue::SetOutsideSuffixe(const VString& /*suffix*/) {}

bool VValue::IsOutsidePath() { return false; }

VError VValue::ReloadFromOutsidePath() { return VE_OK; }

bool VValue::ForcePathIfEmpty() const { return false; }

void VValue::SetForcePathIfEmpty(bool /*force*/) {}

void VValue::SetHintRecNum(int32_t /*table*/, int32_t /*field*/, int32_t /*record*/) {}

void VValue::AssociateRecord(void* /*record*/, int32_t /*field*/) {}

bool VValue::HasInternalPropertyChanged() const { return false; }

VError VValue::ReadRawFromStream(VStream* stream, int32_t param) { return ReadFromStream(stream, param); }

void* VValue::GetDataBlob() const { return nullptr; }

bool VValue::CanBeEvaluated() const { return true; }

void VValue::AddJSONStamp() {}

void VValue::DoNullChanged() {}

void VValue::DoDirtyChanged() {}

// ---- VValueMultiple

VValueMultiple::~VValueMultiple() = default;

VValue* VValueMultiple::Clone() const { return nullptr; }

ValueKind VValueMultiple::GetValueKind() const { return VK_UNDEFINED; }

// Each setter calls the next wider one virtually: true becomes 1 as a word, 1 as a long and 1.0 in
// FromReal. Overriding FromLong thus catches booleans, bytes and words, but not FromLong8, which
// goes straight to FromReal.
void VValueMultiple::FromBoolean(bool value, VIndex index) { FromWord(int16_t(value ? 1 : 0), index); }

void VValueMultiple::FromByte(int8_t value, VIndex index) { FromLong(int32_t(value), index); }

void VValueMultiple::FromWord(int16_t value, VIndex index) { FromLong(int32_t(value), index); }

void VValueMultiple::FromLong(int32_t value, VIndex index) { FromReal(double(value), index); }

// A double holds integers exactly only up to 2^53: 9007199254740993 arrives as 9007199254740992. A
// class that needs all 64 bits must override this.
void VValueMultiple::FromLong8(int64_t value, VIndex index) { FromReal(double(value), index); }

// The end of the integer chain: without an override the value is dropped silently, and the index
// is not checked.
void VValueMultiple::FromReal(double /*value*/, VIndex /*index*/) {}

void VValueMultiple::FromFloat(const VFloat& /*value*/, VIndex /*index*/) {}

void VValueMultiple::FromString(const VString& /*value*/, VIndex /*index*/) {}

void VValueMultiple::FromDuration(const VDuration& /*value*/, VIndex /*index*/) {}

void VValueMultiple::FromTime(const VTime& /*value*/, VIndex /*index*/) {}

CompareResult VValueMultiple::CompareTo(const VValueSingle& /*value*/, bool /*diacritical*/, VIndex /*index*/) const {
    return CR_UNCOMPARABLE;
}

} // namespace corv
