// The rows of a "BULK-MODIFY" request: the payload that follows its header, and the header itself.
#include "driver/wire/CBulkPayload.h"

#include "corvel/text/VString.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/ValueStatus.h"

#include <string>

// A memory stream keeps its first error, which AddRow answers.
CBulkPayload::CBulkPayload() { (void)fStream.OpenWriting(); }

CBulkPayload::~CBulkPayload() = default;

bool CBulkPayload::AddRow(EBulkOperation operation, int32_t key, const std::vector<Entry>& entries) {
    // The stream keeps its first error, which is the answer below.
    (void)fStream.PutByte(operation);
    if (operation == eBulkUpdate || operation == eBulkDelete)
        (void)fStream.PutLong(key);
    if (operation == eBulkUpdate || operation == eBulkAdd)
        (void)fStream.PutWord(int16_t(entries.size()));
    if (operation != eBulkDelete) {
        for (const Entry& entry : entries) {
            (void)fStream.PutWord(int16_t(entry.fColumnIndex));
            if (entry.fValue == nullptr) {
                (void)fStream.PutByte(ValueStatus::kNull);
            } else {
                (void)fStream.PutByte(ValueStatus::kValue);
                // The stream keeps its first error, which is the answer below.
                (void)entry.fValue->WriteToStream(&fStream, 0);
            }
        }
    }
    ++fRowCount;
    return fStream.GetLastError() == corv::VE_OK;
}
