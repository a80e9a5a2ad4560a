// Fuzz target: bytes read as a resource file: every type, resource, name, string and string list read, through
// the file and an iterator; a file that opens is written anew with one more resource, and read back it holds
// every resource it held, unchanged, and the new one.
#include "corvel/files/VFilePath.h"
#include "corvel/files/VResourceFile.h"
#include "corvel/files/VResourceIterator.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VArrayLong.h"
#include "corvel/values/VArrayString.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace corv;

/// The scratch file each input is written to: in shared memory when there is some, so that updates cost no disk.
std::string gFile;

std::string Bytes(OpaqueHandle* handle) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    std::string bytes;
    if (handle == nullptr)
        return "<null>";
    const uint32_t size = manager->GetHandleSize(handle);
    if (size != 0) {
        bytes.assign(static_cast<const char*>(manager->LockHandle(handle)), size);
        manager->UnlockHandle(handle);
    }
    manager->DisposeHandle(handle);
    return bytes;
}

using Snapshot = std::map<std::pair<uint32_t, int32_t>, std::pair<std::string, std::string>>;

/// Reads everything the file holds.
Snapshot ReadAll(const VResourceFile& file) {
    Snapshot snapshot;
    VArrayString types;
    // Only that it neither crashes nor leaks matters here, whatever it answers.
    (void)file.GetResourceListTypes(types);
    VString type, name, text;
    for (VIndex t = 1; t <= types.GetCount(); ++t) {
        types.GetString(type, t);
        VArrayLong ids;
        VArrayString names;
        // Only that it neither crashes nor leaks matters here, whatever it answers.
        (void)file.GetResourceListIDs(type, ids);
        // Only that it neither crashes nor leaks matters here, whatever it answers.
        (void)file.GetResourceListNames(type, names);
        for (VIndex i = 1; i <= ids.GetCount(); ++i) {
            const int32_t id = ids.GetLong(i);
            // Only that it neither crashes nor leaks matters here, whatever it answers.
            (void)file.GetResourceName(type, id, name);
            StStringConverter<char> nameBytes(name, VTC_UTF8);
            snapshot[{type.GetOsType(), id}] = {Bytes(file.GetResource(type, id)),
                                                std::string(nameBytes.GetCPointer(), nameBytes.GetSize())};
            file.GetString(text, id);
            file.GetString(text, id, 2);
            VArrayString strings;
            file.GetStringList(id, strings);
        }
        for (VIndex n = 1; n <= names.GetCount(); ++n) {
            names.GetString(name, n);
            Bytes(file.GetResource(type, name));
        }
        std::unique_ptr<VResourceIterator> iterator(file.NewIterator(type));
        if (iterator != nullptr) {
            for (OpaqueHandle* handle = iterator->First(); handle != nullptr; handle = iterator->Next()) {
                Bytes(handle);
                iterator->GetCurrentResourceName(name);
            }
            Bytes(iterator->Previous());
        }
    }
    return snapshot;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    struct stat info;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm"
                         : (tmp != nullptr && tmp[0] == '/')                     ? tmp
                                                                                 : "/tmp";
    gFile = folder + "/corv-fuzz-resource-" + std::to_string(::getpid()) + ".rsrc";
    std::atexit([] { ::unlink(gFile.c_str()); });
    return corv::test::EnterLibraryForTheRun();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    FILE* out = std::fopen(gFile.c_str(), "wb");
    if (out == nullptr)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    VString text;
    text.FromBlock(gFile.data(), uint32_t(gFile.size()), VTC_UTF8);
    const VFilePath path(text, FPS_POSIX);
    Snapshot before;
    {
        VMacResFile file(path, FA_READ_WRITE, false);
        if (!file.IsValid())
            return 0;
        before = ReadAll(file);
        const VString added("fuzz");
        const VString addedName("added");
        int32_t id = 0;
        if (file.AddResource(added, data, uint32_t(size < 64 ? size : 64), &addedName, id) != VE_OK ||
            file.Close() != VE_OK)
            return 0;
        before[{added.GetOsType(), id}] = {std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64),
                                           "added"};
    }
    VMacResFile again(path, FA_READ, false);
    if (!again.IsValid() || ReadAll(again) != before)
        std::abort();
    return 0;
}
