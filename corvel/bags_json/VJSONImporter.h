// The JSON text reader: a tokenizer and recursive-descent parser over the UTF-16 units of a text.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv {

class VFile;

class StPackedDictionaryKey;
class VJSONValue;
class VStream;
class VValueBag;
class VValueSingle;

/// The failure of every parse; it follows each specific error on the task's error stack with the parameters
/// "source", "line" and "position".
constexpr VError VE_JSON_MALFORMED = VE_CORV(550);
/// An unexpected token, a malformed number, or in strict mode an unquoted name or bare word ("found",
/// "expected"); also a container nested deeper than VJSONImporter::kMaxDepth.
constexpr VError VE_JSON_UNEXPECTED_TOKEN = VE_CORV(551);
/// Strict mode: a string not closed before the end of the text ("token").
constexpr VError VE_JSON_UNTERMINATED = VE_CORV(552);
/// A comma right before a closing brace or bracket ("token").
constexpr VError VE_JSON_EXTRA_COMMA = VE_CORV(553);
/// As 551 when the text ended ("found" empty).
constexpr VError VE_JSON_UNEXPECTED_END = VE_CORV(554);

/// Reads one JSON value from a text. Lenient by default: unquoted names and bare words are taken and an
/// unterminated string ends with the text. Text after the first complete value is not read. Objects and
/// arrays are built plain. An importer reads one text, belongs to the task that uses it and takes no lock;
/// errors go to that task's error stack.
///
/// An object read as a value (at the top or as a property value, not as an array element) whose property
/// "__PRIVATE_BINARY_OBJECT" is a string carrying a binary form (VJSONBinaryImporter::ReadCarriedValue) is
/// replaced by the value of that form; when the form does not read, its error is the result and the object stays.
class VJSONImporter : public VObject {
public:
    /// Option bits.
    enum : uint32_t {
        /// A failed parse yields undefined instead of the partly built value.
        kUndefinedOnError = 0x01,
        /// Names must be quoted, bare words other than true, false, null and numbers are errors, and strings
        /// must be closed.
        kStrict = 0x02,
        /// No error objects for unexpected tokens and premature ends (551, 554 and their 550); the failure is
        /// returned all the same.
        kNoTokenErrors = 0x04,
        /// Quoted strings wrapped in "!!" become dates.
        kDatesInMarks = 0x40,
        /// Quoted strings of the form dddd-dd-dd become dates.
        kISODates = 0x80,
        /// kDatesInMarks only for the 14 units "!!dddd-dd-dd!!".
        kOnlyNonAmbiguousDates = 0x200
    };

    /// The deepest nesting of objects and arrays read; one level more fails with 551.
    static constexpr int32_t kMaxDepth = 512;

    /// Token kinds.
    enum JsonToken : int32_t {
        jsonNone = 0, ///< the end of the text
        jsonBeginObject = 1,
        jsonEndObject = 2,
        jsonBeginArray = 3,
        jsonEndArray = 4,
        jsonComma = 5,
        jsonColon = 6,
        jsonString = 7, ///< a quoted string or a bare word
        jsonExclamation = 8
    };

    /// Reads `text` (shared, not copied) from its first unit with the option bits, from no named source.
    VJSONImporter(const VString& text, uint32_t options);
    /// The same, naming the text's origin in the "source" parameter of errors.
    VJSONImporter(const VString& text, uint32_t options, const VString& source);
    ~VJSONImporter() override;

    /// Parses one value from the read position into `out`. 0, or VE_JSON_MALFORMED.
    [[nodiscard]] VError Parse(VJSONValue& out);

    /// Parses one value of `text` into `out`.
    [[nodiscard]] static VError ParseString(const VString& text, VJSONValue& out, uint32_t options);
    /// Parses the text of a stream: its remaining bytes (at most its maximum read length), decoded as UTF-8
    /// unless a byte-order mark names another Unicode form, line ends kept; `source` names the origin in
    /// errors. A stream that is not open for reading is opened and closed again. A null stream makes `out`
    /// undefined and succeeds; a failed read returns the stream's error and leaves `out` untouched.
    [[nodiscard]] static VError ParseStream(VStream* stream, VJSONValue& out, uint32_t options, const VString& source);
    /// Parses the whole content of a file: UTF-8 unless a byte-order mark names another Unicode form, line ends
    /// kept, with the file's POSIX path as the source of errors. A null file makes `out` undefined and succeeds;
    /// a failed read returns the file's error and leaves `out` untouched.
    [[nodiscard]] static VError ParseFile(const VFile* file, VJSONValue& out, uint32_t options);

