// The data-at-execution sequence of a statement: the parameters whose values come at execution, asked for one at a
// time, and the values that the application puts for them.
#pragma once

#include "driver/ODBCHeaders.h"
#include "driver/convert/ODBCParsing.h"

#include <cstdint>
#include <vector>

/// The sequence that an execution begins when parameters take their data at execution, and that the execution ends.
///
/// An execution that finds such parameters begins the sequence with them (Begin) instead of sending its request.
/// SQLParamData then asks for them one at a time (Next): each call settles the value of the parameter asked for
/// before, and names the next one, until none is left and the execution may go. SQLPutData gives the value of the
/// parameter asked for, in pieces for a character or binary C type, whole for a fixed-size one (Put). The values are
/// the sequence's own, never written into the application's descriptor, buffers or indicators; the execution reads
/// them (ValueOf) and ends the sequence (End), as a cancel does.
///
/// Concurrency: a statement's, used by one thread at a time.
class DataAtExecution {
public:
    /// A parameter whose data comes at execution: its number, its C type (normalised), the token SQLParamData hands
    /// the application (the parameter's value pointer as the application reads it), and whether its integer C type
    /// is the unsigned one of its size. Its value is collected, and read, as that type.
    struct Parameter {
        uint16_t fNumber = 0;
        Eodbc3Type fCType = eODBC_UNKNOWN;
        void* fToken = nullptr;
        bool fUnsigned = false;
    };
    /// What a call of SQLPutData came to.
    enum class EPut {
        /// The piece is part of the parameter's value.
        eTaken,
        /// No parameter was asked for (HY010).
        eNoParameter,
        /// A second piece for a parameter of a fixed-size C type (HY019).
        eNotInPieces,
        /// A piece after NULL, or NULL after a piece (HY020).
        eAfterNull,
        /// No bytes for a value of a fixed-size C type (HY009).
        eNoData,
        /// A piece longer than any buffer holds (HY001).
        eNoMemory,
    };
    /// A parameter's value as the application put it.
    struct Value {
        /// The bytes of the value: the pieces one after the other (a fixed-size type's structure whole); a text's
        /// terminator is not among them.
        std::vector<unsigned char> fBytes;
        /// The application put NULL.
        bool fNull = false;
        /// The application put something, NULL or a piece.
        bool fPut = false;
    };

    /// Begins the sequence for the parameters, in the order they are asked for; a sequence under way is forgotten.
    /// Nothing begins for none.
    void Begin(std::vector<Parameter> parameters);
    /// Whether a sequence began and did not end: the statement waits for SQLParamData and SQLPutData.
    bool IsUnderWay() const { return !fParameters.empty(); }
    /// The parameter asked for, whose value SQLPutData gives; null before the first one is asked for and after the
    /// last.
    const Parameter* Current() const;
    /// Whether the parameter asked for was given nothing yet: ODBC wants a call of SQLPutData before SQLParamData
    /// moves on.
    bool AwaitsPut() const { return Current() != nullptr && !fValues[fCurrent].fPut; }
    /// SQLParamData: settles the value of the parameter asked for and asks for the next one, which it answers; null
    /// when every parameter has its value and the execution may go. Requires: the sequence is under way, and no
    /// parameter AwaitsPut.
    const Parameter* Next();
    /// SQLPutData: a piece of `length` bytes of the current parameter's value at `data` (SQL_NTS: up to the
    /// terminator of a CHAR or WCHAR text, no bytes for any other type; SQL_NULL_DATA: NULL). A fixed-size C type
    /// takes its structure whole whatever the length says. Nothing changes unless the piece is taken.
    EPut Put(const void* data, SQLLEN length);
    /// The value of the parameter of number `number` once it is settled (asked for and moved on from), else null.
    const Value* ValueOf(int32_t number) const;
    /// The parameter of number `number` once its value is settled, else null.
    const Parameter* SettledParameter(int32_t number) const;
    /// The bytes a value is read from: its own, or a byte of no value for an empty one (never null).
    static const unsigned char* BytesOf(const Value& value);
    /// Ends the sequence and forgets its values.
    void End();

private:
    /// The index of the parameter of number `number` once its value is settled; the count of parameters otherwise.
    size_t _SettledIndex(int32_t number) const;

    std::vector<Parameter> fParameters;
    /// One value for each parameter, in the same order.
    std::vector<Value> fValues;
    /// The index of the parameter asked for; fParameters.size() once the last one is settled.
    size_t fCurrent = 0;
    /// The first parameter was asked for.
    bool fAsked = false;
};
