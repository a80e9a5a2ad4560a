// The JSON value: construction, copies, setters, readers and comparison; the graph mutex and the constants.
#include "corvel/bags_json/VJSONValue.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONBinary.h"
#include "corvel/bags_json/VJSONGraph.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/internal/VJSONText.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include <cstring>
#include <functional>
#include <new>

namespace corv {

// The graph mutex comes first: every constant below may be copied by users as soon as it exists.
VCriticalSection StGraphLocker::sMutex;

// Constant-initialized, so it is ready before any value of static lifetime is built, in whatever
// file. A stamp is the counter's former value plus 1; once the counter stands at 4294967295 the
// unsigned sum wraps, and the next value gets 0.
std::atomic<uint32_t> VJSONValue::sStamp{0};

const VJSONValue VJSONValue::sUndefined(JSON_undefined);
const VJSONValue VJSONValue::sNull(JSON_null);
const VJSONValue VJSONValue::sTrue(JSON_true);
const VJSONValue VJSONValue::sFalse(JSON_false);
const VJSONValue VJSONValue::sLastType(JSON_last);
// Each template number equals the length of its literal (9 for the first, 15 for the last with its
// brackets and space), so the two change together.
const VStr<9> VJSONValue::sUndefinedString(L"undefined");
const VStr<4> VJSONValue::sNullString(L"null");
const VStr<4> VJSONValue::sTrueString(L"true");
const VStr<5> VJSONValue::sFalseString(L"false");
const VStr<15> VJSONValue::sObjectString(L"[object Object]");

// ---- Construction and copies ----------------------------------------------------------------------------

VJSONValue::VJSONValue() noexcept : fType(JSON_undefined), fStamp(_NewStamp()), fString(nullptr) {}

// Only kinds with a payload of their own need a case. A string keeps the null pointer and the
// length 0 set above, which is how the empty string is held.
VJSONValue::VJSONValue(JSONType type) : fType(type), fStamp(_NewStamp()), fString(nullptr) {
    switch (type) {
    case JSON_number:
        fNumber = 0.0;
        break;
    case JSON_date:
        fDate = 0;
        break;
    case JSON_object:
        // The creation reference becomes the value's own, so no Retain follows; _Dispose gives it
        // back.
        fObject = new (std::nothrow) VJSONObject();
        // When memory runs out the value becomes null. An object or array kind must have a
        // container behind it, because _Dispose, _CopyFrom and the readers call through the
        // pointer without a test.
        if (fObject == nullptr)
            fType = JSON_null;
        break;
    case JSON_array:
        fArray = new (std::nothrow) VJSONArray();
        if (fArray == nullptr)
            fType = JSON_null;
        break;
    default:
        break;
    }
}

// The caller keeps its own reference; the value adds a second one, which _Dispose releases.
VJSONValue::VJSONValue(VJSONObject* object)
    : fType(object != nullptr ? JSON_object : JSON_null), fStamp(_NewStamp()), fObject(object) {
    if (object != nullptr)
        object->Retain();
}

VJSONValue::VJSONValue(VJSONArray* array)
    : fType(array != nullptr ? JSON_array : JSON_null), fStamp(_NewStamp()), fArray(array) {
    if (array != nullptr)
        array->Retain();
}

// Starts as null and becomes a string only for a text that is not null. RetainBuffer fills in
// length and capacity along with the share, so the three fields describe the same block.
VJSONValue::VJSONValue(const VString& text) : fType(JSON_null), fStamp(_NewStamp()), fString(nullptr) {
    if (!text.IsNull()) {
        fType = JSON_string;
        fString = text.RetainBuffer(&fStringLength, &fStringCapacity);
    }
}

// Length and capacity are forced to 0 when the record has no buffer, so that code testing only
// fStringLength never reads through a null pointer.
VJSONValue::VJSONValue(const VInlineString& text)
    : fType(JSON_string), fStamp(_NewStamp()), fStringLength(text.fString != nullptr ? text.fLength : 0),
      fStringCapacity(text.fString != nullptr ? text.fMaxLength : 0), fString(text.fString) {
    text.RetainBlock();
}

VJSONValue::VJSONValue(double number) : fType(JSON_number), fStamp(_NewStamp()), fNumber(number) {}

// The null kind is set first because SetTime begins by disposing of the present payload, and there
// must be nothing to release yet.
VJSONValue::VJSONValue(const VTime& time) : fType(JSON_null), fStamp(_NewStamp()), fString(nullptr) { SetTime(time); }

// Null kind and stamp 0 are placeholders: _CopyFrom overwrites both without disposing, so it may
// only be run on a value that holds no reference.
VJSONValue::VJSONValue(const VJSONValue& other) : VObject(other), fType(JSON_null), fStamp(0), fString(nullptr) {
    _CopyFrom(other);
}

// No count changes and no stamp is taken: the reference moves over as bits. Making the source
// undefined is what keeps its destructor from releasing the same payload again.
VJSONValue::VJSONValue(VJSONValue&& other) noexcept
    : VObject(other), fType(other.fType), fStamp(other.fStamp), fStringLength(other.fStringLength),
      fStringCapacity(other.fStringCapacity), fString(nullptr) {
    _CopyPayloadBits(other);
    other.fType = JSON_undefined;
    other.fStringLength = 0;
    other.fStringCapacity = 0;
    other.fString = nullptr;
}

VJSONValue::~VJSONValue() { _Dispose(); }

// The temporary takes the new stamp in its copy constructor, and the move assignment then carries
// that stamp into this value.
VJSONValue& VJSONValue::operator=(const VJSONValue& other) {
    if (this != &other)
        *this = VJSONValue(other); // a copy first: the other may be held by what this value releases
    return *this;
}

VJSONValue& VJSONValue::operator=(VJSONValue&& other) noexcept {
    if (this != &other) {
        // The source is emptied into a local before anything is released, since it may live inside
        // the container this value holds. Moving an element of an array into the value holding
        // that array would otherwise read freed memory.
        VJSONValue taken(std::move(other));
        _Dispose();
        fType = taken.fType;
        fStringLength = taken.fStringLength;
        fStringCapacity = taken.fStringCapacity;
        _CopyPayloadBits(taken);
        fStamp = taken.fStamp;
        // The payload now belongs to this value; without this the local's destructor would release
        // it a second time.
        taken.fType = JSON_undefined;
    }
    return *this;
}

// For containers the kind and the pointer stay behind after the release, so a caller must set a
// new kind at once; a second call before that would release the reference twice.
void VJSONValue::_Dispose() {
    switch (fType) {
    case JSON_string: {
        // The record is a plain view without a share of its own, so releasing through it gives up
        // the value's share. The fields are then reset because Clear keeps the string kind and
        // needs a valid empty string.
        VInlineString record = _GetInline();
        record.ReleaseBlock();
        fString = nullptr;
        fStringLength = 0;
        fStringCapacity = 0;
        break;
    }
    case JSON_object:
        fObject->Release();
        break;
    case JSON_array:
        fArray->Release();
        break;
    default:
        break;
    }
}

void VJSONValue::_CopyPayloadBits(const VJSONValue& other) {
    static_assert(sizeof(fNumber) >= sizeof(fString) && sizeof(fNumber) >= sizeof(fDate), "the widest member");
    // The number is the widest member, so copying its bytes carries whichever member is in use.
    // Both values then name one reference that was counted once: the caller must either retain it
    // or empty the source.
    std::memcpy(&fNumber, &other.fNumber, sizeof(fNumber));
}

// Does not release what this value held before. The bits are copied first, and the switch then
// adds the reference that this copy needs for itself.
void VJSONValue::_CopyFrom(const VJSONValue& other) {
    fType = other.fType;
    fStringLength = other.fStringLength;
    fStringCapacity = other.fStringCapacity;
    _CopyPayloadBits(other);
    switch (fType) {
    case JSON_string:
        _GetInline().RetainBlock();
        break;
    case JSON_object:
        fObject->Retain();
        break;
    case JSON_array:
        fArray->Retain();
        break;
    default:
        break;
    }
    fStamp = _NewStamp();
}

// ---- Setters --------------------------------------------------------------------------------------------

void VJSONValue::SetNull() {
    _Dispose();
    fType = JSON_null;
}

void VJSONValue::SetUndefined() {
    _Dispose();
    fType = JSON_undefined;
}

void VJSONValue::SetBool(bool value) {
    _Dispose();
    fType = value ? JSON_true : JSON_false;
}

void VJSONValue::SetNumber(double number) {
    _Dispose();
    fType = JSON_number;
    fNumber = number;
}

void VJSONValue::SetString(const VString& text) {
    if (text.IsNull()) {
        SetNull();
        return;
    }
    // The value already shares this very block, so no count has to move.
    if (fType == JSON_string && fString != nullptr && text.GetCPointer() == fString)
        return;
    int32_t length = 0;
    int32_t capacity = 0;
    // The new share is taken before the old payload goes, because the text may itself live in the
    // container that _Dispose releases.
    UniChar* block = text.RetainBuffer(&length, &capacity);
    _Dispose();
    fType = JSON_string;
    fString = block;
    fStringLength = length;
    fStringCapacity = capacity;
}

void VJSONValue::SetString(const VInlineString& text) {
    // Two null pointers match as well, so setting an empty record on an empty string changes
    // nothing.
    if (fType == JSON_string && fString == text.fString)
        return;
    text.RetainBlock();
    _Dispose();
    fType = JSON_string;
    fString = text.fString;
    fStringLength = text.fString != nullptr ? text.fLength : 0;
    fStringCapacity = text.fString != nullptr ? text.fMaxLength : 0;
}

template <class Container> void VJSONValue::_SetContainer(JSONType kind, Container* container, Container*& slot) {
    if (container == nullptr) {
        SetNull();
        return;
    }
    // The kind is tested first, since the slot's bits are a pointer of this type only while the
    // kind matches.
    if (fType == kind && slot == container)
        return;
    // Retained before the release: the new container may be a child kept alive only by the one
    // being dropped, as when an object's value is replaced by one of its own properties.
    container->Retain();
    _Dispose();
    fType = kind;
    slot = container;
}

void VJSONValue::SetObject(VJSONObject* object) { _SetContainer(JSON_object, object, fObject); }

void VJSONValue::SetArray(VJSONArray* array) { _SetContainer(JSON_array, array, fArray); }

void VJSONValue::SetDate(int16_t year, int16_t month, int16_t day) {
    _Dispose();
    fType = JSON_date;
    fDate = internal::PackJSONDate(year, month, day);
}

void VJSONValue::SetTime(const VTime& time) {
    if (time.IsNull()) {
        SetNull();
        return;
    }
    // The time parts are read only because the call delivers them. The day is the UTC one: 23:30
    // on 4 May in a zone two hours behind UTC is stored as 5 May.
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    time.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    SetDate(year, month, day);
}

void VJSONValue::Clear() {
    switch (fType) {
    case JSON_true:
        fType = JSON_false;
        break;
    case JSON_string:
        // _Dispose leaves the string kind with no buffer and length 0, which is already the empty
        // string.
        _Dispose();
        break;
    case JSON_number:
        fNumber = 0.0;
        break;
    case JSON_date:
        fDate = 0;
        break;
    case JSON_object:
    case JSON_array:
        // A shared container is not emptied; only this value lets go of it, and other holders
        // still see its members.
        SetNull();
        break;
    default:
        break;
    }
}

// ---- Readers --------------------------------------------------------------------------------------------

double VJSONValue::GetNumber() const {
    switch (fType) {
    case JSON_true:
        return 1.0;
    case JSON_number:
        return fNumber;
    case JSON_string: {
        const VString text(_GetInline(), true);
        // The length test comes first, so a string without buffer is never indexed. The prefix
        // counts only at the very start: "-0x10" is read as a real.
        if (fStringLength >= 2 && fString[0] == u'0' && (fString[1] == u'x' || fString[1] == u'X'))
            return double(text.GetHexLong());
        return text.GetReal();
    }
    default:
        return 0.0;
    }
}

bool VJSONValue::GetBool() const {
    switch (fType) {
    case JSON_true:
    case JSON_object:
    case JSON_array:
        return true;
    case JSON_string:
        // Only the length counts, so the strings "0" and "false" are true.
        return fStringLength > 0;
    case JSON_number:
        return fNumber != 0.0;
    case JSON_date:
        return fDate != 0;
    default:
        return false;
    }
}

VError VJSONValue::GetString(VString& out) const {
    // One list serves the whole call and is handed down through nested arrays, which is how an
    // array can recognise itself further in.
    ArraysInProgress inProgress;
    return _GetString(out, inProgress);
}

VError VJSONValue::_GetString(VString& out, ArraysInProgress& inProgress) const {
    switch (fType) {
    case JSON_false:
        out.FromString(sFalseString);
        return VE_OK;
    case JSON_true:
        out.FromString(sTrueString);
        return VE_OK;
    case JSON_string:
        out.FromString(_GetInline());
        return VE_OK;
    case JSON_number:
        return VReal(fNumber).GetJSONString(out, 0);
    case JSON_object:
        out.FromString(sObjectString);
        return VE_OK;
    case JSON_array:
        return fArray->_GetString(out, inProgress);
    case JSON_date:
        internal::JSONDateText(fDate, internal::kJSONDateAlone, out);
        return VE_OK;
    case JSON_null:
    case JSON_undefined:
        out.Clear();
        return VE_OK;
    default:
        return VE_OK;
    }
}

void VJSONValue::GetTime(VTime& out) const {
    switch (fType) {
    case JSON_date:
        out.FromUTCTime(internal::JSONDateYear(fDate), internal::JSONDateMonth(fDate), internal::JSONDateDay(fDate), 0,
                        0, 0, 0);
        break;
    case JSON_string:
        out.FromString(VString(_GetInline()));
        break;
    default:
        out.Clear();
        out.SetNull(true);
        break;
    }
}

// Each pointer may be null when that part is not wanted.
bool VJSONValue::GetDate(int16_t* year, int16_t* month, int16_t* day) const {
    const bool isDate = fType == JSON_date;
    if (year != nullptr)
        *year = isDate ? internal::JSONDateYear(fDate) : 0;
    if (month != nullptr)
        *month = isDate ? internal::JSONDateMonth(fDate) : 0;
    if (day != nullptr)
        *day = isDate ? internal::JSONDateDay(fDate) : 0;
    return isDate;
}

VJSONValue VJSONValue::GetProperty(const VString& name) const {
    return fType == JSON_object ? fObject->GetProperty(name) : VJSONValue(sUndefined);
}

// Const because the value itself stays the same: the shared object changes, and every value
// holding it sees the new property.
bool VJSONValue::SetProperty(const VString& name, const VJSONValue& value) const {
    return fType == JSON_object && fObject->SetProperty(name, value);
}

// ---- Comparison -----------------------------------------------------------------------------------------

CompareResult VJSONValue::CompareTo(const VJSONValue& other, const VCompareOptions& options) const {
    if (fType == other.fType) {
        switch (fType) {
        case JSON_string: {
            const VString mine(_GetInline(), true);
            const VString theirs(other._GetInline(), true);
            return mine.CompareToSameKindWithOptions(&theirs, options);
        }
        case JSON_number:
            return VReal::sInfo.CompareTwoPtrToDataWithOptions(&fNumber, &other.fNumber, options);
        case JSON_object:
        case JSON_array: {
            const void* mine = fObject;
            const void* theirs = other.fObject;
            if (mine == theirs)
                return CR_EQUAL;
            // std::less orders unrelated pointers consistently, which the plain operator does not
            // promise. The order follows addresses, so it can differ from one run to the next.
            return std::less<const void*>()(mine, theirs) ? CR_SMALLER : CR_BIGGER;
        }
        case JSON_date: {
            // With the year in the high bits, plain integer order is calendar order: 3 May gives 5
            // * 256 + 3 = 1283 in the low half, above 1054 for 30 April. The signed type puts
            // negative years before positive ones.
            const int32_t mine = int32_t(fDate);
            const int32_t theirs = int32_t(other.fDate);
            return mine == theirs ? CR_EQUAL : (mine < theirs ? CR_SMALLER : CR_BIGGER);
        }
        case JSON_last:
            return CR_UNCOMPARABLE;
        default:
            return CR_EQUAL;
        }
    }
    const auto nullish = [](JSONType type) { return type == JSON_null || type == JSON_undefined; };
    // Tested before the kind numbers, which are 0 and 7 and would make null smaller than
    // undefined.
    if (nullish(fType) && nullish(other.fType))
        return CR_EQUAL;
    // No conversion takes place: the number 0 (kind 4) is bigger than true (kind 2).
    return fType < other.fType ? CR_SMALLER : CR_BIGGER;
}

bool VJSONValue::DeepEqualTo(const VJSONValue& other, const VCompareOptions& options) const {
    DeepEqualPairs pairs;
    return _DeepEqualTo(other, options, pairs);
}

bool VJSONValue::_DeepEqualTo(const VJSONValue& other, const VCompareOptions& options, DeepEqualPairs& pairs) const {
    // Stricter than CompareTo: null and undefined are different here. Past this test both sides
    // have the same kind, so the other's container pointer can be used directly.
    if (fType != other.fType)
        return false;
    switch (fType) {
    case JSON_object:
        return fObject->_DeepEqualTo(other.fObject, options, pairs);
    case JSON_array:
        return fArray->_DeepEqualTo(other.fArray, options, pairs);
    default:
        return CompareTo(other, options) == CR_EQUAL;
    }
}

// The registry of custom-object creators comes last.
VJSONObjectFactory VJSONObjectFactory::sFactory;

} // namespace corv
