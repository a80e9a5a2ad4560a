// The JSON text writer and the flat JSON builders.
#include "corvel/bags_json/VJSONWriter.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONBinary.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONTools.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/internal/VJSONText.h"
#include "corvel/files/VFile.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VStream.h"

#include <algorithm>

namespace corv {

namespace {

// Turns JSON values into text, and reads flat arrays back out of text. The recursive writer builds
// one piece of text per member or element and joins the pieces once the container is complete;
// nested calls share its indentation and its list of open containers, and each call restores both
// before it returns. The stream and file outputs build the whole text before they touch their
// target. The flat builders work without the value model: they grow a single text, close it when
// it is asked for and reopen it when more is added. The flat reader walks the importer's tokens
// and keeps only the elements of the outermost array it finds.
constexpr VError kTextTooLong = VE_CORV(107);

/// Keeps a container among those whose text is being built for a scope.
class StInProgress {
public:
    // Push and pop pair up by scope, so the list is the path from the root to the current
    // container, and every early return takes its own entry off again.
    StInProgress(std::vector<const void*>& list, const void* container) : fList(list) { fList.push_back(container); }
    ~StInProgress() { fList.pop_back(); }
    StInProgress(const StInProgress&) = delete;
    StInProgress& operator=(const StInProgress&) = delete;

private:
    std::vector<const void*>& fList;
};

// A linear search along the current path only. A container that appears twice side by side is
// therefore written twice; it is a cycle only when it appears inside itself.
bool IsInProgress(const std::vector<const void*>& list, const void* container) {
    return std::find(list.begin(), list.end(), container) != list.end();
}

/// The JSON text of a single value: its own JSON text (a string's is its JSON string form).
[[nodiscard]] VError ScalarJSONText(const VValueSingle& value, uint32_t options, VString& out) {
    return value.GetJSONString(out, options);
}

} // namespace

// ---- Writer ---------------------------------------------------------------------------------------------

VJSONWriter::VJSONWriter(uint32_t options) : fOptions(options), fIndentUnit(u'\t') {
    // The indent begins with the line break, so one insertion both starts a new line and indents
    // it. Without the pretty option it stays empty and the indent methods do nothing.
    if (_IsPretty())
        fCurrentIndent.FromUniChar(u'\n');
}

VJSONWriter::~VJSONWriter() = default;

void VJSONWriter::IncrementLevel() {
    ++fLevel;
    if (_IsPretty())
        fCurrentIndent.AppendString(fIndentUnit);
}

void VJSONWriter::DecrementLevel() {
    --fLevel;
    // Length 1 is the line break alone, which must survive for the outermost closing bracket.
    if (_IsPretty() && fCurrentIndent.GetLength() > 1)
        fCurrentIndent.Truncate(fCurrentIndent.GetLength() - fIndentUnit.GetLength());
}

void VJSONWriter::InsertIndentString(VString& ioText) const {
    // Text positions count from 1, so this puts the indent in front of the whole text.
    if (_IsPretty())
        ioText.Insert(fCurrentIndent, 1);
}

void VJSONWriter::AppendIndentString(VString& ioText) const {
    if (_IsPretty())
        ioText.AppendString(fCurrentIndent);
}

// Writes any value and calls itself again through StringifyObject and StringifyArray, so the call
// depth follows the nesting of the data. Undefined is written as null; the end-marker kind leaves
// the output as it was.
VError VJSONWriter::StringifyValue(const VJSONValue& value, VString& out) {
    switch (value.GetType()) {
    case JSON_null:
    case JSON_undefined:
        out.FromString(VJSONValue::sNullString);
        return VE_OK;
    case JSON_false:
        out.FromString(VJSONValue::sFalseString);
        return VE_OK;
    case JSON_true:
        out.FromString(VJSONValue::sTrueString);
        return VE_OK;
    case JSON_string: {
        VString text;
        // A string value always gives its text.
        (void)value.GetString(text);
        return text.GetJSONString(out, fOptions);
    }
    case JSON_number:
        return VReal(value.GetNumber()).GetJSONString(out, fOptions);
    case JSON_object:
        return StringifyObject(value.GetObject(), out);
    case JSON_array:
        return StringifyArray(value.GetArray(), out);
    case JSON_date: {
        int16_t year = 0, month = 0, day = 0;
        // The packed date is private to the value, so it is read as parts and packed again for the
        // text routine.
        value.GetDate(&year, &month, &day);
        internal::JSONDateText(internal::PackJSONDate(year, month, day), fOptions, out);
        return VE_OK;
    }
    default:
        return VE_OK;
    }
}

VError VJSONWriter::StringifyObject(const VJSONObject* object, VString& out) {
    // A null pointer gives the text undefined, unlike a null value, which StringifyValue writes as
    // null.
    if (object == nullptr) {
        out.FromString(VJSONValue::sUndefinedString);
        return VE_OK;
    }
    if (IsInProgress(fInProgress, object))
        return _ThrowError(VE_JSON_CYCLE);
    // Registered before the custom object is asked, so a custom object that hands the same object
    // back to this writer gets the cycle error instead of endless recursion.
    StInProgress inProgress(fInProgress, object);
    if (IJSONObject* custom = object->GetCustomObject()) {
        // Refused before the custom object writes anything, so that Stringify can turn to the
        // binary form instead.
        if ((fOptions & kNoBinaryCustomObjects) != 0 && custom->IJSON_GetBinarySignature() != 0)
            return _ThrowError(VE_JSON_BINARY_CUSTOM_OBJECT);
        VError error = VE_OK;
        // Any status but the default one means the custom object has dealt with the text, and its
        // error is the answer. The default status falls through to the ordinary properties. This
        // comes before the empty test, so a custom object without properties can still write
        // itself.
        if (custom->IJSON_Stringify(object, *this, out, &error) != JSON_status_default)
            return error;
    }
    if (object->IsEmpty()) {
        out.FromCString("{}");
        return VE_OK;
    }
    IncrementLevel();
    std::vector<VString> pieces;
    pieces.reserve(100);
    VError error = VE_OK;
    for (VJSONPropertyConstOrderedIterator it(object, true); it.IsValid() && error == VE_OK; it.Next()) {
        VString piece;
        // The piece is still empty, so the indent comes first and name, colon and value are
        // appended behind it.
        InsertIndentString(piece);
        const VString& name = it.GetName();
        error = internal::AppendJSONStringForm(name.GetCPointer(), name.GetLength(), fOptions, piece);
        if (error != VE_OK)
            break;
        piece.AppendUniChar(u':');
        if (_IsPretty())
            piece.AppendUniChar(u' ');
        VString text;
        error = StringifyValue(it.GetValue(), text);
        if (error != VE_OK)
            break;
        piece.AppendString(text);
        pieces.push_back(piece);
    }
    // Runs on failure too, so the writer stays usable after an error. It must also come before
    // _Join, which places the closing brace at the outer level.
    DecrementLevel();
    if (error != VE_OK)
        return error;
    return _Join(pieces, '{', '}', out);
}

VError VJSONWriter::StringifyArray(const VJSONArray* array, VString& out) {
    if (array == nullptr) {
        out.FromString(VJSONValue::sUndefinedString);
        return VE_OK;
    }
    const uint32_t count = array->GetCount();
    // An empty array holds nothing that could lead back to it, so it needs no entry in the list
    // and no line breaks.
    if (count == 0) {
        out.FromCString("[]");
        return VE_OK;
    }
    if (IsInProgress(fInProgress, array))
        return _ThrowError(VE_JSON_CYCLE);
    StInProgress inProgress(fInProgress, array);
    IncrementLevel();
    std::vector<VString> pieces;
    pieces.reserve(count);
    VError error = VE_OK;
    for (uint32_t i = 0; i < count; ++i) {
        VString piece;
        error = StringifyValue(array->GetAt(i), piece);
        if (error != VE_OK)
            break;
        // The indent goes in after the value, because StringifyValue replaces the text of the
        // piece rather than appending to it.
        InsertIndentString(piece);
        pieces.push_back(piece);
    }
    DecrementLevel();
    if (error != VE_OK)
        return error;
    return _Join(pieces, '[', ']', out);
}

// Expects the level to be lowered already, since the current indent is the one put before the
// closing bracket. The output is assigned only at the end, so a failure here leaves it as it was.
VError VJSONWriter::_Join(const std::vector<VString>& pieces, char open, char close, VString& out) const {
    // An upper bound: two brackets, one comma per piece, the closing indent and the pieces. For
    // [true,null] with tab indents at the top level that is 2 + 2 + 1 + 12 = 17, for 16 characters
    // written. The 64-bit sum cannot overflow before it is tested against the 32-bit limit.
    int64_t length = 2 + int64_t(pieces.size()) + (_IsPretty() ? fCurrentIndent.GetLength() : 0);
    for (const VString& piece : pieces)
        length += piece.GetLength();
    VString joined;
    if (length >= int64_t(INT32_MAX) || joined.GetCPointerForWrite(int32_t(length)) == nullptr)
        return _ThrowError(kTextTooLong);
    joined.AppendUniChar(UniChar(open));
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined.AppendUniChar(u',');
        joined.AppendString(pieces[i]);
    }
    AppendIndentString(joined);
    joined.AppendUniChar(UniChar(close));
    out.FromString(joined);
    return VE_OK;
}

