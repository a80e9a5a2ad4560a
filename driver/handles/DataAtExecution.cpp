// The data-at-execution sequence of a statement: the parameters whose values come at execution, asked for one at a
// time, and the values that the application puts for them.
#include "driver/handles/DataAtExecution.h"

#include "driver/convert/StringUtils.h"

#include <stdexcept>
#include <utility>

namespace {

/// Whether the C type is a structure of its own size, whose value comes whole; characters and bytes come in pieces.
bool IsFixedSize(Eodbc3Type cType) { return ODBCParsing::GetByteSize(cType, -1) >= 0; }

/// The byte a value of no bytes is read from.
const unsigned char kNoByte = 0;

} // namespace

void DataAtExecution::Begin(std::vector<Parameter> parameters) {
    End();
    fValues.resize(parameters.size());
    fParameters = std::move(parameters);
}

const DataAtExecution::Parameter* DataAtExecution::Current() const {
    return fAsked && fCurrent < fParameters.size() ? &fParameters[fCurrent] : nullptr;
}

const DataAtExecution::Parameter* DataAtExecution::Next() {
    if (!IsUnderWay())
        return nullptr;
    if (!fAsked)
        fAsked = true;
    else if (fCurrent < fParameters.size())
        ++fCurrent;
    return Current();
}

DataAtExecution::EPut DataAtExecution::Put(const void* data, SQLLEN length) {
    const Parameter* parameter = Current();
    if (parameter == nullptr)
        return EPut::eNoParameter;
    Value& value = fValues[fCurrent];
    if (length == SQL_NULL_DATA || value.fNull) {
        // NULL is the whole value: nothing goes before it or after it.
        if (value.fPut)
            return EPut::eAfterNull;
        value.fNull = true;
        value.fPut = true;
        return EPut::eTaken;
    }
    if (IsFixedSize(parameter->fCType)) {
        // The structure whole, whatever the length says, and once.
        if (value.fPut)
            return EPut::eNotInPieces;
        if (data == nullptr)
            return EPut::eNoData;
        const auto* bytes = static_cast<const unsigned char*>(data);
        value.fBytes.assign(bytes, bytes + ODBCParsing::GetByteSize(parameter->fCType, 0));
        value.fPut = true;
        return EPut::eTaken;
    }
    int64_t count = length;
    if (data == nullptr || (length < 0 && length != SQL_NTS))
        count = 0;
    else if (length == SQL_NTS)
        count = StringUtils::TerminatedLength(parameter->fCType, data);
    try {
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (count > 0)
            value.fBytes.insert(value.fBytes.end(), bytes, bytes + count);
    } catch (const std::length_error&) {
        // A length beyond what a buffer can hold; a memory failure goes to the error barrier.
        return EPut::eNoMemory;
    }
    value.fPut = true;
    return EPut::eTaken;
}

size_t DataAtExecution::_SettledIndex(int32_t number) const {
    if (!fAsked)
        return fParameters.size();
    // The values of the parameters before the current one are settled, and every one once the last is.
    for (size_t i = 0; i < fCurrent && i < fParameters.size(); ++i) {
        if (fParameters[i].fNumber == number)
            return i;
    }
    return fParameters.size();
}

const DataAtExecution::Value* DataAtExecution::ValueOf(int32_t number) const {
    const size_t index = _SettledIndex(number);
    return index < fValues.size() ? &fValues[index] : nullptr;
}

const DataAtExecution::Parameter* DataAtExecution::SettledParameter(int32_t number) const {
    const size_t index = _SettledIndex(number);
    return index < fParameters.size() ? &fParameters[index] : nullptr;
}

const unsigned char* DataAtExecution::BytesOf(const Value& value) {
    return value.fBytes.empty() ? &kNoByte : value.fBytes.data();
}

void DataAtExecution::End() {
    fParameters.clear();
    fValues.clear();
    fCurrent = 0;
    fAsked = false;
}
