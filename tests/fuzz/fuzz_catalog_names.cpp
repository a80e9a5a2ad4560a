// Fuzz target of the names and patterns the application gives the catalog functions: whatever a name holds (quotes,
// brackets, escapes, zeros, white space, characters that are no Unicode scalar value) and whatever its length says,
// each literal made of it for a catalog query is exactly one string literal, whose text is the name as the function
// reads it; "%" alone and the empty string are told as the function reads the name; the table types read from a list
// are those it names.
#include "corvel/text/VString.h"

#include "driver/catalog/CatalogNames.h"

#include "tests/support/FuzzLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using corv::VString;
using corv::test::Check;

std::u16string UnitsOf(const VString& text) {
    std::u16string units;
    for (int32_t i = 1; i <= text.GetLength(); ++i)
        units.push_back(char16_t(text.GetUniChar(i)));
    return units;
}

/// The UTF-16 units of the characters, each that is no Unicode scalar value as U+FFFD.
std::u16string UTF16(const std::wstring& characters) {
    std::u16string units;
    for (const wchar_t c : characters) {
        const auto value = uint32_t(c);
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            units.push_back(u'\uFFFD');
        } else if (value > 0xFFFF) {
            units.push_back(char16_t(0xD800 + ((value - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((value - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(value));
        }
    }
    return units;
}

/// The text of `literal` when it is one string literal: a single quote, then units among which each single quote
/// is doubled, and a single quote as its last unit; false otherwise. A well-formed literal holds no zero unit and no
/// lone surrogate, which the query's text could not carry.
bool TextOfLiteral(const std::u16string& literal, std::u16string& outText) {
    outText.clear();
    if (literal.size() < 2 || literal.front() != u'\'')
        return false;
    for (size_t i = 1; i < literal.size(); ++i) {
        const char16_t c = literal[i];
        if (c == u'\'') {
            if (i + 1 == literal.size())
                return true;
            if (literal[i + 1] != u'\'')
                return false;
            ++i;
        } else if (c == 0 || (c >= 0xDC00 && c <= 0xDFFF)) {
            return false;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= literal.size() || literal[i + 1] < 0xDC00 || literal[i + 1] > 0xDFFF)
                return false;
            outText.push_back(c);
            outText.push_back(literal[++i]);
            continue;
        }
        outText.push_back(c);
    }
    return false;
}

/// The characters a function reads of the argument: `length` of them (SQL_NTS: up to the terminator; another
/// negative length: none), up to the first zero.
std::wstring Read(const std::vector<wchar_t>& text, SQLSMALLINT length) {
    std::wstring out;
    const size_t count = length == SQL_NTS ? text.size() : length < 0 ? 0 : size_t(length);
    for (size_t i = 0; i < count && text[i] != 0; ++i)
        out.push_back(text[i]);
    return out;
}

/// The pattern's characters with the escapes read: a backslash stands for the character after it, or for nothing at
/// the end.
std::wstring Unescape(const std::wstring& pattern) {
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'\\' && ++i == pattern.size())
            break;
        out.push_back(pattern[i]);
    }
    return out;
}

/// The name without one pair of brackets around it.
std::u16string WithoutBrackets(std::u16string name) {
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']')
        return name.substr(1, name.size() - 2);
    return name;
}

/// A literal made, or not, as `expectedMade` says, and then one literal of the text `expected`.
void CheckLiteral(bool made, const VString& literal, bool expectedMade, const std::u16string& expected) {
    Check(made == expectedMade);
    if (!made) {
        Check(literal.IsEmpty());
        return;
    }
    std::u16string text;
    Check(TextOfLiteral(UnitsOf(literal), text));
    Check(text == expected);
}

