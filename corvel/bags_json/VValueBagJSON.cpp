// The value bag's JSON form: the writer, the entry points of the reader and the conversions with JSON values.
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/bags_json/internal/VJSONText.h"
#include "corvel/kernel/VError.h"
#include "corvel/text/VString.h"
#include "corvel/values/VValueSingle.h"

namespace corv {

namespace {

/// Bag option: a list of one bag is written as that bag's object.
constexpr uint32_t kSingleElementAsObject = 0x20;
// Only GetJSONString tests this bit; the walk below it gets the result as a separate bool.
constexpr uint32_t kPretty = 0x08;
/// Bag option of the reader: only "!!dddd-dd-dd!!" texts are dates.
constexpr uint32_t kOnlyNonAmbiguousDates = 0x1000;
/// The options of the attribute values' JSON forms: texts and dates quoted, a time of midnight as its date.
constexpr uint32_t kAttributeJSONOptions = 0x201;

// Replaces the key's own text when the writer meets the attribute named by CDataAttributeName().
const VStr<7> kCDataPropertyName(L"__CDATA");

/// The JSON form of an attribute value: null for a missing or null value.
void AppendAttributeJSON(VString& out, const VValueSingle* value) {
    // The value's text is built apart from the output, so a failed conversion leaves nothing
    // half-written and null takes its place. The property name already written thus still gets a
    // value.
    VString text;
    if (value != nullptr && !value->IsNull() && value->GetJSONString(text, kAttributeJSONOptions) == VE_OK)
        out.AppendString(text);
    else
        out.AppendString(VJSONValue::sNullString);
}

} // namespace

namespace internal {

void AppendJSONNewline(VString& out, bool pretty) {
    if (pretty)
        out.AppendUniChar(u'\n');
}

// Without pretty, or at level 0 or below, this adds nothing.
void AjustJSONTab(VString& out, int32_t level, bool pretty) {
    for (int32_t i = 0; pretty && i < level; ++i)
        out.AppendUniChar(u'\t');
}

// The bracket is indented at the current level, which is raised only afterwards for the content.
// The newline comes first even at the very start, so a pretty empty bag at level 0 gives newline,
// "{", newline, "}".
void AppendBeginJSONObject(VString& out, int32_t& ioLevel, bool pretty) {
    AppendJSONNewline(out, pretty);
    AjustJSONTab(out, ioLevel, pretty);
    out.AppendUniChar(u'{');
    ++ioLevel;
}

void AppendBeginJSONArray(VString& out, int32_t& ioLevel, bool pretty) {
    AppendJSONNewline(out, pretty);
    AjustJSONTab(out, ioLevel, pretty);
    out.AppendUniChar(u'[');
    ++ioLevel;
}

// The level drops before the indentation, so that the closing brace lines up with its opening one.
// Each begin call needs its matching end call, or all later lines shift.
void AppendEndJSONObject(VString& out, int32_t& ioLevel, bool pretty) {
    --ioLevel;
    AppendJSONNewline(out, pretty);
    AjustJSONTab(out, ioLevel, pretty);
    out.AppendUniChar(u'}');
}

void AppendEndJSONArray(VString& out, int32_t& ioLevel, bool pretty) {
    --ioLevel;
    AppendJSONNewline(out, pretty);
    AjustJSONTab(out, ioLevel, pretty);
    out.AppendUniChar(u']');
}

// Expects the level already raised by AppendBeginJSONObject, and leaves it unchanged. The caller
// writes the comma beforehand.
void AppendJSONPropertyName(VString& out, const VString& name, int32_t level, bool pretty) {
    AppendJSONNewline(out, pretty);
    AjustJSONTab(out, level, pretty);
    VString quoted;
    // A name's quoted text is always made.
    (void)name.GetJSONString(quoted, kJSONQuoted);
    out.AppendString(quoted);
    out.AppendCString(pretty ? " : " : ":");
}

} // namespace internal

// ---------------------------------------------------------------------------------------------------------
// Writer

VError VValueBag::GetJSONString(VString& text, uint32_t options) const {
    text.Clear();
    int32_t level = 0;
    if (!_GetJSONString(text, level, (options & kPretty) != 0, options, 0)) {
        // The walk stops midway on failure, so the partial text is dropped. Excess nesting is its
        // one cause of failure, hence the single error code.
        text.Clear();
        return _ThrowError(VE_JSON_CYCLE);
    }
    return VE_OK;
}

bool VValueBag::_GetJSONString(VString& out, int32_t& ioLevel, bool pretty, uint32_t options) const {
    return _GetJSONString(out, ioLevel, pretty, options, 0);
}

// Depth counts nested bags and limits recursion, while ioLevel only drives indentation. They
// differ: a bag inside a list raises depth by one but ioLevel by two, for the array and the
// object.
bool VValueBag::_GetJSONString(VString& out, int32_t& ioLevel, bool pretty, uint32_t options, int32_t depth) const {
    // A bag that holds itself, or one nested without limit, has no text.
    if (depth > kMaxDepth)
        return false;
    // A bag with this attribute stands for a bare value: its other attributes and its elements are
    // not written, and no braces appear. A list of two such bags becomes an array of two plain
    // values.
    const size_t fake = fAttributes._Find(BagReservedKeys::FakeArrayElement);
    if (fake != VBagAttributes::kEnd) {
        AppendAttributeJSON(out, fAttributes.GetNthValue(fake));
        return true;
    }
    internal::AppendBeginJSONObject(out, ioLevel, pretty);
    bool first = true;
    VString name;
    for (size_t i = 0; i < fAttributes.GetCount(); ++i) {
        // These two keys are markers and not data. They are skipped before the comma is handled,
        // so a skipped first attribute leaves no stray comma.
        if (fAttributes._Equal(BagReservedKeys::objectunic, i) ||
            fAttributes._Equal(BagReservedKeys::property_name_in_jsarray, i))
            continue;
        if (!first)
            out.AppendUniChar(u',');
        first = false;
        if (fAttributes._Equal(CDataAttributeName(), i))
            name.FromString(kCDataPropertyName);
        else
            fAttributes._GetKey(i).GetString(name);
        internal::AppendJSONPropertyName(out, name, ioLevel, pretty);
        AppendAttributeJSON(out, fAttributes.GetNthValue(i));
    }
    // The flag `first` carries over from the attributes, so a comma also separates the last
    // attribute from the first element.
    for (size_t i = 0; fElements != nullptr && i < fElements->GetCount(); ++i) {
        if (!first)
            out.AppendUniChar(u',');
        first = false;
        fElements->_GetKey(i).GetString(name);
        internal::AppendJSONPropertyName(out, name, ioLevel, pretty);
        const VBagArray* list = fElements->GetNthValue(i);
        // GetNth counts from 1, unlike the zero-based GetNthValue. Empty and longer lists leave
        // this null and are written as arrays.
        const VValueBag* single = list != nullptr && list->GetCount() == 1 ? list->GetNth(1) : nullptr;
        bool written;
        // For a list "a" holding one bag with x = 1, the default is {"a":[{"x":1}]}. With the
        // option, or with the objectunic attribute on that inner bag, it is {"a":{"x":1}}.
        if (single != nullptr &&
            ((options & kSingleElementAsObject) != 0 || single->AttributeExists(BagReservedKeys::objectunic))) {
            written = single->_GetJSONString(out, ioLevel, pretty, options, depth + 1);
        } else if (list != nullptr) {
            written = list->_GetJSONString(out, ioLevel, pretty, options, depth + 1);
        } else {
            // A name stored with a null list is written as an empty array, since the name is
            // already in the output.
            internal::AppendBeginJSONArray(out, ioLevel, pretty);
            internal::AppendEndJSONArray(out, ioLevel, pretty);
            written = true;
        }
        if (!written)
            return false;
    }
    internal::AppendEndJSONObject(out, ioLevel, pretty);
    return true;
}

// Starts at 1, the depth these bags would have if a top-level bag held the list.
bool VBagArray::_GetJSONString(VString& out, int32_t& ioLevel, bool pretty, uint32_t options) const {
    return _GetJSONString(out, ioLevel, pretty, options, 1);
}

// Here depth is that of the bags in the list, so it is passed on unchanged. On false, the output
// stays partial and the level raised.
bool VBagArray::_GetJSONString(VString& out, int32_t& ioLevel, bool pretty, uint32_t options, int32_t depth) const {
    internal::AppendBeginJSONArray(out, ioLevel, pretty);
    for (size_t i = 0; i < fBags.size(); ++i) {
        if (i > 0)
            out.AppendUniChar(u',');
        if (!fBags[i]->_GetJSONString(out, ioLevel, pretty, options, depth))
            return false;
    }
    internal::AppendEndJSONArray(out, ioLevel, pretty);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Reader and conversions

VError VValueBag::FromJSONString(const VString& text, uint32_t options) {
    // Just this one option bit reaches the importer; the others have no effect on reading.
    VJSONImporter importer(
        text, (options & kOnlyNonAmbiguousDates) != 0 ? uint32_t(VJSONImporter::kOnlyNonAmbiguousDates) : 0u);
    return importer.JSONObjectToBag(*this);
}

// Converts by writing compact text and parsing it again. The caller owns one reference to the
// returned object and must release it. A null result can come with VE_OK, when the parsed value
// yields no object.
VJSONObject* VValueBag::BuildJSONObject(VError* outError) const {
    VString text;
    VJSONValue value;
    VError error = GetJSONString(text, 0);
    if (error == VE_OK)
        error = value.ParseFromString(text, true);
    if (outError != nullptr)
        *outError = error;
    VJSONObject* object = error == VE_OK ? value.GetObject() : nullptr;
    // The local value goes away on return, so the object needs a reference of its own for the
    // caller.
    if (object != nullptr)
        object->Retain();
    return object;
}

// Without an object, json becomes undefined and the returned error may still be VE_OK.
VError VValueBag::GetJSONValue(VJSONValue& json, uint32_t /*options*/) const {
    VError error = VE_OK;
    VJSONObject* object = BuildJSONObject(&error);
    if (object == nullptr) {
        json.SetUndefined();
        return error;
    }
    json.SetObject(object);
    // Gives up the reference taken by BuildJSONObject, once json has been given the object.
    object->Release();
    return VE_OK;
}

VError VValueBag::FromJSONValue(const VJSONValue& json) {
    // A value that text cannot hold leaves the text empty, which the reader refuses.
    VString text;
    // The text's error shows as the empty text, refused below.
    (void)json.Stringify(text, VJSONWriter::kQuoted);
    // With options 0, the restriction to unambiguous date texts is off.
    return FromJSONString(text, 0);
}

} // namespace corv
