// The names and defaults of the data-source keys, the reader of the driver manager's data-source files, and the
// setup entries that have no dialog.
#include "driver/datasource/DataSourceStore.h"

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include "driver/convert/StringUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// Finds a key's value in the data-source files and hands it out either as a whole corv::VString
// (GetValue) or cut to a caller's buffer (SQLGetPrivateProfileStringW). Both paths turn their
// arguments into UTF-8 and meet in _LookUpValue, which loads each candidate file into memory,
// finds the section and then the key with _SearchForEntry, and passes the offset to
// ReadEntryValue. Nothing is cached between calls, so offsets are valid only for the file image
// they were found in. The two tables here are indexed by EDataSourceKey and must keep its order.
const wchar_t* const DataSourceStore::gKey[kDataSourceKeyCount] = {
    L"DSN",
    L"Description",
    L"Server",
    L"Port",
    L"UID",
    L"PWD",
    L"SSL",
    L"PhysicalConnectionTimeout",
    L"LoginTimeout",
    L"QueryTimeout",
    L"DefaultPageSize",
    L"FavouriteImageFormats",
    L"NetworkCacheSize",
    L"CharsEncoding",
    L"OpenQuery",
    L"MSAccess",
    L"Windev",
    L"SSLCAFile",
    L"SSLCAFolder",
    L"MaxValueSize",
};

// Matched to gKey by position alone, two entries a row: index 3 is eKeyPort, "Port" and "19812". A
// key added to the enum needs an entry at the same place in both tables; a table left short ends
// in null pointers.
const wchar_t* const DataSourceStore::gDefaultValue[kDataSourceKeyCount] = {
    L"",          L"Orvane 32 bits ODBC Datasource",
    L"localhost", L"19812",
    L"",          L"",
    L"false",     L"30",
    L"30",        L"240",
    L"100",       L"",
    L"128",       L"UTF-8",
    L"false",     L"false",
    L"false",     L"",
    L"",          L"512",
};

const char DataSourceStore::kSkeleton[] = "[ODBC]\n"
                                          "Trace         = 0\n"
                                          "TraceAutoStop = 0\n"
                                          "TraceFile     = \n"
                                          "TraceLibrary  = \n"
                                          "\n"
                                          "[ODBC Data Sources]\n"
                                          "\n";

// ---- The files ---------------------------------------------------------------------------------------

namespace {

/// Blanks that may precede a section name or a key on its line.
bool IsLineBlank(char c) { return c == ' ' || c == '\t'; }

/// Below "!": white space and control characters.
bool IsBelowExclamation(char c) { return static_cast<unsigned char>(c) < '!'; }

/// Whether `offset` begins a line, blanks aside.
bool BeginsLine(const std::string& data, size_t offset) {
    // Steps back over blanks only, so "  [Sales]" begins its line while the bracket in
    // "Note=[Sales]" does not.
    while (offset > 0 && IsLineBlank(data[offset - 1]))
        --offset;
    return offset == 0 || data[offset - 1] == '\n';
}

/// The offset of the next line, after `from`, that begins with "[" (blanks aside); the data's size when
/// there is none.
size_t NextSectionStart(const std::string& data, size_t from) {
    // The search starts from a line feed, so a "[" on the line that holds `from` is not taken for
    // a new section.
    for (size_t lineFeed = data.find('\n', from); lineFeed != std::string::npos;
         lineFeed = data.find('\n', lineFeed + 1)) {
        size_t i = lineFeed + 1;
        while (i < data.size() && IsLineBlank(data[i]))
            ++i;
        if (i < data.size() && data[i] == '[')
            return i;
    }
    return data.size();
}

/// The length of the longest start of `text` (at most `limit` bytes) that does not cut a UTF-8 character.
size_t CutOnCharacter(const std::string& text, size_t limit) {
    if (text.size() <= limit)
        return text.size();
    size_t cut = limit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a lead byte. With
    // the bytes 61 C3 A9 and a limit of 2, text[2] is A9, the cut drops to 1, and only the "a" is
    // kept.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// Null and a failed conversion both give an empty string, which the lookup treats as nothing
// found, so the caller then gets its default value.
std::string ToUTF8(const wchar_t* text) {
    if (text == nullptr)
        return std::string();
    corv::StStringConverter<char> converted(corv::VString(text), corv::VTC_UTF8);
    return converted.IsOK() ? std::string(converted.GetCPointer(), converted.GetSize()) : std::string();
}

} // namespace

std::vector<std::string> DataSourceStore::_GetDataSourceFiles() {
    const char* odbcIni = std::getenv("ODBCINI");
    // An ODBCINI that is set but empty counts as unset. One with a path replaces the whole list,
    // even if that file turns out not to exist.
    if (odbcIni != nullptr && odbcIni[0] != 0)
        return {odbcIni};
    std::vector<std::string> files;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0)
        files.push_back(std::string(home) + "/.odbc.ini");
    files.push_back("/etc/odbc.ini");
    return files;
}

