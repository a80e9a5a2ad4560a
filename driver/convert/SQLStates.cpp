// The driver's SQLSTATEs by name with their standard texts, and the state and text of a value that did not convert.
#include "driver/convert/SQLStates.h"

namespace SQLStates {

namespace {

// The standard texts of the ODBC 3 table of SQLSTATEs, with the driver's own texts for 00000, IM007
// and S1C00; a few texts end with a blank, as the driver has always shown them.
const SQLStateRow kRows[kErrorCount] = {
    {L"00000", L"NO ERROR"},
    {L"01000", L"General warning"},
    {L"01001", L"Cursor operation conflict"},
    {L"01002", L"Disconnect error"},
    {L"01003", L"NULL value eliminated in set function "},
    {L"01004", L"String data, right-truncated"},
    {L"01006", L"Privilege not revoked"},
    {L"01007", L"Privilege not granted"},
    {L"01S00", L"Invalid connection string attribute"},
    {L"01S01", L"Error in row"},
    {L"01S02", L"Option value changed"},
    {L"01S06", L"Attempt to fetch before the result set returned the first rowset"},
    {L"01S07", L"Fractional truncation"},
    {L"01S08", L"Error saving File DSN"},
    {L"01S09", L"Invalid keyword"},
    {L"07001", L"Wrong number of parameters"},
    {L"07002", L"COUNT field incorrect"},
    {L"07005", L"Prepared statement not a cursor-specification"},
    {L"07006", L"Restricted data type attribute violation"},
    {L"07009", L"Invalid descriptor index"},
    {L"07S01", L"Invalid use of default parameter"},
    {L"08001", L"Client unable to establish connection"},
    {L"08002", L"Connection name in use"},
    {L"08003", L"Connection does not exist "},
    {L"08004", L"Server rejected the connection"},
    {L"08007", L"Connection failure during transaction"},
    {L"08S01", L"Communication link failure"},
    {L"21S01", L"Insert value list does not match column list"},
    {L"21S02", L"Degree of derived table does not match column list"},
    {L"22001", L"String data, right-truncated"},
    {L"22002", L"Indicator variable required but not supplied"},
    {L"22003", L"Numeric value out of range"},
    {L"22007", L"Invalid datetime format"},
    {L"22008", L"Datetime field overflow"},
    {L"22012", L"Division by zero"},
    {L"22015", L"Interval field overflow"},
    {L"22018", L"Invalid character value for cast specification "},
    {L"22019", L"Invalid escape character"},
    {L"22025", L"Invalid escape sequence"},
    {L"22026", L"String data, length mismatch"},
    {L"23000", L"Integrity constraint violation"},
    {L"24000", L"Invalid cursor state"},
    {L"25000", L"Invalid transaction state"},
    {L"25S01", L"Transaction state"},
    {L"25S02", L"Transaction is still active"},
    {L"25S03", L"Transaction is rolled back"},
    {L"28000", L"Invalid authorization specification"},
    {L"34000", L"Invalid cursor name"},
    {L"3C000", L"Duplicate cursor name"},
    {L"3D000", L"Invalid catalog name"},
    {L"3F000", L"Invalid schema name"},
    {L"40001", L"Serialization failure"},
    {L"40002", L"Integrity constraint violation"},
    {L"40003", L"Statement completion unknown "},
    {L"42000", L"Syntax error or access violation"},
    {L"42S01", L"Base table or view already exists"},
    {L"42S02", L"Base table or view not found"},
    {L"42S11", L"Index already exists"},
    {L"42S12", L"Index not found"},
    {L"42S21", L"Column already exists"},
    {L"42S22", L"Column not found"},
    {L"44000", L"WITH CHECK OPTION violation"},
    {L"HY000", L"General error"},
    {L"HY001", L"Memory allocation error"},
    {L"HY003", L"Invalid application buffer type"},
    {L"HY004", L"Invalid SQL data type"},
    {L"HY007", L"Associated statement is not prepared"},
    {L"HY008", L"Operation canceled"},
    {L"HY009", L"Invalid use of null pointer"},
    {L"HY010", L"Function sequence error"},
    {L"HY011", L"Attribute cannot be set now"},
    {L"HY012", L"Invalid transaction operation code"},
    {L"HY013", L"Memory management error"},
    {L"HY014", L"Limit on the number of handles exceeded"},
    {L"HY015", L"No cursor name available"},
    {L"HY016", L"Cannot modify an implementation row descriptor"},
    {L"HY017", L"Invalid use of an automatically allocated descriptor handle"},
    {L"HY018", L"Server declined cancel request"},
    {L"HY019", L"Non-character and non-binary data sent in pieces"},
    {L"HY020", L"Attempt to concatenate a null value"},
    {L"HY021", L"Inconsistent descriptor information"},
    {L"HY024", L"Invalid attribute value"},
    {L"HY090", L"Invalid string or buffer length"},
    {L"HY091", L"Invalid descriptor field identifier"},
    {L"HY092", L"Invalid attribute/option identifier"},
    {L"HY095", L"Function type out of range"},
    {L"HY096", L"Invalid information type"},
    {L"HY097", L"Column type out of range"},
    {L"HY098", L"Scope type out of range"},
    {L"HY099", L"Nullable type out of range"},
    {L"HY100", L"Uniqueness option type out of range"},
    {L"HY101", L"Accuracy option type out of range"},
    {L"HY103", L"Invalid retrieval code"},
    {L"HY104", L"Invalid precision or scale value"},
    {L"HY105", L"Invalid parameter type "},
    {L"HY106", L"Fetch type out of range"},
    {L"HY107", L"Row value out of range"},
    {L"HY109", L"Invalid cursor position"},
    {L"HY110", L"Invalid driver completion"},
    {L"HY111", L"Invalid bookmark value"},
    {L"HYC00", L"Optional feature not implemented"},
    {L"HYT00", L"Timeout expired"},
    {L"HYT01", L"Connection timeout expired"},
    {L"IM007", L"Lack of parameters in connection string."},
    {L"S1C00", L"Driver not capable."},
};

} // namespace

// The code's numeric value is the index into kRows, with no search and no check, so the rows must
// stand in the order of Eodbc3ErrorCode. For example, e22003 is 31, and row 31 holds "22003". A
// state added in the middle shifts the codes after it, and enum, table and kErrorCount must change
// together: a row too many does not compile, but a row too few leaves a last row of null pointers.
const SQLStateRow& Row(Eodbc3ErrorCode code) { return kRows[code]; }

// The outcome picks the code and, with one exception, the column of the text table; the subject
// picks the row. A parameter with eOutOfRange gives e22003 and "A parameter's value does not fit
// the type of its parameter." The text is the driver's own and not the standard one of the code's
// table row; the five characters of the SQLSTATE still come from Row. The pointer is to a string
// literal, so the caller neither frees it nor has to copy it to keep it.
std::pair<Eodbc3ErrorCode, const wchar_t*> ConversionFailure(CSQLParser::EConversion outcome,
                                                             EConversionSubject subject) {
    // The rows below fill these members by position, and all five have the same type. Two texts in
    // the wrong order would still compile and would be shown for the wrong failure.
    struct Texts {
        const wchar_t* fOutOfRange;
        const wchar_t* fNotConvertible;
        const wchar_t* fNotAValue;
        const wchar_t* fNoDatetime;
        const wchar_t* fDatetimeCut;
    };
    // One row for each EConversionSubject, in the order of its enumerators, because the subject's
    // value is the index. Each text speaks of the value as its reader knows it: as a column's, a
    // parameter's or a bound one.
    static constexpr Texts kTexts[] = {
        // A fetched value.
        {L"The value does not fit the column's C type.", L"The value cannot be converted into the column's C type.",
         L"The text is no value of the column's C type.", L"The value's fields are those of no date or time.",
         L"The value's time of day has no room in the column's C type."},
        // A parameter's value.
        {L"A parameter's value does not fit the type of its parameter.",
         L"A parameter's C type does not convert into the type of its parameter.",
         L"A parameter's value cannot be read as the type of its parameter.",
         L"A parameter's date or time has fields that no date or time has.",
         L"A parameter's time of day has no room in the date type of its parameter."},
        // A bound value of a bulk change.
        {L"A bound value does not fit the type of its column.",
         L"A bound value's C type does not convert into the type of its column.",
         L"A bound value cannot be read as the type of its column.",
         L"A bound date or time has fields that no date or time has.",
         L"A bound time of day has no room in the date type of its column."},
    };
    // A scoped enum does not convert to an index by itself, hence the cast: eFetchedValue is 0,
    // eParameter 1 and eBulkValue 2. A new subject needs its own row at the matching place, or
    // this would read past the end of kTexts.
    const Texts& texts = kTexts[size_t(subject)];
    switch (outcome) {
    case CSQLParser::eOutOfRange:
        return {e22003, texts.fOutOfRange};
    case CSQLParser::eNotConvertible:
        return {e07006, texts.fNotConvertible};
    // This outcome and the next share one text, since in both the fields make no date or time.
    // They differ in the state alone, and that choice was already made by whoever set the outcome:
    // the target type is not known here.
    case CSQLParser::eInvalidDatetime:
        return {e22007, texts.fNoDatetime};
    case CSQLParser::eDatetimeOverflow:
        return {e22008, texts.fNoDatetime};
    // The same state as the case above but another text: here the fields are valid, and the time
    // of day is what the target cannot hold. A reader of the state alone cannot tell the two
    // apart.
    case CSQLParser::eDatetimeTruncated:
        return {e22008, texts.fDatetimeCut};
    // The one case whose text does not depend on the subject. The value itself is not at fault,
    // its converted form is merely too large to be had, so the state is that of a memory failure
    // and not one of the 22xxx data states.
    case CSQLParser::eNoRoom:
        return {eHY001, L"The value's form in the C type cannot be had (a conversion delivers at most 2 GiB)."};
    // Takes every outcome without a case above, so the function must be asked about failures only:
    // an outcome that means success would come back as 22018 too. An outcome newly added to the
    // parser also lands here until it gets its own case.
    default:
        return {e22018, texts.fNotAValue};
    }
}

} // namespace SQLStates
