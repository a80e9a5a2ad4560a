// The value bag, its bag lists and the save-to-bag interface.
#include "corvel/bags_json/VValueBag.h"

#include "corvel/kernel/VProcess.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverter.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VValueSingle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace corv {

namespace {

/// The name of the text content attribute.
const StPackedDictionaryKey sCDataAttributeName("<>", StPackedDictionaryKey::Borrow());

/// The error of a bag that could not be stored for lack of memory.
constexpr VError kOutOfMemory = VE_CORV(100);

/// A key owning the UTF-8 form of `count` units, cut after the last whole character that fits in 255 bytes; text
/// that is not valid UTF-16 gives the empty name.
StPackedDictionaryKey KeyFromUnitsTruncated(const UniChar* units, int32_t count) {
    // The converter gets 255 as its limit, and the extra byte of the buffer stays unused. The key
    // constructor copies the produced bytes, so the key may outlive this local buffer. A count of
    // 0 skips the conversion and gives the empty name.
    char buffer[StPackedDictionaryKey::kMaxLength + 1];
    int32_t consumed = 0;
    uint32_t produced = 0;
    VFromUnicodeConverter* encoder = VTextConverters::Get()->GetStdLibFromUnicodeConverter();
    if (count > 0 && !encoder->Convert(units, count, &consumed, buffer, StPackedDictionaryKey::kMaxLength, &produced))
        produced = 0;
    return StPackedDictionaryKey(buffer, produced);
}

/// The row of `table` whose parent is the name of `slot` in `elements`, or null.
const VValueBag::StBagElementsOrdering* FindOrderingRow(const VValueBag::StBagElementsOrdering* table,
                                                        const VBagElements& elements, size_t slot) {
    // The table ends at the row whose fParent is null. When two rows have the same parent, the
    // first one wins.
    for (const VValueBag::StBagElementsOrdering* row = table; row->fParent != nullptr; ++row) {
        if (elements._Equal(*row->fParent, slot))
            return row;
    }
    return nullptr;
}

void AppendNumber(VString& out, int64_t n) {
    // The longest 64-bit number, -9223372036854775808, takes 20 characters and a terminator, so 24
    // bytes hold every value.
    char text[24];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(n));
    out.AppendCString(text);
}

} // namespace