std::u16string Upper(const std::u16string& text) {
    std::u16string upper;
    for (const char16_t c : text)
        upper.push_back(c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c);
    return upper;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 12)
        return 0;
    // Byte 0: bits 0 and 1 choose the length (SQL_NTS, the characters given, byte 1 of them at most, or -1), bit 2
    // makes each byte a character (else four bytes are one, as they come); the rest are the characters.
    const uint8_t mode = data[0];
    const uint8_t* bytes = data + 2;
    const size_t count = size - 2;
    std::vector<wchar_t> units;
    if ((mode & 0x04) != 0) {
        for (size_t i = 0; i < count; ++i)
            units.push_back(wchar_t(bytes[i]));
    } else {
        for (size_t i = 0; i + 4 <= count; i += 4) {
            int32_t c = 0;
            std::memcpy(&c, bytes + i, sizeof c);
            units.push_back(wchar_t(c));
        }
    }
    SQLSMALLINT length = SQL_NTS;
    switch (mode & 0x03) {
    case 0:
        units.push_back(0);
        break;
    case 1:
        length = SQLSMALLINT(units.size());
        break;
    case 2:
        length = SQLSMALLINT(std::min<size_t>(data[1], units.size()));
        break;
    default:
        length = -1;
        break;
    }
    // A block of the characters given alone, so that a function that reads further overruns it; none without any.
    std::unique_ptr<wchar_t[]> block;
    if (!units.empty()) {
        block = std::make_unique<wchar_t[]>(units.size());
        std::copy(units.begin(), units.end(), block.get());
    }
    const SQLWCHAR* const argument = block.get();
    const std::wstring read = Read(units, length);
    const std::wstring unescaped = Unescape(read);
    // An empty string is a text of no characters, which no text at all is not.
    Check(CatalogNames::IsEmptyString(argument, length) == (argument != nullptr && read.empty()));

    // A name: one pair of brackets around it removed.
    VString literal;
    CheckLiteral(CatalogNames::Literal(argument, length, literal), literal, !read.empty(),
                 WithoutBrackets(UTF16(read)));
    // A pattern naming one table: its escapes read first.
    Check(CatalogNames::Unescaped(argument, length) == unescaped);
    CheckLiteral(CatalogNames::PatternLiteral(argument, length, literal), literal, !unescaped.empty(),
                 WithoutBrackets(UTF16(unescaped)));
    // A column pattern: "%" is every column.
    std::wstring column;
    const bool oneColumn = CatalogNames::ColumnLiteral(argument, length, column, literal);
    Check(column == unescaped);
    CheckLiteral(oneColumn, literal, !unescaped.empty() && unescaped != L"%", WithoutBrackets(UTF16(unescaped)));
    // SQLTables' pattern: no pattern and "%" alone are every table, a name empty once its escapes are read and the
    // white space at its ends dropped is no table's; the name keeps its brackets and loses that white space.
    std::u16string table = UTF16(unescaped);
    while (!table.empty() && table.back() <= u' ')
        table.pop_back();
    while (!table.empty() && table.front() <= u' ')
        table.erase(0, 1);
    const bool everyTable = read == L"%" && (length == SQL_NTS || length == 1);
    Check(CatalogNames::IsEveryName(argument, length) == everyTable);
    VString tableLiteral;
    const bool someTable = CatalogNames::TableLiteral(argument, length, tableLiteral);
    const bool oneTable = argument != nullptr && !everyTable && !table.empty();
    Check(someTable == (argument == nullptr || everyTable || oneTable));
    CheckLiteral(!tableLiteral.IsEmpty(), tableLiteral, oneTable, table);

    // The table types: a list that names VIEW asks for the views, one that names neither TABLE nor VIEW for every type
    // but when it names SYSTEM TABLE.
    const std::u16string upper = Upper(UTF16(read));
    const CatalogNames::TableTypes types = CatalogNames::ReadTableTypes(argument, length);
    if (upper.find(u"VIEW") != std::u16string::npos)
        Check(types.fViews);
    if (upper.find(u"TABLE") == std::u16string::npos && upper.find(u"VIEW") == std::u16string::npos)
        Check(types.fTables && types.fViews);
    return 0;
}
