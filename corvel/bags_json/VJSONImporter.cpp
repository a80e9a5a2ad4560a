// The JSON text reader.
#include "corvel/bags_json/VJSONImporter.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONBinary.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/bags_json/internal/VJSONText.h"
#include "corvel/files/VFile.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/text/CharSet.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VTime.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace corv {

namespace {

// The expected texts of the error parameters.
constexpr char kValueExpectation[] = "\" 0-9 null true false { [";
// A closing bracket is welcome before the first element, where it ends an empty array. After a
// comma it is reported as an extra comma instead, so the later text leaves it out.
constexpr char kFirstElementExpectation[] = "\" 0-9 null true false { [ ]";
constexpr char kNameExpectation[] = "\"";
constexpr char kFirstNameExpectation[] = "\" }";
constexpr char kColonExpectation[] = ":";
constexpr char kAfterPropertyExpectation[] = "} ,";
constexpr char kAfterElementExpectation[] = "] ,";
constexpr char kNumberExpectation[] = "+- 0-9 eE";
constexpr char kDepthExpectation[] = "at most 512 nested objects and arrays";
// The expected text spells the number out, so a change of kMaxDepth stops the build here until the
// text is changed with it.
static_assert(VJSONImporter::kMaxDepth == 512, "the depth in the expected text");

const StPackedDictionaryKey kSource("source", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kLine("line", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kPosition("position", StPackedDictionaryKey::Borrow());

// The step by which ReadRest grows its buffer when the stream gives no size.
constexpr uint32_t kStreamChunk = 64 * 1024;

// Takes the ASCII digits alone. _StringToValue uses it to decide from the first unit that a bare
// word has to be a number.
bool IsDigit(UniChar c) { return c >= u'0' && c <= u'9'; }

/// Checks the number syntax of a bare word and reads it ('.' as the decimal mark whatever the locale; the
/// minus sign of an exponent may be U+2212).
bool ReadNumberWord(const UniChar* units, int32_t count, double& out) {
    // The scan checks the syntax and leaves a plain ASCII copy for TextToReal. Whether the number
    // is integral does not matter here, since the result is a double either way.
    std::string ascii;
    bool integral = false;
    if (!internal::ScanDecimalNumber(units, count, true, ascii, integral))
        return false;
    out = VValueSingle::TextToReal(ascii.c_str(), nullptr);
    return true;
}

/// Reads the rest of an open stream, at most its maximum read length. Returns the stream's error.
[[nodiscard]] VError ReadRest(VStream* stream, std::vector<char>& out) {
    // A negative size means that the stream cannot tell it. Otherwise the rest is read in one go,
    // counted from the current position and not from the start.
    const int64_t size = stream->GetSize();
    if (size >= 0) {
        const int64_t remaining = size - stream->GetPos();
        if (remaining <= 0)
            return stream->GetLastError();
        // The length is checked before the buffer is resized, so a refused length costs no memory.
        if (stream->CheckReadLength(remaining) != VE_OK)
            return stream->GetLastError();
        out.resize(size_t(remaining));
        return stream->GetData(out.data(), uint32_t(remaining));
    }
    // A stream that cannot tell its size is read until its end.
    for (;;) {
        const size_t before = out.size();
        // The check covers the bytes already read plus a whole further chunk, and again comes
        // before the buffer grows.
        if (stream->CheckReadLength(int64_t(before) + kStreamChunk) != VE_OK)
            return stream->GetLastError();
        out.resize(before + kStreamChunk);
        uint32_t read = 0;
        const VError error = stream->GetData(out.data() + before, kStreamChunk, &read);
        // The buffer was grown by a whole chunk, so it is cut back to what arrived. This comes
        // before the error tests so that bytes delivered together with the end of the stream are
        // kept.
        out.resize(before + read);
        // Reaching the end is how this loop normally finishes, so it is turned into success.
        if (error == VE_STREAM_EOF)
            return VE_OK;
        if (error != VE_OK)
            return error;
    }
}

} // namespace

VJSONImporter::VJSONImporter(const VString& text, uint32_t options) : VJSONImporter(text, options, VString()) {}

VJSONImporter::VJSONImporter(const VString& text, uint32_t options, const VString& source)
    : fText(text), fUnits(nullptr), fOptions(options), fLength(0), fSource(source),
      fNonAmbiguousDates((options & kOnlyNonAmbiguousDates) != 0) {
    // fUnits points into the text held by fText, so fText must stay unchanged for as long as the
    // importer reads.
    fUnits = fText.GetCPointer();
    // A null text counts as an empty one: the first token is then jsonNone and Parse fails as a
    // premature end.
    fLength = fText.IsNull() ? 0 : fText.GetLength();
}

VJSONImporter::~VJSONImporter() = default;

// ---- Entry points ---------------------------------------------------------------------------------------

VError VJSONImporter::Parse(VJSONValue& out) {
    // Nothing rewinds fPosition, so a second call on the same importer goes on with whatever
    // follows the value just read.
    VError error = VE_OK;
    _ParseValue(out, error);
    return error;
}

VError VJSONImporter::ParseString(const VString& text, VJSONValue& out, uint32_t options) {
    VJSONImporter importer(text, options);
    return importer.Parse(out);
}

VError VJSONImporter::ParseStream(VStream* stream, VJSONValue& out, uint32_t options, const VString& source) {
    if (stream == nullptr) {
        out.SetUndefined();
        return VE_OK;
    }
    // Remembers who opened the stream, because only a stream opened here is closed again below.
    // One that the caller had open stays open, with its position moved on by the read.
    const bool opened = !stream->IsReading();
    if (opened) {
        const VError error = stream->OpenReading();
        if (error != VE_OK)
            return error;
    }
    std::vector<char> bytes;
    const VError error = ReadRest(stream, bytes);
    if (opened)
        // The bytes are read whole: closing has nothing to add, and the read's error is the answer.
        (void)stream->CloseReading();
    if (error != VE_OK)
        return error;
    // With no bytes the conversion is skipped and the empty text goes to the parser, which reports
    // it as a premature end. A failed conversion returns before the parser runs, so `out` keeps
    // its former value.
    VString text;
    if (!bytes.empty() && !text.FromBlockWithOptionalBOM(bytes.data(), uint32_t(bytes.size()), VTC_UTF8))
        return _ThrowError(VE_STREAM_TEXT_CONVERSION_FAILURE);
    VJSONImporter importer(text, options, source);
    return importer.Parse(out);
}

VError VJSONImporter::ParseFile(const VFile* file, VJSONValue& out, uint32_t options) {
    if (file == nullptr) {
        out.SetUndefined();
        return VE_OK;
    }
    VString source;
    file->GetPath(source, FPS_POSIX, false);
    VString text;
    // eCRM_KEEP leaves the line ends as the file has them, so those inside quoted strings reach
    // the values unchanged.
    const VError error = file->GetContentAsString(text, VTC_UTF8, eCRM_KEEP);
    if (error != VE_OK)
        return error;
    VJSONImporter importer(text, options, source);
    return importer.Parse(out);
}

VError VJSONValue::LoadFromFile(const VFile* file, bool withDates) {
    // Without kUndefinedOnError a syntax error leaves this value with what was built up to the
    // error, while a failed file read leaves it as it was.
    return VJSONImporter::ParseFile(file, *this,
                                    withDates ? VJSONImporter::kDatesInMarks | VJSONImporter::kISODates : 0u);
}

VError VJSONValue::ParseFromString(const VString& text, bool withDates, bool onlyNonAmbiguousDates) {
    uint32_t options = 0;
    // The last argument counts only together with `withDates`. With it set, "!!2024-01-31!!"
    // becomes a date and "2024-01-31" stays a string; without it both become dates.
    if (withDates) {
        options = onlyNonAmbiguousDates ? VJSONImporter::kDatesInMarks | VJSONImporter::kOnlyNonAmbiguousDates
                                        : VJSONImporter::kDatesInMarks | VJSONImporter::kISODates;
    }
    return VJSONImporter::ParseString(text, *this, options);
}

// ---- Tokenizer ------------------------------------------------------------------------------------------

const char* VJSONImporter::TokenToString(JsonToken token) {
    switch (token) {
    case jsonBeginObject:
        return "{";
    case jsonEndObject:
        return "}";
    case jsonBeginArray:
        return "[";
    case jsonEndArray:
        return "]";
    case jsonComma:
        return ",";
    case jsonColon:
        return ":";
    case jsonString:
        return "\"";
    case jsonExclamation:
        return "!";
    // jsonNone gives the empty text. _ThrowErrorInvalidToken relies on this to tell a premature
    // end from an unexpected token.
    default:
        return "";
    }
}

// These units end a bare word. A backslash is not among them, so in a bare word it is an ordinary
// unit and no escape is applied.
bool VJSONImporter::_IsDelimiter(UniChar c) {
    switch (c) {
    case u'"':
    case u',':
    case u':':
    case u'[':
    case u']':
    case u'{':
    case u'}':
        return true;
    default:
        return _IsBlank(c);
    }
}

VJSONImporter::JsonToken VJSONImporter::GetNextJSONToken(VString& outText, bool* outQuoted, VError* outError) {
    return _ReadToken(&outText, outQuoted, outError);
}

// For tokens whose kind is all that matters, such as colons and commas. If the token turns out
// wrong, _GetStartTokenFirstChar can still fetch its first unit for the error.
VJSONImporter::JsonToken VJSONImporter::GetNextJSONToken(VError* outError) {
    return _ReadToken(nullptr, nullptr, outError);
}

VJSONImporter::JsonToken VJSONImporter::_ReadToken(VString* outText, bool* outQuoted, VError* outError) {
    if (outText != nullptr)
        outText->Clear();
    if (outQuoted != nullptr)
        *outQuoted = false;
    // Set before the blanks are skipped, so the error code and _GetStartTokenFirstChar skip them
    // again to find the token itself.
    fTokenStart = fPosition;
    while (fPosition < fLength && _IsBlank(fUnits[fPosition]))
        ++fPosition;
    // The end of the text leaves `*outError` alone. Callers depend on that: jsonNone with VE_OK is
    // a plain end that they must report themselves, while jsonNone with an error has already been
    // reported.
    if (fPosition >= fLength)
        return jsonNone;
    const UniChar first = fUnits[fPosition];
    switch (first) {
    case u'{':
        ++fPosition;
        return jsonBeginObject;
    case u'}':
        ++fPosition;
        return jsonEndObject;
    case u'[':
        ++fPosition;
        return jsonBeginArray;
    case u']':
        ++fPosition;
        return jsonEndArray;
    case u',':
        ++fPosition;
        return jsonComma;
    case u':':
        ++fPosition;
        return jsonColon;
    default:
        break;
    }

    if (first != u'"') {
        // A bare word, up to a delimiter; a blank that ends it is consumed.
        const int32_t start = fPosition;
        // The first unit is neither blank nor a delimiter, so the word has at least one unit and
        // the position moves on.
        while (fPosition < fLength && !_IsDelimiter(fUnits[fPosition]))
            ++fPosition;
        if (outText != nullptr)
            outText->FromUniString(fUnits + start, fPosition - start);
        if (fPosition < fLength && _IsBlank(fUnits[fPosition]))
            ++fPosition;
        return jsonString;
    }

    ++fPosition;
    if (outQuoted != nullptr)
        *outQuoted = true;
    // Plain units are appended in runs, not one by one. For "ab\ncd" the backslash flushes ab, the
    // escape appends a line feed, `run` moves to c, and the closing quote flushes cd.
    int32_t run = fPosition; // start of the units not yet appended
    const auto flush = [&](int32_t end) {
        if (outText != nullptr && end > run)
            outText->AppendUniChars(fUnits + run, end - run);
    };
    bool terminated = false;
    bool cutShort = false;
    while (fPosition < fLength && !cutShort) {
        const UniChar c = fUnits[fPosition];
        if (c == u'"') {
            flush(fPosition);
            ++fPosition;
            terminated = true;
            break;
        }
        // A raw U+0000 is dropped: the run before it is flushed and the next one starts behind it.
        if (c == 0) {
            flush(fPosition);
            run = ++fPosition;
            continue;
        }
        if (c != u'\\') {
            ++fPosition;
            continue;
        }
        flush(fPosition);
        // A backslash as the very last unit escapes nothing and is dropped. Moving `run` to the
        // end keeps the flush after the loop from appending it.
        if (fPosition + 1 >= fLength) {
            fPosition = fLength;
            run = fLength;
            break;
        }
        const UniChar escaped = fUnits[fPosition + 1];
        fPosition += 2;
        // When the text is not wanted, stepping over the escaped unit is enough to keep an escaped
        // quote from ending the string.
        if (outText == nullptr) {
            run = fPosition;
            continue;
        }
        switch (escaped) {
        case u'b':
            outText->AppendUniChar(0x08);
            break;
        case u'f':
            outText->AppendUniChar(0x0C);
            break;
        case u'n':
            outText->AppendUniChar(0x0A);
            break;
        case u'r':
            outText->AppendUniChar(0x0D);
            break;
        case u't':
            outText->AppendUniChar(0x09);
            break;
        case u'u': {
            if (fPosition + 4 > fLength) {
                fPosition = fLength; // fewer than four units after the u: the string ends unterminated
                cutShort = true;
                break;
            }
            uint32_t value = 0;
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t digit = internal::HexDigitValue(fUnits[fPosition + k]);
                if (digit >= 0)
                    value = value * 16 + uint32_t(digit);
            }
            fPosition += 4;
            if (value != 0)
                outText->AppendUniChar(UniChar(value));
            break;
        }
        default:
            // A U+0000 after a backslash is dropped as a raw one is, so that what is read writes back (as
            // "\u0000") and reads again as the same text.
            if (escaped != 0)
                outText->AppendUniChar(escaped);
            break;
        }
        // Every escape has been consumed by now, so the next run starts behind it; otherwise its
        // raw units would be appended too.
        run = fPosition;
    }
    if (terminated)
        return jsonString;
    if (!cutShort)
        flush(fPosition);
    // In lenient mode the end of the text closes the string, and what was collected is the token.
    if ((fOptions & kStrict) == 0)
        return jsonString;
    // The error objects are raised only for a caller that passes `outError`. kNoTokenErrors does
    // not silence them.
    if (outError != nullptr) {
        _ThrowPositioned(VE_JSON_UNTERMINATED, "token", VString("\""), nullptr, VString());
        *outError = VE_JSON_MALFORMED;
    }
    return jsonNone;
}

VString VJSONImporter::_GetStartTokenFirstChar() const {
    // Looks again from the start of the latest token and does not move the read position, so it
    // describes that token until the next one is read.
    int32_t pos = fTokenStart;
    while (pos < fLength && _IsBlank(fUnits[pos]))
        ++pos;
    return pos < fLength ? VString(fUnits[pos]) : VString();
}

// ---- Errors ---------------------------------------------------------------------------------------------

void VJSONImporter::_ThrowPositioned(VError code, const char* name1, const VString& text1, const char* name2,
                                     const VString& text2) {
    // Without a process object no error is pushed. The failure still reaches the caller, because
    // the error code is set outside this method.
    if (VProcess::sInstance == nullptr)
        return;
    // If this allocation fails the specific error is left out, but the general one with the place
    // is still attempted below.
    if (VErrorBase* specific = new (std::nothrow) VErrorBase(code)) {
        if (name1 != nullptr)
            specific->SetParameter(StPackedDictionaryKey(name1, uint32_t(std::char_traits<char>::length(name1)),
                                                         StPackedDictionaryKey::Borrow()),
                                   text1);
        if (name2 != nullptr)
            specific->SetParameter(StPackedDictionaryKey(name2, uint32_t(std::char_traits<char>::length(name2)),
                                                         StPackedDictionaryKey::Borrow()),
                                   text2);
        _PushRetainedError(specific, VE_OK);
    }

    // The place: the first unit of the offending token, its line and its position in that line. In CR LF text
    // both counts are equal, so the line starts at the LF.
    int32_t offending = fTokenStart;
    // For a premature end this runs up to fLength, so the place reported is just behind the last
    // unit.
    while (offending < fLength && _IsBlank(fUnits[offending]))
        ++offending;
    int32_t lineFeeds = 0, returns = 0, afterLastLF = 0, afterLastCR = 0;
    for (int32_t i = 0; i < offending; ++i) {
        if (fUnits[i] == 0x0A) {
            ++lineFeeds;
            afterLastLF = i + 1;
        } else if (fUnits[i] == 0x0D) {
            ++returns;
            afterLastCR = i + 1;
        }
    }
    const int32_t lineStart = lineFeeds > returns ? afterLastLF : afterLastCR;
    if (VErrorBase* malformed = new (std::nothrow) VErrorBase(VE_JSON_MALFORMED)) {
        VString source;
        // A named source is followed by a comma and a blank; without one the parameter is set to
        // an empty text.
        if (!fSource.IsEmpty()) {
            source.FromString(fSource);
            source.AppendCString(", ");
        }
        malformed->SetParameter(kSource, source);
        if (VValueBag* bag = malformed->GetBag()) {
            bag->SetAttribute(kLine, VLong(std::max(lineFeeds, returns) + 1));
            bag->SetAttribute(kPosition, VLong(offending - lineStart + 1));
        }
        _PushRetainedError(malformed, VE_OK);
    }
}

void VJSONImporter::_ThrowErrorInvalidToken(const VString& found, const char* expected, VError& error) {
    // The code is set before the option is looked at, so kNoTokenErrors suppresses the error
    // objects but not the failure.
    error = VE_JSON_MALFORMED;
    if ((fOptions & kNoTokenErrors) != 0)
        return;
    _ThrowPositioned(found.IsEmpty() ? VE_JSON_UNEXPECTED_END : VE_JSON_UNEXPECTED_TOKEN, "found", found, "expected",
                     VString(expected));
}

void VJSONImporter::_ThrowErrorExtraComma(const char* token, VError& error) {
    // Unlike an invalid token, this is raised whatever kNoTokenErrors says.
    error = VE_JSON_MALFORMED;
    _ThrowPositioned(VE_JSON_EXTRA_COMMA, "token", VString(token), nullptr, VString());
}

// ---- Parser ---------------------------------------------------------------------------------------------

bool VJSONImporter::_EnterLevel(JsonToken opening, VError& error) {
    // The outermost container enters at depth 0, so 512 levels fit and the 513th is refused. The
    // parser recurses once per level, so this also bounds its use of the call stack.
    if (fDepth >= kMaxDepth) {
        _ThrowErrorInvalidToken(VString(TokenToString(opening)), kDepthExpectation, error);
        return false;
    }
    // Whoever gets true must lower fDepth again on every way out; whoever gets false must not,
    // since nothing was entered.
    ++fDepth;
    return true;
}

void VJSONImporter::_ParseValue(VJSONValue& out, VError& error) {
    VString text;
    bool quoted = false;
    const JsonToken token = GetNextJSONToken(text, &quoted, &error);
    // The value is built apart and handed over at the end, so `out` changes in one place, on
    // success and on failure alike.
    VJSONValue parsed;
    switch (token) {
    case jsonBeginObject:
        // Property values come through here as well, so an inner object has its carried value put
        // in place before the outer object is looked at.
        _ParseObject(parsed, error);
        if (error == VE_OK)
            _ReadCarriedValue(parsed, error);
        break;
    case jsonBeginArray:
        _ParseArray(parsed, error);
        break;
    case jsonString:
        _StringToValue(text, quoted, parsed, kValueExpectation, error);
        break;
    default:
        // `error` is already set when a strict unterminated string was read as the end; raising
        // again would report one failure twice.
        if (error == VE_OK)
            _ThrowErrorInvalidToken(VString(TokenToString(token)), kValueExpectation, error);
        break;
    }
    if (error != VE_OK && (fOptions & kUndefinedOnError) != 0)
        out.SetUndefined();
    else
        out = std::move(parsed);
}

void VJSONImporter::_ReadCarriedValue(VJSONValue& ioValue, VError& error) {
    // An object without this property, or with something other than a string under it, is an
    // ordinary object and stays as parsed.
    const VJSONValue carried = ioValue.GetProperty(kJSONBinaryObjectPropertyName);
    if (!carried.IsString())
        return;
    VString text;
    // A string value always gives its text.
    (void)carried.GetString(text);
    error = VJSONBinaryImporter::ReadCarriedValue(text, ioValue, nullptr);
}

void VJSONImporter::_ParseObject(VJSONValue& out, VError& error) {
    // The level was not entered, so this return must not pass the decrement at the end.
    if (!_EnterLevel(jsonBeginObject, error))
        return;
    VJSONObject* object = new (std::nothrow) VJSONObject();
    if (object == nullptr) {
        error = _ThrowError(VE_CORV(100));
        --fDepth;
        return;
    }
    // The value takes the object before any member is read, so a later failure still leaves the
    // members read so far. It also keeps `object` alive once the local reference is released.
    out.SetObject(object);
    object->Release(); // the value holds the only reference
    int32_t members = 0;
    VString name;
    for (;;) {
        bool quoted = false;
        const JsonToken token = GetNextJSONToken(name, &quoted, &error);
        if (token == jsonEndObject) {
            // The loop comes back here only after a comma, so a brace with members already read
            // closes something like {"a":1,}, while {} gets here with none.
            if (members > 0)
                _ThrowErrorExtraComma("}", error);
            break;
        }
        if (token != jsonString) {
            if (error == VE_OK)
                _ThrowErrorInvalidToken(VString(TokenToString(token)),
                                        members == 0 ? kFirstNameExpectation : kNameExpectation, error);
            break;
        }
        if ((fOptions & kStrict) != 0 && !quoted) {
            _ThrowErrorInvalidToken(name, kNameExpectation, error);
            break;
        }
        // The colon is read without text, so a wrong token is described by its first unit.
        if (GetNextJSONToken(&error) != jsonColon) {
            if (error == VE_OK)
                _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), kColonExpectation, error);
            break;
        }
        VJSONValue value;
        _ParseValue(value, error);
        // A member whose value fails is not added; the earlier ones remain.
        if (error != VE_OK)
            break;
        object->SetProperty(name, value);
        ++members;
        const JsonToken next = GetNextJSONToken(&error);
        if (next == jsonEndObject)
            break;
        if (next != jsonComma) {
            if (error == VE_OK)
                _ThrowErrorInvalidToken(VString(TokenToString(next)), kAfterPropertyExpectation, error);
            break;
        }
    }
    // Each way out of the loop is a break, so the level entered above is left exactly once.
    --fDepth;
}