VError VJSONWriter::StringifyValueToStream(VStream* stream, const VJSONValue& value, uint32_t options) {
    // Without a stream there is nothing to do, and that counts as success.
    if (stream == nullptr)
        return VE_OK;
    VJSONWriter writer(options);
    VString text;
    // The text is complete before the stream is opened, so a value that cannot be written leaves
    // no partial output behind.
    const VError error = writer.StringifyValue(value, text);
    if (error != VE_OK)
        return error;
    StStringConverter<char> bytes(text, VTC_UTF8);
    if (!bytes.IsOK())
        return _ThrowError(VE_STREAM_TEXT_CONVERSION_FAILURE);
    // A stream that is already writing is used as it stands and left open; only a stream opened
    // here is closed here.
    const bool opened = !stream->IsWriting();
    if (opened && stream->OpenWriting() != VE_OK)
        return stream->GetLastError();
    static constexpr uint8_t kUTF8Mark[3] = {0xEF, 0xBB, 0xBF};
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutData(kUTF8Mark, sizeof(kUTF8Mark));
    (void)stream->PutData(bytes.GetCPointer(), bytes.GetSize());
    if (opened)
        // The stream keeps a failed close's error with the writes', which is the answer.
        (void)stream->CloseWriting();
    return stream->GetLastError();
}

