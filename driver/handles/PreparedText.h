// The statement's prepared text and its parameters: the text as rewritten for the server, its markers, and the
// values that data at execution gathers for them.
#pragma once

#include "corvel/text/VString.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/ODBCParsing.h"

#include <cstdint>
#include <map>
#include <vector>

/// What a statement prepared, and the data-at-execution values gathered for its parameters until the request goes.
struct PreparedText {
    /// A data-at-execution parameter's value as SQLPutData gathers it. It stays the driver's own: the
    /// application's descriptor and buffers are never pointed at it.
    struct DataAtExecBuffer {
        /// Appends a piece of `length` bytes (SQL_NTS: up to the terminator of a CHAR or WCHAR text; any other
        /// negative length, or no data: nothing) of a value of the C type. A WCHAR text keeps one zero character
        /// after it, which the next piece overwrites.
        void Append(Eodbc3Type cType, const void* data, SQLLEN length);
        /// Ends the gathering: the bytes as the parameter takes them, a fixed-size type's at least its
        /// `fixedSize` (0 for none), and a block to point at even when empty.
        void Settle(int64_t fixedSize);
        /// The length the parameter's value has: SQL_NULL_DATA for a NULL put, else the bytes gathered.
        int64_t ValueLength() const { return fNull ? SQL_NULL_DATA : int64_t(fBytes.size()); }

        std::vector<unsigned char> fBytes;
        bool fNull = false;
        /// The application moved on from this parameter (SQLParamData after its pieces): its value is whole.
        bool fSettled = false;
    };

    /// The number of the parameter whose data is gathered now, or the last one gathered; 0 while none is.
    uint16_t GatheringNumber() const { return fDataAtExecBuffers.empty() ? 0 : fDataAtExecBuffers.rbegin()->first; }
    /// The whole value gathered for the parameter, or null when it has none.
    const DataAtExecBuffer* SettledValue(int32_t number) const {
        const auto found = fDataAtExecBuffers.find(uint16_t(number));
        return found != fDataAtExecBuffers.end() && found->second.fSettled ? &found->second : nullptr;
    }
    /// Forgets the gathered values.
    void ForgetDataAtExec() { fDataAtExecBuffers.clear(); }

    /// The statement text as rewritten for the server.
    corv::VString fText;
    /// A text was prepared on the connection: what an execution needs.
    bool fPrepared = false;
    int32_t fMarkerCount = 0;
    std::map<uint16_t, DataAtExecBuffer> fDataAtExecBuffers;
};