void VJSONImporter::_ParseArray(VJSONValue& out, VError& error) {
    if (!_EnterLevel(jsonBeginArray, error))
        return;
    VJSONArray* array = new (std::nothrow) VJSONArray();
    if (array == nullptr) {
        error = _ThrowError(VE_CORV(100));
        --fDepth;
        return;
    }
    // As for objects, the value holds the array from the start, so a failure leaves the elements
    // read before it.
    out.SetArray(array);
    array->Release(); // the value holds the only reference
    uint32_t count = 0;
    VString text;
    for (;;) {
        bool quoted = false;
        const JsonToken token = GetNextJSONToken(text, &quoted, &error);
        VJSONValue element;
        if (token == jsonBeginObject) {
            _ParseObject(element, error); // directly: an element is never read as a binary form
        } else if (token == jsonBeginArray) {
            _ParseArray(element, error);
        } else if (token == jsonString) {
            _StringToValue(text, quoted, element, kFirstElementExpectation, error);
        } else if (token == jsonEndArray) {
            // As with the brace of an object, [] is fine but [1,] is an extra comma.
            if (count > 0)
                _ThrowErrorExtraComma("]", error);
            break;
        } else {
            if (error == VE_OK)
                _ThrowErrorInvalidToken(VString(TokenToString(token)),
                                        count == 0 ? kFirstElementExpectation : kValueExpectation, error);
            break;
        }
        if (error != VE_OK)
            break;
        array->Push(element);
        ++count;
        const JsonToken next = GetNextJSONToken(&error);
        if (next == jsonEndArray)
            break;
        if (next != jsonComma) {
            // The first unit of the token is named here: [1 2] is reported as having found 2 where
            // a bracket or comma was expected.
            if (error == VE_OK)
                _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), kAfterElementExpectation, error);
            break;
        }
    }
    --fDepth;
}

