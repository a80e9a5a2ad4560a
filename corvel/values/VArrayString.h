// The typed value arrays of reference elements: strings, decimals and blobs owned by the array, and the image array.
#pragma once

#include "corvel/values/VArrayValue.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VValueInfo.h"

#include <cstdint>
#include <vector>

namespace corv {

/// An array whose elements are value objects of class ELEMENT that the array owns, one pointer each in the element
/// block; a null pointer is an absent element. Elements are created on first use (setters, stream reads), replaced
/// in place afterwards (so a refilled array reuses its objects), and deleted when their element is deleted, when the
/// count shrinks and with the array. Copies clone every present element, so two arrays share no object.
///
/// ARRAY is the class itself; it declares its descriptor `sInfo`, `kElemKind`, `kMarker` (the 32-bit marker written
/// before a present element, or 0 for none) and `CompareSlots(const ELEMENT*, const ELEMENT*)`, the order of two
/// elements of which either may be absent.
///
/// Stream form after the frame, one entry per element in order: with a marker, the marker and the element's own form
/// for a present element, 'NULL' for an absent one, and any other marker read makes the element absent; without one,
/// each element's own form (an absent element is written as an empty one). The element forms are written and read
/// by the elements (parameter 0).
template <class ARRAY, class ELEMENT> class VArrayOfValues : public VArrayValue {
public:
    /// The marker of an absent element.
    static constexpr int32_t kNullMarker = int32_t(FourCC("NULL"));

    /// `count` absent elements.
    explicit VArrayOfValues(VIndex count = 0);
    VArrayOfValues(const VArrayOfValues& source);
    /// Deletes every present element.
    ~VArrayOfValues() override;

    const VValueInfo* GetValueInfo() const override { return &ARRAY::sInfo; }
    VValue* Clone() const override { return new ARRAY(static_cast<const ARRAY&>(*this)); }
    ValueKind GetElemValueKind() const override { return ARRAY::kElemKind; }

    /// The pointer block is copied, then every present element is replaced by its clone.
    bool Copy(const VArrayValue& source) override;
    /// Deletes the present elements of positions `first` to first + count - 1 (0-based), which become absent;
    /// nothing when the range is not within the count.
    void DeleteElements(VIndex first, VIndex count) override;
    /// Exchanges the pointers.
    void SwapElements(uint8_t* data, VIndex i, VIndex j) override;
    CompareResult CompareElements(uint8_t* data, VIndex i, VIndex j) override;

    /// A new ELEMENT filled by GetValue.
    VValueSingle* CloneValue(VIndex index) const override;

    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    /// Reads the form above; with a marker, every marker but the class's own makes the element absent.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;

protected:
    /// The setters' rule: nothing for a bad index; a present element takes `value` through `take(element)`; an
    /// absent one becomes a clone of `value`.
    template <class TAKE> void _Store(const ELEMENT& value, VIndex index, TAKE take);
    /// The getters' rule: `give(element)` for a present element; `out` cleared for an absent one or a bad index.
    template <class GIVE> void _Give(VValueSingle& out, VIndex index, GIVE give) const;
    /// The element at `position` (0-based), or null when absent.
    ELEMENT* _At(VIndex position) const { return reinterpret_cast<ELEMENT**>(fData)[position]; }
    /// Puts `element` at `position` (0-based); the slot must be empty or hold an element deleted by the caller.
    void _Put(VIndex position, ELEMENT* element) { reinterpret_cast<ELEMENT**>(fData)[position] = element; }
    /// The element at `index` (1-based) or null; null with the debug message for a bad index.
    ELEMENT* _ElementAt(VIndex index) const { return ValidIndex(index) ? _At(index - 1) : nullptr; }
    /// The start checks of the typed searches: -1 for an empty array or a start outside 1 to the count, the start
    /// itself for a method that is none of the five; 0 when the search is to run.
    VIndex _SearchRefusal(VIndex start, CompareMethod method) const;
    /// The first present element from `start` (in the direction) for which `inRelation(element)` holds, or -1.
    template <class PREDICATE> VIndex _Search(VIndex start, bool forward, PREDICATE inRelation) const;

    /// Absent smaller than present, two absent equal.
    static CompareResult CompareSlots(const ELEMENT* a, const ELEMENT* b);
};

/// Strings (kind 109), the array the rest of the system uses. Searches compare ignoring case and diacritics
/// (the current task's collation); sorting compares with both, so that "abc" and "ABC" sort apart.
class VArrayString : public VArrayOfValues<VArrayString, VString> {
public:
    static constexpr ValueKind kElemKind = VK_STRING;
    static constexpr int32_t kMarker = 2;

