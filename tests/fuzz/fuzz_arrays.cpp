// Fuzz target: arbitrary bytes read as blobs, identifiers and value arrays, from a stream that knows its size or
// from one that does not; what was read must write a form that reads back to the same bytes, and an array must
// survive its sort, search, shuffle, insertion, deletion and copy with a sorted result and consistent counts.
#include "corvel/values/VArrayValue.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VValueSingle.h"

#include "tests/support/FuzzLibrary.h"
#include "tests/support/SizelessStream.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace corv;

constexpr ValueKind kKinds[] = {VK_BLOB,           VK_UUID,         VK_ARRAY_BOOLEAN, VK_ARRAY_BYTE,  VK_ARRAY_WORD,
                                VK_ARRAY_LONG,     VK_ARRAY_LONG8,  VK_ARRAY_REAL,    VK_ARRAY_FLOAT, VK_ARRAY_TIME,
                                VK_ARRAY_DURATION, VK_ARRAY_STRING, VK_ARRAY_BLOB,    VK_ARRAY_IMAGE};

std::vector<uint8_t> Written(const VValue& value, bool swapped) {
    VPtrStream stream;
    if (stream.OpenWriting() != VE_OK)
        std::abort();
    stream.SetNeedSwap(swapped);
    if (value.WriteToStream(&stream, 0) != VE_OK)
        std::abort();
    // A memory stream holds its own first error; closing it tells nothing more.
    (void)stream.CloseWriting();
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + stream.GetSize());
}

/// A form written by the library reads back and writes the same bytes again.
void CheckRoundTrip(const VValue& value, bool swapped) {
    const std::vector<uint8_t> first = Written(value, swapped);
    const std::unique_ptr<VValue> again(value.GetValueInfo()->Generate());
    VConstPtrStream stream(first.data(), uint32_t(first.size()));
    if (stream.OpenReading() != VE_OK)
        std::abort();
    stream.SetNeedSwap(swapped);
    if (again->ReadFromStream(&stream, 0) != VE_OK)
        std::abort();
    if (Written(*again, swapped) != first)
        std::abort();
}

/// The array's elements are in order by its own comparison (arrays whose order is a plain total order only).
void CheckSorted(VArrayValue& array, bool descending) {
    uint8_t* data = array.LockAndGetData();
    for (VIndex i = 1; i < array.GetCount(); ++i) {
        const CompareResult order = array.CompareElements(data, i - 1, i);
        if (order == (descending ? CR_SMALLER : CR_BIGGER))
            std::abort();
    }
}

bool HoldsNaN(const VArrayValue& array, ValueKind kind) {
    if (kind != VK_ARRAY_REAL)
        return false;
    for (VIndex i = 1; i <= array.GetCount(); ++i) {
        VReal element;
        array.GetValue(element, i);
        if (std::isnan(element.GetReal()))
            return true;
    }
    return false;
}

void Exercise(VArrayValue& array, uint8_t control, ValueKind kind) {
    const VIndex count = array.GetCount();
    const bool descending = (control & 1) != 0;
    array.Sort(1, count, descending);
    // Strings sort by the collation, whose order the check cannot restate; images do not sort; a NaN, equal to
    // every real, leaves the reals around it in no order.
    if (kind != VK_ARRAY_STRING && kind != VK_ARRAY_IMAGE && !HoldsNaN(array, kind))
        CheckSorted(array, descending);
    if (count > 0) {
        const std::unique_ptr<VValueSingle> first(array.CloneValue(1));
        if (first != nullptr) {
            const VIndex found = array.Find(*first, count, false, CompareMethod(int32_t(control >> 5) - 2));
            if (found != -1 && (found < 0 || found > count))
                std::abort();
        }
    }
    array.Unsort();
    // Images keep no element block, so Delete leaves their slots alone.
    const VIndex at = count == 0 ? 1 : VIndex(control % (count + 1)) + 1;
    const VIndex added = VIndex(control >> 4) + 1;
    if (kind != VK_ARRAY_IMAGE && array.Insert(at, added)) {
        if (array.GetCount() != count + added)
            std::abort();
        array.Delete(1, added);
        if (array.GetCount() != count)
            std::abort();
    }
    const std::unique_ptr<VValue> copy(array.GetValueInfo()->Generate());
    if (static_cast<VArrayValue*>(copy.get())->Copy(array) && kind != VK_ARRAY_IMAGE)
        CheckRoundTrip(*copy, false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 20)
        return 0;
    // The first byte picks the kind, the byte order and the stream; the second steers the operations.
    const ValueKind kind = kKinds[(data[0] & 0x3F) % (sizeof kKinds / sizeof kKinds[0])];
    const bool swapped = (data[0] & 0x80) != 0;
    const bool sizeless = (data[0] & 0x40) != 0;
    const uint8_t control = data[1];
    const std::unique_ptr<VValue> value(VValue::NewValueFromValueKind(kind));
    if (value == nullptr)
        return 0;
    std::unique_ptr<VStream> stream;
    if (sizeless)
        stream = std::make_unique<test::SizelessStream>(std::vector<uint8_t>(data + 2, data + size));
    else
        stream = std::make_unique<VConstPtrStream>(data + 2, uint32_t(size - 2));
    if (stream->OpenReading() != VE_OK)
        return 0;
    stream->SetNeedSwap(swapped);
    const VError read = value->ReadFromStream(stream.get(), 0);
    // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
    (void)stream->CloseReading();
    if (read != VE_OK)
        return 0;
    if (kind != VK_ARRAY_IMAGE)
        CheckRoundTrip(*value, swapped);
    if (value->IsVValueSingle() == nullptr)
        Exercise(*static_cast<VArrayValue*>(value.get()), control, kind);
    return 0;
}