void VJSONImporter::_StringToValue(const VString& text, bool quoted, VJSONValue& out, const char* expected,
                                   VError& error) {
    const UniChar* units = text.GetCPointer();
    const int32_t count = text.GetLength();
    if (quoted) {
        uint32_t date = 0;
        bool isDate = false;
        if ((fOptions & kDatesInMarks) != 0) {
            if (fNonAmbiguousDates) {
                // The form test must come first: it assures the length that makes the offset of 2
                // and the count less 4 valid. The 14 units of "!!2024-01-31!!" leave 10 for the
                // date.
                isDate = internal::IsNonAmbiguousDateText(units, count) &&
                         internal::JSONDateFromText(units + 2, count - 4, date);
            } else {
                // The length test guards the reads at both ends and keeps the inner count from
                // going negative; four marks alone pass it with an inner count of 0.
                isDate = count >= 4 && units[0] == u'!' && units[1] == u'!' && units[count - 2] == u'!' &&
                         units[count - 1] == u'!' && internal::JSONDateFromText(units + 2, count - 4, date);
            }
        }
        if (!isDate && (fOptions & kISODates) != 0)
            isDate = internal::IsISODateText(units, count) && internal::JSONDateFromText(units, count, date);
        // A text that looks like a date but does not convert stays a string, marks included.
        if (isDate)
            out.SetDate(internal::JSONDateYear(date), internal::JSONDateMonth(date), internal::JSONDateDay(date));
        else
            out.SetString(text);
        return;
    }
    // Quoted texts have returned by now, so "true" in quotes stays a string and only the bare word
    // becomes the Boolean.
    if (text.EqualToUSASCIICString("true")) {
        out = VJSONValue::sTrue;
        return;
    }
    if (text.EqualToUSASCIICString("false")) {
        out = VJSONValue::sFalse;
        return;
    }
    if (text.EqualToUSASCIICString("null")) {
        out = VJSONValue::sNull;
        return;
    }
    // A word that starts like a number must be one, even in lenient mode; it is not taken as a
    // string instead. Words starting with + or a point do not count as numbers and fall to the
    // last case.
    if (count > 0 && (units[0] == u'-' || IsDigit(units[0]))) {
        double number = 0.0;
        if (ReadNumberWord(units, count, number))
            out.SetNumber(number);
        else
            _ThrowErrorInvalidToken(text, kNumberExpectation, error);
        return;
    }
    if ((fOptions & kStrict) != 0)
        _ThrowErrorInvalidToken(text, expected, error);
    else
        out.SetString(text);
}

