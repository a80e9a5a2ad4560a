// The statement's prepared text: the text as rewritten for the server, its markers, and the server's description of
// them.
#pragma once

#include "corvel/text/VString.h"

#include "driver/convert/ODBCParsing.h"

#include <cstdint>
#include <vector>

/// What a statement prepared.
struct PreparedText {
    /// The type the server described the marker of number `number` with (1-based), as the value class its values
    /// travel in; eODBC_UNKNOWN for a marker it did not describe.
    Eodbc3Type DescribedType(int32_t number) const {
        return number >= 1 && size_t(number) <= fDescribedTypes.size() ? fDescribedTypes[size_t(number) - 1]
                                                                       : eODBC_UNKNOWN;
    }

    /// The statement text as rewritten for the server.
    corv::VString fText;
    /// A text was prepared on the connection: what an execution needs.
    bool fPrepared = false;
    int32_t fMarkerCount = 0;
    /// The server's description of the markers, one type for each (eODBC_UNKNOWN where it gave none).
    std::vector<Eodbc3Type> fDescribedTypes;
};
