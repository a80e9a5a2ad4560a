// The parameters of a request as they travel: the names of their types and the bytes of their values, built from the
// application's descriptor records and the values it gave at execution, or the refusal of the request.
#include "driver/convert/ParameterPayload.h"

#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CParameterEntry.h"
#include "driver/convert/CSQLParser.h"
#include "driver/convert/StringUtils.h"
#include "driver/convert/ValueStatus.h"

#include <utility>

namespace {

const wchar_t kNoMemory[] = L"Can't allocate the parameters.";

/// Whether a length or indicator of a parameter is one ODBC gives a parameter: a length, SQL_NTS, SQL_NULL_DATA,
/// SQL_DEFAULT_PARAM, or data at execution (SQL_DATA_AT_EXEC, a SQL_LEN_DATA_AT_EXEC length).
bool IsParameterLength(int64_t length) {
    return length >= 0 || length == SQL_NTS || length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM ||
           length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

/// The entry of a value given at execution: what SQLPutData gave, whatever the application's buffers hold, and as
/// long as the pieces were (it has no terminator).
void TakeValueAtExecution(const ParameterValueAtExecution& given, CParameterEntry& entry) {
    entry.fData = given.fBytes;
    entry.fLength = given.fNull ? SQL_NULL_DATA : given.fLength;
    entry.fStatus = given.fNull ? ValueStatus::kNull : ValueStatus::kValue;
}

} // namespace

ParameterPayload::ParameterPayload() : fValues(std::make_unique<corv::VPtrStream>()) {}
ParameterPayload::ParameterPayload(ParameterPayload&&) noexcept = default;
ParameterPayload& ParameterPayload::operator=(ParameterPayload&&) noexcept = default;
ParameterPayload::~ParameterPayload() = default;

const void* ParameterPayload::GetData() const { return fValues->GetDataPtr(); }

uint32_t ParameterPayload::GetSize() const { return uint32_t(fValues->GetSize()); }

ParameterPayload ParameterPayload::_Refused(Eodbc3ErrorCode code, const wchar_t* text) {
    ParameterPayload payload;
    payload.fRefusal = Refusal{code, text};
    return payload;
}

ParameterPayload ParameterPayload::Build(EParameterMode mode, const std::vector<ParameterRecord>& records,
                                         const std::vector<std::optional<ParameterValueAtExecution>>& atExecution,
                                         bool windev, const ConversionContext& context) {
    const corv::CharSet charSet = context.GetCharSet();
    ParameterPayload payload;
    // One entry, and one status byte, for each marker; a preparation's are all of no value.
    std::vector<CParameterEntry> entries(records.size());
    for (size_t index = 0; mode == EParameterMode::eExecute && index < records.size(); ++index) {
        const ParameterRecord& record = records[index];
        const ParameterValueAtExecution* given =
            index < atExecution.size() && atExecution[index].has_value() ? &*atExecution[index] : nullptr;
        if (given == nullptr && (record.fCType == eODBC_UNKNOWN || record.fCType == eODBC_DEFAULT))
            return _Refused(e07002, L"A parameter marker of the statement has no parameter bound.");
        CParameterEntry& entry = entries[index];
        // A value put at execution is read as the type it was collected under.
        entry.fCType = given != nullptr ? given->fCType : record.fCType;
        entry.fUnsigned = given != nullptr ? given->fUnsigned : record.fUnsigned;
        // The parameter's SQL type is its IPD record's: the application's when it bound one, else the server's
        // description; a record that has neither takes the C type.
        entry.fSQLType = record.fSQLType != eODBC_UNKNOWN ? record.fSQLType : entry.fCType;
        if (given != nullptr) {
            TakeValueAtExecution(*given, entry);
            continue;
        }
        // The application's indicator says NULL, and its length gives the length: the octet length is the
        // buffer's, not the value's.
        const SQLLEN* lengthSource =
            record.fOctetLengthPointer != nullptr ? record.fOctetLengthPointer : record.fIndicator;
        int64_t valueLength = record.fOctetLength;
        if (record.fIndicator != nullptr && *record.fIndicator == SQL_NULL_DATA)
            valueLength = SQL_NULL_DATA;
        else if (lengthSource != nullptr)
            valueLength = *lengthSource;
        else if (ODBCParsing::IsTextType(entry.fCType))
            valueLength = SQL_NTS; // without an indicator, character data ends with its terminator
        if (!IsParameterLength(valueLength))
            return _Refused(eHY090, L"A parameter's length or indicator is neither a length nor one of ODBC's values.");
        // A default value is for the parameters of a procedure call, which the driver makes none of: a parameter of
        // another statement that takes its default would be stored as NULL.
        if (valueLength == SQL_DEFAULT_PARAM)
            return _Refused(e07S01, L"SQL_DEFAULT_PARAM is for the parameters of a procedure call.");
        if (valueLength == SQL_NTS && record.fData != nullptr)
            valueLength = StringUtils::TerminatedLength(entry.fCType, record.fData);
        // A value pointer may be null only for NULL (or data at execution, whose value is given apart).
        if (record.fData == nullptr && valueLength >= 0)
            return _Refused(eHY009, L"A parameter's value pointer is null, and its indicator gives no NULL.");
        entry.fData = record.fData;
        entry.fLength = valueLength;
        // Data at execution that its indicator does not announce is not sent.
        if (valueLength < SQL_NULL_DATA)
            continue;
        if (entry.fLength == SQL_NULL_DATA) {
            entry.fStatus = ValueStatus::kNull;
        } else if (entry.fLength == 0 && windev && ODBCParsing::IsTextType(entry.fCType)) {
            // A Windev application's empty length means the text up to its terminator, trailing blanks off.
            entry.fLength = SQL_NTS;
            if (!entry.MakeText(charSet))
                return _Refused(eHY001, kNoMemory);
            int32_t end = entry.fText->GetLength();
            while (end > 0 && entry.fText->GetUniChar(end) == ' ')
                --end;
            entry.fText->Truncate(end);
            entry.fStatus = ValueStatus::kValue;
        } else {
            // An empty text is a value, not NULL.
            entry.fStatus = ValueStatus::kValue;
        }
    }

    // The values, in the classes of their types' names, written before anything is sent: a value that cannot be
    // made refuses the request.
    corv::VPtrStream& values = *payload.fValues;
    // A memory stream keeps its first error, which is read at the end.
    (void)values.OpenWriting();
    for (CParameterEntry& entry : entries) {
        if (entry.fStatus != ValueStatus::kValue)
            continue;
        if (!entry.PrepareConversion(charSet))
            return _Refused(eHY001, kNoMemory);
        corv::VString name;
        ODBCParsing::GetTypeName(entry.fSQLType, name);
        payload.fTypeNames.push_back(name);
    }
    for (const CParameterEntry& entry : entries) {
        // A memory stream keeps its first error, which is read at the end.
        (void)values.Put(entry.fStatus);
        if (entry.fStatus != ValueStatus::kValue)
            continue;
        CSQLParser::EConversion failure = CSQLParser::eConverted;
        const std::unique_ptr<corv::VValueSingle> value(entry.CreateValue(context, &failure));
        if (value == nullptr) {
            const auto [code, text] = SQLStates::ConversionFailure(failure, EConversionSubject::eParameter);
            return _Refused(code, text);
        }
        // A memory stream keeps its first error, which is read at the end.
        (void)value->WriteToStream(&values, 0);
    }
    if (values.GetLastError() != corv::VE_OK)
        return _Refused(eHY001, kNoMemory);
    return payload;
}
