// The binary JSON form: writer, reader and the registry of custom-object creators.
#include "corvel/bags_json/VJSONBinary.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONPointerResolver.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VTime.h"

#include <cstring>
#include <new>
#include <vector>

namespace corv {

const VStr<23> kJSONBinaryObjectPropertyName(L"__PRIVATE_BINARY_OBJECT");

namespace {

/// The tags: the kinds' own numbers (JSONType), and the back reference.
enum : uint8_t {
    kTagNull = 0,
    kTagFalse = 1,
    kTagTrue = 2,
    kTagString = 3,
    kTagNumber = 4,
    kTagObject = 5,
    kTagArray = 6,
    kTagUndefined = 7,
    kTagDate = 8,
    kTagBackReference = 0xFF
};
// _StreamValue writes GetType() itself as the tag for null, false, true and undefined, so the two
// numberings have to agree; a change that moves undefined or date in JSONType stops the build here
// instead of altering the stored form.
static_assert(int(kTagUndefined) == int(JSON_undefined) && int(kTagDate) == int(JSON_date),
              "the tags are the kinds' numbers");

/// The terminators of a property list, and the mark of an undefined object or array.
constexpr int16_t kEndOfObject = -1;
// Stands in two widths: an int16 after an object tag, where a name length would be, and an int32
// after an array tag, where the count would be. Neither a length nor a count can be negative, so
// the mark cannot be mistaken for one.
constexpr int16_t kUndefinedMark = -2;
// Ends a property list just as kEndOfObject does, but a signature and the custom object's own data
// follow it; no kEndOfObject comes after that data.
constexpr int16_t kCustomBlock = -3;
// The largest length an int16 can hold. A longer name would turn negative when narrowed and be
// read back as one of the marks above.
constexpr int32_t kMaxNameLength = 32767;

/// A read past the end of the block.
constexpr VError kPastTheEnd = VE_CORV(200);
/// Data that no writer makes: a skip that does not move forward, nesting beyond the bound, a name too long.
constexpr VError kMalformed = VE_CORV(3);

// Numbers are stored with the low byte first. Swapping bytes twice gives the start value again, so
// the same function serves the writer, before appending, and the reader, after copying the bytes
// out.
template <class T> T LittleEndian(T value) { return internal::kHostIsBigEndian ? internal::ByteSwap(value) : value; }

/// Appends bytes with amortised growth.
bool Append(VMemoryBuffer& buffer, const void* bytes, uint32_t count) {
    // The sum is made in 64 bits so that it cannot wrap: a block of 4294967290 bytes and 10 more
    // give 4294967300, which is refused, where 32 bits would give 4 and pass the test.
    const uint64_t end = uint64_t(buffer.GetDataSize()) + count;
    return end <= UINT32_MAX && buffer._EnlargeAmortized(uint32_t(end)) &&
           buffer.PutData(buffer.GetDataSize(), bytes, count);
}

// Takes the width of the stored number from T, so callers cast to the exact type the reader
// expects: uint8_t for a tag, int16_t for a name length, int32_t for a count.
template <class T> bool AppendNumber(VMemoryBuffer& buffer, T value) {
    value = LittleEndian(value);
    return Append(buffer, &value, sizeof(value));
}

// Writes the units without a length or an end mark; the caller has to put the length in front, or
// the reader cannot tell where the text stops. A count of 0 writes nothing and succeeds.
bool AppendUnits(VMemoryBuffer& buffer, const UniChar* units, int32_t count) {
    if (count <= 0)
        return true;
    if (!internal::kHostIsBigEndian)
        return Append(buffer, units, uint32_t(count) * 2);
    // On a big-endian host the units in memory have the wrong byte order for the block, so they go
    // through AppendNumber one at a time instead of being copied whole.
    for (int32_t i = 0; i < count; ++i) {
        if (!AppendNumber(buffer, uint16_t(units[i])))
            return false;
    }
    return true;
}

/// An int32 length and the units of a text.
bool AppendText(VMemoryBuffer& buffer, const VString& text) {
    // The length counts UTF-16 units, not bytes: "abc" gives the int32 3 and then 6 bytes, 10 in
    // all.
    return AppendNumber(buffer, int32_t(text.GetLength())) && AppendUnits(buffer, text.GetCPointer(), text.GetLength());
}

// Raises the memory error as well as returning it. The writer answers every failed append with it,
// including one refused because the block would grow past UINT32_MAX bytes.
[[nodiscard]] VError OutOfMemory() { return _ThrowError(VE_MEMORY_FULL); }

/// The millisecond count of midnight UTC of a packed JSON date; the date 0 is the zero date's count, 0.
int64_t MidnightMilliseconds(const VJSONValue& date) {
    int16_t year = 0, month = 0, day = 0;
    date.GetDate(&year, &month, &day);
    // The zero date is caught before the conversion because year 0, month 0, day 0 names no
    // calendar day that VTime could turn into a count.
    if (year == 0 && month == 0 && day == 0)
        return 0;
    VTime time;
    time.FromUTCTime(year, month, day, 0, 0, 0, 0);
    return time.GetMilliseconds();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Writer

VJSONBinaryWriter::VJSONBinaryWriter(uint32_t options) : fOptions(options) {}

VJSONBinaryWriter::~VJSONBinaryWriter() = default;

VError VJSONBinaryWriter::StreamValue(const VJSONValue& value, VMemoryBuffer& buffer) {
    return _StreamValue(value, buffer, nullptr);
}

VError VJSONBinaryWriter::StreamObject(const VJSONObject* object, VMemoryBuffer& buffer) {
    return _StreamObject(object, buffer, nullptr);
}

VError VJSONBinaryWriter::StreamArray(const VJSONArray* array, VMemoryBuffer& buffer) {
    return _StreamArray(array, buffer, nullptr);
}

// The parts form a chain from the innermost step up to the root, so they are collected first and
// then written in reverse. A null path gives "#", the root itself; element 2 of the root's
// property "a" gives "#/a/2".
void VJSONBinaryWriter::BuildPathPointerString(const PathPart* path, VString& out) {
    std::vector<const PathPart*> steps;
    for (const PathPart* step = path; step != nullptr; step = step->fParent)
        steps.push_back(step);
    out.FromUniChar(u'#');
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        out.AppendUniChar(u'/');
        if ((*it)->fName != nullptr) {
            VString name(*(*it)->fName);
            // The order of the two replacements matters: the "~" goes first, since otherwise the
            // "~" brought in by "~1" would be escaped again. The name "a/b~c" becomes "a/b~0c" and
            // then "a~1b~0c".
            name.ExchangeRawString(VString("~"), VString("~0"), 1, INT32_MAX);
            name.ExchangeRawString(VString("/"), VString("~1"), 1, INT32_MAX);
            out.AppendString(name);
        } else {
            out.AppendLong8((*it)->fIndex);
        }
    }
}

// Writes one value with everything below it, calling _StreamObject and _StreamArray, which come
// back here for each property or element. `path` says where the value stands, and is needed only
// to name a container for later back references.
VError VJSONBinaryWriter::_StreamValue(const VJSONValue& value, VMemoryBuffer& buffer, const PathPart* path) {
    if (const VJSONContainer* container = VJSONContainer::ContainerOf(value)) {
        const auto found = fWritten.find(container);
        // A container met before is written as its tag and the pointer to its first place, not as
        // a copy. This keeps shared containers shared after reading and ends the recursion when a
        // value contains itself.
        if (found != fWritten.end()) {
            if (!AppendNumber(buffer, uint8_t(kTagBackReference)) || !AppendText(buffer, found->second))
                return OutOfMemory();
            return VE_OK;
        }
        VString pointer;
        BuildPathPointerString(path, pointer);
        try {
            // Entered before the contents are written, not after: a container that holds itself
            // must already be found here when the walk comes back to it. For a root object whose
            // property "self" is the object, "self" is written as a back reference to "#".
            fWritten.emplace(container, pointer);
        } catch (const std::bad_alloc&) {
            return OutOfMemory();
        }
    }
    bool written = true;
    switch (value.GetType()) {
    case JSON_null:
    case JSON_false:
    case JSON_true:
    case JSON_undefined:
        // The tag of every kind is its number.
        written = AppendNumber(buffer, uint8_t(value.GetType()));
        break;
    case JSON_string: {
        VString text;
        // A string value always gives its text.
        (void)value.GetString(text);
        written = AppendNumber(buffer, uint8_t(kTagString)) && AppendText(buffer, text);
        break;
    }
    case JSON_number:
        written = AppendNumber(buffer, uint8_t(kTagNumber)) && AppendNumber(buffer, value.GetNumber());
        break;
    case JSON_date:
        written = AppendNumber(buffer, uint8_t(kTagDate)) && AppendNumber(buffer, MidnightMilliseconds(value));
        break;
    case JSON_object:
        return _StreamObject(value.GetObject(), buffer, path);
    case JSON_array:
        return _StreamArray(value.GetArray(), buffer, path);
    default:
        break;
    }
    return written ? VE_OK : OutOfMemory();
}

// Writes the tag, then each property as an int16 name length, the name's units and the value, then
// an end mark. For an object with the one property "a" set to true, the bytes are 05, 01 00, 61
// 00, 02, FF FF.
VError VJSONBinaryWriter::_StreamObject(const VJSONObject* object, VMemoryBuffer& buffer, const PathPart* path) {
    if (object == nullptr)
        return AppendNumber(buffer, uint8_t(kTagNull)) ? VE_OK : OutOfMemory();
    IJSONObject* custom = object->GetCustomObject();
    uint32_t signature = 0;
    if (custom != nullptr) {
        VJSONValue replacement(const_cast<VJSONObject*>(object));
        // The custom object may put another value in place of its object. The replacement is then
        // written through _StreamValue at the same path, so it gets its own tag and its own
        // back-reference check, and nothing of the first object is written.
        custom->IJSON_GetValueToWriteToBuffer(replacement);
        if (replacement.GetObject() != object)
            return _StreamValue(replacement, buffer, path);
        signature = custom->IJSON_GetBinarySignature();
    }
    if (!AppendNumber(buffer, uint8_t(kTagObject)))
        return OutOfMemory();
    // With a signature the custom object writes what it answers for itself: its names are left out.
    for (VJSONPropertyConstOrderedIterator it(object, signature == 0); it.IsValid(); it.Next()) {
        const VString& name = it.GetName();
        if (name.GetLength() > kMaxNameLength)
            return _ThrowError(kMalformed);
        if (!AppendNumber(buffer, int16_t(name.GetLength())) ||
            !AppendUnits(buffer, name.GetCPointer(), name.GetLength()))
            return OutOfMemory();
        // The step lives on the stack and points to its parent step and to the iterator's name. It
        // is valid only during the nested call, which is why fWritten keeps the finished pointer
        // text and not the path.
        const PathPart step{path, &name, 0};
        const VError error = _StreamValue(it.GetValue(), buffer, &step);
        if (error != VE_OK)
            return error;
    }
    if (signature == 0)
        return AppendNumber(buffer, kEndOfObject) ? VE_OK : OutOfMemory();
    if (!AppendNumber(buffer, kCustomBlock) || !AppendNumber(buffer, signature))
        return OutOfMemory();
    VError error = VE_OK;
    // The reader takes an int64 byte count after the signature and then that many bytes, so a
    // custom object that writes for itself has to begin with this count. For one that answers
    // JSON_status_default, a count of 0 is written here on its behalf.
    switch (custom->IJSON_WriteToBuffer(buffer, &error)) {
    case JSON_status_default:
        return AppendNumber(buffer, int64_t(0)) ? VE_OK : OutOfMemory();
    case JSON_status_failed:
        // A custom object may fail without naming an error; the failure still has to reach the
        // caller as something other than VE_OK, or a half-written block would pass for a whole
        // one.
        return error != VE_OK ? error : _ThrowError(VE_UNKNOWN_ERROR);
    default:
        return VE_OK;
    }
}

VError VJSONBinaryWriter::_StreamArray(const VJSONArray* array, VMemoryBuffer& buffer, const PathPart* path) {
    if (array == nullptr)
        return AppendNumber(buffer, uint8_t(kTagNull)) ? VE_OK : OutOfMemory();
    const uint32_t count = array->GetCount();
    // The count is stored as an int32 whose negative values are kept for marks, so a larger count
    // cannot be expressed.
    if (count > uint32_t(INT32_MAX))
        return _ThrowError(kMalformed);
    if (!AppendNumber(buffer, uint8_t(kTagArray)) || !AppendNumber(buffer, int32_t(count)))
        return OutOfMemory();
    for (uint32_t i = 0; i < count; ++i) {
        const PathPart step{path, nullptr, i};
        const VError error = _StreamValue(array->GetAt(i), buffer, &step);
        if (error != VE_OK)
            return error;
    }
    return VE_OK;
}

// Turns the binary form into plain text in three steps: value to bytes, bytes to characters,
// characters to Base64. ReadCarriedValue undoes them in the opposite order, so a change to a step
// or its character set here has to be made there too.
VError VJSONBinaryWriter::WriteCarriedText(const VJSONValue& value, VString& outText) {
    VMemoryBuffer buffer;
    VJSONBinaryWriter writer(0x40);
    const VError error = writer.StreamValue(value, buffer);
    if (error != VE_OK)
        return error;
    VString text;
    // Each byte becomes one Windows-1252 character, and the Base64 is then made from the UTF-8
    // form of those characters, not from the bytes themselves. Byte 0x80, for example, becomes the
    // euro sign, then the bytes E2 82 AC, then "4oKs".
    if (buffer.GetDataSize() > 0 && !text.FromBlock(buffer.GetDataPtr(), buffer.GetDataSize(), VTC_WIN_1252))
        return _ThrowError(VE_CORV(210));
    if (!text.EncodeBase64(VTC_UTF8))
        return OutOfMemory();
    outText.FromString(text);
    return VE_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Reader

VJSONBinaryImporter::VJSONBinaryImporter(const void* data, uint32_t size, VJSONChangeCounter* changeCounter)
    : fData(static_cast<const uint8_t*>(data)), fSize(data != nullptr ? size : 0), fChangeCounter(changeCounter) {
    // The counter is handed to every object and array the importer makes, so the importer keeps
    // its own reference until its destructor runs.
    if (fChangeCounter != nullptr)
        fChangeCounter->Retain();
}

VJSONBinaryImporter::~VJSONBinaryImporter() {
    if (fResolver != nullptr)
        fResolver->Release();
    if (fChangeCounter != nullptr)
        fChangeCounter->Release();
}

VError VJSONBinaryImporter::_Read(void* out, uint64_t count) {
    // Compared with what is left, not by adding to the position, so a huge count cannot wrap. A
    // refused read copies nothing and leaves the position where it was.
    if (count > _Left())
        return _ThrowError(kPastTheEnd);
    if (count != 0)
        std::memcpy(out, fData + fPosition, size_t(count));
    fPosition += count;
    return VE_OK;
}

VError VJSONBinaryImporter::_ReadUnits(int32_t count, VString& out) {
    // 64-bit: a count near INT32_MAX cannot wrap the byte count.
    if (count < 0 || 2 * uint64_t(count) > _Left())
        return _ThrowError(kPastTheEnd);
    const UniChar* units = reinterpret_cast<const UniChar*>(fData + fPosition);
    // Units can start at any byte offset because tags take one byte: in a block that begins with a
    // string, they start at byte 5, after the tag and the int32 length. Only suitably aligned
    // units in the host's own order may be read in place; others are copied first.
    if (!internal::kHostIsBigEndian && (reinterpret_cast<uintptr_t>(units) % alignof(UniChar)) == 0) {
        out.FromUniString(units, count);
    } else {
        std::vector<UniChar> copy(static_cast<size_t>(count));
        if (count > 0)
            std::memcpy(copy.data(), fData + fPosition, size_t(count) * 2);
        for (UniChar& unit : copy)
            unit = LittleEndian(unit);
        out.FromUniString(copy.data(), count);
    }
    fPosition += 2 * uint64_t(count);
    // A text shorter than asked for is taken as the sign that its memory could not be had.
    if (out.GetLength() != count)
        return OutOfMemory();
    return VE_OK;
}

// Reads in two stages: _ReadValue makes the root, with an object or array still unfilled, and
// _ReadContents then fills it. The resolver is made between the two, because back references
// inside the contents are looked up from the root while it is being filled.
VError VJSONBinaryImporter::GetValue(VJSONValue& out) {
    if (fData == nullptr) {
        out.SetUndefined();
        return VE_OK;
    }
    bool fresh = false;
    VError error = _ReadValue(out, fresh);
    if (error != VE_OK)
        return error;
    if (fResolver == nullptr)
        fResolver = new (std::nothrow) VJSONPointerResolver(out, nullptr, nullptr, nullptr);
    if (fresh)
        error = _ReadContents(out, 1);
    return error;
}

// Reads a tag and what belongs directly to it. `outFresh` is true only for an object or array just
// made, whose contents come next in the block; the caller must store it and then call
// _ReadContents. A back reference leaves it false, so that a container already read is not filled
// again.
VError VJSONBinaryImporter::_ReadValue(VJSONValue& ioValue, bool& outFresh) {
    outFresh = false;
    uint8_t tag = 0;
    VError error = _Read(&tag, 1);
    if (error != VE_OK)
        return error;
    switch (tag) {
    case kTagNull:
        ioValue.SetNull();
        return VE_OK;
    case kTagFalse:
    case kTagTrue:
        ioValue.SetBool(tag == kTagTrue);
        return VE_OK;
    case kTagUndefined:
        ioValue.SetUndefined();
        return VE_OK;
    case kTagString: {
        int32_t count = 0;
        VString text;
        if ((error = _Read(&count, 4)) != VE_OK || (error = _ReadUnits(LittleEndian(count), text)) != VE_OK)
            return error;
        ioValue.SetString(text);
        return VE_OK;
    }
    case kTagNumber:
    case kTagDate: {
        // Cut short by the end of the block: the value is left as it was, without error.
        if (_Left() < 8)
            return VE_OK;
        uint64_t bits = 0;
        // The eight bytes are there, checked above: the read cannot fail.
        (void)_Read(&bits, 8);
        bits = LittleEndian(bits);
        if (tag == kTagNumber) {
            double number;
            std::memcpy(&number, &bits, 8);
            ioValue.SetNumber(number);
        } else {
            // A count that names no calendar day (a negative one, one beyond the calendar) makes no date, which
            // could not be written again: the value becomes null.
            VTime time;
            time.FromMilliseconds(int64_t(bits));
            VJSONValue date;
            date.SetTime(time);
            if (date.IsDate() && MidnightMilliseconds(date) >= 0)
                ioValue.SetTime(time);
            else
                ioValue.SetNull();
        }
        return VE_OK;
    }
    case kTagObject: {
        if (_Left() < 2)
            return _ThrowError(kPastTheEnd);
        int16_t mark;
        // The two bytes are looked at without moving on. In an ordinary object they are the first
        // name's length or the end mark, and _ReadObjectContents reads them again.
        std::memcpy(&mark, fData + fPosition, 2);
        if (LittleEndian(mark) == kUndefinedMark) {
            ioValue.SetUndefined(); // the mark stays, to be read next
            return VE_OK;
        }
        VJSONObject* object = new (std::nothrow) VJSONObject();
        if (object == nullptr)
            return OutOfMemory();
        object->SetChangeCounter(fChangeCounter);
        ioValue.SetObject(object);
        // The value now holds the object, so the maker's own reference is given up; keeping it
        // would leave the object alive for good.
        object->Release();
        outFresh = true;
        return VE_OK;
    }
    case kTagArray: {
        int32_t count = 0;
        if ((error = _Read(&count, 4)) != VE_OK)
            return error;
        count = LittleEndian(count);
        if (count == kUndefinedMark) {
            ioValue.SetUndefined();
            return VE_OK;
        }
        // Every element takes at least its tag byte.
        if (count < 0 || uint64_t(count) > _Left())
            return _ThrowError(kPastTheEnd);
        VJSONArray* array = new (std::nothrow) VJSONArray();
        if (array == nullptr)
            return OutOfMemory();
        array->SetChangeCounter(fChangeCounter);
        ioValue.SetArray(array);
        array->Release();
        // Sized at once to the full count, because _ReadArrayContents takes the number of elements
        // to read from the array itself. The array is still alive after the release above, since
        // `ioValue` holds it.
        if (!array->Resize(uint32_t(count)))
            return OutOfMemory();
        outFresh = true;
        return VE_OK;
    }
    case kTagBackReference: {
        int32_t count = 0;
        VString pointer;
        if ((error = _Read(&count, 4)) != VE_OK || (error = _ReadUnits(LittleEndian(count), pointer)) != VE_OK)
            return error;
        // No resolver exists while the root's own tag is read: a root that is a back reference has
        // nothing to point into and stays as it was.
        if (fResolver == nullptr)
            return VE_OK;
        // The resolver takes a reference in the form of an object with the pointer under its
        // reference property, so the bare text from the block is wrapped in one.
        VJSONValue reference(JSON_object);
        if (VJSONObject* object = reference.GetObject())
            object->SetProperty(VJSONPointerResolver::sRefPropertyName, VJSONValue(pointer));
        VJSONValue resolved;
        // Only a pointer into the value read so far is followed; a failed one leaves the value as it was.
        if (fResolver->ResolveOnePointer(reference, false, resolved) && !resolved.IsUndefined())
            ioValue = resolved;
        return VE_OK;
    }
    default: {
        // An unknown tag: an int32 counted from its own first byte says where the next value starts.
        const uint64_t start = fPosition;
        int32_t skip = 0;
        if ((error = _Read(&skip, 4)) != VE_OK)
            return error;
        skip = LittleEndian(skip);
        // The skip includes its own four bytes, so less than 4 would land inside the number just
        // read or before it. With the number at byte 10 and a skip of 12, the next value starts at
        // byte 22, and this value is left unchanged.
        if (skip < 4)
            return _ThrowError(kMalformed);
        if (uint64_t(skip) > fSize - start)
            return _ThrowError(kPastTheEnd);
        fPosition = start + uint64_t(skip);
        return VE_OK;
    }
    }
}

VError VJSONBinaryImporter::_ReadContents(const VJSONValue& container, int32_t depth) {
    // Each level of nesting adds calls to the stack, so the depth is bounded before going further
    // down. The root's contents count as depth 1.
    if (depth > kMaxDepth)
        return _ThrowError(kMalformed);
    if (VJSONObject* object = container.GetObject())
        return _ReadObjectContents(object, depth);
    if (VJSONArray* array = container.GetArray())
        return _ReadArrayContents(array, depth);
    return VE_OK;
}

VError VJSONBinaryImporter::_ReadObjectContents(VJSONObject* object, int32_t depth) {
    for (;;) {
        int16_t length = 0;
        VError error = _Read(&length, 2);
        if (error != VE_OK)
            return error;
        length = LittleEndian(length);
        // A length of 0 is a property with an empty name, not an end; only negative numbers are
        // marks.
        if (length >= 0) {
            VString name;
            if ((error = _ReadUnits(length, name)) != VE_OK)
                return error;
            VJSONValue value;
            bool fresh = false;
            error = _ReadValue(value, fresh);
            // Stored even when its read failed, and before its own contents, so that a back reference further
            // on reaches it.
            object->SetProperty(name, value);
            if (error == VE_OK && fresh)
                error = _ReadContents(value, depth + 1);
            if (error != VE_OK)
                return error;
            continue;
        }
        if (length == kEndOfObject)
            return VE_OK;
        // An undefined object's mark also arrives here: _ReadValue leaves it unread after storing
        // the property as undefined, and it is skipped so that the next property's name follows.
        if (length != kCustomBlock)
            continue; // passed over
        uint32_t signature = 0;
        if (_Left() < 4)
            return VE_OK;
        // The four bytes are there, checked above: the read cannot fail.
        (void)_Read(&signature, 4);
        signature = LittleEndian(signature);
        int64_t count = 0;
        if ((error = _Read(&count, 8)) != VE_OK)
            return error;
        const uint32_t size = uint32_t(uint64_t(LittleEndian(count)) & 0xFFFFFFFF);
        if (size > _Left())
            return _ThrowError(kPastTheEnd);
        const uint8_t* data = fData + fPosition;
        // Moved past the data before the creator is called, so reading goes on at the right place
        // however much of it the creator uses. With no creator for the signature, the data is
        // skipped and the object keeps the properties read so far.
        fPosition += size;
        VError created = VE_OK;
        if (IJSONObject* custom =
                VJSONObjectFactory::sFactory.CreateForSignature(object, signature, data, size, &created)) {
            object->_AttachCustomObject(custom);
            // A creator hands over one reference with the object it returns; it is given up here
            // after the attachment.
            custom->Release();
        }
        return created;
    }
}

VError VJSONBinaryImporter::_ReadArrayContents(VJSONArray* array, int32_t depth) {
    const uint32_t count = array->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        VJSONValue value;
        bool fresh = false;
        VError error = _ReadValue(value, fresh);
        // Stored before its contents are read, as with properties: a back reference to "#/0"
        // inside the root array's first element must already find that element.
        array->SetAt(i, value);
        if (error == VE_OK && fresh)
            error = _ReadContents(value, depth + 1);
        if (error != VE_OK)
            return error;
    }
    return VE_OK;
}

// `outCarried` tells two cases apart: VE_OK with false means the text is no payload, while an
// error with true means it was decoded but the value could not be read. `out` is changed only on
// success.
VError VJSONBinaryImporter::ReadCarriedValue(const VString& text, VJSONValue& out, bool* outCarried) {
    if (outCarried != nullptr)
        *outCarried = false;
    if (text.IsEmpty())
        return VE_OK;
    VString decoded(text);
    {
        // Text that is no such payload is simply not one: its decoding errors are dropped.
        StErrorContextInstaller quiet(false, true);
        if (!decoded.DecodeBase64(VTC_UTF8))
            return VE_OK;
    }
    StStringConverter<char> bytes(decoded, VTC_WIN_1252);
    if (!bytes.IsOK())
        return VE_OK;
    if (outCarried != nullptr)
        *outCarried = true;
    // The importer reads directly from the converter's memory and makes no copy, so `bytes` has to
    // outlive it; being declared first, it is destroyed last.
    VJSONBinaryImporter importer(bytes.GetCPointer(), bytes.GetSize());
    VJSONValue value;
    const VError error = importer.GetValue(value);
    if (error == VE_OK)
        out = std::move(value);
    return error;
}

// ---------------------------------------------------------------------------------------------------------
// Factory

VJSONObjectFactory::VJSONObjectFactory() = default;

VJSONObjectFactory::~VJSONObjectFactory() = default;

void VJSONObjectFactory::RegisterSignature(uint32_t signature, Creator creator) {
    // fSection guards fCreators in every method of the factory. Registering a signature again
    // replaces its creator.
    StLocker lock(&fSection);
    fCreators[signature] = creator;
}

void VJSONObjectFactory::UnRegisterSignature(uint32_t signature) {
    StLocker lock(&fSection);
    fCreators.erase(signature);
}

// The answer holds only for the moment of the call, since another task may remove the signature
// straight afterwards. CreateForSignature therefore does its own lookup and gives null when none
// is found.
bool VJSONObjectFactory::IsSignatureSupported(uint32_t signature) const {
    StLocker lock(&fSection);
    return fCreators.count(signature) != 0;
}

IJSONObject* VJSONObjectFactory::CreateForSignature(VJSONObject* object, uint32_t signature, const void* data,
                                                    uint32_t size, VError* outError) const {
    Creator creator = nullptr;
    {
        StLocker lock(&fSection);
        const auto found = fCreators.find(signature);
        if (found != fCreators.end())
            creator = found->second;
    }
    // Called after the section is left, so a creator may use the factory itself and a slow one
    // holds up nobody. It also means that a creator can still be running when UnRegisterSignature
    // returns. Without a creator, `outError` is not touched.
    return creator != nullptr ? creator(object, signature, data, size, outError) : nullptr;
}

} // namespace corv