bool DataSourceStore::_LoadOdbcIni(const std::string& path, std::string* outData) {
    outData->clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char chunk[4096];
    bool tooLarge = false;
    for (;;) {
        const size_t read = std::fread(chunk, 1, sizeof chunk, file);
        if (read == 0)
            break;
        // Tested before appending, so the data never outgrows the limit: a file of exactly
        // kMaxFileSize bytes is read, one byte more refuses it whole. The limit also keeps each
        // offset within the int32_t that _SearchForEntry answers.
        if (outData->size() + read > kMaxFileSize) {
            tooLarge = true;
            break;
        }
        outData->append(chunk, read);
    }
    // The stream's error state has to be read before fclose, and a partly read file is discarded
    // rather than searched.
    const bool failed = std::ferror(file) != 0 || tooLarge;
    std::fclose(file);
    if (failed) {
        outData->clear();
        return false;
    }
    // outData stays empty here, and the result is true whether or not the skeleton could be
    // written.
    if (outData->empty()) {
        if (std::FILE* rewritten = std::fopen(path.c_str(), "wb")) {
            std::fwrite(kSkeleton, 1, sizeof kSkeleton - 1, rewritten);
            std::fclose(rewritten);
        }
    }
    return true;
}

int32_t DataSourceStore::_SearchForEntry(const std::string& section, const std::string& data, const std::string& key) {
    // A section's header is one line: a name that holds a line break names no section.
    if (section.empty() || data.empty() || section.find_first_of("\r\n") != std::string::npos)
        return -1;
    const std::string header = "[" + section + "]";
    size_t bracket = data.find(header);
    // The same text may occur inside a value or a comment, so the search goes on until an
    // occurrence begins its line.
    while (bracket != std::string::npos && !BeginsLine(data, bracket))
        bracket = data.find(header, bracket + 1);
    if (bracket == std::string::npos)
        return -1;
    if (key.empty())
        return int32_t(bracket);
    // The bound keeps a key of the following section from being found in this one.
    const size_t end = NextSectionStart(data, bracket + header.size());
    // Each candidate is the start of a line after the header's own. In "[A]\nPort=1\n" the line
    // feed at 3 leads to offset 4, where "Port" is followed by "=", so 4 is answered; "PortX=1"
    // would fail on the "X".
    for (size_t lineFeed = data.find('\n', bracket); lineFeed != std::string::npos && lineFeed < end;
         lineFeed = data.find('\n', lineFeed + 1)) {
        size_t i = lineFeed + 1;
        while (i < end && IsLineBlank(data[i]))
            ++i;
        // The key must be followed by something: an occurrence at the very end of the data is no entry.
        if (i + key.size() < end && data.compare(i, key.size(), key) == 0) {
            const char next = data[i + key.size()];
            if (next == '=' || IsBelowExclamation(next))
                return int32_t(i);
        }
    }
    return -1;
}

std::string DataSourceStore::ReadEntryValue(const std::string& data, size_t entry, size_t keyLength) {
    size_t i = entry + keyLength;
    bool equalsMet = false;
    // The character after the key (an "=" counts as the one allowed), then white space and one "=",
    // never past the end of the line.
    if (i >= data.size() || data[i] == '\n')
        return std::string();
    equalsMet = data[i] == '=';
    ++i;
    // Only one "=" is skipped; a second one starts the value, so "PWD==x" gives "=x". For "Port =
    // 19812 \r\n" with the entry at 0, the value starts at 7, the scan below stops at the "\r" at
    // 13, and trimming the space leaves "19812".
    while (i < data.size() && data[i] != '\n' && (IsBelowExclamation(data[i]) || (data[i] == '=' && !equalsMet))) {
        if (data[i] == '=')
            equalsMet = true;
        ++i;
    }
    if (i >= data.size() || data[i] == '\n')
        return std::string();
    const size_t start = i;
    // Any control character ends the value, a tab included. The unsigned cast keeps the bytes of
    // multi-byte UTF-8 characters, which are negative where char is signed.
    while (i < data.size() && static_cast<unsigned char>(data[i]) >= ' ')
        ++i;
    size_t end = i;
    while (end > start && IsBelowExclamation(data[end - 1]))
        --end;
    return data.substr(start, end - start);
}

