// The names and patterns that the application gives the catalog functions, as the literals of the catalog's queries,
// and the table types it asks for.
#include "driver/catalog/CatalogNames.h"

#include "corvel/text/VString.h"

#include "driver/convert/StringUtils.h"

#include <string>

using corv::VString;

// The character count is tested first, so text[0] is read only when there is exactly one
// character.
bool CatalogNames::IsEveryName(const SQLWCHAR* text, SQLSMALLINT length) {
    return StringUtils::ComputeODBCWStringCharLength(text, length) == 1 && text[0] == L'%';
}

// A counted text whose first character is zero is empty too, whatever its length says.
bool CatalogNames::IsEmptyString(const SQLWCHAR* text, SQLSMALLINT length) {
    return text != nullptr && (StringUtils::ComputeODBCWStringCharLength(text, length) == 0 || text[0] == 0);
}

bool CatalogNames::Literal(const SQLWCHAR* text, SQLSMALLINT length, VString& out) {
    return StringUtils::VStringFromODBCWStringAsRequestParameter(text, length, out, false);
}

std::wstring CatalogNames::Unescaped(const SQLWCHAR* text, SQLSMALLINT length) {
    const int32_t count = StringUtils::ComputeODBCWStringCharLength(text, length);
    std::wstring out;
    // Stops at the count or at the first zero character, whichever comes first.
    for (int32_t i = 0; i < count && text[i] != 0; ++i) {
        if (text[i] == L'\\') {
            // Steps past the backslash so the next character is kept as it stands: a\_b gives a_b,
            // and a doubled backslash gives one.
            if (++i >= count || text[i] == 0)
                break;
        }
        out.push_back(text[i]);
    }
    return out;
}

bool CatalogNames::PatternLiteral(const SQLWCHAR* text, SQLSMALLINT length, VString& out) {
    const std::wstring name = Unescaped(text, length);
    // The length given no longer fits once escapes are dropped; Unescaped keeps no zero character,
    // so the terminator marks the end.
    return Literal(name.c_str(), SQL_NTS, out);
}

bool CatalogNames::TableLiteral(const SQLWCHAR* text, SQLSMALLINT length, VString& out) {
    out.Clear();
    // Tested before the escapes are read, so an escaped percent sign names one table called %
    // rather than every table.
    if (text == nullptr || IsEveryName(text, length))
        return true;
    VString name(Unescaped(text, length).c_str());
    name = StringUtils::Trimmed(name);
    // Only the return value tells this empty out (no table) from the one above (every table).
    if (name.IsEmpty())
        return false;
    out = StringUtils::QuotedLiteral(name);
    return true;
}

bool CatalogNames::ColumnLiteral(const SQLWCHAR* text, SQLSMALLINT length, std::wstring& outName, VString& outLiteral) {
    outName = Unescaped(text, length);
    outLiteral.Clear();
    // For "%" Literal is not called, so outLiteral stays cleared.
    return outName != L"%" && Literal(outName.c_str(), SQL_NTS, outLiteral);
}

CatalogNames::TableTypes CatalogNames::ReadTableTypes(const SQLWCHAR* text, SQLSMALLINT length) {
    VString list;
    StringUtils::VStringFromODBCWString(text, length, list, false);
    list = StringUtils::Trimmed(list);
    std::u16string upper;
    // VString positions start at 1. Only ASCII letters are raised, which is enough to find the
    // keywords.
    for (int32_t i = 1; i <= list.GetLength(); ++i) {
        const corv::UniChar c = list.GetUniChar(i);
        upper.push_back(c >= 'a' && c <= 'z' ? char16_t(c - 'a' + 'A') : char16_t(c));
    }
    const std::u16string system = u"SYSTEM TABLE";
    bool tables = false;
    bool systemTables = false;
    for (size_t at = upper.find(u"TABLE"); at != std::u16string::npos; at = upper.find(u"TABLE", at + 1)) {
        // The TABLE of a SYSTEM TABLE names system tables, which there are none of.
        const size_t prefix = system.size() - 5;
        // prefix is 12 - 5 = 7, the length of "SYSTEM " with its space. In "SYSTEM TABLE" the
        // match is at 7 and the comparison starts at 0; the first test keeps at - prefix from
        // wrapping below zero.
        if (at >= prefix && upper.compare(at - prefix, system.size(), system) == 0)
            systemTables = true;
        else
            tables = true;
    }
    const bool views = upper.find(u"VIEW") != std::u16string::npos;
    TableTypes types;
    // "SYSTEM TABLE,VIEW" gives views only; a list with none of these words keeps the defaults,
    // both true.
    if (tables || views)
        types = {tables, views};
    else if (systemTables)
        types = {false, false};
    return types;
}
