// The value bag (attributes, element lists, text content), its bag lists, and the save-to-bag interface.
#pragma once

#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"
#include "corvel/values/VValue.h"
#include "corvel/values/VValueInfo.h"

#include <cstdint>
#include <vector>

namespace corv {

class IBaggable;
class VBagArray;
class VBagLoader;
class VJSONObject;
class VStream;
class VString;
class VUUID;
class VValueBag;
class VValueSingle;

/// The magic number that opens the bag's stream form, 'VBAG'.
constexpr uint32_t kBagStreamMagic = 0x56424147;
/// A bag stream form of a version other than 1.
constexpr VError VE_BAG_BAD_VERSION = VE_CORV(212);

/// The reserved attribute names of the bag's XML and JSON forms: "____objectunic" marks an element written as an
/// object rather than an array, "____FakeArrayElement" holds a scalar that stands in an array, and
/// "____property_name_in_jsarray" is never written.
namespace BagReservedKeys {
extern const StPackedDictionaryKey objectunic;
extern const StPackedDictionaryKey FakeArrayElement;
extern const StPackedDictionaryKey property_name_in_jsarray;
} // namespace BagReservedKeys

/// A chain of element names, one per level (see VValueBag::GetKeysFromPath).
using StKeyPath = std::vector<StPackedDictionaryKey>;

/// The library's keyed property container, a reference-counted value of kind 200. A bag holds attributes (names
/// mapped to single values, in insertion order), elements (names mapped to ordered lists of child bags, in insertion
/// order of the names) and a text content, stored as the attribute "<>". One name may name both an attribute and an
/// element list. Names are UTF-8 of at most 255 bytes, compared byte for byte.
///
/// A new bag has the count 1, owned by its creator; element lists hold one reference on each of their bags. A bag has
/// no lock: whoever shares one between tasks protects it. Bags report no errors of their own.
///
/// Operations that walk nested elements (Clone, Override, sorting, the debug dump) stop at kMaxDepth levels below
/// the bag they start from and fail there, so that a bag nested without limit, or one that holds itself, is refused
/// instead of exhausting the stack.
class VValueBag : public VValue, public IRefCountable {
public:
    /// The deepest level below the starting bag that the recursive operations reach.
    static constexpr int32_t kMaxDepth = 1000;

    /// One row of an ordering table for SortElements: a parent element name and up to 10 child element names in
    /// their wanted order (the list ends at the 10th or at the first null). A table ends with a row whose parent is
    /// null.
    struct StBagElementsOrdering {
        const StPackedDictionaryKey* fParent;
        const StPackedDictionaryKey* fChildren[10];
    };

    /// An empty bag, count 1.
    VValueBag();
    /// A deep copy: the attributes and a copy of every element bag. A source nested deeper than kMaxDepth gives an
    /// empty bag; Clone reports that case.
    VValueBag(const VValueBag& other);
    VValueBag& operator=(const VValueBag&) = delete;
    ~VValueBag() override;

    // ---- Value operations.

    /// With a process object: for each attribute "name = value\n"; then for each element name "=======\n",
    /// "<count> name :\n" and "--\n" followed by the dump of each bag; cut to size / 2 units and written as native
    /// UTF-16; size becomes the bytes written. Without a process object size becomes 0. Answers CharSet 2.
    CharSet DebugDump(char* buffer, int32_t& size) const override;
    const VValueInfo* GetValueInfo() const override;
    /// A new deep copy, count 1; null when the bag is nested deeper than kMaxDepth or memory runs out.
    VValueBag* Clone() const override;

    // ---- Stream form: the int32 'VBAG', the int16 version 1 and an int16 0, in the stream's byte order, then
    // the minimal form: a flags byte (1: attributes follow, 2: elements follow), the attribute dictionary, the
    // element names and one bag list (an int32 count and that many minimal forms) per name.