VError VJSONWriter::StringifyValueToFile(const VFile* file, const VJSONValue& value, uint32_t options) {
    if (file == nullptr)
        return VE_OK;
    VJSONWriter writer(options);
    VString text;
    // Built before the file is touched, so a cycle or another writing error leaves the file's
    // content alone.
    const VError error = writer.StringifyValue(value, text);
    if (error != VE_OK)
        return error;
    return file->SetContentAsString(text, VTC_UTF8, eCRM_KEEP, true);
}

VError VJSONValue::SaveToFile(const VFile* file, uint32_t options) const {
    return VJSONWriter::StringifyValueToFile(file, *this, options);
}

VError VJSONValue::Stringify(VString& out, uint32_t options) const {
    if ((options & VJSONWriter::kBinaryFallback) == 0) {
        VJSONWriter writer(options);
        return writer.StringifyValue(*this, out);
    }
    // Values that text cannot hold (a cycle, a custom object with a binary form) fail at once, quietly, and are
    // written instead as an object carrying their binary form. Other errors pass to the level beneath.
    StErrorContextInstaller level(true, true);
    VJSONWriter writer(options | VJSONWriter::kNoBinaryCustomObjects);
    const VError error = writer.StringifyValue(*this, out);
    // Success leaves here too; only the two errors that the binary form can solve go on.
    if (error != VE_JSON_CYCLE && error != VE_JSON_BINARY_CUSTOM_OBJECT)
        return error;
    if (VErrorContext* context = level.GetContext())
        context->Flush();
    VString carried;
    const VError binaryError = VJSONBinaryWriter::WriteCarriedText(*this, carried);
    if (binaryError != VE_OK)
        return binaryError;
    // Still undefined; setting the property turns it into a plain object whose one member is the
    // carried text.
    VJSONValue carrier;
    VJSONAlter(carrier, kJSONBinaryObjectPropertyName, carried);
    // The same writer can be used again because the failed attempt restored its level and its list
    // on the way out. The carrier holds just a string, so neither of the two errors can come up
    // again.
    return writer.StringifyValue(carrier, out);
}

// ---- Flat array writer ----------------------------------------------------------------------------------

VJSONArrayWriter::VJSONArrayWriter() : fText(u'[') {}

// An open text ends with "[" or a comma, a closed one with "]". Reopening "[1,2]" gives "[1,2" and
// then "[1,2,", while "[]" becomes "[" and gets no comma. Each method that appends must call this
// first.
void VJSONArrayWriter::_Reopen() {
    if (!fClosed)
        return;
    // Closing took the comma after the last element away: it comes back when there are elements.
    fText.Truncate(fText.GetLength() - 1);
    if (fText.GetLength() > 1)
        fText.AppendUniChar(u',');
    fClosed = false;
}

