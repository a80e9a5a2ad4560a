// The rows of a "BULK-MODIFY" request: the payload that follows its header, and the header itself.
#include "driver/wire/CBulkPayload.h"

#include "corvel/text/VString.h"
#include "corvel/values/VValueSingle.h"

#include <string>

namespace {

constexpr uint8_t kNullEntry = '0';
constexpr uint8_t kValueEntry = '1';

} // namespace

CBulkPayload::CBulkPayload() { fStream.OpenWriting(); }

CBulkPayload::~CBulkPayload() = default;

bool CBulkPayload::AddRow(EBulkOperation operation, int32_t key, const std::vector<Entry>& entries) {
    fStream.PutByte(operation);
    if (operation == eBulkUpdate || operation == eBulkDelete)
        fStream.PutLong(key);
    if (operation == eBulkUpdate || operation == eBulkAdd)
        fStream.PutWord(int16_t(entries.size()));
    if (operation != eBulkDelete) {
        for (const Entry& entry : entries) {
            fStream.PutWord(int16_t(entry.fColumnIndex));
            if (entry.fValue == nullptr) {
                fStream.PutByte(kNullEntry);
            } else {
                fStream.PutByte(kValueEntry);
                entry.fValue->WriteToStream(&fStream, 0);
            }
        }
    }
    ++fRowCount;
    return fStream.GetLastError() == corv::VE_OK;
}