    /// Writes the stream form, with the hash indexes. A bag nested deeper than kMaxDepth puts the stream in error.
    /// Result: the stream's last error.
    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    /// Empties the bag, then reads the stream form. A stream already in error gives its error; another magic gives
    /// VE_STREAM_BAD_SIGNATURE and another version VE_BAG_BAD_VERSION, both returned without being raised or
    /// stored. Counts and lengths are checked against the data and nesting deeper than kMaxDepth is refused; on
    /// any failure the bag is empty.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;
    /// Writes the minimal form; the child bags always carry their indexes. Result: the stream's last error.
    [[nodiscard]] VError WriteToStreamMinimal(VStream* stream, bool withIndex) const;
    /// Empties the bag, then reads a minimal form. On failure the bag keeps what was read before the part that
    /// failed. Result: the stream's last error.
    [[nodiscard]] VError ReadFromStreamMinimal(VStream* stream);
    /// Empties the bag, then reads the older layout: the attribute names (a string array), an int32 count of
    /// (int32 kind, stream form) values stored under the names of the same positions (a kind that is unknown or
    /// not a single value is passed over without reading its data), the element names, and an int32 count of bag
    /// lists stored likewise. Result: the stream's last error.
    [[nodiscard]] VError _ReadFromStream_v1(VStream* stream);

    // ---- XML form, written only.

    /// Appends the bag as one XML element under `tag`: every attribute in order but "<>", "____objectunic" and
    /// "____property_name_in_jsarray" (the value's XML text between double quotes), then each element bag under
    /// its element name, then the text content ("<>"), as a CDATA section when it holds one of & > " < '. A bag
    /// without content and elements closes with "/>". `pretty` puts one element per line, indented with tabs.
    /// Bags nested deeper than kMaxDepth are left out.
    void DumpXML(VString& out, const VString& tag, bool pretty) const;
    /// The dump at a level: -1 compact, 0 or more pretty with that many tabs before the element.
    void _DumpXML(VString& out, const VString& tag, int32_t level) const;
    /// Appends `level` tabs, at most 100; nothing for a level of 0 or less.
    static void DumpXMLIndentation(VString& out, int32_t level);
    /// Appends the written attributes, each as a blank, the name, "=" and the value's XML text between double
    /// quotes; `cdataSlot` (0-based) is the text content's place, or -1.
    void DumpXMLAttributes(VString& out, int32_t cdataSlot) const;
    /// Appends the text content of the attribute at `cdataSlot` (0-based): a CDATA section ("]]>" inside is split
    /// across two sections) when it holds a character to escape, else the text without its tabs, LFs and CRs.
    void DumpXMLCData(VString& out, int32_t cdataSlot) const;
    /// True when `text` holds one of the units from `first` up to, not including, `last`.
    static bool NeedsEscapeSequence(const VString& text, const UniChar* first, const UniChar* last);

    // ---- JSON form.

    /// The bag's JSON text (see _GetJSONString): option 0x08 pretty, 0x20 a list of one bag written as that
    /// bag's object. `text` is replaced. A bag nested deeper than kMaxDepth gives VE_JSON_CYCLE and an empty text.
    [[nodiscard]] VError GetJSONString(VString& text, uint32_t options) const override;
    /// Adds the members of a JSON object text to the bag (which is not emptied first), with
    /// VJSONImporter::JSONObjectToBag; option 0x1000 takes only "!!dddd-dd-dd!!" texts as dates. The reader's
    /// errors (550 after 551 or 554) are raised and the first is returned; what was added before it stays.
    [[nodiscard]] VError FromJSONString(const VString& text, uint32_t options) override;
    /// BuildJSONObject into `json` (undefined when there is none). The options are not used.
    [[nodiscard]] VError GetJSONValue(VJSONValue& json, uint32_t options) const override;
    /// The value's quoted text (VJSONValue::Stringify with 0x01; a value that text cannot hold gives an empty
    /// text, which fails) read with FromJSONString.
    [[nodiscard]] VError FromJSONValue(const VJSONValue& json) override;
    /// A new object read from the bag's compact JSON text with dates (the caller owns its reference); null, with
    /// the reader's error in `outError` when given, when the text does not read as an object.
    VJSONObject* BuildJSONObject(VError* outError) const;
    /// Appends the bag's JSON form at a nesting level (counted in `ioLevel`): a bag with "____FakeArrayElement"
    /// is that attribute's JSON value; any other an object of its attributes (the text content as "__CDATA",
    /// "____objectunic" and "____property_name_in_jsarray" left out; values in their JSON forms with the options
    /// 0x201, null for a null value) and its element lists (an array of the bags' forms, or the single bag's
    /// object when the list holds one bag that has "____objectunic" or `options` has 0x20). False when the bag
    /// nests deeper than kMaxDepth.
    bool _GetJSONString(VString& out, int32_t& ioLevel, bool pretty, uint32_t options) const;

    // ---- Attributes.

