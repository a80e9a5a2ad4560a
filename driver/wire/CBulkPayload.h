// The rows of a "BULK-MODIFY" request: the payload that follows its header, and the header itself.
#pragma once

#include "corvel/values/VMemoryStreams.h"

#include <cstdint>
#include <vector>

namespace corv {
class VString;
class VValueSingle;
} // namespace corv

/// The operation of one row of a "BULK-MODIFY" request: its first byte. eBulkNone is no operation and is never
/// written. eBulkPosition is SQLSetPos's positioning, which the statement does by itself: the driver sends no row of
/// it (the server reads none).
enum EBulkOperation : uint8_t {
    eBulkNone = 0,
    eBulkUpdate = '1',
    eBulkAdd = '2',
    eBulkDelete = '3',
    eBulkPosition = '5',
};

/// The payload of a "BULK-MODIFY" request, built in memory before the request is sent. For each row:
/// - the operation byte;
/// - update: the row key (32-bit) and the number of column entries (16-bit); delete: the row key; add: the number
///   of column entries; position: nothing;
/// - but for delete, the column entries in column order: the column number minus 1 (16-bit), then "1" and the
///   value's stream form, or "0" for NULL.
/// Every number little-endian, as the stream forms are.
class CBulkPayload {
public:
    /// One column entry: the column's index (its number minus 1) and its value, null for NULL (borrowed).
    struct Entry {
        uint16_t fColumnIndex = 0;
        const corv::VValueSingle* fValue = nullptr;
    };

    CBulkPayload();
    ~CBulkPayload();
    CBulkPayload(const CBulkPayload&) = delete;
    CBulkPayload& operator=(const CBulkPayload&) = delete;

    /// Appends one row: the key is written for update and delete, the count for update and add, the entries for
    /// every operation but delete. Requires: `operation` is not eBulkNone and `entries` holds at most 32767
    /// entries. False when memory fails; the payload is then unusable.
    bool AddRow(EBulkOperation operation, int32_t key, const std::vector<Entry>& entries);

    /// The bytes written; null while there are none.
    const void* GetData() const { return fStream.GetDataPtr(); }
    uint32_t GetSize() { return uint32_t(fStream.GetSize()); }
    /// The rows appended.
    int32_t GetRowCount() const { return fRowCount; }

private:
    corv::VPtrStream fStream;
    int32_t fRowCount = 0;
};
