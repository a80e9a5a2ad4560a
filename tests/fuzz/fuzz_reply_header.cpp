// Fuzz target of the reply-header reader: arbitrary reply bytes, arriving in pieces of varying sizes
// through a small receive buffer, then the checks and the header lines read from what was gathered.
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/wire/CBuffer.h"
#include "driver/wire/ReplyHeader.h"

#include "tests/support/FuzzLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using corv::test::Check;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using corv::VString;
    if (size < 2)
        return 0;
    // The first byte sizes the receive buffer and the second the pieces in which the bytes arrive.
    const uint32_t capacity = 1 + data[0] % 64;
    const uint32_t piece = 1 + data[1] % 16;
    const char* reply = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;

    CBuffer buffer;
    Check(buffer.SetSize(capacity));
    CReplyHeader header;
    size_t fed = 0;
    // As the connection reads: what is buffered first, else one more arrival and one byte of it.
    while (header.GetState() == CReplyHeader::eIncomplete) {
        if (buffer.GetAnswerSize() > 0) {
            header.TakeFrom(buffer);
            continue;
        }
        if (fed == length)
            break;
        uint32_t arrival = buffer.GetWritableSize();
        if (arrival > piece)
            arrival = piece;
        if (arrival > length - fed)
            arrival = uint32_t(length - fed);
        std::memcpy(buffer.GetWritableBuffer(), reply + fed, arrival);
        Check(buffer.AddFilledChunk(arrival) == arrival);
        fed += arrival;
        char byte = 0;
        Check(buffer.CopyBytesTo(&byte, 1) == 1);
        header.Append(&byte, 1);
    }

    // Nothing is lost or taken twice: what the header holds (zero bytes before it aside) and what is
    // still buffered are the bytes that arrived, in order.
    VString held;
    header.Decode(corv::VTC_ISO_8859_1, held);
    const std::string bytes = corv::test::Latin1Bytes(held);
    Check(bytes.size() <= CReplyHeader::kMaxBytes);
    std::string rest(buffer.GetFilled(), '\0');
    Check(buffer.CopyBytesTo(rest.data(), buffer.GetFilled()) == rest.size());
    size_t skipped = 0;
    while (skipped < fed && reply[skipped] == 0 && skipped + bytes.size() + rest.size() < fed)
        ++skipped;
    Check(skipped + bytes.size() + rest.size() == fed);
    Check(std::memcmp(reply + skipped, bytes.data(), bytes.size()) == 0);
    Check(std::memcmp(reply + skipped + bytes.size(), rest.data(), rest.size()) == 0);
    const size_t end = bytes.find("\r\n\r\n");
    if (header.GetState() == CReplyHeader::eComplete)
        Check(end != std::string::npos && end + 4 == bytes.size());
    else
        Check(end == std::string::npos);

    for (corv::CharSet charSet : {corv::VTC_UTF8, corv::VTC_SYSTEM_DEFAULT}) {
        VString text;
        header.Decode(charSet, text);
        const VString id("0.0 ");
        Check(!ReplyHeaderLines::IsSuccess(text, id) || ReplyHeaderLines::IsReplyTo(text, id));
        VString error;
        ReplyHeaderLines::GetErrorText(text, error);
        Check(error.GetLength() <= text.GetLength());
        ReplyHeaderLines::GetLong(VString("Error-Code"), text);
        for (const char* name : {"Column-Aliases", "Column-Types", "Row-Count"}) {
            const auto tokens = ReplyHeaderLines::CreateStringVector(VString(name), text);
            if (tokens != nullptr) {
                Check(!tokens->empty());
                for (const VString& token : *tokens)
                    Check(!token.IsEmpty());
            }
        }
    }
    return 0;
}