    /// Replaces the value of an existing attribute or appends the attribute at the end; the bag keeps a copy.
    /// False when memory ran out (nothing stored).
    bool SetAttribute(const StPackedDictionaryKey& name, const VValueSingle& value) {
        return fAttributes.SetValue(name, value);
    }
    /// Copies the attribute into `out`, converting between kinds; false when absent (out unchanged).
    bool GetAttribute(const StPackedDictionaryKey& name, VValueSingle& out) const {
        return fAttributes.GetValue(name, out);
    }
    /// The attribute's value object (borrowed, valid until the attribute changes), or null.
    const VValueSingle* GetAttribute(const StPackedDictionaryKey& name) const { return fAttributes.GetValue(name); }
    bool AttributeExists(const StPackedDictionaryKey& name) const {
        return fAttributes._Find(name) != VBagAttributes::kEnd;
    }
    /// Removes the attribute; later attributes keep their order.
    void RemoveAttribute(const StPackedDictionaryKey& name) { fAttributes.Clear(name); }
    VIndex GetAttributesCount() const { return VIndex(fAttributes.GetCount()); }
    /// The n-th attribute (1-based, insertion order) with its name; null and an empty name out of range.
    const VValueSingle* GetNthAttribute(VIndex n, VString* outName) const;

    /// The attribute dictionary itself (the stream forms work on it directly).
    const VBagAttributes& GetAttributes() const { return fAttributes; }
    VBagAttributes& GetAttributes() { return fAttributes; }

    // ---- Text content.

    /// The name of the text content attribute, "<>".
    static const StPackedDictionaryKey& CDataAttributeName();
    /// Appends text to the content: a new text content when there is none; appended to the content when it is a
    /// text; otherwise the content's text form followed by the text replaces it, as a text value.
    void AppendToCData(const VString& text);

    // ---- Elements.

    /// The list of a name (borrowed), or null.
    VBagArray* GetElements(const StPackedDictionaryKey& name) const;
    /// Stores a list for the name, retaining it and releasing the previous one; a null list removes the name.
    /// False when memory ran out.
    bool SetElements(const StPackedDictionaryKey& name, VBagArray* list);
    /// Appends a bag (retained) to the list of the name, creating the list when needed. False for a null bag or
    /// when memory ran out.
    bool AddElement(const StPackedDictionaryKey& name, VValueBag* bag);
    /// Saves an object into a new bag and adds that bag under the kind name the object gives. A null object
    /// succeeds; the object's error is returned and nothing is added in that case.
    [[nodiscard]] VError AddElement(const IBaggable* object);
    /// The list of the name becomes exactly this bag; a null bag removes the name. True when the bag was stored;
    /// false for a null bag, for the bag that is already the only element, or when memory ran out.
    bool ReplaceElement(const StPackedDictionaryKey& name, VValueBag* bag);
    /// Removes the name and releases its list.
    void RemoveElements(const StPackedDictionaryKey& name);
    VIndex GetElementNamesCount() const;
    /// The list of the n-th name (1-based, insertion order) with the name; null and an empty name out of range.
    VBagArray* GetNthElementName(VIndex n, VString* outName) const;
    /// The only element (borrowed) with its name when the bag has one element name whose list holds one bag;
    /// otherwise null and an empty name.
    VValueBag* GetUniqueElementAnyKind(VString* outName) const;
    /// The one element of the name whose attribute equals `value` (retained for the caller); null when none or more
    /// than one matches. A bag without the attribute never matches.
    VValueBag* RetainUniqueElementWithAttribute(const StPackedDictionaryKey& elementName,
                                                const StPackedDictionaryKey& attributeName,
                                                const VValueSingle& value) const;

    // ---- Paths: element names separated by "/".

    /// Cuts the path at every "/": each piece before a "/" (also an empty one) becomes a key owning its UTF-8
    /// bytes; the piece after the last "/" only when not empty. A piece is cut to its whole characters that fit in
    /// 255 bytes; a piece that is not valid text gives the empty name. `outKeys` is replaced.
    static void GetKeysFromPath(const VString& path, StKeyPath& outKeys);
    /// The same cutting on a zero-terminated UTF-8 path; the keys borrow its bytes, which must outlive them, and
    /// their length is not limited (a piece longer than 255 bytes finds nothing).
    static void GetKeysFromUTF8PathNoCopy(const char* path, StKeyPath& outKeys);
    /// Follows the first bag of each name's list; null when a name is absent or its list empty. The empty path gives
    /// this bag. Borrowed.
    VValueBag* GetUniqueElementByPath(const StKeyPath& keys) const;
    VValueBag* GetUniqueElementByPath(const VString& path) const;
    /// As GetUniqueElementByPath, making a new empty bag the only element of a name that is absent or empty and
    /// walking into it. Borrowed; null only when memory ran out.
    VValueBag* GetElementByPathAndCreateIfDontExists(const StKeyPath& keys);
    /// ReplaceElement of the last key in the bag that the other keys name (created as needed); without a bag the last
    /// name is removed from the bag the other keys name, when it exists, and the result is true. An empty path gives
    /// false.
    bool ReplaceElementByPath(const StKeyPath& keys, VValueBag* bag);