// ---- Bag reader -----------------------------------------------------------------------------------------

VError VJSONImporter::JSONObjectToBag(VValueBag& bag) {
    VError error = VE_OK;
    // At depth 0 the left brace is still unread and is taken here. At any other depth it is taken
    // as already read.
    if (fDepth == 0) {
        const JsonToken token = GetNextJSONToken(&error);
        if (token != jsonBeginObject) {
            if (error == VE_OK)
                _ThrowErrorInvalidToken(VString(TokenToString(token)), "{", error);
            return error;
        }
    }
    if (_EnterLevel(jsonBeginObject, error)) {
        _ReadBagMembers(bag, error);
        --fDepth;
    }
    return error;
}

void VJSONImporter::_ReadBagMembers(VValueBag& bag, VError& error) {
    int32_t members = 0;
    VString name;
    VString text;
    for (;;) {
        bool quoted = false;
        JsonToken token = GetNextJSONToken(name, &quoted, &error);
        // One comma is passed over and none is required, so {"a":1 "b":2} and {"a":1,} both read.
        // A comma before the first member is an error.
        if (token == jsonComma && members > 0) // a comma after a member is passed over
            token = GetNextJSONToken(name, &quoted, &error);
        // A right brace and the end of the text both finish the members without raising anything;
        // an error from the tokenizer was raised there.
        if (error != VE_OK || token == jsonEndObject || token == jsonNone)
            return;
        if (token != jsonString) {
            _ThrowErrorInvalidToken(VString(TokenToString(token)),
                                    members == 0 ? kFirstNameExpectation : kNameExpectation, error);
            return;
        }
        if (GetNextJSONToken(&error) != jsonColon) {
            if (error == VE_OK)
                _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), kColonExpectation, error);
            return;
        }
        token = GetNextJSONToken(text, &quoted, &error);
        if (error != VE_OK)
            return;
        const StPackedDictionaryKey key(name);
        switch (token) {
        case jsonBeginObject: {
            if (!_EnterLevel(jsonBeginObject, error))
                return;
            VValueBag* child = new (std::nothrow) VValueBag();
            if (child == nullptr) {
                error = _ThrowError(VE_CORV(100));
            } else {
                // The mark is set before the members are read. It tells an object member from an
                // array, whose element bags are added under the member's name without it.
                child->SetAttribute(BagReservedKeys::objectunic, VBoolean(true));
                _ReadBagMembers(*child, error);
                // A nested bag that failed part way is not added, though the members already put
                // into `bag` remain. The release below gives up the local reference in both cases.
                if (error == VE_OK)
                    bag.AddElement(key, child);
                child->Release();
            }
            --fDepth;
            break;
        }
        case jsonBeginArray:
            _ReadBagArray(bag, key, error);
            break;
        case jsonString:
            _ReadBagScalarMember(bag, name, text, quoted, error);
            break;
        // After a colon a value is required, so here the end of the text is an error and not a
        // quiet end.
        default:
            _ThrowErrorInvalidToken(VString(TokenToString(token)), kValueExpectation, error);
            break;
        }
        if (error != VE_OK)
            return;
        ++members;
    }
}

