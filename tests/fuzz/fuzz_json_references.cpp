// Fuzz target: "$ref" references in arbitrary JSON text, resolved in place against the text's own root (no folder,
// so no document is read). The first byte picks patching and the follow option; the rest is the JSON text. Every
// reference object of the text is also resolved on its own. A resolution must end, record its errors as error
// objects with a code, and leave a value that can be written again.
#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONPointerResolver.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VJSONWriter.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using namespace corv;

/// Every recorded error is an object with a numeric code.
void CheckErrors(const VJSONPointerResolver& resolver) {
    const VJSONArray* errors = resolver.GetErrors();
    for (uint32_t i = 0; errors != nullptr && i < errors->GetCount(); ++i) {
        const VJSONValue error = errors->GetAt(i);
        test::Check(error.IsObject() && error.GetProperty(VString("code")).IsNumber());
    }
}

/// The reference objects reachable from the value, each container looked at once, at most `limit` of them.
void CollectReferences(const VJSONValue& value, std::vector<VJSONValue>& out, std::vector<const void*>& seen, int depth,
                       size_t limit) {
    if (depth > 64 || out.size() >= limit)
        return;
    if (value.IsObject()) {
        const VJSONObject* object = value.GetObject();
        for (const void* known : seen) {
            if (known == object)
                return;
        }
        seen.push_back(object);
        if (value.GetProperty(VJSONPointerResolver::sRefPropertyName).IsString())
            out.push_back(value);
        for (VJSONPropertyConstIterator it(object); it.IsValid(); it.Next())
            CollectReferences(it.GetValue(), out, seen, depth + 1, limit);
    } else if (value.IsArray()) {
        const VJSONArray* array = value.GetArray();
        for (const void* known : seen) {
            if (known == array)
                return;
        }
        seen.push_back(array);
        for (uint32_t i = 0; i < array->GetCount(); ++i)
            CollectReferences(array->GetAt(i), out, seen, depth + 1, limit);
    }
}

/// Empties every container reachable from the value, so that the cycles a resolution made let their values go.
void Unlink(const VJSONValue& value) {
    std::vector<VJSONValue> held; // keeps each container alive until all are emptied
    std::set<const void*> seen;
    std::vector<VJSONValue> work{value};
    while (!work.empty()) {
        const VJSONValue next = work.back();
        work.pop_back();
        if (next.IsObject() && seen.insert(next.GetObject()).second) {
            held.push_back(next);
            for (VJSONPropertyConstIterator it(next.GetObject()); it.IsValid(); it.Next())
                work.push_back(it.GetValue());
        } else if (next.IsArray() && seen.insert(next.GetArray()).second) {
            held.push_back(next);
            for (uint32_t i = 0; i < next.GetArray()->GetCount(); ++i)
                work.push_back(next.GetArray()->GetAt(i));
        }
    }
    for (VJSONValue& container : held) {
        if (container.IsObject())
            container.GetObject()->Clear();
        else
            container.GetArray()->Clear();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::StartLibraryWithTasksForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14)
        return 0;
    const bool patch = (data[0] & 0x01) != 0;
    const bool follow = (data[0] & 0x02) != 0;
    VString text;
    text.FromBlock(data + 1, uint32_t(size - 1), VTC_UTF8);
    VJSONValue root;
    if (VJSONImporter::ParseString(text, root, 0) != VE_OK) {
        VTask::FlushErrors();
        return 0;
    }

    // Each reference on its own, against the root as it was read.
    std::vector<VJSONValue> references;
    std::vector<const void*> seen;
    CollectReferences(root, references, seen, 0, 16);
    for (const VJSONValue& reference : references) {
        VJSONPointerResolver* resolver = new VJSONPointerResolver(root, nullptr, nullptr, nullptr);
        VJSONValue out;
        test::Check(resolver->ResolveOnePointer(reference, follow, out));
        CheckErrors(*resolver);
        resolver->Release();
    }

    // The whole value in place. The result may hold cycles: the binary form carries them.
    VJSONPointerResolver* resolver = new VJSONPointerResolver(root, nullptr, nullptr, nullptr);
    resolver->ResolveRecursively(root, patch);
    CheckErrors(*resolver);
    resolver->Release();
    VString written;
    test::Check(root.Stringify(written, VJSONWriter::kQuoted | 0x800) == VE_OK);
    VJSONValue back;
    test::Check(VJSONImporter::ParseString(written, back, 0) == VE_OK);

    Unlink(back);
    Unlink(root);
    VTask::FlushErrors();
    return 0;
}