namespace BagReservedKeys {
// These keys borrow string literals, which last as long as the program, so the borrowed bytes
// cannot go away before the key.
const StPackedDictionaryKey objectunic("____objectunic", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey FakeArrayElement("____FakeArrayElement", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey property_name_in_jsarray("____property_name_in_jsarray", StPackedDictionaryKey::Borrow());
} // namespace BagReservedKeys

// ---------------------------------------------------------------------------------------------------------
// VValueBag: construction and value operations

const VValueInfo_default<VValueBag, VK_BAG> VValueBag::sInfo;

VValueBag::VValueBag() = default;

// A constructor cannot report failure, so a copy that fails part way is emptied rather than left
// holding some of the content.
VValueBag::VValueBag(const VValueBag& other) : VValue(other), IRefCountable(other) {
    if (!_CopyFrom(other, 0))
        Destroy();
}

VValueBag::~VValueBag() { Destroy(); }

const VValueInfo* VValueBag::GetValueInfo() const { return &sInfo; }

VValueBag* VValueBag::Clone() const { return _Clone(*this, 0); }

// The result carries one reference that belongs to the caller. Null means that memory ran out or
// that the source nests deeper than kMaxDepth; the same limit ends the copy of a bag that holds
// itself.
VValueBag* VValueBag::_Clone(const VValueBag& source, int32_t depth) {
    if (depth > kMaxDepth)
        return nullptr;
    VValueBag* bag = new (std::nothrow) VValueBag();
    if (bag == nullptr)
        return nullptr;
    if (!bag->_CopyFrom(source, depth)) {
        // Dropping the only reference frees the new bag along with whatever had been copied into
        // it.
        bag->Release();
        return nullptr;
    }
    bag->fFlags = source.fFlags;
    return bag;
}

// Requires a newly made bag: elements already present would stay, and the names below are appended
// without a look-up. Depth is the level of this bag, and the bags in its lists are cloned at depth
// + 1.
bool VValueBag::_CopyFrom(const VValueBag& source, int32_t depth) {
    fAttributes = source.fAttributes;
    // The dictionary's assignment returns no result but leaves the copy empty when memory runs
    // out, so a differing count is how the failure shows.
    if (fAttributes.GetCount() != source.fAttributes.GetCount())
        return false;
    // A source without element names leaves fElements null here, so the copy does not allocate an
    // empty dictionary.
    if (source.fElements == nullptr || source.fElements->IsEmpty())
        return true;
    if (!_MakeElements())
        return false;
    for (size_t i = 0; i < source.fElements->GetCount(); ++i) {
        VBagArray* list = source.fElements->GetNthValue(i);
        VBagArray* copy = list != nullptr ? VBagArray::_Clone(*list, depth + 1) : nullptr;
        const bool ok = copy != nullptr && fElements->Append(source.fElements->_GetKey(i), copy) != VBagElements::kEnd;
        // Append retained the list for the dictionary, so the reference from _Clone is given back
        // in either case. If Append failed, this release frees the cloned list.
        if (copy != nullptr)
            copy->Release();
        if (!ok) {
            Destroy();
            return false;
        }
    }
    return true;
}

// On entry size is the capacity of the buffer in bytes, on return the number of bytes written. No
// terminator is added, so the reader must go by size.
CharSet VValueBag::DebugDump(char* buffer, int32_t& size) const {
    if (VProcess::sInstance == nullptr || buffer == nullptr || size <= 0) {
        size = 0;
        return VTC_UTF16_NATIVE;
    }
    // Two bytes make one UTF-16 unit and an odd byte is left over: a size of 7 allows 3 units.
    const int32_t maxUnits = size / 2;
    VString text;
    _Dump(text, maxUnits, 0);
    // _Dump tests the limit only between entries, so the text may run past it by a long name or
    // value; the surplus is cut here, before the copy.
    const int32_t units = std::min(text.GetLength(), maxUnits);
    if (units > 0)
        std::memcpy(buffer, text.GetCPointer(), size_t(units) * sizeof(UniChar));
    size = units * int32_t(sizeof(UniChar));
    return VTC_UTF16_NATIVE;
}

// Writes one "name = value" line per attribute, then for each element name its bag count and the
// bags themselves, recursively. All levels append to the same text, so the limit applies to the
// whole dump, and the depth test ends the dump of a bag that holds itself.
void VValueBag::_Dump(VString& out, int32_t maxUnits, int32_t depth) const {
    if (depth > kMaxDepth) {
        out.AppendCString("...\n");
        return;
    }
    VString scratch;
    for (size_t i = 0; i < fAttributes.GetCount() && out.GetLength() < maxUnits; ++i) {
        fAttributes._GetKey(i).GetString(scratch);
        out.AppendString(scratch);
        out.AppendCString(" = ");
        const VValueSingle* value = fAttributes.GetNthValue(i);
        // A value is null when its stored kind has no descriptor; the line then shows the name
        // with nothing after the equals sign.
        if (value != nullptr) {
            value->GetString(scratch);
            out.AppendString(scratch);
        }
        out.AppendCString("\n");
    }
    if (fElements == nullptr)
        return;
    for (size_t i = 0; i < fElements->GetCount() && out.GetLength() < maxUnits; ++i) {
        const VBagArray* list = fElements->GetNthValue(i);
        const VIndex count = list != nullptr ? list->GetCount() : 0;
        out.AppendCString("=======\n");
        AppendNumber(out, count);
        out.AppendCString(" ");
        fElements->_GetKey(i).GetString(scratch);
        out.AppendString(scratch);
        out.AppendCString(" :\n");
        for (VIndex n = 1; n <= count && out.GetLength() < maxUnits; ++n) {
            out.AppendCString("--\n");
            const VValueBag* bag = list->GetNth(n);
            if (bag != nullptr)
                bag->_Dump(out, maxUnits, depth + 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Attributes and text content

const VValueSingle* VValueBag::GetNthAttribute(VIndex n, VString* outName) const {
    // Positions start at 1 while slots start at 0, so attribute 1 is slot 0. A position out of
    // range also clears the name, so the caller does not keep one from an earlier call.
    if (n < 1 || size_t(n) > fAttributes.GetCount()) {
        if (outName != nullptr)
            outName->Clear();
        return nullptr;
    }
    if (outName != nullptr)
        fAttributes._GetKey(size_t(n - 1)).GetString(*outName);
    return fAttributes.GetNthValue(size_t(n - 1));
}

const StPackedDictionaryKey& VValueBag::CDataAttributeName() { return sCDataAttributeName; }

// Text content that is already a string grows in place. Content of another kind is first turned
// into text: a stored number 12 followed by "ab" becomes the string "12ab".
void VValueBag::AppendToCData(const VString& text) {
    const StPackedDictionaryKey& name = CDataAttributeName();
    // The non-const look-up: the content may be changed in its cache.
    VValueSingle* content = fAttributes.GetValue(name);
    if (content == nullptr) {
        fAttributes.SetValue(name, text);
        return;
    }
    if (content->GetValueInfo()->GetKind() == VK_STRING) {
        if (VString* string = dynamic_cast<VString*>(content)) {
            // The change is made on the cached value. It reaches the value store later, because
            // the look-up above raised the needs-packing flag.
            string->AppendString(text);
            return;
        }
    }
    VString joined;
    content->GetString(joined);
    joined.AppendString(text);
    // The cached number or date may be replaced by a new string object here, so content must not
    // be used after this call.
    fAttributes.SetExistingValue(name, joined);
}

// ---------------------------------------------------------------------------------------------------------
// Elements

bool VValueBag::_MakeElements() {
    // The element dictionary is made on first need; until then a null fElements stands for a bag
    // without elements, and every reader has to allow for it.
    if (fElements == nullptr)
        fElements = new (std::nothrow) VBagElements();
    return fElements != nullptr;
}

// The list is borrowed: it stays valid only while the dictionary, or another holder, keeps its
// reference.
VBagArray* VValueBag::GetElements(const StPackedDictionaryKey& name) const {
    return fElements != nullptr ? fElements->GetValue(name) : nullptr;
}

// A null list removes the name and counts as success. Otherwise the dictionary retains the list,
// and the caller keeps its own reference.
bool VValueBag::SetElements(const StPackedDictionaryKey& name, VBagArray* list) {
    if (list == nullptr) {
        RemoveElements(name);
        return true;
    }
    return _MakeElements() && fElements->SetValue(name, list);
}

bool VValueBag::AddElement(const StPackedDictionaryKey& name, VValueBag* bag) {
    if (bag == nullptr)
        return false;
    // A name that already has a list gets the bag at the end of it, so repeated calls build up
    // several bags under one name.
    if (VBagArray* list = GetElements(name))
        return list->AddTail(bag);
    if (!_MakeElements())
        return false;
    VBagArray* list = new (std::nothrow) VBagArray();
    if (list == nullptr)
        return false;
    // The bag goes into the list before the list goes into the dictionary, so a failure cannot
    // leave a name with an empty list. Append can skip the search because the look-up above found
    // no list.
    const bool ok = list->AddTail(bag) && fElements->Append(name, list) != VBagElements::kEnd;
    // On success the dictionary's reference keeps the list alive. On failure this was the last
    // one, and freeing the list also gives back its reference on the bag.
    list->Release();
    return ok;
}

// The object fills a new bag and names the element it belongs under. Nothing is added to this bag
// unless SaveToBag succeeds, and a null object is accepted as nothing to do.
VError VValueBag::AddElement(const IBaggable* object) {
    if (object == nullptr)
        return VE_OK;
    VValueBag* bag = new (std::nothrow) VValueBag();
    if (bag == nullptr)
        return kOutOfMemory;
    VString kind;
    VError error = object->SaveToBag(*bag, kind);
    // The name becomes a key by the whole-or-nothing rule: one that needs more than 255 UTF-8
    // bytes turns into the empty name, and the bag is stored under that.
    if (error == VE_OK && !AddElement(StPackedDictionaryKey(kind), bag))
        error = kOutOfMemory;
    bag->Release();
    return error;
}

// False does not by itself mean failure: it is also the answer when a null bag removed the name,
// and when the list already holds just this bag.
bool VValueBag::ReplaceElement(const StPackedDictionaryKey& name, VValueBag* bag) {
    if (bag == nullptr) {
        RemoveElements(name);
        return false;
    }
    VBagArray* list = GetElements(name);
    if (list == nullptr)
        return AddElement(name, bag);
    if (list->GetCount() == 1 && list->GetNth(1) == bag)
        return false;
    // The new bag is stored (and retained) before the old entries are released, so a bag that sits in the list,
    // held by nothing else, survives.
    return list->_ReplaceAll(bag);
}

void VValueBag::RemoveElements(const StPackedDictionaryKey& name) {
    if (fElements != nullptr)
        fElements->Clear(name);
}

VIndex VValueBag::GetElementNamesCount() const { return fElements != nullptr ? VIndex(fElements->GetCount()) : 0; }

// Gives both the name and its list, which is borrowed. Positions follow the insertion order of the
// names, starting at 1.
VBagArray* VValueBag::GetNthElementName(VIndex n, VString* outName) const {
    if (fElements == nullptr || n < 1 || size_t(n) > fElements->GetCount()) {
        if (outName != nullptr)
            outName->Clear();
        return nullptr;
    }
    if (outName != nullptr)
        fElements->_GetKey(size_t(n - 1)).GetString(*outName);
    return fElements->GetNthValue(size_t(n - 1));
}

// Succeeds only when the bag has exactly one element name and that name has exactly one bag. The
// result is borrowed, unlike that of RetainUniqueElementWithAttribute.
VValueBag* VValueBag::GetUniqueElementAnyKind(VString* outName) const {
    if (fElements != nullptr && fElements->GetCount() == 1) {
        VBagArray* list = fElements->GetNthValue(0);
        if (list != nullptr && list->GetCount() == 1) {
            if (outName != nullptr)
                fElements->_GetKey(0).GetString(*outName);
            return list->GetNth(1);
        }
    }
    if (outName != nullptr)
        outName->Clear();
    return nullptr;
}

VValueBag* VValueBag::RetainUniqueElementWithAttribute(const StPackedDictionaryKey& elementName,
                                                       const StPackedDictionaryKey& attributeName,
                                                       const VValueSingle& value) const {
    const VBagArray* list = GetElements(elementName);
    if (list == nullptr || list->IsEmpty())
        return nullptr;
    // The clone serves as a scratch value of the same kind as the wanted one, so each attribute is
    // read into that kind before the comparison.
    VValue* clone = value.Clone();
    VValueSingle* scratch = clone != nullptr ? clone->IsVValueSingle() : nullptr;
    if (scratch == nullptr) {
        delete clone;
        return nullptr;
    }
    VValueBag* found = nullptr;
    int32_t matches = 0;
    // A second match already settles that the element is not unique, so the search stops there.
    for (VIndex n = 1; n <= list->GetCount() && matches < 2; ++n) {
        VValueBag* bag = list->GetNth(n);
        // An absent attribute is no match, even when the wanted value is the one a cleared value holds.
        if (bag->GetAttribute(attributeName, *scratch) && scratch->EqualTo(value, false)) {
            ++matches;
            found = bag;
        }
    }
    delete scratch;
    if (matches != 1)
        return nullptr;
    // The bag is only borrowed from the list up to here; the caller receives a reference of its
    // own and must release it.
    found->Retain();
    return found;
}

// ---------------------------------------------------------------------------------------------------------
// Paths

void VValueBag::GetKeysFromPath(const VString& path, StKeyPath& outKeys) {
    outKeys.clear();
    const UniChar* units = path.GetCPointer();
    const int32_t length = path.GetLength();
    int32_t start = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (units[i] == u'/') {
            outKeys.push_back(KeyFromUnitsTruncated(units + start, i - start));
            start = i + 1;
        }
    }
    if (start < length)
        outKeys.push_back(KeyFromUnitsTruncated(units + start, length - start));
}

// Splits like GetKeysFromPath, but the keys point into the caller's text, which must outlive them.
// A part over 255 bytes is kept whole here instead of being cut, so it matches no stored name.
void VValueBag::GetKeysFromUTF8PathNoCopy(const char* path, StKeyPath& outKeys) {
    outKeys.clear();
    if (path == nullptr)
        return;
    const char* start = path;
    const char* p = path;
    for (; *p != 0; ++p) {
        if (*p == '/') {
            outKeys.emplace_back(start, uint32_t(p - start), StPackedDictionaryKey::Borrow());
            start = p + 1;
        }
    }
    if (p > start)
        outKeys.emplace_back(start, uint32_t(p - start), StPackedDictionaryKey::Borrow());
}

// Each step goes to the first bag under the name, even when the list holds more. No keys at all
// give this bag itself; a missing name or an empty list gives null.
VValueBag* VValueBag::_GetUniqueElementByPath(const StPackedDictionaryKey* keys, size_t count) const {
    const VValueBag* bag = this;
    for (size_t i = 0; i < count && bag != nullptr; ++i) {
        const VBagArray* list = bag->GetElements(keys[i]);
        bag = list != nullptr ? list->GetNth(1) : nullptr;
    }
    return const_cast<VValueBag*>(bag);
}

VValueBag* VValueBag::GetUniqueElementByPath(const StKeyPath& keys) const {
    return _GetUniqueElementByPath(keys.data(), keys.size());
}

VValueBag* VValueBag::GetUniqueElementByPath(const VString& path) const {
    StKeyPath keys;
    GetKeysFromPath(path, keys);
    return GetUniqueElementByPath(keys);
}

// Walks like _GetUniqueElementByPath but adds an empty bag wherever a step finds none. When memory
// runs out half way, the bags made for the earlier steps stay in place.
VValueBag* VValueBag::_GetElementByPathAndCreateIfDontExists(const StPackedDictionaryKey* keys, size_t count) {
    VValueBag* bag = this;
    for (size_t i = 0; i < count && bag != nullptr; ++i) {
        const VBagArray* list = bag->GetElements(keys[i]);
        VValueBag* next = list != nullptr ? list->GetNth(1) : nullptr;
        if (next == nullptr) {
            next = new (std::nothrow) VValueBag();
            if (next == nullptr)
                return nullptr;
            // ReplaceElement also covers a name whose list exists but is empty: the new bag goes
            // into that list.
            const bool stored = bag->ReplaceElement(keys[i], next);
            // The list now holds its own reference, so next stays valid as a borrowed pointer for
            // the following step. If storing failed, this frees the bag.
            next->Release();
            if (!stored)
                return nullptr;
        }
        bag = next;
    }
    return bag;
}

VValueBag* VValueBag::GetElementByPathAndCreateIfDontExists(const StKeyPath& keys) {
    return _GetElementByPathAndCreateIfDontExists(keys.data(), keys.size());
}

bool VValueBag::ReplaceElementByPath(const StKeyPath& keys, VValueBag* bag) {
    if (keys.empty())
        return false;
    if (keys.size() == 1)
        return ReplaceElement(keys[0], bag);
    // The last key names the element to replace, and the keys before it lead to its parent. For
    // "a/b/c" the parent is found with "a" and "b".
    const size_t parentCount = keys.size() - 1;
    if (bag != nullptr) {
        VValueBag* parent = _GetElementByPathAndCreateIfDontExists(keys.data(), parentCount);
        return parent != nullptr && parent->ReplaceElement(keys.back(), bag);
    }
    // Removal uses the walk that creates nothing: when a parent is absent there is nothing to
    // remove, and the bag stays as it was.
    if (VValueBag* parent = _GetUniqueElementByPath(keys.data(), parentCount))
        parent->RemoveElements(keys.back());
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Merging

bool VValueBag::UnionClone(const VValueBag* other) {
    if (other == nullptr)
        return true;
    if (other != this)
        return _UnionClone(*other);
    // Merging a bag into itself reads a copy, so the lists being appended to are not the ones being read.
    VValueBag* copy = Clone();
    if (copy == nullptr)
        return false;
    const bool ok = _UnionClone(*copy);
    copy->Release();
    return ok;
}

bool VValueBag::_SetAttributesOf(const VValueBag& other) {
    for (size_t i = 0; i < other.fAttributes.GetCount(); ++i) {
        const VValueSingle* value = other.fAttributes.GetNthValue(i);
        // Values of a kind without a descriptor come back null and are passed over, so this bag
        // keeps whatever it had under that name.
        if (value != nullptr && !fAttributes.SetValue(other.fAttributes._GetKey(i), *value))
            return false;
    }
    return true;
}

bool VValueBag::_UnionClone(const VValueBag& other) {
    // Requires: &other != this, so the names borrowed from the other bag stay put while this bag changes.
    if (!_SetAttributesOf(other))
        return false;
    if (other.fElements == nullptr)
        return true;
    for (size_t i = 0; i < other.fElements->GetCount(); ++i) {
        const VBagArray* list = other.fElements->GetNthValue(i);
        const StPackedDictionaryKey name = other.fElements->_GetKey(i);
        for (VIndex n = 1; list != nullptr && n <= list->GetCount(); ++n) {
            // The cloned bag will sit one level below this one, so its depth starts at 1.
            VValueBag* clone = _Clone(*list->GetNth(n), 1);
            if (clone == nullptr)
                return false;
            const bool added = AddElement(name, clone);
            clone->Release();
            if (!added)
                return false;
        }
    }
    return true;
}

bool VValueBag::Override(const VValueBag* other) {
    if (other == nullptr)
        return true;
    // The merge reads a private copy of the other bag: the other bag may be this one or lie inside it, and the
    // recursive merges change this bag's elements. The copy's bags are moved into this bag instead of cloned again.
    VValueBag* copy = other->Clone();
    if (copy == nullptr)
        return false;
    const bool ok = _Override(*copy, 0);
    copy->Release();
    return ok;
}

// One bag on each side under the same name is merged recursively; any other pairing appends. With
// one "x" here and two there, the result holds three "x" bags and none of them is merged.
bool VValueBag::_Override(const VValueBag& other, int32_t depth) {
    // Requires: `other` is a private tree (no bag of it is reachable from this bag), so its bags may be adopted.
    if (depth > kMaxDepth)
        return false;
    if (!_SetAttributesOf(other))
        return false;
    if (other.fElements == nullptr)
        return true;
    for (size_t i = 0; i < other.fElements->GetCount(); ++i) {
        const VBagArray* theirs = other.fElements->GetNthValue(i);
        if (theirs == nullptr)
            continue;
        const StPackedDictionaryKey name = other.fElements->_GetKey(i);
        VBagArray* mine = GetElements(name);
        if (mine != nullptr && mine->GetCount() == 1 && theirs->GetCount() == 1) {
            if (!mine->GetNth(1)->_Override(*theirs->GetNth(1), depth + 1))
                return false;
            continue;
        }
        for (VIndex n = 1; n <= theirs->GetCount(); ++n) {
            // AddElement retains the bag, so it survives when Override releases the private copy
            // that it came from.
            if (!AddElement(name, theirs->GetNth(n)))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Sorting

bool VValueBag::SortElements(const StPackedDictionaryKey& name, const StBagElementsOrdering* table) {
    if (table == nullptr || GetElementNamesCount() == 0)
        return true;
    for (const StBagElementsOrdering* row = table; row->fParent != nullptr; ++row) {
        if (*row->fParent == name)
            return _SortElements(*row, table, 0);
    }
    return true;
}

bool VValueBag::_SortElements(const StBagElementsOrdering& row, const StBagElementsOrdering* table) {
    return _SortElements(row, table, 0);
}

// Reorders the element names of this bag by the row, then does the same in the bags below that
// have a row. The order of the bags inside a list is not touched. False can come after some levels
// are already sorted.
bool VValueBag::_SortElements(const StBagElementsOrdering& row, const StBagElementsOrdering* table, int32_t depth) {
    if (depth > kMaxDepth)
        return false;
    if (fElements == nullptr)
        return true;
    const size_t count = fElements->GetCount();
    if (count >= 2) {
        std::vector<std::pair<int32_t, size_t>> order; // (position in the row, slot)
        try {
            // Room for all entries is taken here, so adding them in the loop cannot run out of
            // memory.
            order.reserve(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        bool needed = false;
        int32_t previous = 0;
        for (size_t i = 0; i < count; ++i) {
            // Position 0 is for a name the row does not list; listed names get 1 to 10, by their
            // place in the row.
            int32_t position = 0;
            for (int32_t c = 0; c < 10 && row.fChildren[c] != nullptr; ++c) {
                if (fElements->_Equal(*row.fChildren[c], i)) {
                    position = c + 1;
                    break;
                }
            }
            if (position > 0 && position < previous)
                needed = true;
            previous = position;
            order.emplace_back(position, i);
        }
        if (needed) {
            // Unlisted names have position 0 and come first, and the stable sort keeps their order
            // among themselves. With children a, b and the names b, a, x, the positions are 2, 1,
            // 0 and the result is x, a, b.
            std::stable_sort(order.begin(), order.end(),
                             [](const std::pair<int32_t, size_t>& a, const std::pair<int32_t, size_t>& b) {
                                 return a.first < b.first;
                             });
            VBagElements* sorted = new (std::nothrow) VBagElements();
            if (sorted == nullptr)
                return false;
            // The sorted dictionary is built completely beside the old one, so running out of
            // memory here leaves the bag in its former order.
            for (const std::pair<int32_t, size_t>& entry : order) {
                if (sorted->Append(fElements->_GetKey(entry.second), fElements->GetNthValue(entry.second)) ==
                    VBagElements::kEnd) {
                    delete sorted;
                    return false;
                }
            }
            // The new dictionary holds its own references on the lists; the old one releases its references.
            std::swap(sorted, fElements);
            delete sorted;
        }
    }
    // The rows of the element names, with their lists held, so that sorting below cannot pull a list away while
    // this loop reads it (a bag may hold itself).
    std::vector<std::pair<const StBagElementsOrdering*, VRefPtr<VBagArray>>> below;
    try {
        for (size_t i = 0; i < fElements->GetCount(); ++i) {
            // The row is looked up in the whole table by element name, so names that the current
            // row does not list are sorted below as well.
            if (const StBagElementsOrdering* childRow = FindOrderingRow(table, *fElements, i))
                below.emplace_back(childRow, VRefPtr<VBagArray>(fElements->GetNthValue(i)));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const auto& entry : below) {
        const VBagArray* list = entry.second.Get();
        for (VIndex n = 1; list != nullptr && n <= list->GetCount(); ++n) {
            VValueBag* bag = list->GetNth(n);
            if (bag->GetElementNamesCount() > 0 && !bag->_SortElements(*entry.first, table, depth + 1))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Whole bag

void VValueBag::Destroy() {
    fAttributes.ClearAll();
    VBagElements* elements = fElements;
    fElements = nullptr;
    delete elements;
}

// A name whose list has become empty still counts as an element, so such a bag is not empty.
bool VValueBag::IsEmpty() const { return fAttributes.IsEmpty() && (fElements == nullptr || fElements->IsEmpty()); }

// ---------------------------------------------------------------------------------------------------------
// VBagArray

VBagArray::VBagArray() = default;

VBagArray::VBagArray(const VBagArray& other) : VObject(other), IRefCountable(other) {
    // When the clone fails, the new list stays empty, since a constructor has no way to report it.
    // Otherwise the vectors are swapped, and the clone is released holding nothing.
    VBagArray* copy = _Clone(other, 0);
    if (copy != nullptr) {
        fBags.swap(copy->fBags);
        copy->Release();
    }
}

VBagArray::~VBagArray() { Destroy(); }

VBagArray* VBagArray::_Clone(const VBagArray& source, int32_t depth) {
    VBagArray* list = new (std::nothrow) VBagArray();
    if (list == nullptr)
        return nullptr;
    try {
        // With the room reserved, push_back below cannot throw, so no cloned bag is lost between
        // its creation and its storing.
        list->fBags.reserve(source.fBags.size());
    } catch (const std::bad_alloc&) {
        list->Release();
        return nullptr;
    }
    for (const VValueBag* bag : source.fBags) {
        VValueBag* copy = VValueBag::_Clone(*bag, depth);
        if (copy == nullptr) {
            list->Release();
            return nullptr;
        }
        list->fBags.push_back(copy); // the copy's own reference becomes the list's
    }
    return list;
}

// The bag is borrowed, and positions start at 1; out of range gives null.
VValueBag* VBagArray::GetNth(VIndex n) const {
    return n >= 1 && size_t(n) <= fBags.size() ? fBags[size_t(n - 1)] : nullptr;
}

// The caller owns a reference either way. Out of range it gets a new empty bag that is not part of
// the list, so changes to it do not show up there.
VValueBag* VBagArray::RetainNth(VIndex n) const {
    if (VValueBag* bag = GetNth(n)) {
        bag->Retain();
        return bag;
    }
    return new VValueBag();
}

bool VBagArray::AddTail(VValueBag* bag) {
    if (bag == nullptr)
        return false;
    try {
        fBags.push_back(bag);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Retained only once the bag is stored, so a failed call leaves its reference count unchanged.
    bag->Retain();
    return true;
}

bool VBagArray::AddNth(VValueBag* bag, VIndex n) {
    if (bag == nullptr)
        return false;
    // The position is brought into range instead of refused. In a list of 3 bags, n = 0 or 1
    // inserts at the front, 2 after the first bag, and 10 gives min(9, 3) = 3, the end.
    const size_t at = n <= 1 ? 0 : std::min(size_t(n - 1), fBags.size());
    try {
        fBags.insert(fBags.begin() + ptrdiff_t(at), bag);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bag->Retain();
    return true;
}

void VBagArray::SetNth(VValueBag* bag, VIndex n) {
    if (bag == nullptr || n < 1 || size_t(n) > fBags.size())
        return;
    VValueBag*& slot = fBags[size_t(n - 1)];
    if (slot == bag)
        return;
    // The slot is updated before the old bag is released, since that release may free the bag and
    // run code that reads this list.
    bag->Retain();
    VValueBag* old = slot;
    slot = bag;
    old->Release();
}

void VBagArray::DeleteNth(VIndex n) {
    if (n < 1 || size_t(n) > fBags.size())
        return;
    VValueBag* old = fBags[size_t(n - 1)];
    // The entry goes first and the reference after it, so the list does not hold a freed bag at
    // any moment.
    fBags.erase(fBags.begin() + ptrdiff_t(n - 1));
    old->Release();
}

void VBagArray::Delete(const VValueBag* bag) {
    const auto it = std::find(fBags.begin(), fBags.end(), bag);
    if (it != fBags.end())
        fBags.erase(it);
}

// Compares pointers, not content: an equal copy of a bag is not found. The result starts at 1, and
// 0 means absent.
VIndex VBagArray::Find(const VValueBag* bag) const {
    const auto it = std::find(fBags.begin(), fBags.end(), bag);
    return it != fBags.end() ? VIndex(it - fBags.begin()) + 1 : 0;
}

bool VBagArray::_ReplaceAll(VValueBag* bag) {
    if (bag == nullptr)
        return false;
    // The one-entry vector is made first because it is the only step that can fail; the swap
    // cannot, so the list ends up either unchanged or fully replaced.
    std::vector<VValueBag*> bags;
    try {
        bags.push_back(bag);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bag->Retain();
    bags.swap(fBags);
    for (VValueBag* old : bags)
        old->Release();
    return true;
}

void VBagArray::Destroy() {
    // Taken out first: a bag released here may lead back to this list.
    std::vector<VValueBag*> bags;
    bags.swap(fBags);
    for (VValueBag* bag : bags)
        bag->Release();
}

// ---------------------------------------------------------------------------------------------------------
// IBaggable

IBaggable::~IBaggable() = default;

// The default ignores the loader and its data, so a class that needs neither has to override
// LoadFromBag alone.
VError IBaggable::LoadFromBagWithLoader(const VValueBag& bag, VBagLoader* /*loader*/, void* /*userData*/) {
    return LoadFromBag(bag);
}

// The default reads nothing and reports success.
VError IBaggable::LoadFromBag(const VValueBag& /*bag*/) { return VE_OK; }

} // namespace corv
