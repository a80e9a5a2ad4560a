// The JSON text writer, and the small builders of flat JSON text that work on strings directly.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <vector>

namespace corv {

class VFile;

class VJSONArray;
class VJSONObject;
class VJSONValue;
class VStream;
class VValueSingle;

/// A container met again while its own text is being written (a cycle).
constexpr VError VE_JSON_CYCLE = VE_CORV(900);
/// With kNoBinaryCustomObjects, a custom object that has a binary signature.
constexpr VError VE_JSON_BINARY_CUSTOM_OBJECT = VE_CORV(911);

/// Writes JSON text from JSON values, compact or indented with tabs. A writer belongs to one task and takes no
/// lock of its own; a shared object's properties are read under its locker. Each Stringify operation replaces
/// the output's content on success and leaves it unchanged on failure.
class VJSONWriter : public VObject {
public:
    /// Option bits; the whole word also goes to the string, number and date forms.
    enum : uint32_t {
        /// Strings, property names and dates between quotation marks (else bare).
        kQuoted = 0x01,
        /// One member or element per line, indented with tabs, a blank after each colon.
        kPretty = 0x08,
        /// Strings copied without escaping.
        kNoEscape = 0x10,
        /// A date is the midnight of its day in local time (else in UTC).
        kLocalDates = 0x80,
        /// A custom object with a binary signature cannot be written as text: 911.
        kNoBinaryCustomObjects = 0x100,
        /// A moment without milliseconds of the day is written as its date alone.
        kDateAlone = 0x200,
        /// '&' and the apostrophe escaped too.
        kExtraEscapes = 0x400,
        /// VJSONValue::Stringify: values that text cannot hold fail at once (see there).
        kBinaryFallback = 0x800,
        /// Dates wrapped in "!!".
        kDateMarks = 0x1000
    };

    explicit VJSONWriter(uint32_t options);
    ~VJSONWriter() override;

    /// The text of any value: null and undefined "null", true and false, a string's JSON form, a number's
    /// ("%.14G" with '.'; NaN and the infinities "null"), objects and arrays below, a date's JSON form.
    [[nodiscard]] VError StringifyValue(const VJSONValue& value, VString& out);
    /// A null object writes "undefined"; an object met again while its text is built fails with 900. A custom
    /// object is asked to write itself first. Properties come in the ordered iterator's order (insertion order
    /// for a plain object).
    [[nodiscard]] VError StringifyObject(const VJSONObject* object, VString& out);
    /// A null array writes "undefined", an empty one "[]"; an array met again while its text is built fails
    /// with 900.
    [[nodiscard]] VError StringifyArray(const VJSONArray* array, VString& out);

    void IncrementLevel();
    void DecrementLevel();
    /// In pretty mode, puts the current indent (an LF and a tab per level) in front of `ioText`.
    void InsertIndentString(VString& ioText) const;
    /// In pretty mode, appends the current indent to `ioText`.
    void AppendIndentString(VString& ioText) const;
    uint32_t GetOptions() const { return fOptions; }

    /// Writes the value's text into a stream, in UTF-8 after a byte-order mark; a stream that is not open for
    /// writing is opened and closed again. A null stream writes nothing and succeeds; a value that cannot be
    /// written leaves the stream untouched and gives the writer's error; else the stream's error.
    [[nodiscard]] static VError StringifyValueToStream(VStream* stream, const VJSONValue& value, uint32_t options);
    /// Writes the value's text as the whole content of a file, in UTF-8 after a byte-order mark, line ends kept.
    /// A null file writes nothing and succeeds; a value that cannot be written leaves the file untouched and
    /// gives the writer's error; else the file's.
    [[nodiscard]] static VError StringifyValueToFile(const VFile* file, const VJSONValue& value, uint32_t options);

private:
    bool _IsPretty() const { return (fOptions & kPretty) != 0; }
    /// `open`, the pieces joined with ",", the current indent in pretty mode, then `close`, into `out`;
    /// ('corv', 107) raised when memory runs out.
    [[nodiscard]] VError _Join(const std::vector<VString>& pieces, char open, char close, VString& out) const;

