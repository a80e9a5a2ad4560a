// The parameters of a request as they travel: the names of their types and the bytes of their values, built from the
// application's descriptor records and the values it gave at execution, or the refusal of the request.
#pragma once

#include "corvel/text/VString.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/convert/SQLStates.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corv {
class VPtrStream;
} // namespace corv

class ConversionContext;

/// One parameter marker of a statement as its descriptors give it: the APD record's C type (normalised;
/// eODBC_UNKNOWN for a marker without a record) and whether that integer type is the unsigned one of its size, the
/// IPD record's SQL type (normalised; eODBC_UNKNOWN when the IPD types none: the C type stands for it), the
/// application's value, indicator and length pointers, each moved by the parameters' bind offset, and the octet
/// length of its buffer. The pointers are the application's, read only when the request carries the values.
struct ParameterRecord {
    Eodbc3Type fCType = eODBC_UNKNOWN;
    bool fUnsigned = false;
    Eodbc3Type fSQLType = eODBC_UNKNOWN;
    const void* fData = nullptr;
    const SQLLEN* fIndicator = nullptr;
    const SQLLEN* fOctetLengthPointer = nullptr;
    int64_t fOctetLength = 0;
};

/// A parameter's value that the application gave at execution: the C type and sign it was collected as, and its
/// bytes (the pieces one after the other, no terminator), or NULL. It stands for whatever the APD record says.
struct ParameterValueAtExecution {
    Eodbc3Type fCType = eODBC_UNKNOWN;
    bool fUnsigned = false;
    /// Never null, also for a value of no bytes.
    const unsigned char* fBytes = nullptr;
    int64_t fLength = 0;
    bool fNull = false;
};

/// What the parameters of a request are built for: the preparation, which sends one status byte of no value for
/// each marker (the application may bind its buffers before it fills them), or the execution, which sends the
/// values.
enum class EParameterMode { ePrepare, eExecute };

/// The parameters of one request: the line of their types' names and the bytes that follow the request, one status
/// byte for each marker and after the byte of each value sent the value in the stream form of its type's class; or
/// the refusal of the request, with its SQLSTATE and text, when a parameter cannot be sent (nothing is to be sent).
///
/// Built (Build) from one record for each marker of the text and, for the markers whose data came at execution,
/// the values given, by the rules of ODBC's lengths and indicators: the indicator says NULL, the length pointer (the
/// indicator without one) the length, a text without either ends with its terminator; SQL_NTS is the length up to
/// the terminator; data at execution that the indicator does not announce is not sent; a length that is none of
/// ODBC's values is HY090, SQL_DEFAULT_PARAM 07S01 (the driver makes no procedure calls), a value pointer null for a
/// value HY009, a marker with no parameter bound 07002, a value that does not convert into its SQL type the
/// conversion's state; an empty text or byte string is a value, not NULL. With the Windev switch an empty length of
/// character data means the text up to its terminator, its trailing blanks off.
class ParameterPayload {
public:
    /// The SQLSTATE and the text of a refusal.
    struct Refusal {
        Eodbc3ErrorCode fCode = eHY000;
        const wchar_t* fText = L"";
    };

    /// The payload of a request in `mode` for the markers of `records` (one for each), the values of
    /// `atExecution` standing for the records of the parameters whose data came at execution (one for each marker
    /// or fewer; none for the others), with the compatibility switch of Windev and the character set of the
    /// connection's narrow texts.
    static ParameterPayload Build(EParameterMode mode, const std::vector<ParameterRecord>& records,
                                  const std::vector<std::optional<ParameterValueAtExecution>>& atExecution, bool windev,
                                  const ConversionContext& context);

    ParameterPayload(ParameterPayload&&) noexcept;
    ParameterPayload& operator=(ParameterPayload&&) noexcept;
    ~ParameterPayload();

    /// The refusal of the request, or none.
    const std::optional<Refusal>& GetRefusal() const { return fRefusal; }
    /// The names of the types of the values sent, in the markers' order.
    const std::vector<corv::VString>& GetTypeNames() const { return fTypeNames; }
    /// The bytes that follow the request (GetSize of them; null for none).
    const void* GetData() const;
    uint32_t GetSize() const;

private:
    ParameterPayload();
    /// The refusal of a request: no names, no bytes.
    static ParameterPayload _Refused(Eodbc3ErrorCode code, const wchar_t* text);

    std::optional<Refusal> fRefusal;
    std::vector<corv::VString> fTypeNames;
    std::unique_ptr<corv::VPtrStream> fValues;
};