    using VArrayOfValues::VArrayOfValues;
    ~VArrayString() override;

    /// A present element takes the text; an absent one becomes a copy of `value`. Nothing for a bad index.
    void FromString(const VString& value, VIndex index) override;
    /// The element's text into `out`; an absent element or a bad index clears `out`.
    virtual void GetString(VString& out, VIndex index) const;
    /// The element's text into any single value (its FromString); absent or bad index: `out` cleared.
    void GetValue(VValueSingle& out, VIndex index) const override;
    /// The value's text (VString::FromValue), then FromString.
    void FromValue(const VValueSingle& value, VIndex index) override;
    /// The element's CompareTo against the value's text with the flag; -1 for an absent element or a bad index.
    CompareResult CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const override;
    /// Find of the value's text.
    VIndex Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const override;
    /// The typed search of the arrays, absent elements skipped: equality ignoring case and diacritics for method
    /// 0, the collation's order ignoring them for the others.
    virtual VIndex Find(const VString& value, VIndex start, bool forward, CompareMethod method) const;
    /// The binary search of an ascending array, ignoring case and diacritics; absent elements count as smaller
    /// than any string. The index found or -1.
    VIndex QuickFind(const VString& value) const;

    /// Case- and diacritic-sensitive order; absent smaller than present.
    static CompareResult CompareSlots(const VString* a, const VString* b);

    static const VValueInfo_array<VArrayString, VK_ARRAY_STRING, char> sInfo;
};

/// Decimals (kind 106). An absent element compares as 0 (a new VFloat) in sorts and binary searches, and is skipped
/// by the typed search.
class VArrayFloat : public VArrayOfValues<VArrayFloat, VFloat> {
public:
    static constexpr ValueKind kElemKind = VK_FLOAT;
    static constexpr int32_t kMarker = int32_t(FourCC("FLOA"));

    using VArrayOfValues::VArrayOfValues;
    ~VArrayFloat() override;

    /// A present element takes the number and null flag; an absent one becomes a copy of `value`.
    void FromFloat(const VFloat& value, VIndex index) override;
    /// out.FromFloat(element); absent or bad index: `out` cleared.
    virtual void GetFloat(VFloat& out, VIndex index) const;
    void GetValue(VValueSingle& out, VIndex index) const override;
    /// A decimal made from the value (VFloat::FromValue), then FromFloat.
    void FromValue(const VValueSingle& value, VIndex index) override;
    /// A decimal filled by GetFloat against the value (VFloat::CompareTo).
    CompareResult CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const override;
    /// Find of a decimal made from the value.
    VIndex Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const override;
    /// The typed search with the decimal order, absent elements skipped.
    virtual VIndex Find(const VFloat& value, VIndex start, bool forward, CompareMethod method) const;
    /// The binary search of an ascending array; the index found or -1.
    VIndex QuickFind(const VFloat& value) const;

    /// The decimal order, an absent element being 0.
    static CompareResult CompareSlots(const VFloat* a, const VFloat* b);

