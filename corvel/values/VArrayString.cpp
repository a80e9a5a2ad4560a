// The typed value arrays of reference elements and their kind descriptors.
#include "corvel/values/VArrayString.h"

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/text/VString.h"
#include "corvel/values/VStream.h"

#include <cstring>

namespace corv {

// Implements the arrays whose elements are objects on the heap, owned by the array through
// pointers. VArrayOfValues works on the element block as a row of pointers, where null stands for
// an element not stored yet; the string, float and blob arrays add their conversions and
// comparisons to it, while the image array keeps its pointers in the vector fValues. Public
// indexes start at 1 and the template's slots at 0, so index i lives in slot i - 1. Stores go
// through _Store and reads through _Give, which handle the null slots; a Find first asks
// _SearchRefusal and then walks with _Search. Sorting reaches the elements through SwapElements
// and CompareElements, and the QuickFind methods count on the order that CompareSlots defines.
const VValueInfo_array<VArrayFloat, VK_ARRAY_FLOAT, char> VArrayFloat::sInfo;
const VValueInfo_array<VArrayString, VK_ARRAY_STRING, char> VArrayString::sInfo;
const VValueInfo_array<VArrayImage, VK_ARRAY_IMAGE, char> VArrayImage::sInfo;
const VValueInfo_array<VArrayBlob, VK_ARRAY_BLOB, char> VArrayBlob::sInfo;

namespace {

/// The kind that image values would have; nothing in this library registers it.
constexpr ValueKind kImageKind = 12;

/// The blob that `value` is, or null.
const VBlob* AsBlob(const VValueSingle& value) {
    return value.GetValueInfo()->GetKind() == VK_BLOB ? dynamic_cast<const VBlob*>(&value) : nullptr;
}

} // namespace

// ---- VArrayOfValues

template <class ARRAY, class ELEMENT>
VArrayOfValues<ARRAY, ELEMENT>::VArrayOfValues(VIndex count) : VArrayValue(int32_t(sizeof(ELEMENT*))) {
    if (count != 0)
        SetCount(count);
}

// The base gets only the slot size, not the source, because the elements must be cloned by Copy
// rather than shared.
template <class ARRAY, class ELEMENT>
VArrayOfValues<ARRAY, ELEMENT>::VArrayOfValues(const VArrayOfValues& source) : VArrayValue(int32_t(sizeof(ELEMENT*))) {
    Copy(source);
}

// The elements have to be deleted here: once the base destructor runs, a virtual call no longer
// reaches this class's DeleteElements.
template <class ARRAY, class ELEMENT> VArrayOfValues<ARRAY, ELEMENT>::~VArrayOfValues() {
    if (fData != nullptr)
        DeleteElements(0, fCount);
}

template <class ARRAY, class ELEMENT> bool VArrayOfValues<ARRAY, ELEMENT>::Copy(const VArrayValue& source) {
    if (&source == this)
        return true;
    if (!VArrayValue::Copy(source))
        return false;
    // After the base copy the slots hold the source's own pointers. Each is replaced by a clone,
    // and the replaced pointer is not deleted because the source still owns it; without this step
    // both arrays would delete the same objects.
    for (VIndex p = 0; p < fCount; ++p) {
        if (const ELEMENT* element = _At(p); element != nullptr)
            _Put(p, static_cast<ELEMENT*>(element->Clone()));
    }
    return true;
}

// `first` is a slot number from 0. A range that does not fit is refused whole: with 5 elements,
// first 3 and count 2 deletes slots 3 and 4, but first 3 and count 3 gives 6 > 5 and deletes
// nothing. The sum is made in 64 bits so that it cannot wrap past the check.
template <class ARRAY, class ELEMENT> void VArrayOfValues<ARRAY, ELEMENT>::DeleteElements(VIndex first, VIndex count) {
    if (first < 0 || count < 0 || fData == nullptr || int64_t(first) + count > fCount)
        return;
    for (VIndex p = first; p < first + count; ++p) {
        delete _At(p);
        // The slot stays in the array, so it must become null; otherwise a later read or the
        // destructor would use the deleted object.
        _Put(p, nullptr);
    }
}

// `i` and `j` are slot numbers from 0 within `data`. Only the pointers change places, so no
// element is copied and ownership stays with the block.
template <class ARRAY, class ELEMENT>
void VArrayOfValues<ARRAY, ELEMENT>::SwapElements(uint8_t* data, VIndex i, VIndex j) {
    ELEMENT** slots = reinterpret_cast<ELEMENT**>(data);
    ELEMENT* t = slots[i];
    slots[i] = slots[j];
    slots[j] = t;
}

template <class ARRAY, class ELEMENT>
CompareResult VArrayOfValues<ARRAY, ELEMENT>::CompareElements(uint8_t* data, VIndex i, VIndex j) {
    ELEMENT** slots = reinterpret_cast<ELEMENT**>(data);
    // Called through ARRAY so that a CompareSlots declared again by the array class replaces the
    // one below, with no virtual call.
    return ARRAY::CompareSlots(slots[i], slots[j]);
}

// The default order: null slots come before all objects and equal each other, and two objects
// compare by their own kind's rule.
template <class ARRAY, class ELEMENT>
CompareResult VArrayOfValues<ARRAY, ELEMENT>::CompareSlots(const ELEMENT* a, const ELEMENT* b) {
    if (a == nullptr || b == nullptr)
        return a == b ? CR_EQUAL : (a == nullptr ? CR_SMALLER : CR_BIGGER);
    return a->CompareToSameKind(b, false);
}

// Answers 0 when the search may go on; another result is the caller's final answer. 0 is free for
// this because indexes start at 1 and a failure is -1. With 3 elements, start 4 gives -1, and
// start 2 with an unknown method gives 2.
template <class ARRAY, class ELEMENT>
VIndex VArrayOfValues<ARRAY, ELEMENT>::_SearchRefusal(VIndex start, CompareMethod method) const {
    if (fCount == 0 || start < 1 || start > fCount)
        return -1;
    return IsCompareMethod(method) ? 0 : start;
}

// Tests `start` itself first. Backwards from 3 it tries 3, 2 and 1, then stops as i reaches 0.
// Null slots are passed over whatever the relation, so a search for smaller elements does not
// report them although they have a place in the sort order.
template <class ARRAY, class ELEMENT>
template <class PREDICATE>
VIndex VArrayOfValues<ARRAY, ELEMENT>::_Search(VIndex start, bool forward, PREDICATE inRelation) const {
    const VIndex step = forward ? 1 : -1;
    for (VIndex i = start; i >= 1 && i <= fCount; i += step) {
        if (const ELEMENT* element = _At(i - 1); element != nullptr && inRelation(*element))
            return i;
    }
    return -1;
}

// `take` writes into an object already in the slot, which keeps its address; a null slot receives
// a clone of `value` that the array then owns. The cast relies on Clone returning an ELEMENT.
template <class ARRAY, class ELEMENT>
template <class TAKE>
void VArrayOfValues<ARRAY, ELEMENT>::_Store(const ELEMENT& value, VIndex index, TAKE take) {
    if (!ValidIndex(index))
        return;
    if (ELEMENT* element = _At(index - 1); element != nullptr)
        take(*element);
    else
        _Put(index - 1, static_cast<ELEMENT*>(value.Clone()));
}

// Without an element `give` is not called and `out` is cleared, so it does not keep an earlier
// value.
template <class ARRAY, class ELEMENT>
template <class GIVE>
void VArrayOfValues<ARRAY, ELEMENT>::_Give(VValueSingle& out, VIndex index, GIVE give) const {
    if (const ELEMENT* element = _ElementAt(index); element != nullptr)
        give(*element);
    else
        out.Clear();
}

// The caller owns the result. It is never null: a slot without an element yields an ELEMENT that
// GetValue has cleared.
template <class ARRAY, class ELEMENT> VValueSingle* VArrayOfValues<ARRAY, ELEMENT>::CloneValue(VIndex index) const {
    auto* single = new ELEMENT();
    GetValue(*single, index);
    return single;
}

// An ARRAY with a nonzero kMarker writes it before each object, so that a null slot can be told
// apart when read. With a kMarker of 0, a null slot is written as an empty element and comes back
// as an object instead of null.
template <class ARRAY, class ELEMENT>
VError VArrayOfValues<ARRAY, ELEMENT>::WriteToStream(VStream* stream, int32_t param) const {
    if (_WriteFrame(stream, param) != VE_OK)
        return stream->GetLastError();
    for (VIndex p = 0; p < fCount && stream->GetLastError() == VE_OK; ++p) {
        const ELEMENT* element = _At(p);
        if (element != nullptr) {
            if (ARRAY::kMarker != 0)
                // The stream keeps the first failed write's error, which is the answer.
                (void)stream->PutLong(ARRAY::kMarker);
            // The stream keeps the first failed write's error, which is the answer.
            (void)element->WriteToStream(stream, 0);
        } else {
            (void)stream->PutLong(ARRAY::kMarker != 0 ? kNullMarker : 0); // 'NULL', or the form of an empty element
        }
    }
    return stream->GetLastError();
}

template <class ARRAY, class ELEMENT>
VError VArrayOfValues<ARRAY, ELEMENT>::ReadFromStream(VStream* stream, int32_t /*param*/) {
    // The count comes from the stream, so the space it implies is checked before the elements are
    // read: a count of 1000 calls for at least 4000 bytes. The product is made in 64 bits to keep
    // a large count from overflowing.
    VIndex count = 0;
    VError result = VE_OK;
    // Every element form, marker or length, takes at least four bytes.
    if (!_ReadCount(stream, count, result) || !_PrepareRead(stream, count, int64_t(count) * 4, result))
        return result;
    for (VIndex p = 0; p < count && stream->GetLastError() == VE_OK; ++p) {
        if (ARRAY::kMarker != 0) {
            int32_t marker = 0;
            if (stream->GetLong(marker) != VE_OK)
                break;
            // A marker other than the array's own means a null slot, and no element data follows
            // it; reading goes on with the next marker.
            if (marker != ARRAY::kMarker) {
                delete _At(p);
                _Put(p, nullptr);
                continue;
            }
        }
        // An object already in the slot is read into again; only a null slot gets a new one.
        if (_At(p) == nullptr)
            _Put(p, new ELEMENT());
        // A failed read keeps its error in the stream, which ends the loop and is the answer.
        (void)_At(p)->ReadFromStream(stream, 0);
    }
    return stream->GetLastError();
}

// The template's members are defined in this source, so each array class built on it needs its
// instantiation here, or other sources will not link. The member templates _Search, _Store and
// _Give are instantiated by their uses below instead.
template class VArrayOfValues<VArrayString, VString>;
template class VArrayOfValues<VArrayFloat, VFloat>;
template class VArrayOfValues<VArrayBlob, VBlobWithPtr>;

// ---- VArrayString

VArrayString::~VArrayString() = default;

void VArrayString::FromString(const VString& value, VIndex index) {
    _Store(value, index, [&](VString& element) { element.FromString(value); });
}

void VArrayString::GetString(VString& out, VIndex index) const { GetValue(out, index); }

void VArrayString::GetValue(VValueSingle& out, VIndex index) const {
    _Give(out, index, [&](const VString& element) { out.FromString(element); });
}

// The value is turned into text first, so the slot holds a VString whatever the kind of the value
// given.
void VArrayString::FromValue(const VValueSingle& value, VIndex index) {
    VString text;
    text.FromValue(value);
    FromString(text, index);
}

// A missing element is smaller than every value, even an empty text.
CompareResult VArrayString::CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const {
    const VString* element = _ElementAt(index);
    if (element == nullptr)
        return CR_SMALLER;
    VString text;
    value.GetString(text);
    return element->CompareTo(text, diacritical);
}

VIndex VArrayString::Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const {
    VString text;
    value.GetString(text);
    return Find(text, start, forward, method);
}

VIndex VArrayString::Find(const VString& value, VIndex start, bool forward, CompareMethod method) const {
    if (const VIndex refusal = _SearchRefusal(start, method); refusal != 0)
        return refusal;
    if (method == CM_EQUAL)
        return _Search(start, forward, [&](const VString& element) { return element.EqualToString(value, false); });
    return _Search(start, forward, [&](const VString& element) {
        return IsWantedRelation(element.CompareToString(value, false), method);
    });
}

// Needs ascending order with the null slots first, as CompareSlots sorts them. For null, null,
// "b", "d", "f" and the value "d": slot 2 holds "b", so the search moves to slots 3 and 4, finds
// "d" in slot 3 and returns 4. Among equal elements it may return one that is not the first.
VIndex VArrayString::QuickFind(const VString& value) const {
    if (fData == nullptr)
        return -1;
    VIndex lo = 0;
    VIndex hi = fCount - 1;
    while (lo <= hi) {
        const VIndex mid = lo + (hi - lo) / 2;
        const VString* element = _At(mid);
        // The order is that of the value against the element. A null slot counts as below every
        // text, which sends the search towards the higher slots.
        const CompareResult order = element == nullptr ? CR_BIGGER : value.CompareToString(*element, false);
        if (order == CR_EQUAL)
            return mid + 1;
        if (order == CR_SMALLER)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

CompareResult VArrayString::CompareSlots(const VString* a, const VString* b) {
    if (a == nullptr || b == nullptr)
        return VArrayOfValues::CompareSlots(a, b);
    return a->CompareToString(*b, true);
}

// ---- VArrayFloat

VArrayFloat::~VArrayFloat() = default;

void VArrayFloat::FromFloat(const VFloat& value, VIndex index) {
    _Store(value, index, [&](VFloat& element) { value.GetFloat(element); });
}

void VArrayFloat::GetFloat(VFloat& out, VIndex index) const { GetValue(out, index); }

void VArrayFloat::GetValue(VValueSingle& out, VIndex index) const {
    _Give(out, index, [&](const VFloat& element) { out.FromFloat(element); });
}

void VArrayFloat::FromValue(const VValueSingle& value, VIndex index) {
    VFloat number;
    number.FromValue(value);
    FromFloat(number, index);
}

// There is no early answer for a missing element as in the string array: GetFloat then clears
// `number`, and the cleared number is compared.
CompareResult VArrayFloat::CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const {
    VFloat number;
    GetFloat(number, index);
    return number.CompareTo(value, diacritical);
}

VIndex VArrayFloat::Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const {
    VFloat number;
    number.FromValue(value);
    return Find(number, start, forward, method);
}

VIndex VArrayFloat::Find(const VFloat& value, VIndex start, bool forward, CompareMethod method) const {
    if (const VIndex refusal = _SearchRefusal(start, method); refusal != 0)
        return refusal;
    // Null slots never reach this test, so Find does not report them as zeros, whereas QuickFind
    // does. For a null slot followed by 5, Find of 0 gives -1 and QuickFind of 0 gives 1.
    return _Search(start, forward, [&](const VFloat& element) {
        switch (method) {
        case CM_EQUAL:
            return element == value;
        case CM_SMALLER:
            return element < value;
        case CM_SMALLER_OR_EQUAL:
            return element <= value;
        case CM_BIGGER:
            return element > value;
        case CM_BIGGER_OR_EQUAL:
            return element >= value;
        }
        // Only a method outside the five gets here, and _SearchRefusal has already answered for
        // those.
        return false;
    });
}

// Needs the ascending order of CompareSlots, in which a null slot counts as zero. For -1, null, 2
// and the value 0, the first middle is slot 1, which compares equal, and the answer is 2.
VIndex VArrayFloat::QuickFind(const VFloat& value) const {
    if (fData == nullptr)
        return -1;
    const VFloat zero;
    VIndex lo = 0;
    VIndex hi = fCount - 1;
    while (lo <= hi) {
        const VIndex mid = lo + (hi - lo) / 2;
        const VFloat* element = _At(mid);
        const CompareResult order = value.CompareToSameKind(element != nullptr ? element : &zero, false);
        if (order == CR_EQUAL)
            return mid + 1;
        if (order == CR_SMALLER)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// A null slot sorts as a zero, between the negative and the positive numbers, not ahead of
// everything as in the template's default. QuickFind must keep the same rule.
CompareResult VArrayFloat::CompareSlots(const VFloat* a, const VFloat* b) {
    const VFloat zero;
    return (a != nullptr ? a : &zero)->CompareToSameKind(b != nullptr ? b : &zero, false);
}

// ---- VArrayBlob

VArrayBlob::~VArrayBlob() = default;

// A bad index or a value that is not a blob changes nothing. _Store is not used because `value`
// may be another class of blob, whose clone would not be a VBlobWithPtr; a null slot gets a
// VBlobWithPtr built from it.
void VArrayBlob::FromValue(const VValueSingle& value, VIndex index) {
    const VBlob* blob = AsBlob(value);
    if (!ValidIndex(index) || blob == nullptr)
        return;
    if (VBlobWithPtr* element = _At(index - 1); element != nullptr)
        element->FromValueSameKind(blob);
    else
        _Put(index - 1, new VBlobWithPtr(*blob));
}

// When there is an element, an `out` that is not a blob is left as it is; when there is none,
// `out` is cleared whatever its kind.
void VArrayBlob::GetValue(VValueSingle& out, VIndex index) const {
    _Give(out, index, [&](const VBlobWithPtr& element) {
        if (AsBlob(out) != nullptr)
            out.FromValueSameKind(&element);
    });
}

// The element is looked at before the value's kind, so a missing element answers CR_SMALLER even
// against a value that is not a blob.
CompareResult VArrayBlob::CompareTo(const VValueSingle& value, bool /*diacritical*/, VIndex index) const {
    const VBlobWithPtr* element = _ElementAt(index);
    if (element == nullptr)
        return CR_SMALLER;
    const VBlob* blob = AsBlob(value);
    return blob == nullptr ? CR_UNCOMPARABLE : element->CompareToSameKind(blob, false);
}

// The value's kind is checked first: one that is not a blob gives -1 even with a method that
// _SearchRefusal would answer with `start`.
VIndex VArrayBlob::Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const {
    const VBlob* blob = AsBlob(value);
    if (blob == nullptr)
        return -1;
    if (const VIndex refusal = _SearchRefusal(start, method); refusal != 0)
        return refusal;
    return _Search(start, forward, [&](const VBlobWithPtr& element) {
        return IsWantedRelation(element.CompareToSameKind(blob, false), method);
    });
}

// ---- VArrayImage

VArrayImage::VArrayImage(VIndex count) : VArrayValue(0) { SetCount(count); }

VArrayImage::~VArrayImage() { DeleteAllElements(); }

const VValueInfo* VArrayImage::GetValueInfo() const { return &sInfo; }

bool VArrayImage::CanBeEvaluated() const { return false; }

ValueKind VArrayImage::GetElemValueKind() const { return kImageKind; }

// Keeps fCount equal to the size of fValues, which the other methods rely on when they check an
// index against the count. A negative count is reported and taken as 0.
bool VArrayImage::SetCount(VIndex count) {
    if (count < 0) {
        DebugMsg("negative number of elements for array");
        count = 0;
    }
    // Shrinking the vector drops pointers without deleting their objects, so those past the new
    // count go first: from 5 to 3, slots 3 and 4 are deleted. When the array grows the loop does
    // nothing and the new slots are null.
    for (size_t slot = size_t(count); slot < fValues.size(); ++slot)
        delete fValues[slot];
    fValues.resize(size_t(count), nullptr);
    fCount = count;
    return true;
}

// `first` is an index from 1 here, not a slot number as in the template. With 5 elements, first 4
// and count 2 ends at 5 and is accepted; count 3 would end at 6 and is refused whole. The emptied
// slots remain, so the count does not change.
void VArrayImage::DeleteElements(VIndex first, VIndex count) {
    if (first < 1 || first > fCount || count < 1 || int64_t(first) + count - 1 > fCount) {
        DebugMsg("bad index for VArrayValue::ValidIndex");
        return;
    }
    for (VIndex i = first; i < first + count; ++i) {
        delete fValues[size_t(i - 1)];
        fValues[size_t(i - 1)] = nullptr;
    }
}

// Unlike DeleteElements this also removes the slots, leaving an array of 0 elements that can be
// filled again after SetCount.
void VArrayImage::DeleteAllElements() {
    for (VValueSingle* value : fValues)
        delete value;
    fValues.clear();
    fCount = 0;
}

bool VArrayImage::Copy(const VArrayValue& source) {
    if (&source == this)
        return true;
    if (dynamic_cast<const VArrayImage*>(&source) == nullptr) {
        DebugMsg("Copy between arrays of different classes");
        return false;
    }
    DeleteAllElements();
    return SetCount(source.GetCount());
}

void VArrayImage::FromValue(const VValueSingle& value, VIndex index) {
    if (!ValidIndex(index))
        return;
    // The clone is made before the old object is deleted, so `value` may be the very object held
    // in the slot. A clone that is not a single value is deleted and the slot keeps what it had.
    VValue* copy = value.Clone();
    VValueSingle* single = copy != nullptr ? copy->IsVValueSingle() : nullptr;
    if (single == nullptr) {
        delete copy;
        return;
    }
    delete fValues[size_t(index - 1)];
    fValues[size_t(index - 1)] = single;
}

void VArrayImage::GetValue(VValueSingle& out, VIndex index) const {
    if (!ValidIndex(index))
        return;
    if (const VValueSingle* value = fValues[size_t(index - 1)]; value != nullptr) {
        out.SetNull(value->IsNull());
        out.SetDirty(value->IsDirty());
    }
}

// Answers null for a bad index or an empty slot, where the template's version gives a cleared
// object. The caller owns the result.
VValueSingle* VArrayImage::CloneValue(VIndex index) const {
    if (!ValidIndex(index) || fValues[size_t(index - 1)] == nullptr)
        return nullptr;
    VValue* copy = fValues[size_t(index - 1)]->Clone();
    VValueSingle* single = copy != nullptr ? copy->IsVValueSingle() : nullptr;
    if (single == nullptr)
        delete copy;
    return single;
}

VIndex VArrayImage::Find(const VValueSingle& /*value*/, VIndex /*start*/, bool /*forward*/,
                         CompareMethod /*method*/) const {
    return 0;
}

void VArrayImage::SwapElements(uint8_t* /*data*/, VIndex /*i*/, VIndex /*j*/) {}

CompareResult VArrayImage::CompareElements(uint8_t* /*data*/, VIndex /*i*/, VIndex /*j*/) { return CR_UNCOMPARABLE; }

// Writes the count itself instead of calling _WriteFrame; a null slot takes the four bytes of a 0,
// the least that ReadFromStream asks for per element.
VError VArrayImage::WriteToStream(VStream* stream, int32_t /*param*/) const {
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutLong(fCount);
    for (VIndex i = 0; i < fCount && stream->GetLastError() == VE_OK; ++i) {
        if (const VValueSingle* value = fValues[size_t(i)]; value != nullptr)
            // The stream keeps a failed write's error, which ends the loop and is the answer.
            (void)value->WriteToStream(stream, 0);
        else
            (void)stream->PutLong(0);
    }
    return stream->GetLastError();
}

VError VArrayImage::ReadFromStream(VStream* stream, int32_t /*param*/) {
    // The old elements go first, so a count that is refused leaves the array empty rather than
    // with its former content.
    DeleteAllElements();
    VIndex count = 0;
    VError result = VE_OK;
    // The slots are made before their data is read (or without reading it): the four bytes of a null slot's form
    // must remain for each.
    if (!_ReadCount(stream, count, result) || stream->CheckReadLength(count, 4) != VE_OK)
        return stream->GetLastError();
    SetCount(count);
    // Without a descriptor for the kind the loop does not run: the slots stay null and the element
    // data is left unread.
    const VValueInfo* info = VValue::ValueInfoFromValueKind(kImageKind);
    for (VIndex i = 0; info != nullptr && i < count && stream->GetLastError() == VE_OK; ++i) {
        VValue* made = info->Generate();
        VValueSingle* single = made != nullptr ? made->IsVValueSingle() : nullptr;
        if (single == nullptr) {
            delete made;
            continue;
        }
        // A failed read keeps its error in the stream, which ends the loop and is the answer.
        (void)single->ReadFromStream(stream, 0);
        // Stored even when its read failed, so that the array owns the object and will delete it.
        fValues[size_t(i)] = single;
    }
    return stream->GetLastError();
}

} // namespace corv