void VJSONImporter::_ReadBagArray(VValueBag& bag, const StPackedDictionaryKey& name, VError& error) {
    if (!_EnterLevel(jsonBeginArray, error))
        return;
    VString text;
    bool afterElement = false;
    while (error == VE_OK) {
        bool quoted = false;
        JsonToken token = GetNextJSONToken(text, &quoted, &error);
        // As between members, one comma is optional and is accepted only after an element.
        if (token == jsonComma && afterElement) // a comma after an element is passed over
            token = GetNextJSONToken(text, &quoted, &error);
        // The end of the text closes the array quietly, and the caller's next token then ends its
        // members the same way.
        if (error != VE_OK || token == jsonEndArray || token == jsonNone)
            break;
        VValueBag* element = new (std::nothrow) VValueBag();
        if (element == nullptr) {
            error = _ThrowError(VE_CORV(100));
            break;
        }
        if (token == jsonBeginObject) {
            if (_EnterLevel(jsonBeginObject, error)) {
                _ReadBagMembers(*element, error);
                --fDepth;
            }
        } else {
            // Any other token stands for a scalar; one that is no string or word has no text and reads as 0.
            VValueSingle* scalar =
                token == jsonString ? _NewBagScalar(text, quoted, false) : new (std::nothrow) VLong8(0);
            // Without a scalar the element is still added, just without the attribute. The scalar
            // belongs to this method and is deleted once it has been set.
            if (scalar != nullptr) {
                element->SetAttribute(BagReservedKeys::FakeArrayElement, *scalar);
                delete scalar;
            }
        }
        if (error == VE_OK)
            bag.AddElement(name, element);
        element->Release();
        afterElement = true;
    }
    --fDepth;
}

