// Fuzz target of the parameter texts: arbitrary character data bound for each SQL type and made into the value
// that travels, checked against what the text says: an integer's number and range, a Boolean, the bytes of
// hexadecimal digits, and the value's class that of its type.
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CParameterEntry.h"
#include "driver/convert/CSQLParser.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/convert/StringUtils.h"
#include "driver/handles/CHEnvironment.h"

#include "tests/support/FuzzLibrary.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using corv::test::Check;

using corv::VString;
using corv::VValueSingle;

CHEnvironment* sEnvironment = nullptr;

constexpr Eodbc3Type kSQLTypes[] = {
    eODBC_CHAR,    eODBC_WCHAR,     eODBC_BIT,       eODBC_TINYINT,        eODBC_SMALLINT,
    eODBC_INTEGER, eODBC_BIGINT,    eODBC_REAL,      eODBC_DOUBLE,         eODBC_NUMERIC,
    eODBC_BINARY,  eODBC_TYPE_DATE, eODBC_TYPE_TIME, eODBC_TYPE_TIMESTAMP, eODBC_INTERVAL_DAY_TO_SECOND,
    eODBC_GUID,
};

/// The ASCII text of a numeric literal without the white space around it.
std::string Ascii(const VString& text) {
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        out += char(text.GetCPointer()[i]);
    const size_t first = out.find_first_not_of(std::string("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17\20\21\22\23"
                                                           "\24\25\26\27\30\31\32\33\34\35\36\37 ",
                                                           33));
    if (first == std::string::npos)
        return std::string();
    size_t last = out.size();
    while (static_cast<unsigned char>(out[last - 1]) <= ' ')
        --last;
    return out.substr(first, last - first);
}

/// The significant digits of a numeric literal: those of its mantissa less the leading zeros.
size_t SignificantDigits(const std::string& literal) {
    size_t digits = 0;
    bool leading = true;
    for (const char c : literal) {
        if (c == 'e' || c == 'E')
            break;
        if (c < '0' || c > '9')
            continue;
        leading = leading && c == '0';
        digits += leading ? 0 : 1;
    }
    return digits;
}

int HexDigit(uint16_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sEnvironment = new CHEnvironment;
    std::atexit([] { delete sEnvironment; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the SQL type; the rest is the application's UTF-8 text.
    if (size < 1 || size > 1 << 12)
        return 0;
    const Eodbc3Type sqlType = kSQLTypes[data[0] % std::size(kSQLTypes)];
    // A terminator after the text, so that an empty text has bytes too.
    std::vector<char> bytes(data + 1, data + size);
    bytes.push_back(0);
    CParameterEntry entry;
    entry.fCType = eODBC_CHAR;
    entry.fSQLType = sqlType;
    entry.fData = bytes.data();
    entry.fLength = int64_t(size - 1);
    Check(entry.PrepareConversion(corv::VTC_UTF8));
    CSQLParser::EConversion failure = CSQLParser::eNotConvertible;
    const std::unique_ptr<VValueSingle> value(
        entry.CreateValue(ConversionContext{corv::VTC_UTF8, {2024, 2, 29}}, &failure));
    if (sqlType == eODBC_CHAR)
        return 0;
    Check(entry.fText != nullptr);
    const VString& text = *entry.fText;

    // The value travels in the class of its type's name.
    const std::unique_ptr<VValueSingle> model(ODBCParsing::CreateVValue(sqlType));
    if (value != nullptr && model != nullptr)
        Check(value->GetValueInfo()->GetKind() == model->GetValueInfo()->GetKind());

    switch (sqlType) {
    case eODBC_TINYINT:
    case eODBC_SMALLINT:
    case eODBC_INTEGER:
    case eODBC_BIGINT: {
        if (!StringUtils::IsNumericLiteral(text)) {
            Check(value == nullptr && failure == CSQLParser::eInvalidCharacter);
            break;
        }
        // The number the text says, its fraction cut off, when a long double holds it exactly enough to tell.
        const std::string literal = Ascii(text);
        if (SignificantDigits(literal) > 18)
            break;
        const long double number = std::trunc(std::strtold(literal.c_str(), nullptr));
        const long double limit = sqlType == eODBC_TINYINT    ? 127.0L
                                  : sqlType == eODBC_SMALLINT ? 32767.0L
                                  : sqlType == eODBC_INTEGER  ? 2147483647.0L
                                                              : 9223372036854775807.0L;
        if (number < -limit - 1 || number > limit) {
            Check(value == nullptr && failure == CSQLParser::eOutOfRange);
        } else {
            Check(value != nullptr && (long double)(value->GetLong8()) == number);
        }
        break;
    }
    case eODBC_BIT: {
        const std::string word = Ascii(text);
        if (StringUtils::IsNumericLiteral(text)) {
            const double number = std::strtod(word.c_str(), nullptr);
            Check((value != nullptr) == (number == 0 || number == 1));
            Check(value == nullptr ? failure == CSQLParser::eOutOfRange : value->GetBoolean() == (number == 1));
        } else if (StringUtils::EqualsIgnoringASCIICase(StringUtils::Trimmed(text), VString("true")) ||
                   StringUtils::EqualsIgnoringASCIICase(StringUtils::Trimmed(text), VString("false"))) {
            Check(value != nullptr && value->GetBoolean() == (word[0] == 't' || word[0] == 'T'));
        } else {
            Check(value == nullptr);
        }
        break;
    }
    case eODBC_BINARY: {
        // Two digits a byte, the first the high half; an odd last digit left out, any other character 0.
        Check(value != nullptr);
        const auto* blob = dynamic_cast<const corv::VBlob*>(value.get());
        Check(blob != nullptr && blob->GetSize() == uint32_t(text.GetLength() / 2));
        const auto* held = static_cast<const uint8_t*>(blob->GetDataPtr());
        for (int32_t i = 0; i + 1 < text.GetLength(); i += 2) {
            const int wanted = HexDigit(text.GetCPointer()[i]) * 16 + HexDigit(text.GetCPointer()[i + 1]);
            Check(held != nullptr && held[i / 2] == wanted);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}