    static const VValueInfo_array<VArrayFloat, VK_ARRAY_FLOAT, char> sInfo;
};

/// Blobs (kind 110), each a VBlobWithPtr of the array's own; values given to it must be blobs (other kinds are
/// ignored). Blobs compare by their bytes. In the stream, an absent element is written as an empty blob and read
/// back as one.
class VArrayBlob : public VArrayOfValues<VArrayBlob, VBlobWithPtr> {
public:
    static constexpr ValueKind kElemKind = VK_BLOB;
    static constexpr int32_t kMarker = 0;

    using VArrayOfValues::VArrayOfValues;
    ~VArrayBlob() override;

    /// A present element takes the blob's bytes and null flag (FromValueSameKind); an absent one becomes a copy of
    /// them. Nothing for a bad index or a value that is not a blob.
    void FromValue(const VValueSingle& value, VIndex index) override;
    /// A blob target takes the element's bytes and null flag; an absent element or a bad index clears it. A target
    /// of another kind gets nothing.
    void GetValue(VValueSingle& out, VIndex index) const override;
    /// The byte order of the element against a blob value; -1 for an absent element or a bad index,
    /// CR_UNCOMPARABLE for a value that is not a blob.
    CompareResult CompareTo(const VValueSingle& value, bool diacritical, VIndex index) const override;
    /// The typed search with the byte order, absent elements skipped; -1 for a value that is not a blob.
    VIndex Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const override;

    static const VValueInfo_array<VArrayBlob, VK_ARRAY_BLOB, char> sInfo;
};

/// Image values (kind 111): a list of single values of any kind, one slot per element, kept apart from the element
/// block (which stays empty). The block operations of the base therefore move nothing: Delete changes nothing,
/// Insert adds null slots at the end, sorting and Unsort change nothing. Not comparable and not searchable.
///
/// Stream form: the count (never a kind word), then per slot the value's own form or a 32-bit 0 for a null slot.
/// Reading creates values of kind 12 when such a kind is registered; none is in this library, so a read gives
/// `count` null slots and leaves the slots' data in the stream. A count beyond what the stream holds at four bytes a
/// slot is refused.
class VArrayImage : public VArrayValue {
public:
    /// `count` null slots.
    explicit VArrayImage(VIndex count = 0);
    VArrayImage(const VArrayImage&) = delete;
    ~VArrayImage() override;

    const VValueInfo* GetValueInfo() const override;
    /// False.
    bool CanBeEvaluated() const override;
    /// 12.
    ValueKind GetElemValueKind() const override;

    /// The count and the slots become `count` (a negative one is 0): values of slots beyond it are deleted, new
    /// slots are null. True.
    bool SetCount(VIndex count) override;
    /// Deletes the values of the `count` slots from slot `first` (1-based), which become null; nothing when the
    /// range is not within the count.
    void DeleteElements(VIndex first, VIndex count) override;
    /// Deletes every value; the count and the list become empty.
    void DeleteAllElements();
    /// Takes over the source's count, with null slots; false for a source of another class.
    bool Copy(const VArrayValue& source) override;

    /// The slot's value is deleted and replaced by a copy of `value`; nothing for a bad index.
    void FromValue(const VValueSingle& value, VIndex index) override;
    /// Copies only the stored value's null and dirty flags into `out`; nothing for a null slot or a bad index.
    void GetValue(VValueSingle& out, VIndex index) const override;
    /// A copy of the stored value, owned by the caller; null for a null slot or a bad index.
    VValueSingle* CloneValue(VIndex index) const override;
    /// 0: images are not searched.
    VIndex Find(const VValueSingle& value, VIndex start, bool forward, CompareMethod method) const override;
    void SwapElements(uint8_t* data, VIndex i, VIndex j) override;
    /// CR_UNCOMPARABLE.
    CompareResult CompareElements(uint8_t* data, VIndex i, VIndex j) override;

    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;

    static const VValueInfo_array<VArrayImage, VK_ARRAY_IMAGE, char> sInfo;

private:
    std::vector<VValueSingle*> fValues;
};

} // namespace corv