void VJSONImporter::_ReadBagScalarMember(VValueBag& bag, const VString& name, const VString& text, bool quoted,
                                         VError& error) {
    // The content is taken as text whether it was quoted or not, so a bare 12 is stored as the
    // text 12 and not as an integer.
    if (name.EqualToStringRaw(VString("__CDATA"))) {
        bag.SetAttribute(VValueBag::CDataAttributeName(), text);
        return;
    }
    if (name.EqualToStringRaw(kJSONBinaryObjectPropertyName)) {
        // Only a text (or bare word) whose binary form reads as an object that JSON text can hold (no cycle) is a
        // payload that the bag takes in, as its FromJSONValue would. Anything else under this name is kept as the
        // attribute it is: a bag writes its attributes under their own names, so such a member may be any value of
        // the bag's own.
        VJSONValue value;
        // Tells whether the text carried a form at all, since a successful return alone does not
        // make it a payload.
        bool carried = false;
        VString objectText;
        {
            StErrorContextInstaller quiet(false, true);
            // The tests run in this order so that `value` is examined only after a successful
            // read. Clearing the text on any failure makes an empty `objectText` the sign that
            // there is no payload.
            if (VJSONBinaryImporter::ReadCarriedValue(text, value, &carried) != VE_OK || !carried ||
                !value.IsObject() || value.Stringify(objectText, VJSONWriter::kQuoted) != VE_OK)
                objectText.Clear();
        }
        if (!objectText.IsEmpty()) {
            // The inner block has ended, so `quiet` is gone and a failure here is an ordinary one:
            // it becomes the error of the whole read.
            error = bag.FromJSONString(objectText, 0);
            return;
        }
    }
    if (VValueSingle* scalar = _NewBagScalar(text, quoted, true)) {
        bag.SetAttribute(StPackedDictionaryKey(name), *scalar);
        delete scalar;
    }
}

