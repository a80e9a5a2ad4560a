// Fuzz target of the data-source file reader: an arbitrary file image searched for a section and a key, and the
// value of the entry found read from it.
#include "driver/datasource/DataSourceStore.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdlib>
#include <string>

namespace {

using corv::test::Check;

/// Whether `offset` begins a line of `data`, blanks and tabs aside.
bool BeginsLine(const std::string& data, size_t offset) {
    while (offset > 0 && (data[offset - 1] == ' ' || data[offset - 1] == '\t'))
        --offset;
    return offset == 0 || data[offset - 1] == '\n';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The first two bytes give the lengths of the section's name and of the key that follow them; the rest is the
    // file image.
    if (size < 2 || size > 1 << 20)
        return 0;
    const size_t sectionLength = bytes[0] % 16;
    const size_t keyLength = bytes[1] % 16;
    if (size < 2 + sectionLength + keyLength)
        return 0;
    const char* text = reinterpret_cast<const char*>(bytes);
    const std::string section(text + 2, sectionLength);
    const std::string key(text + 2 + sectionLength, keyLength);
    const std::string data(text + 2 + sectionLength + keyLength, size - 2 - sectionLength - keyLength);
    // The keys are the driver's own names: no white space, no control character, no "=".
    for (const char c : key) {
        if (static_cast<unsigned char>(c) < '!' || c == '=')
            return 0;
    }

    const int32_t header = DataSourceStore::_SearchForEntry(section, data, std::string());
    if (header < 0)
        return 0;
    // The section's header line begins with its name between square brackets.
    Check(!section.empty() && size_t(header) < data.size() && BeginsLine(data, size_t(header)));
    Check(data.compare(size_t(header), section.size() + 2, "[" + section + "]") == 0);

    const int32_t entry = DataSourceStore::_SearchForEntry(section, data, key);
    if (key.empty()) {
        Check(entry == header);
        return 0;
    }
    if (entry < 0)
        return 0;
    // An entry is a line of the section that begins with the key, followed by "=" or white space.
    const auto at = size_t(entry);
    Check(at > size_t(header) && at + key.size() < data.size() && BeginsLine(data, at));
    Check(data.compare(at, key.size(), key) == 0);
    const auto next = static_cast<unsigned char>(data[at + key.size()]);
    Check(next == '=' || next < '!');
    // No line between the header and the entry begins another section.
    for (size_t line = data.find('\n', size_t(header)); line != std::string::npos && line < at;
         line = data.find('\n', line + 1)) {
        size_t first = line + 1;
        while (first < at && (data[first] == ' ' || data[first] == '\t'))
            ++first;
        Check(first >= at || data[first] != '[');
    }

    // Its value lies on the entry's line, holds no control character and ends with no white space.
    const std::string value = DataSourceStore::ReadEntryValue(data, at, key.size());
    if (value.empty())
        return 0;
    const size_t start = data.find(value, at + key.size());
    Check(start != std::string::npos && data.find('\n', at) >= start + value.size());
    for (const char c : value)
        Check(static_cast<unsigned char>(c) >= ' ');
    Check(static_cast<unsigned char>(value.back()) >= '!');
    Check(static_cast<unsigned char>(value.front()) >= '!');
    return 0;
}
