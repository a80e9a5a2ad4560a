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
    /// A data-at-execution parameter's value as SQLPutData gathers it.
    struct DataAtExecBuffer {
        /// Appends a piece of `length` bytes (SQL_NTS: up to the terminator of a CHAR or WCHAR text; any other
        /// negative length, or no data: nothing) of a value of the C type. A WCHAR text keeps one zero character
        /// after it, which the next piece overwrites.
        void Append(Eodbc3Type cType, const void* data, SQLLEN length);
        /// The bytes as the parameter takes them: a fixed-size type's at least its `fixedSize` (0 for none), and a
        /// block to point at even when empty.
        void Settle(int64_t fixedSize);

        std::vector<unsigned char> fBytes;
        bool fNull = false;
    };
    /// What data at execution replaced in a parameter, to be given back after the request.
    struct ConsumedParameter {
        SQLLEN fIndicator = 0;
        void* fData = nullptr;
        int64_t fOctetLength = 0;
    };

    /// The number of the parameter whose data is gathered now; 0 while none is.
    uint16_t GatheringNumber() const { return fDataAtExecBuffers.empty() ? 0 : fDataAtExecBuffers.rbegin()->first; }
    /// Forgets the gathered values and the parameters they replaced.
    void ForgetDataAtExec() {
        fConsumed.clear();
        fDataAtExecBuffers.clear();
    }

    /// The statement text as rewritten for the server.
    corv::VString fText;
    /// A text was prepared on the connection: what an execution needs.
    bool fPrepared = false;
    int32_t fMarkerCount = 0;
    std::map<uint16_t, DataAtExecBuffer> fDataAtExecBuffers;
    std::map<uint16_t, ConsumedParameter> fConsumed;
};
