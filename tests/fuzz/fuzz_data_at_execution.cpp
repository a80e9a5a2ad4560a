// Fuzz target of data at execution: sequences of parameters of every C type, asked for and given pieces of every
// length the input says (SQL_NTS, NULL, 0, lengths beyond the piece for the fixed-size types), each piece in a block
// of its own exactly as long as the application's bytes, so that a read past them is caught. Each value is what
// ODBC makes of the pieces: a fixed-size type's structure whole from its one piece, characters and bytes the pieces
// one after the other (a text up to its terminator for SQL_NTS), NULL alone; what is refused leaves the value as it
// was.
#include "driver/handles/DataAtExecution.h"

#include "tests/support/FuzzLibrary.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

using corv::test::Check;
using EPut = DataAtExecution::EPut;

constexpr Eodbc3Type kCTypes[] = {
    eODBC_CHAR,      eODBC_WCHAR,          eODBC_BINARY,
    eODBC_BIT,       eODBC_TINYINT,        eODBC_SMALLINT,
    eODBC_INTEGER,   eODBC_BIGINT,         eODBC_REAL,
    eODBC_DOUBLE,    eODBC_NUMERIC,        eODBC_TYPE_DATE,
    eODBC_TYPE_TIME, eODBC_TYPE_TIMESTAMP, eODBC_INTERVAL_DAY_TO_SECOND,
    eODBC_GUID,
};

/// The input read a byte at a time; zeros once it is used up.
struct Input {
    const uint8_t* fData;
    size_t fSize;
    size_t fAt = 0;
    uint8_t Byte() { return fAt < fSize ? fData[fAt++] : 0; }
    bool Done() const { return fAt >= fSize; }
};

/// What a parameter's value must be after the pieces taken so far.
struct Expected {
    Eodbc3Type fCType = eODBC_UNKNOWN;
    std::string fBytes;
    bool fNull = false;
    bool fPut = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 12)
        return 0;
    Input input{data, size};
    // Up to eight parameters, numbered in order with gaps, each of a C type the input chooses.
    const size_t count = input.Byte() % 8 + 1;
    std::vector<DataAtExecution::Parameter> parameters;
    std::vector<Expected> expected(count);
    int32_t number = 0;
    for (size_t i = 0; i < count; ++i) {
        number += input.Byte() % 3 + 1;
        const Eodbc3Type cType = kCTypes[input.Byte() % std::size(kCTypes)];
        parameters.push_back({uint16_t(number), cType, reinterpret_cast<void*>(uintptr_t(number) * 16)});
        expected[i].fCType = cType;
    }
    DataAtExecution sequence;
    sequence.Begin(parameters);
    Check(sequence.IsUnderWay() && sequence.Current() == nullptr);
    // The parameters asked for so far: the last one is the one asked for now, those before it are settled; all of
    // them are settled once SQLParamData asks for none.
    size_t asked = 0;
    bool complete = false;
    while (!input.Done() && !complete) {
        const uint8_t operation = input.Byte();
        if (operation % 4 == 0) {
            // SQLParamData.
            const DataAtExecution::Parameter* next = sequence.Next();
            if (asked == count) {
                Check(next == nullptr);
                complete = true;
            } else {
                Check(next != nullptr && next->fNumber == parameters[asked].fNumber);
                Check(next->fToken == parameters[asked].fToken);
                ++asked;
            }
            continue;
        }
        // SQLPutData of a piece of the input's bytes and length.
        const size_t pieceSize = input.Byte() % 40;
        const uint8_t lengthKind = input.Byte() % 6;
        std::string piece;
        for (size_t i = 0; i < pieceSize; ++i)
            piece.push_back(char(input.Byte()));
        const Eodbc3Type cType = asked >= 1 ? expected[asked - 1].fCType : eODBC_CHAR;
        const int64_t fixed = ODBCParsing::GetByteSize(cType, -1);
        SQLLEN length = SQLLEN(pieceSize);
        bool noData = false;
        switch (lengthKind) {
        case 0:
            // Up to the terminator, which the block then holds: whole characters of zeros after the piece.
            length = SQL_NTS;
            piece.resize((pieceSize + 3) / 4 * 4 + 4, '\0');
            break;
        case 1:
            length = SQL_NULL_DATA;
            break;
        case 2:
            length = 0;
            break;
        case 3:
            // Any length: a fixed-size type takes its structure whole whatever it says.
            if (fixed > 0)
                length = SQLLEN(input.Byte()) - 1;
            break;
        case 4:
            noData = true;
            length = input.Byte() % 2 == 0 ? 0 : SQL_NULL_DATA;
            break;
        default:
            break;
        }
        // An application's variable of a fixed-size type is the structure whole: the piece is made one.
        if (fixed > 0 && !noData)
            piece.resize(size_t(fixed), '\0');
        // The block holds exactly the application's bytes, so that a read past them is caught.
        std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<size_t>(piece.size(), 1)]);
        std::memcpy(block.get(), piece.data(), piece.size());
        const void* bytes = noData ? nullptr : block.get();
        const EPut answer = sequence.Put(bytes, length);
        if (asked == 0) {
            Check(answer == EPut::eNoParameter);
            continue;
        }
        Expected& value = expected[asked - 1];
        if (length == SQL_NULL_DATA || value.fNull) {
            Check(answer == (value.fPut ? EPut::eAfterNull : EPut::eTaken));
            if (answer == EPut::eTaken)
                value.fNull = value.fPut = true;
        } else if (fixed > 0) {
            if (value.fPut) {
                Check(answer == EPut::eNotInPieces);
            } else if (bytes == nullptr) {
                Check(answer == EPut::eNoData);
            } else {
                Check(answer == EPut::eTaken);
                value.fBytes = piece;
                value.fPut = true;
            }
        } else {
            Check(answer == EPut::eTaken);
            size_t taken = bytes == nullptr || length < 0 ? 0 : size_t(length);
            if (bytes != nullptr && length == SQL_NTS) {
                taken = cType == eODBC_CHAR    ? std::strlen(piece.c_str())
                        : cType == eODBC_WCHAR ? 4 * std::wcslen(reinterpret_cast<const wchar_t*>(block.get()))
                                               : 0;
            }
            value.fBytes.append(piece, 0, taken);
            value.fPut = true;
        }
        Check(sequence.ValueOf(parameters[asked - 1].fNumber) == nullptr); // not while it is asked for
        Check(sequence.AwaitsPut() == !value.fPut);
    }
    // The values settled are what the pieces make; the parameter asked for and those after it have none yet.
    const size_t settled = complete ? count : (asked >= 1 ? asked - 1 : 0);
    for (size_t i = 0; i < count; ++i) {
        const DataAtExecution::Value* value = sequence.ValueOf(parameters[i].fNumber);
        if (i >= settled) {
            Check(value == nullptr);
            continue;
        }
        Check(value != nullptr);
        Check(value->fNull == expected[i].fNull && value->fPut == expected[i].fPut);
        Check(std::string(reinterpret_cast<const char*>(DataAtExecution::BytesOf(*value)), value->fBytes.size()) ==
              expected[i].fBytes);
    }
    sequence.End();
    Check(!sequence.IsUnderWay() && sequence.ValueOf(parameters[0].fNumber) == nullptr);
    return 0;
}
