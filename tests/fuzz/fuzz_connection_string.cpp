// Fuzz target of the connection-string reader: arbitrary UTF-8 text split into attributes, each attribute's text
// written again as the driver writes completed strings, and the writing read back to the same attributes.
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/convert/StringUtils.h"
#include "driver/datasource/ConnectionString.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

using corv::test::Check;

using corv::VString;
using Attribute = ConnectionString::Attribute;

bool IsBlank(corv::UniChar c) { return c <= ' '; }

/// A key or value as the reader gives it: no white space at either end.
bool IsTrimmed(const VString& text) {
    const int32_t n = text.GetLength();
    return n == 0 || (!IsBlank(text.GetCPointer()[0]) && !IsBlank(text.GetCPointer()[n - 1]));
}

bool Holds(const VString& text, corv::UniChar c) {
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        if (text.GetCPointer()[i] == c)
            return true;
    }
    return false;
}

bool SameAttributes(const std::vector<Attribute>& a, const std::vector<Attribute>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i].fKey.EqualToStringRaw(b[i].fKey) || !a[i].fValue.EqualToStringRaw(b[i].fValue) ||
            a[i].fHasValue != b[i].fHasValue || a[i].fEndedBySemicolon != b[i].fEndedBySemicolon)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const VString text(reinterpret_cast<const char*>(data), uint32_t(size), corv::VTC_UTF8);
    const std::vector<Attribute> attributes = ConnectionString::Split(text);

    // Written again: each key, "=" and its value as a completed string writes it, ";" where one ended it. An
    // attribute of white space alone at the end leaves nothing to write, and goes.
    std::vector<Attribute> expected;
    VString written;
    for (const Attribute& attribute : attributes) {
        Check(IsTrimmed(attribute.fKey) && IsTrimmed(attribute.fValue));
        Check(!Holds(attribute.fKey, ';') && !Holds(attribute.fKey, '='));
        Check(attribute.fHasValue || attribute.fValue.IsEmpty());
        if (attribute.fKey.IsEmpty() && !attribute.fHasValue && !attribute.fEndedBySemicolon)
            continue;
        expected.push_back(attribute);
        written.AppendString(attribute.fKey);
        if (attribute.fHasValue) {
            written.AppendUniChar('=');
            ConnectionString::AppendValue(written, attribute.fValue);
        }
        if (attribute.fEndedBySemicolon)
            written.AppendUniChar(';');
    }
    Check(SameAttributes(ConnectionString::Split(written), expected));

    // A key's value is that of the first attribute of the key, whatever the case of its letters.
    for (const Attribute& attribute : attributes) {
        const Attribute* first = &attribute;
        for (const Attribute& earlier : attributes) {
            if (StringUtils::EqualsIgnoringASCIICase(earlier.fKey, attribute.fKey)) {
                first = &earlier;
                break;
            }
        }
        wchar_t* value = ConnectionString::CreateValueStringFromKey(attribute.fKey, attributes);
        wchar_t* wanted = StringUtils::CreateUniCString(first->fValue);
        Check(value != nullptr && wanted != nullptr && std::wcscmp(value, wanted) == 0);
        std::free(value);
        std::free(wanted);
    }
    return 0;
}