    // ---- Merging. A null other bag succeeds and changes nothing.

    /// Copies the other's attributes (replacing those of the same names, appending new ones) and appends clones of
    /// its element bags to the lists of the same names. False when a clone failed (the merging stops there).
    bool UnionClone(const VValueBag* other);
    /// As UnionClone, except that a name whose list holds exactly one bag on both sides has the other's bag merged
    /// into this bag's one by Override, recursively. False at the first failure.
    bool Override(const VValueBag* other);

    // ---- Sorting.

    /// Sorts the element names of this bag by the row of `table` whose parent is `name`, then the elements below by
    /// their own rows. Nothing without a table, an element name or a row; false when the nesting is deeper than
    /// kMaxDepth or memory ran out (the names sorted until then stay sorted).
    bool SortElements(const StPackedDictionaryKey& name, const StBagElementsOrdering* table);
    /// Sorts by one row of the table, then recursively.
    bool _SortElements(const StBagElementsOrdering& row, const StBagElementsOrdering* table);

    // ---- Whole bag.

    /// Removes every attribute and every element; the bag stays usable.
    void Destroy();
    /// True when the bag has no attribute (a text content is one) and no element name.
    bool IsEmpty() const;

    /// The descriptor of kind 200, registered at load: every creation gives a new empty bag.
    static const VValueInfo_default<VValueBag, VK_BAG> sInfo;

    /// Internal to the bag family: a deep copy `depth` levels below the starting bag; null when the copy would go
    /// deeper than kMaxDepth or memory ran out.
    static VValueBag* _Clone(const VValueBag& source, int32_t depth);

    /// Internal to the bag family: the stream readers and writers of a bag `depth` levels below the starting one.
    [[nodiscard]] VError _WriteToStreamMinimal(VStream* stream, bool withIndex, int32_t depth) const;
    [[nodiscard]] VError _ReadFromStreamMinimal(VStream* stream, int32_t depth);
    bool _GetJSONString(VString& out, int32_t& ioLevel, bool pretty, uint32_t options, int32_t depth) const;

private:
    /// Fills this empty bag with a deep copy of `source`; false (bag left empty) on failure.
    bool _CopyFrom(const VValueBag& source, int32_t depth);
    void _DumpXML(VString& out, const VString& tag, int32_t level, int32_t depth) const;
    bool _Override(const VValueBag& other, int32_t depth);
    bool _UnionClone(const VValueBag& other);
    /// Sets each attribute of `other` on this bag; false when one cannot be set.
    bool _SetAttributesOf(const VValueBag& other);
    bool _SortElements(const StBagElementsOrdering& row, const StBagElementsOrdering* table, int32_t depth);
    /// Appends the debug text of the bag to `out`, stopping once `out` holds `maxUnits` units.
    void _Dump(VString& out, int32_t maxUnits, int32_t depth) const;
    /// Creates the element dictionary when absent; false when memory ran out.
    bool _MakeElements();
    VValueBag* _GetUniqueElementByPath(const StPackedDictionaryKey* keys, size_t count) const;
    VValueBag* _GetElementByPathAndCreateIfDontExists(const StPackedDictionaryKey* keys, size_t count);

    VBagAttributes fAttributes;
    /// Absent until the first element list is stored.
    VBagElements* fElements = nullptr;
};

/// An ordered list of bags, each holding one reference. Positions are 1-based. Reference-counted: a new list has the
/// count 1, owned by its creator.
class VBagArray : public VObject, public IRefCountable {
public:
    /// An empty list, count 1.
    VBagArray();
    /// A list holding a copy of each bag of the source, each copy counted once. A source whose bags nest deeper than
    /// VValueBag::kMaxDepth gives an empty list.
    VBagArray(const VBagArray& other);
    VBagArray& operator=(const VBagArray&) = delete;
    /// Releases every bag.
    ~VBagArray() override;

