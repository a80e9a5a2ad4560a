// The driver's SQLSTATEs by name, and the state and text of a value that did not convert.
#include "driver/convert/SQLStates.h"

namespace SQLStates {

std::pair<Eodbc3ErrorCode, const wchar_t*> ConversionFailure(CSQLParser::EConversion outcome,
                                                             EConversionSubject subject) {
    struct Texts {
        const wchar_t* fOutOfRange;
        const wchar_t* fNotConvertible;
        const wchar_t* fNotAValue;
        const wchar_t* fNoDatetime;
        const wchar_t* fDatetimeCut;
    };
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
    const Texts& texts = kTexts[size_t(subject)];
    switch (outcome) {
    case CSQLParser::eOutOfRange:
        return {e22003, texts.fOutOfRange};
    case CSQLParser::eNotConvertible:
        return {e07006, texts.fNotConvertible};
    case CSQLParser::eInvalidDatetime:
        return {e22007, texts.fNoDatetime};
    case CSQLParser::eDatetimeOverflow:
        return {e22008, texts.fNoDatetime};
    case CSQLParser::eDatetimeTruncated:
        return {e22008, texts.fDatetimeCut};
    case CSQLParser::eNoRoom:
        return {eHY001, L"The value's form in the C type cannot be had (a conversion delivers at most 2 GiB)."};
    default:
        return {e22018, texts.fNotAValue};
    }
}

} // namespace SQLStates
