// The binary JSON form: its writer, its reader and the registry of creators of custom objects by signature.
#pragma once

#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <map>
#include <unordered_map>

namespace corv {

class IJSONObject;
class VJSONArray;
class VJSONChangeCounter;
class VJSONObject;
class VJSONPointerResolver;
class VJSONValue;

/// The name of the property whose Base64 text carries a value's binary form inside JSON text.
extern const VStr<23> kJSONBinaryObjectPropertyName;

/// Appends the binary form of JSON values to a memory buffer. The form is a tag byte and its payload per value
/// (0 null, 1 false, 2 true, 3 string, 4 number, 5 object, 6 array, 7 undefined, 8 date), all numbers
/// little-endian and texts UTF-16 little-endian; an object is its properties (int16 name length, the name, the
/// value) ended by int16 -1, or by int16 -3, the int32 signature and the custom object's data. A container
/// reached again is written as tag 0xFF and the JSON pointer of the place where it was first written, so shared
/// parts and cycles survive. One writer writes one value: its registry of written containers lives as long as
/// it does. It belongs to one task and takes no lock of its own.
class VJSONBinaryWriter : public VObject {
public:
    /// One step of the path to the value being written: the enclosing step (null at the root), then a property
    /// name, or (with a null name) an element index.
    struct PathPart {
        const PathPart* fParent;
        const VString* fName;
        uint32_t fIndex;
    };

    /// The options are kept; none changes the form.
    explicit VJSONBinaryWriter(uint32_t options);
    ~VJSONBinaryWriter() override;

    /// Appends the value's form, as the root. The errors: a custom object's own, ('corv', 3) for a property name
    /// longer than 32767 units, ('corv', 100) when the buffer cannot grow (each raised); the buffer then holds a
    /// part of the form.
    [[nodiscard]] VError StreamValue(const VJSONValue& value, VMemoryBuffer& buffer);
    /// Append a container's form directly, without registering the container itself.
    [[nodiscard]] VError StreamObject(const VJSONObject* object, VMemoryBuffer& buffer);
    [[nodiscard]] VError StreamArray(const VJSONArray* array, VMemoryBuffer& buffer);

    /// The JSON pointer of a path: "#", then per step "/" and the name ("~" written "~0", then "/" written
    /// "~1") or the index in decimal.
    static void BuildPathPointerString(const PathPart* path, VString& out);

    uint32_t GetOptions() const { return fOptions; }

    /// The text of a "__PRIVATE_BINARY_OBJECT" property that carries the value: its binary form (written with the
    /// options 0x40) read as windows-1252 text, one unit per byte, whose UTF-8 form is Base64-encoded. `outText`
    /// changes only on success.
    [[nodiscard]] static VError WriteCarriedText(const VJSONValue& value, VString& outText);

private:
    [[nodiscard]] VError _StreamValue(const VJSONValue& value, VMemoryBuffer& buffer, const PathPart* path);
    [[nodiscard]] VError _StreamObject(const VJSONObject* object, VMemoryBuffer& buffer, const PathPart* path);
    [[nodiscard]] VError _StreamArray(const VJSONArray* array, VMemoryBuffer& buffer, const PathPart* path);

    uint32_t fOptions;
    /// The containers written, each with the pointer of the place where it was first written.
    std::unordered_map<const void*, VString> fWritten;
};

/// Reads one value from a byte block in the binary JSON form. Every read is checked against the bytes left
/// (64-bit arithmetic): a read past the end raises ('corv', 200), counts are checked against the bytes left
/// before anything is allocated, a skip that does not move past its own length raises ('corv', 3), and so does
/// nesting deeper than kMaxDepth. Back references are resolved against the value read so far, never against a
/// file. The reader stops at the first error; what was read until then stays in the output value.
class VJSONBinaryImporter : public VObject {
public:
    /// The deepest nesting of containers read.
    static constexpr int32_t kMaxDepth = 512;

    /// Reads the `size` bytes at `data` (which must outlive the importer); every container made is given the
    /// change counter when there is one (retained).
    VJSONBinaryImporter(const void* data, uint32_t size, VJSONChangeCounter* changeCounter = nullptr);
    /// Releases the resolver and the change counter.
    ~VJSONBinaryImporter() override;
    VJSONBinaryImporter(const VJSONBinaryImporter&) = delete;
    VJSONBinaryImporter& operator=(const VJSONBinaryImporter&) = delete;

    /// Reads one value into `out` (not cleared first), then the contents of its containers. Without bytes (a
    /// null block) `out` becomes undefined and the result is 0.
    [[nodiscard]] VError GetValue(VJSONValue& out);

    /// The bytes read so far.
    uint32_t GetPosition() const { return uint32_t(fPosition); }

    /// Reads the value carried by the text of a "__PRIVATE_BINARY_OBJECT" property: the Base64 text holds the
    /// UTF-8 form of a string whose units, one per byte in windows-1252, are the binary form. `outCarried` tells
    /// whether the text decodes so at all (when it does not, `out` is untouched and the result is 0); then the
    /// result is GetValue's.
    [[nodiscard]] static VError ReadCarriedValue(const VString& text, VJSONValue& out, bool* outCarried);

private:
    /// Reads one value: a container made here is empty and `outFresh` is set, so that its contents are read once
    /// it is attached.
    [[nodiscard]] VError _ReadValue(VJSONValue& ioValue, bool& outFresh);
    [[nodiscard]] VError _ReadContents(const VJSONValue& container, int32_t depth);
    [[nodiscard]] VError _ReadObjectContents(VJSONObject* object, int32_t depth);
    [[nodiscard]] VError _ReadArrayContents(VJSONArray* array, int32_t depth);

    /// The bytes left.
    uint64_t _Left() const { return fSize - fPosition; }
    /// Copies `count` bytes and advances; ('corv', 200) raised when fewer are left.
    [[nodiscard]] VError _Read(void* out, uint64_t count);
    [[nodiscard]] VError _ReadUnits(int32_t count, VString& out);

    const uint8_t* fData;
    uint64_t fSize;
    uint64_t fPosition = 0;
    VJSONChangeCounter* fChangeCounter;
    VJSONPointerResolver* fResolver = nullptr;
};

/// The process-wide registry of the creators of custom objects by binary signature. Registrations are guarded by
/// the registry's critical section; creators are called outside it.
class VJSONObjectFactory : public VObject {
public:
    /// Makes the custom object of an object being read from its signature and data (`size` bytes); returns it
    /// with one reference that the object takes over, or null, and sets `*outError` on failure.
    using Creator = IJSONObject* (*)(VJSONObject* object, uint32_t signature, const void* data, uint32_t size,
                                     VError* outError);

    VJSONObjectFactory();
    ~VJSONObjectFactory() override;

    /// Adds the creator, or replaces the one of that signature.
    void RegisterSignature(uint32_t signature, Creator creator);
    void UnRegisterSignature(uint32_t signature);
    bool IsSignatureSupported(uint32_t signature) const;
    /// The registered creator's answer, or null when none is registered.
    IJSONObject* CreateForSignature(VJSONObject* object, uint32_t signature, const void* data, uint32_t size,
                                    VError* outError) const;

    static VJSONObjectFactory sFactory;

private:
    mutable VCriticalSection fSection;
    std::map<uint32_t, Creator> fCreators;
};

} // namespace corv
