// The statement's prepared text and the values that data at execution gathers for its parameters.
#include "driver/handles/PreparedText.h"

#include <cstring>
#include <cwchar>

void PreparedText::DataAtExecBuffer::Append(Eodbc3Type cType, const void* data, SQLLEN length) {
    int64_t count = length;
    if (data == nullptr)
        count = 0;
    else if (length == SQL_NTS)
        count = cType == eODBC_CHAR ? int64_t(std::strlen(static_cast<const char*>(data)))
                : cType == eODBC_WCHAR
                    ? int64_t(std::wcslen(static_cast<const wchar_t*>(data))) * int64_t(sizeof(wchar_t))
                    : 0;
    else if (length < 0)
        count = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (cType == eODBC_WCHAR) {
        // The text keeps a zero character after it: the new piece goes over the old one's terminator.
        const size_t end = fBytes.size() >= sizeof(wchar_t) ? fBytes.size() - sizeof(wchar_t) : 0;
        fBytes.resize(end);
        fBytes.insert(fBytes.end(), bytes, bytes + count);
        fBytes.insert(fBytes.end(), sizeof(wchar_t), 0);
    } else if (count > 0) {
        fBytes.insert(fBytes.end(), bytes, bytes + count);
    }
}

void PreparedText::DataAtExecBuffer::Settle(int64_t fixedSize) {
    if (fixedSize > 0 && int64_t(fBytes.size()) < fixedSize)
        fBytes.resize(size_t(fixedSize), 0);
    if (fBytes.empty())
        fBytes.reserve(1);
    fSettled = true;
}