    /// Reads the next token, its text (escapes applied for a string) in `outText`, whether it was quoted in
    /// `outQuoted` when given. In strict mode an unterminated string raises 552, sets `*outError` to
    /// VE_JSON_MALFORMED when given, and reads as the end of the text.
    JsonToken GetNextJSONToken(VString& outText, bool* outQuoted, VError* outError);
    /// Reads the next token without keeping its text.
    JsonToken GetNextJSONToken(VError* outError);

    /// Reads a JSON object straight into a bag (not emptied first): a member whose value is an object becomes an
    /// element bag marked "____objectunic" = true; an array, one element bag per element (an object's members, or
    /// a scalar under "____FakeArrayElement"); "__CDATA" the text content; "__PRIVATE_BINARY_OBJECT" a carried
    /// binary value taken in with the bag's FromJSONValue when its text's binary form reads without error as an
    /// object that JSON text can hold, else an attribute like any other (so a bag's own text always reads back); any
    /// other member an attribute. Quoted strings are texts (for attributes, "dddd-dd-dd" texts are times, only
    /// "!!dddd-dd-dd!!" ones with kOnlyNonAmbiguousDates); bare words are null texts, Booleans, reals (a number with a
    /// fraction or an exponent or beyond 64 bits, a word holding '.', 'e' or 'E'; read with '.' whatever the locale) or
    /// VLong8 integers. Commas between members are optional; a right brace or the end of the text ends the object.
    /// Outermost, the text must begin with a left brace. Errors as Parse raises them (nesting beyond kMaxDepth
    /// included); the first ends the reading and what was added before it stays.
    [[nodiscard]] VError JSONObjectToBag(VValueBag& bag);

    /// The text that stands for a token kind in error parameters.
    static const char* TokenToString(JsonToken token);

private:
    /// Blanks are the units U+0000 to U+0020.
    static bool _IsBlank(UniChar c) { return c <= 0x20; }
    static bool _IsDelimiter(UniChar c);

    JsonToken _ReadToken(VString* outText, bool* outQuoted, VError* outError);
    /// Parses a value (the token read first); on failure the output is undefined with kUndefinedOnError.
    void _ParseValue(VJSONValue& out, VError& error);
    /// Parses an object or an array whose opening token was just read; the output holds it in every case.
    void _ParseObject(VJSONValue& out, VError& error);
    void _ParseArray(VJSONValue& out, VError& error);
    /// Converts a string or bare word token.
    void _StringToValue(const VString& text, bool quoted, VJSONValue& out, const char* expected, VError& error);
    /// The first non-blank unit at the token start as a one-unit text, empty at the end of the text.
    VString _GetStartTokenFirstChar() const;
    /// Enters one more level of nesting; false, with 551 raised, beyond kMaxDepth.
    bool _EnterLevel(JsonToken opening, VError& error);
    /// Replaces an object just parsed as a value by the value its "__PRIVATE_BINARY_OBJECT" carries.
    void _ReadCarriedValue(VJSONValue& ioValue, VError& error);

    /// The bag reader: the members of an object whose left brace was read, the elements of an array whose left
    /// bracket was read, and the typed value of a scalar token (owned by the caller).
    void _ReadBagMembers(VValueBag& bag, VError& error);
    void _ReadBagArray(VValueBag& bag, const StPackedDictionaryKey& name, VError& error);
    void _ReadBagScalarMember(VValueBag& bag, const VString& name, const VString& text, bool quoted, VError& error);
    VValueSingle* _NewBagScalar(const VString& text, bool quoted, bool forAttribute) const;

    /// Raises `code` with its named texts, then 550 with the place of the failure at the token start.
    void _ThrowPositioned(VError code, const char* name1, const VString& text1, const char* name2,
                          const VString& text2);
    void _ThrowErrorInvalidToken(const VString& found, const char* expected, VError& error);
    void _ThrowErrorExtraComma(const char* token, VError& error);

    VString fText;
    const UniChar* fUnits;
    uint32_t fOptions;
    int32_t fLength;
    int32_t fPosition = 0;
    int32_t fTokenStart = 0;
    VString fSource;
    int32_t fDepth = 0;
    bool fNonAmbiguousDates;
};

} // namespace corv