// Expects an open text. The comma is written after the element, ready for the next one; Close
// removes the last.
void VJSONArrayWriter::_AppendElement(const VString& text) {
    fText.AppendString(text);
    fText.AppendUniChar(u',');
}

void VJSONArrayWriter::Add(const VValueSingle& value, uint32_t options) {
    _Reopen();
    VString text;
    // A value whose text fails adds no element. The text is merely left open, which the next Close
    // puts right.
    if (ScalarJSONText(value, options, text) == VE_OK)
        _AppendElement(text);
}

void VJSONArrayWriter::AddString(const char* text, uint32_t options) {
    // A null pointer adds no element at all, not even a null.
    if (text != nullptr)
        AddString(VString(text), options);
}

void VJSONArrayWriter::AddString(const VString& text, uint32_t options) { Add(text, options); }

void VJSONArrayWriter::AddStrings(const std::vector<VString>& texts, uint32_t options) {
    for (const VString& text : texts)
        Add(text, options);
}

void VJSONArrayWriter::AddBool(bool value) {
    _Reopen();
    // The comma is part of the literal, which leaves the text open as _AppendElement would.
    fText.AppendCString(value ? "true," : "false,");
}

void VJSONArrayWriter::AddBools(const uint8_t* values, int32_t count) {
    if (values == nullptr || count <= 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        AddBool(values[i] != 0);
}

void VJSONArrayWriter::AddLong(int32_t value) {
    _Reopen();
    fText.AppendLong(value);
    fText.AppendUniChar(u',');
}

void VJSONArrayWriter::AddLongs(const int32_t* values, int32_t count) {
    if (values == nullptr || count <= 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        AddLong(values[i]);
}

void VJSONArrayWriter::AddWords(const int16_t* values, int32_t count) {
    if (values == nullptr || count <= 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        AddLong(values[i]);
}

void VJSONArrayWriter::AddReal(double value) {
    _Reopen();
    VString text;
    VReal::RealToXMLString(value, text);
    _AppendElement(text);
}

void VJSONArrayWriter::AddReals(const double* values, int32_t count) {
    if (values == nullptr || count <= 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        AddReal(values[i]);
}

void VJSONArrayWriter::AddJSONArray(VJSONArrayWriter& other) {
    VString taken;
    // The other writer is closed, copied and emptied before this one is reopened. The order
    // matters when both are the same writer: [1] then becomes [[1]], whereas reopening first would
    // append to a text that had just been closed again.
    other.GetArray(taken, false);
    _Reopen();
    _AppendElement(taken);
}

void VJSONArrayWriter::Close() {
    if (fClosed)
        return;
    if (fText.IsNull() || fText.IsEmpty()) {
        fText.FromCString("[]");
    } else if (fText.GetLength() == 1 && fText.GetUniChar(1) == u'[') {
        fText.AppendUniChar(u']');
    } else {
        // The last character is the comma after the last element, and the bracket takes its place:
        // "[1,2," becomes "[1,2]".
        fText.Truncate(fText.GetLength() - 1);
        fText.AppendUniChar(u']');
    }
    fClosed = true;
}

// Closing does not end the building: a later Add reopens the text. Without keep the text restarts
// as "[]", which agrees with the closed state Close has just set.
void VJSONArrayWriter::GetArray(VString& out, bool keep) {
    Close();
    out.FromString(fText);
    if (!keep)
        fText.FromCString("[]");
}

// ---- Flat object writer ---------------------------------------------------------------------------------

VJSONSingleObjectWriter::VJSONSingleObjectWriter() : fText(u'{') {}

VJSONSingleObjectWriter::~VJSONSingleObjectWriter() = default;

// Everything that can fail comes before the first change to the text, so a false answer leaves the
// object as it was. Names are not compared with earlier ones: a name added twice is written twice.
bool VJSONSingleObjectWriter::AddMember(const VString& name, const VValueSingle& value, uint32_t options) {
    if (name.IsNull() || name.IsEmpty())
        return false;
    VString text;
    if (ScalarJSONText(value, options, text) != VE_OK)
        return false;
    VString member;
    // The name is escaped (only the extra escapes are taken from the options) and always quoted.
    if (internal::AppendJSONStringForm(name.GetCPointer(), name.GetLength(),
                                       internal::kJSONQuoted | (options & internal::kJSONExtraEscapes),
                                       member) != VE_OK)
        return false;
    // After GetObject the text ends with the brace, which has to go before a member can follow:
    // {"a":1} becomes {"a":1 and then takes the comma and the next member.
    if (fClosed) {
        fText.Truncate(fText.GetLength() - 1);
        fClosed = false;
    }
    // The comma goes in front of a member here, decided by the count, so the open text never ends
    // with one and closing only has to add the brace.
    if (fCount > 0)
        fText.AppendUniChar(u',');
    fText.AppendString(member);
    fText.AppendUniChar(u':');
    fText.AppendString(text);
    ++fCount;
    return true;
}

// Can be called repeatedly and between additions; the brace is added only when the text is open.
void VJSONSingleObjectWriter::GetObject(VString& out) {
    if (!fClosed) {
        fText.AppendUniChar(u'}');
        fClosed = true;
    }
    out.FromString(fText);
}

// ---- Flat array reader ----------------------------------------------------------------------------------

VJSONArrayReader::VJSONArrayReader() = default;

VJSONArrayReader::VJSONArrayReader(const VString& text) { FromJSONString(text); }

VJSONArrayReader::~VJSONArrayReader() = default;

// Drops the former elements and error first, so a reader can be used for one text after another. A
// null or empty text counts as malformed.
void VJSONArrayReader::FromJSONString(const VString& text) {
    fError = VE_OK;
    fElements.clear();
    fCount = 0;
    bool parsed = false;
    if (!text.IsNull() && !text.IsEmpty()) {
        VJSONImporter importer(text, 0);
        VJSONImporter::JsonToken token = VJSONImporter::jsonNone;
        // Skips every token before the first opening bracket; reaching the end of the tokens
        // without one leaves the text malformed.
        do
            token = importer.GetNextJSONToken(nullptr);
        while (token != VJSONImporter::jsonBeginArray && token != VJSONImporter::jsonNone);
        // Counts the arrays open inside the outer one. For ["a",["b"],"c"] it is 1 while "b" is
        // read, so only "a" and "c" are kept.
        int32_t nested = 0;
        while (token != VJSONImporter::jsonNone && !parsed) {
            VString element;
            token = importer.GetNextJSONToken(element, nullptr, nullptr);
            if (token == VJSONImporter::jsonString && nested == 0)
                fElements.push_back(element);
            else if (token == VJSONImporter::jsonBeginArray)
                ++nested;
            else if (token == VJSONImporter::jsonEndArray)
                parsed = nested-- == 0;
        }
    }
    // The tokens ran out before the outer array closed. Elements read so far are dropped, so an
    // error always goes with a count of 0.
    if (!parsed) {
        fError = VE_JSON_MALFORMED;
        fElements.clear();
    }
    fCount = int32_t(fElements.size());
}

int32_t VJSONArrayReader::GetCountOfElements(VError* outError) const {
    if (outError != nullptr)
        *outError = fError;
    return fCount;
}

// The caller provides room for at least the count given by GetCountOfElements. After an error
// nothing is written, and a null pointer just asks for the error; the long, real and Boolean forms
// work the same way.
VError VJSONArrayReader::ToArrayShort(int16_t* out) const {
    if (out != nullptr && fError == VE_OK) {
        for (int32_t i = 0; i < fCount; ++i)
            out[i] = fElements[size_t(i)].GetWord();
    }
    return fError;
}

VError VJSONArrayReader::ToArrayLong(int32_t* out) const {
    if (out != nullptr && fError == VE_OK) {
        for (int32_t i = 0; i < fCount; ++i)
            out[i] = fElements[size_t(i)].GetLong();
    }
    return fError;
}

VError VJSONArrayReader::ToArrayReal(double* out) const {
    if (out != nullptr && fError == VE_OK) {
        for (int32_t i = 0; i < fCount; ++i)
            out[i] = fElements[size_t(i)].GetReal();
    }
    return fError;
}

VError VJSONArrayReader::ToArrayBool(uint8_t* out) const {
    if (out != nullptr && fError == VE_OK) {
        static const VStr<4> kTrue(L"true");
        // Whatever does not match the word true gives 0, numbers such as 1 included.
        for (int32_t i = 0; i < fCount; ++i)
            out[i] = fElements[size_t(i)].EqualToString(kTrue, false) ? 1 : 0;
    }
    return fError;
}

VError VJSONArrayReader::ToArrayString(std::vector<VString>& out, bool append) const {
    // The clearing does not depend on the error, so without append a failed reader leaves an empty
    // list rather than old content.
    if (!append)
        out.clear();
    if (fError == VE_OK)
        out.insert(out.end(), fElements.begin(), fElements.end());
    return fError;
}

} // namespace corv