VValueSingle* VJSONImporter::_NewBagScalar(const VString& text, bool quoted, bool forAttribute) const {
    const UniChar* units = text.GetCPointer();
    const int32_t count = text.GetLength();
    if (quoted) {
        // Array elements pass false, so a date text in an array stays a text while the same text
        // as a member becomes a time.
        const bool date = forAttribute && (fNonAmbiguousDates ? internal::IsNonAmbiguousDateText(units, count)
                                                              : internal::IsISODateText(units, count));
        if (date) {
            VTime* time = new (std::nothrow) VTime();
            if (time != nullptr && time->FromXMLString(text))
                return time;
            // A text of the right form that does not convert falls through and is kept as a text.
            delete time;
        }
        return new VString(text);
    }
    if (text.EqualToUSASCIICString("null")) {
        VString* nothing = new VString();
        // A bare null becomes a text flagged as null, which sets it apart from the quoted empty
        // string.
        if (nothing != nullptr)
            nothing->SetNull(true);
        return nothing;
    }
    if (text.EqualToUSASCIICString("true") || text.EqualToUSASCIICString("false"))
        return new (std::nothrow) VBoolean(text.EqualToUSASCIICString("true"));
    std::string ascii;
    bool integral = false;
    if (internal::ScanDecimalNumber(units, count, true, ascii, integral)) {
        int64_t integer = 0;
        // 12 becomes a VLong8 and 1.5 a VReal. An integral number that does not fit falls through
        // to the real as well.
        if (integral && internal::DecimalToInt64(ascii, integer))
            return new (std::nothrow) VLong8(integer);
        // A fraction, an exponent, or beyond 64 bits.
        return new (std::nothrow) VReal(VValueSingle::TextToReal(ascii.c_str(), nullptr));
    }
    // What remains is a word that is no number. Unlike in _StringToValue it does not become a
    // text: its letters pick the type, so a word with an e, such as hello, gives a real and abc an
    // integer.
    for (int32_t i = 0; i < count; ++i) {
        if (units[i] == u'.' || units[i] == u'e' || units[i] == u'E')
            return new (std::nothrow) VReal(text.GetReal());
    }
    return new (std::nothrow) VLong8(text.GetLong8());
}

} // namespace corv