    VIndex GetCount() const { return VIndex(fBags.size()); }
    bool IsEmpty() const { return fBags.empty(); }
    /// The bag at position n (borrowed), or null out of range.
    VValueBag* GetNth(VIndex n) const;
    /// The bag at position n, retained; out of range a new empty bag (also the caller's), so never null.
    VValueBag* RetainNth(VIndex n) const;
    /// Appends and retains; false for a null bag or when memory ran out.
    bool AddTail(VValueBag* bag);
    /// Inserts and retains at position n; n of 0 or less inserts at the front, beyond the end appends. False for a
    /// null bag or when memory ran out.
    bool AddNth(VValueBag* bag, VIndex n);
    /// Replaces the bag at position n, retaining the new one and releasing the old one; nothing for a null bag,
    /// the same bag or out of range.
    void SetNth(VValueBag* bag, VIndex n);
    /// Releases and removes the bag at position n; nothing out of range.
    void DeleteNth(VIndex n);
    /// Removes the first entry equal to the pointer without releasing it (the caller takes over that reference);
    /// nothing when absent.
    void Delete(const VValueBag* bag);
    /// The 1-based position of the first entry equal to the pointer, or 0.
    VIndex Find(const VValueBag* bag) const;
    /// Releases and removes every bag.
    void Destroy();

    /// Makes the bag the only entry: it is retained before the old entries are released, so an old entry that is
    /// also the new bag survives. False for a null bag or when memory ran out (the list is then as it was).
    bool _ReplaceAll(VValueBag* bag);

    /// Internal to the bag family: a copy of each bag `depth` levels below the starting bag; null on failure.
    static VBagArray* _Clone(const VBagArray& source, int32_t depth);

    /// The int32 count and each bag's minimal form (with its index), stopping at the first failure. Result: the
    /// stream's last error.
    [[nodiscard]] VError WriteToStreamMinimal(VStream* stream) const;
    /// Empties the list, then reads the int32 count and that many minimal forms. A count above 0x3FFFFFFF (taken
    /// as unsigned) stores ('corv', 100); one beyond the bytes left stores ('corv', 200). The bags read before a
    /// failure stay in the list. Result: the stream's last error.
    [[nodiscard]] VError ReadFromStreamMinimal(VStream* stream);
    /// Appends the list as a JSON array of the bags' forms (VValueBag::_GetJSONString); false when a bag nests
    /// too deep.
    bool _GetJSONString(VString& out, int32_t& ioLevel, bool pretty, uint32_t options) const;

    /// Internal to the bag family: the forms of a list whose bags lie `depth` levels below the starting bag.
    [[nodiscard]] VError _WriteToStreamMinimal(VStream* stream, int32_t depth) const;
    [[nodiscard]] VError _ReadFromStreamMinimal(VStream* stream, int32_t depth);
    bool _GetJSONString(VString& out, int32_t& ioLevel, bool pretty, uint32_t options, int32_t depth) const;

private:
    std::vector<VValueBag*> fBags;
};

/// A new single value from the text of an XML attribute, owned by the caller: leading and trailing spaces (the
/// current task's international manager's) are ignored, then after an optional sign ("+", "-" or U+2212) a
/// number (an integer below 2^31 a VLong, one that fits 64 bits a VLong8, a larger one, or one with a fraction or
/// an exponent, a VReal, read with '.' whatever the locale), "INF" (not after "+"), and without a sign "NaN",
/// "false", "true" or an identifier (_ParseUUIDValue); any other text gives a VString copy of the text.
VValueSingle* ParseXMLValue(const VString& text);
/// A new identifier from 32 hexadecimal digits (either case) in the units from `first` up to `last`, optionally
/// between "{" and "}", with "-" or U+2212 between digits; null for anything else. Owned by the caller.
VUUID* _ParseUUIDValue(const UniChar* first, const UniChar* last);

/// Objects that save themselves into bags and load themselves from them.
class IBaggable {
public:
    virtual ~IBaggable();
    /// LoadFromBag(bag); the loader and the user data are for implementations that need them.
    [[nodiscard]] virtual VError LoadFromBagWithLoader(const VValueBag& bag, VBagLoader* loader, void* userData);
    /// Succeeds without doing anything.
    [[nodiscard]] virtual VError LoadFromBag(const VValueBag& bag);
    /// Saves the object into `bag` and names the element kind in `outKind`.
    [[nodiscard]] virtual VError SaveToBag(VValueBag& bag, VString& outKind) const = 0;
};

} // namespace corv