bool DataSourceStore::_LookUpValue(const std::string& section, const std::string& key, std::string* outValue) {
    outValue->clear();
    if (section.empty() || key.empty())
        return false;
    const std::vector<std::string> files = _GetDataSourceFiles();
    for (const std::string& path : files) {
        std::string data;
        if (!_LoadOdbcIni(path, &data))
            continue;
        // An empty key asks for the section alone, which separates a file without the section,
        // where the search moves on, from one that has the section but not the key.
        if (_SearchForEntry(section, data, std::string()) < 0)
            continue;
        // The first file that holds the section decides.
        const int32_t entry = _SearchForEntry(section, data, key);
        // Later files are not consulted: a key missing from the section in ~/.odbc.ini is not
        // taken from the same section in /etc/odbc.ini.
        if (entry < 0)
            return false;
        *outValue = ReadEntryValue(data, size_t(entry), key.size());
        return !outValue->empty();
    }
    return false;
}

int32_t DataSourceStore::_GetStringFromSystemDSN(const std::string& section, const std::string& key, char* buffer,
                                                 int32_t length) {
    if (section.empty() || key.empty() || buffer == nullptr || length < 1)
        return 0;
    buffer[0] = 0;
    std::string value;
    if (!_LookUpValue(section, key, &value))
        return 0;
    // One byte is held back for the terminator, so a length of 1 leaves an empty string and
    // answers 0.
    const size_t kept = CutOnCharacter(value, size_t(length) - 1);
    std::memcpy(buffer, value.data(), kept);
    buffer[kept] = 0;
    return int32_t(kept);
}

std::string DataSourceStore::_ToUTF8(const corv::VString& text) {
    corv::StStringConverter<char> converted(text, corv::VTC_UTF8);
    return converted.IsOK() ? std::string(converted.GetCPointer(), converted.GetSize()) : std::string();
}

// Unlike the buffer path, this one never shortens the value. outValue is cleared first and so is
// empty whenever the answer is false.
bool DataSourceStore::GetValue(const corv::VString& section, const corv::VString& key, corv::VString& outValue) {
    outValue.Clear();
    std::string value;
    if (!_LookUpValue(_ToUTF8(section), _ToUTF8(key), &value))
        return false;
    outValue = corv::VString(value.data(), uint32_t(value.size()), corv::VTC_UTF8);
    return true;
}

int32_t DataSourceStore::SQLGetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                                                     const wchar_t* defaultValue, wchar_t* buffer, int32_t length,
                                                     const wchar_t* /*fileName*/) {
    if (buffer == nullptr || length < 1)
        return 0;
    // A scratch buffer of `length` bytes is enough: each character takes at least one byte in
    // UTF-8, so the length - 1 bytes it can hold never decode to more characters than the caller's
    // buffer has room for.
    std::string value(size_t(length), '\0');
    const int32_t found = _GetStringFromSystemDSN(ToUTF8(section), ToUTF8(key), value.data(), length);
    if (found > 0) {
        const corv::VString text(value.data(), uint32_t(found), corv::VTC_UTF8);
        buffer[StringUtils::CopyToUTF32(text, buffer, length - 1)] = 0;
        return found;
    }
    size_t kept = 0;
    if (defaultValue != nullptr) {
        kept = std::wcslen(defaultValue);
        // With a length of 4, the default "hello" is cut to "hel" and its terminator.
        if (kept > size_t(length) - 1)
            kept = size_t(length) - 1;
        std::wmemcpy(buffer, defaultValue, kept);
    }
    buffer[kept] = 0;
    return 0;
}

// CHConnection::DriverPrompt passes this answer on unchanged.
bool DataSourceStore::PromptForDriverConnect(void* /*window*/, const CKeyValues& /*values*/) { return false; }
