// Decimals as text (SQL_C_CHAR) from stream forms scripted into the server's page, forms the test server does not
// write itself: each is the text of its number, whichever way the fetch or SQLGetData delivers it.
#include "StatementTestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace driver_test {
namespace {

/// The stream form of the number 0.d1d2...dn x 10^exponent (digits "d1d2...dn" as given, zeros kept): the exponent,
/// the sign and the digit count, the digits in pairs, and zero bytes up to one byte a digit.
std::string DecimalForm(int32_t exponent, int8_t sign, const std::string& digits) {
    std::string form;
    auto put32 = [&form](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            form.push_back(char(value >> shift));
    };
    put32(uint32_t(exponent));
    form.push_back(char(sign));
    put32(uint32_t(digits.size()));
    for (size_t k = 0; k < digits.size(); k += 2) {
        const int units = k + 1 < digits.size() ? digits[k + 1] - '0' : 0;
        form.push_back(char((digits[k] - '0') * 10 + units));
    }
    form.resize(9 + digits.size(), '\0');
    return form;
}

class DriverDecimalTextTest : public StatementTest {};

TEST_F(DriverDecimalTextTest, AFormIsTheTextOfItsNumberWhicheverWayItIsDelivered) {
    Connect();
    ServerSql("create table n (k INTEGER, d DECIMAL); insert into n values (1, 0), (2, 0)");
    const std::string digits = "123456789012345678901234567890123456789012345678901234567890123";
    struct Form {
        const char* fName;
        int32_t fExponent;
        std::string fDigits;
        std::string fText;
    };
    const Form forms[] = {
        // 0.1230 x 10: the point among the digits and a zero digit last, which the text leaves out.
        {"an even count of digits ending in a zero digit", 1, "1230", "1.23"},
        // Its text and terminator fill 65 bytes.
        {"63 digits, a text of 64 characters", 32, digits, digits.substr(0, 32) + "." + digits.substr(32)},
    };
    // A bound column of a fetch of one row and of a rowset of two; SQLGetData with room for the whole text, and
    // in pieces of 3 characters, which go through the general conversion.
    enum class EWay { kBoundRow, kBoundRowset, kGetDataWhole, kGetDataPieces };
    const struct {
        const char* fName;
        EWay fWay;
    } ways[] = {{"bound, one row", EWay::kBoundRow},
                {"bound, a rowset of two rows", EWay::kBoundRowset},
                {"SQLGetData, whole", EWay::kGetDataWhole},
                {"SQLGetData, in pieces", EWay::kGetDataPieces}};
    for (const Form& form : forms) {
        const std::string hex = Hex(DecimalForm(form.fExponent, 1, form.fDigits));
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(form.fName) + ", " + way.fName);
            ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})",
                                        R"({"form_cells":[[0,1,")" + hex + R"("],[1,1,")" + hex + R"("]]})"))
                << Server().GetError();
            const SQLULEN rowset = way.fWay == EWay::kBoundRowset ? 2 : 1;
            ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(rowset), 0), SQL_SUCCESS);
            ASSERT_EQ(ExecDirect("select d from n order by k"), SQL_SUCCESS) << UTF8(StatementStates());
            SQLCHAR texts[2][100];
            std::memset(texts, 'x', sizeof texts);
            SQLLEN lengths[2] = {0, 0};
            const bool bound = way.fWay == EWay::kBoundRow || way.fWay == EWay::kBoundRowset;
            if (bound) {
                ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, texts, sizeof texts[0], lengths), SQL_SUCCESS);
            }
            ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
            if (bound) {
                for (SQLULEN row = 0; row < rowset; ++row) {
                    EXPECT_EQ(reinterpret_cast<const char*>(texts[row]), form.fText);
                    EXPECT_EQ(lengths[row], SQLLEN(form.fText.size()));
                }
            } else if (way.fWay == EWay::kGetDataWhole) {
                ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, texts[0], sizeof texts[0], &lengths[0]), SQL_SUCCESS)
                    << UTF8(StatementStates());
                EXPECT_EQ(reinterpret_cast<const char*>(texts[0]), form.fText);
                EXPECT_EQ(lengths[0], SQLLEN(form.fText.size()));
            } else {
                std::string read;
                SQLCHAR piece[4];
                SQLRETURN rc;
                while ((rc = SQLGetData(fStatement, 1, SQL_C_CHAR, piece, sizeof piece, &lengths[0])) != SQL_NO_DATA) {
                    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << UTF8(StatementStates());
                    // Each piece gives the length of what is left, from its own first character on.
                    EXPECT_EQ(lengths[0], SQLLEN(form.fText.size() - read.size()));
                    read += reinterpret_cast<const char*>(piece);
                    ASSERT_LE(read.size(), form.fText.size());
                }
                EXPECT_EQ(read, form.fText);
            }
            EXPECT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
            EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        }
    }
}

} // namespace
} // namespace driver_test