    uint32_t fOptions;
    int32_t fLevel = 0;
    VString fIndentUnit;
    VString fCurrentIndent;
    /// The containers whose text is being built, outermost first.
    std::vector<const void*> fInProgress;
};

/// Builds the text of a flat array of scalars: each addition appends an element and a comma; closing turns
/// the last comma into "]". The text begins with "[" while open.
class VJSONArrayWriter {
public:
    VJSONArrayWriter();

    /// The value's JSON text (its GetJSONString with the options; a string its JSON string form); a value whose
    /// text fails is skipped.
    void Add(const VValueSingle& value, uint32_t options);
    /// A null C string adds nothing.
    void AddString(const char* text, uint32_t options);
    void AddString(const VString& text, uint32_t options);
    void AddStrings(const std::vector<VString>& texts, uint32_t options);
    void AddBool(bool value);
    void AddBools(const uint8_t* values, int32_t count);
    void AddLong(int32_t value);
    void AddLongs(const int32_t* values, int32_t count);
    void AddWords(const int16_t* values, int32_t count);
    /// The real's XML text ('.' as the decimal mark).
    void AddReal(double value);
    void AddReals(const double* values, int32_t count);
    /// Closes the other writer, appends its text as one element and leaves the other at "[]" (closed).
    void AddJSONArray(VJSONArrayWriter& other);
    /// Finishes the text; a closed text stays as it is.
    void Close();
    /// Closes the text and copies it into `out`; unless `keep`, the writer is then "[]" (closed).
    void GetArray(VString& out, bool keep = false);

private:
    /// A closed text loses its "]" (and gets back the comma after its last element) to take more elements.
    void _Reopen();
    void _AppendElement(const VString& text);

    VString fText;
    bool fClosed = false;
};

/// Builds the text of one object of scalar members.
class VJSONSingleObjectWriter : public VObject {
public:
    VJSONSingleObjectWriter();
    ~VJSONSingleObjectWriter() override;

    /// Adds the member: the name's JSON string form between quotation marks, a colon and the value's JSON text
    /// (as VJSONArrayWriter::Add). False, adding nothing, for an empty or null name or a value whose text fails.
    bool AddMember(const VString& name, const VValueSingle& value, uint32_t options);
    /// Closes the text with "}" (once) and copies it into `out`.
    void GetObject(VString& out);

private:
    VString fText;
    bool fClosed = false;
    int32_t fCount = 0;
};

/// Splits the text of an array into the texts of its elements: strings unescaped, bare words as they stand;
/// nested arrays are skipped whole, and the strings and words of nested objects count as elements.
class VJSONArrayReader : public VObject {
public:
    VJSONArrayReader();
    explicit VJSONArrayReader(const VString& text);
    ~VJSONArrayReader() override;

    /// Parses `text`; an empty text, no "[" or no matching "]" fails with VE_JSON_MALFORMED (stored, not
    /// raised) and leaves no elements.
    void FromJSONString(const VString& text);
    /// The number of elements, and the parse's error when `outError` is given.
    int32_t GetCountOfElements(VError* outError = nullptr) const;

    // Each fills the caller's array, which must hold GetCountOfElements() items, with the element texts
    // converted; a null array or a failed parse only gives the stored error.
    [[nodiscard]] VError ToArrayShort(int16_t* out) const;
    [[nodiscard]] VError ToArrayLong(int32_t* out) const;
    [[nodiscard]] VError ToArrayReal(double* out) const;
    /// 1 for an element equal to "true" ignoring case and diacritics, else 0.
    [[nodiscard]] VError ToArrayBool(uint8_t* out) const;
    /// The element texts appended to `out` (with `append`) or replacing its content.
    [[nodiscard]] VError ToArrayString(std::vector<VString>& out, bool append) const;

private:
    VError fError = VE_OK;
    std::vector<VString> fElements;
    int32_t fCount = 0;
};

} // namespace corv
