// Fuzz target: a value read from arbitrary bytes in its stream form, as a server row delivers it, converted into
// every C type through application buffers of any size and from any offset; and arbitrary bytes loaded as each C
// type and made into a library value, as a parameter is.
#include "corvel/kernel/VErrorContext.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CSQLParser.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/handles/CHEnvironment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// The kinds that a row carries for a column.
constexpr corv::ValueKind kKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};

constexpr Eodbc3Type kCTypes[] = {
    eODBC_CHAR,
    eODBC_WCHAR,
    eODBC_BIT,
    eODBC_TINYINT,
    eODBC_SMALLINT,
    eODBC_INTEGER,
    eODBC_BIGINT,
    eODBC_REAL,
    eODBC_DOUBLE,
    eODBC_NUMERIC,
    eODBC_TYPE_DATE,
    eODBC_TYPE_TIME,
    eODBC_TYPE_TIMESTAMP,
    eODBC_INTERVAL_DAY_TO_SECOND,
    eODBC_GUID,
    eODBC_BINARY,
};

/// The library runs for the whole fuzz run, as for a host with one environment.
CHEnvironment* sEnvironment = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sEnvironment = new CHEnvironment;
    std::atexit([] { delete sEnvironment; });
    // One run of every kind first: what the library makes once for the process (converters, the dialect's
    // tables) is made before the runs whose leaks are looked for.
    for (uint8_t index = 0; index < std::size(kKinds); ++index) {
        const uint8_t warmUp[] = {index, 16, 2, 0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0};
        LLVMFuzzerTestOneInput(warmUp, sizeof warmUp);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 16)
        return 0;
    // A short or bad stream form raises its error on the task's stack; nobody reads it here.
    const corv::StErrorContextInstaller errors(false, true);
    // Byte 0 picks the kind, byte 1 the buffer's size, byte 2 the offset and the scale; the rest is the content.
    const corv::ValueKind kind = kKinds[data[0] % std::size(kKinds)];
    const int32_t capacity = data[1];
    const int64_t offset = data[2] % 64;
    const auto scale = int16_t(int8_t(data[2]));
    const size_t length = size - 3;
    // Room for the largest C structure past the content: a fixed C type is read whole whatever the length.
    std::vector<uint8_t> content(data + 3, data + size);
    content.resize(length + 64, 0);

    std::unique_ptr<corv::VValue> value(corv::VValue::NewValueFromValueKind(kind));
    if (value != nullptr && value->IsVValueSingle() != nullptr) {
        corv::VConstPtrStream stream(content.data(), uint32_t(length));
        if (stream.OpenReading() == corv::VE_OK) {
            // Only that it neither crashes nor leaks matters here, whatever it answers.
            (void)value->ReadFromStream(&stream, 0);
            // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
            (void)stream.CloseReading();
        }
        std::vector<unsigned char> buffer(size_t(capacity) + 1);
        for (const Eodbc3Type cType : kCTypes) {
            CSQLParser parser;
            parser.SetCType(cType);
            if (capacity > 0)
                parser._AdoptBuffer(buffer.data(), capacity);
            const CSQLParser::EConversion outcome = parser._Init(*value->IsVValueSingle(), scale, offset);
            // The conversion writes into the buffer it was given: the adopted one, else the inline one.
            const int32_t room = capacity > 0 ? capacity : CSQLParser::kInlineCapacity;
            if (parser.GetHeldLength() > room || parser.GetTotalLength() < -1)
                std::abort();
            // A real's text is never longer than a double's display size, and, held whole, reads back as the same
            // double.
            if (kind == corv::VK_REAL && cType == eODBC_CHAR && outcome == CSQLParser::eConverted &&
                parser.GetTotalLength() > kDoubleDisplaySize + 1)
                std::abort();
            const unsigned char* held = capacity > 0 ? buffer.data() : nullptr;
            if (kind == corv::VK_REAL && cType == eODBC_CHAR && held != nullptr && offset == 0 &&
                parser.GetHeldLength() == parser.GetTotalLength() && parser.GetTotalLength() > 0) {
                const double real = value->IsVValueSingle()->GetReal();
                const char* text = reinterpret_cast<const char*>(held);
                const size_t characters = size_t(parser.GetTotalLength() - 1);
                double back = 0;
                const std::from_chars_result read = std::from_chars(text, text + characters, back);
                if (std::isfinite(real) &&
                    (read.ec != std::errc() || read.ptr != text + characters || std::memcmp(&back, &real, 8) != 0))
                    std::abort();
            }
        }
    }

    // The same bytes as a C value of each type, used in place and copied.
    for (const Eodbc3Type cType : kCTypes) {
        for (const bool copy : {false, true}) {
            CSQLParser parser;
            // Lengths of the content or shorter; SQL_NTS is not given, the content having no terminator of its own.
            if (parser._Init(cType, content.data(), std::max<int64_t>(int64_t(length) - offset, 0), copy))
                delete parser.CreateVValue();
        }
    }
    return 0;
}
