// The fetch benchmark: the built driver through the driver manager against a replay server on loopback, each
// way of fetching beside the floor of the client's work per row.
//
// The server is a child process that answers the protocol's requests with row pages encoded once by the
// library's own stream writers. Every measured case runs in a client process of its own, so that its peak
// memory is its own and its CPU time (of the fetching thread) holds nothing of the server's.
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VString.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "bench/StIdleThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fetch_bench {
namespace {

// ---- The rows ------------------------------------------------------------------------------------------------

/// Set by --single-threaded: the client runs without its idle second thread.
bool gSingleThreaded = false;

/// Distinct rows encoded; row i of a result is row i % kCycle of the cycle.
constexpr int64_t kCycle = 4096;
/// The passes of each floor in one process (--floor-passes).
int gFloorPasses = 5;
/// The rows of a rowset.
constexpr SQLULEN kRowsetSize = 100;
/// The characters of the text column.
constexpr int kTextLength = 20;

/// The application's buffers of one row, bound row-wise: an integer, a double, a decimal as text, a text of 20
/// characters and a timestamp, each with its length.
struct BenchRow {
    SQLINTEGER fInteger;
    SQLLEN fIntegerLength;
    SQLDOUBLE fDouble;
    SQLLEN fDoubleLength;
    SQLCHAR fDecimal[32];
    SQLLEN fDecimalLength;
    SQLCHAR fText[32];
    SQLLEN fTextLength;
    TIMESTAMP_STRUCT fStamp;
    SQLLEN fStampLength;
};

/// What every way of fetching must have seen of the rows; the same for all of them.
uint64_t RowChecksum(const BenchRow& row) {
    uint64_t sum = uint64_t(int64_t(row.fInteger)) + uint64_t(int64_t(row.fDouble * 4));
    sum += uint64_t(row.fIntegerLength + row.fDoubleLength + row.fDecimalLength + row.fTextLength + row.fStampLength);
    sum += row.fDecimalLength > 0 ? row.fDecimal[0] * 3u + row.fDecimal[row.fDecimalLength - 1] : 0;
    sum += row.fTextLength > 0 ? row.fText[0] * 3u + row.fText[row.fTextLength - 1] : 0;
    sum += uint64_t(row.fStamp.year) + row.fStamp.month * 3u + row.fStamp.day * 5u + row.fStamp.hour * 7u +
           row.fStamp.minute * 11u + row.fStamp.second * 13u + row.fStamp.fraction;
    return sum;
}

/// The row stream of the cycle's rows, written with the library's stream writers, and where each row begins.
struct EncodedRows {
    std::vector<uint8_t> fBytes;
    std::vector<size_t> fStarts; // kCycle + 1 entries
};

EncodedRows EncodeRows() {
    EncodedRows rows;
    corv::VPtrStream stream;
    // A memory stream opens and takes the rows' bytes; the figures are taken of what it holds.
    (void)stream.OpenWriting();
    for (int64_t r = 0; r < kCycle; ++r) {
        rows.fStarts.push_back(size_t(stream.GetPos()));
        const corv::VLong integer(int32_t(r * 7 - 1000));
        const corv::VReal real(double(r) * 0.5 + 0.25);
        const std::string decimalText = std::to_string(r * 37 % 100000 + 1) + "." + std::to_string(r % 90 + 10);
        corv::VFloat decimal;
        decimal.FromString(corv::VString(decimalText.c_str()));
        char text[kTextLength + 1];
        std::snprintf(text, sizeof text, "row %08lld of text", static_cast<long long>(r));
        const corv::VString string(text);
        corv::VTime stamp;
        stamp.FromUTCTime(int16_t(2000 + r % 30), int16_t(1 + r % 12), int16_t(1 + r % 28), int16_t(r % 24),
                          int16_t(r % 60), int16_t(r * 7 % 60), int16_t(r % 1000));
        for (const corv::VValueSingle* value :
             std::initializer_list<const corv::VValueSingle*>{&integer, &real, &decimal, &string, &stamp}) {
            // A memory stream opens and takes the rows' bytes; the figures are taken of what it holds.
            (void)stream.PutByte('1');
            // A memory stream opens and takes the rows' bytes; the figures are taken of what it holds.
            (void)value->WriteToStream(&stream, 0);
        }
    }
    rows.fStarts.push_back(size_t(stream.GetPos()));
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    rows.fBytes.assign(data, data + stream.GetSize());
    // The bytes are taken above: closing has nothing to add.
    (void)stream.CloseWriting();
    return rows;
}

/// The cycle's rows, encoded by the library started for that alone.
EncodedRows EncodeRowsWithLibrary() {
    corv::_EnterLibrary();
    corv::VTaskMgr::Init(nullptr);
    EncodedRows rows = EncodeRows();
    corv::VTaskMgr::DeInit();
    corv::_LeaveLibrary();
    return rows;
}

// ---- The replay server ---------------------------------------------------------------------------------------

bool WriteAll(int fd, std::vector<iovec> pieces) {
    size_t first = 0;
    while (first < pieces.size()) {
        const int count = int(std::min<size_t>(pieces.size() - first, 512));
        const ssize_t written = ::writev(fd, &pieces[first], count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        auto left = size_t(written);
        while (first < pieces.size() && left >= pieces[first].iov_len)
            left -= pieces[first++].iov_len;
        if (left > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

std::string Base64Decode(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        if (value < 0)
            continue;
        bits = (bits << 6) | uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string Base64Encode(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t chunk = 0;
        for (size_t k = 0; k < 3; ++k)
            chunk = (chunk << 8) | (k < n ? uint8_t(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kDigits[(chunk >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return out;
}

/// One request as the server reads it: its ID, its command and its header lines.
struct Request {
    std::string fID;
    std::string fCommand;
    std::vector<std::pair<std::string, std::string>> fLines;

    std::string Line(const char* name) const {
        for (const auto& [key, value] : fLines) {
            if (strcasecmp(key.c_str(), name) == 0)
                return value;
        }
        return std::string();
    }
};

Request ParseRequest(const std::string& header) {
    Request request;
    size_t start = 0;
    bool firstLine = true;
    while (start < header.size()) {
        size_t end = header.find("\r\n", start);
        if (end == std::string::npos)
            end = header.size();
        const std::string line = header.substr(start, end - start);
        start = end + 2;
        if (firstLine) {
            firstLine = false;
            const size_t blank = line.find(' ');
            request.fID = line.substr(0, blank);
            if (blank != std::string::npos)
                request.fCommand = line.substr(blank + 1);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto trim = [](std::string text) {
            while (!text.empty() && text.front() == ' ')
                text.erase(text.begin());
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            return text;
        };
        request.fLines.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return request;
}

/// Answers the requests of the connections it accepts, one connection after the other, until it is killed. The
/// result of a statement is N rows where the text ends with "_N"; its row i is row i % kCycle of the cycle.
///
/// Besides the protocol's commands it answers the wire floor's SEND-ROWS (a line "Row-Count: N"): the reply's
/// header, then the N rows of such a result in one stream, after which it closes the connection.
class ReplayServer {
public:
    ReplayServer(int listener, EncodedRows rows) : fListener(listener), fRows(std::move(rows)) {}

    [[noreturn]] void Run() {
        for (;;) {
            const int fd = ::accept(fListener, nullptr, nullptr);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                std::_Exit(3);
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            _Serve(fd);
            ::close(fd);
        }
    }

private:
    void _Serve(int fd) {
        std::string pending;
        char chunk[65536];
        for (;;) {
            const size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got <= 0)
                    return;
                pending.append(chunk, size_t(got));
                continue;
            }
            const Request request = ParseRequest(pending.substr(0, end));
            pending.erase(0, end + 4);
            if (!_Answer(fd, request))
                return;
        }
    }

    static std::string Reply(const std::string& id, const std::vector<std::string>& lines) {
        std::string reply = id + " OK\r\n";
        for (const std::string& line : lines)
            reply += line + "\r\n";
        return reply + "\r\n";
    }

    std::vector<std::string> _ResultLines() const {
        const std::string aliases = "[i] [r] [d] [s] [ts]";
        return {"Result-Type: Row-Set", "Column-Count: 5", "Column-Types: VK_LONG VK_REAL VK_FLOAT VK_STRING VK_TIME",
                fBase64 ? "Column-Aliases-Base64: " + Base64Encode(aliases) : "Column-Aliases: " + aliases,
                "Column-Updateability: N N N N N"};
    }

    /// The header and the rows first ... last, in one write.
    bool _SendRows(int fd, const std::string& header, int64_t first, int64_t last) {
        std::vector<iovec> pieces;
        pieces.push_back({const_cast<char*>(header.data()), header.size()});
        for (int64_t row = first; row <= last;) {
            const int64_t at = row % kCycle;
            const int64_t run = std::min(last - row + 1, kCycle - at);
            const size_t begin = fRows.fStarts[size_t(at)];
            const size_t finish = fRows.fStarts[size_t(at + run)];
            pieces.push_back({fRows.fBytes.data() + begin, finish - begin});
            row += run;
        }
        return WriteAll(fd, pieces);
    }

    bool _Answer(int fd, const Request& request) {
        const std::string& command = request.fCommand;
        std::string reply;
        if (command == "LOGIN") {
            fBase64 = strcasecmp(request.Line("REPLY-WITH-BASE64-TEXT").c_str(), "Y") == 0;
            reply = Reply(request.fID, {});
        } else if (command == "PREPARE-STATEMENT") {
            reply = Reply(request.fID, _ResultLines());
        } else if (command == "EXECUTE-STATEMENT") {
            const std::string text = Base64Decode(request.Line("STATEMENT-BASE64"));
            const size_t mark = text.rfind('_');
            fRowCount = mark == std::string::npos ? 0 : std::atoll(text.c_str() + mark + 1);
            const std::string pageText = request.Line("FIRST-PAGE-SIZE");
            const int64_t page = pageText.empty() ? 100 : std::atoll(pageText.c_str());
            const int64_t sent = std::min(page, fRowCount);
            std::vector<std::string> lines = _ResultLines();
            lines.push_back("Row-Count: " + std::to_string(fRowCount));
            lines.push_back("Row-Count-Sent: " + std::to_string(sent));
            lines.push_back("Statement-ID: 1");
            return _SendRows(fd, Reply(request.fID, lines), 0, sent - 1);
        } else if (command == "FETCH-RESULT") {
            const int64_t first = std::atoll(request.Line("FIRST-ROW-INDEX").c_str());
            const int64_t last = std::atoll(request.Line("LAST-ROW-INDEX").c_str());
            if (first < 0 || last < first || last >= fRowCount) {
                reply = request.fID + " ERROR\r\nError-Code:3022\r\nError-Description:Rows outside the result.\r\n\r\n";
            } else {
                return _SendRows(fd, Reply(request.fID, {"Row-Count-Sent: " + std::to_string(last - first + 1)}), first,
                                 last);
            }
        } else if (command == "SEND-ROWS") {
            const int64_t rows = std::max<int64_t>(0, std::atoll(request.Line("ROW-COUNT").c_str()));
            _SendRows(fd, Reply(request.fID, {"Row-Count-Sent: " + std::to_string(rows)}), 0, rows - 1);
            return false;
        } else if (command == "CLOSE-STATEMENT" || command == "LOGOUT" || command == "QUIT") {
            reply = Reply(request.fID, {});
        } else {
            reply = request.fID + " ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n";
        }
        iovec piece{reply.data(), reply.size()};
        return WriteAll(fd, {piece}) && command != "QUIT";
    }

    int fListener;
    EncodedRows fRows;
    bool fBase64 = false;
    int64_t fRowCount = 0;
};

// ---- The client's side ---------------------------------------------------------------------------------------

/// The floors and the ways of fetching. The decode floor decodes the rows from memory; the wire floor receives
/// the same rows from the replay server in one stream on a plain socket, in reads of kWireRead bytes, and decodes
/// them as the decode floor does; the manager floor makes the SQLGetData case's calls through the driver manager
/// into a driver that returns at once. The SQLGetData case with the double as text reads the double column as
/// SQL_C_CHAR and the number back from its text.
enum class EMode { kDecode, kWire, kManager, kRowset, kFetch, kGetData, kGetDataDoubleText };

/// The modes as --mode names them, in the order of EMode.
constexpr const char* kModeOptions[] = {"decode", "wire", "manager", "rowset", "fetch", "getdata", "getdata-text"};

const char* ModeName(EMode mode) {
    switch (mode) {
    case EMode::kDecode:
        return "decode-limit";
    case EMode::kWire:
        return "wire-limit";
    case EMode::kManager:
        return "manager-limit";
    case EMode::kRowset:
        return "rowset of 100";
    case EMode::kFetch:
        return "SQLFetch, one row";
    case EMode::kGetDataDoubleText:
        return "SQLGetData, text";
    default:
        return "SQLGetData";
    }
}

/// What one client process measured, sent back through a pipe.
struct Measure {
    int64_t fRows = 0;
    double fWallSeconds = 0;
    double fCpuSeconds = 0;
    /// The part of the CPU time spent in the kernel (from getrusage, whose split is sampled at ticks).
    double fSystemShare = 0;
    int64_t fPeakKiB = 0;
    uint64_t fChecksum = 0;
    bool fOk = false;
    char fError[256] = {};
};

/// The CPU time of the calling thread, user and system: the same count as getrusage(RUSAGE_THREAD), read to the
/// nanosecond (getrusage sees it only as of the last scheduler tick).
double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

/// The user and system time of the calling thread, as getrusage counts them.
std::pair<double, double> ThreadUserSystemSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return {double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6,
            double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6};
}

/// The process's peak resident memory (VmHWM), in KiB.
int64_t PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    }
    return -1;
}

/// Runs the work and keeps its CPU time, its wall time and the kernel's share of it in the measure; gives what the
/// work answered.
template <class Work> bool Timed(Measure& measure, Work work) {
    const auto usageStart = ThreadUserSystemSeconds();
    const double cpuStart = ThreadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    const bool ok = work();
    measure.fCpuSeconds = ThreadCpuSeconds() - cpuStart;
    measure.fWallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const auto usageEnd = ThreadUserSystemSeconds();
    const double userSeconds = usageEnd.first - usageStart.first;
    const double systemSeconds = usageEnd.second - usageStart.second;
    measure.fSystemShare = userSeconds + systemSeconds > 0 ? systemSeconds / (userSeconds + systemSeconds) : 0;
    return ok;
}

// -- The floor: the row stream decoded from memory into the same buffers, with nothing in between.

template <class T> T Take(const uint8_t*& p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

/// One row of the stream decoded into the buffers; false on a byte that is not "1" (the rows hold no NULL).
bool DecodeRow(const uint8_t*& p, BenchRow& row) {
    if (*p++ != '1')
        return false;
    row.fInteger = Take<int32_t>(p);
    row.fIntegerLength = sizeof row.fInteger;
    if (*p++ != '1')
        return false;
    row.fDouble = Take<double>(p);
    row.fDoubleLength = sizeof row.fDouble;
    if (*p++ != '1')
        return false;
    {
        // A decimal: exponent, sign, digit count, the digits two to a byte, then padding; as text, with a point
        // and at least one digit on each side of it.
        const int32_t exponent = Take<int32_t>(p);
        const int8_t sign = Take<int8_t>(p);
        const int32_t count = Take<int32_t>(p);
        if (count < 1 || count > 20)
            return false;
        char digits[24];
        for (int32_t k = 0; k < count; k += 2) {
            const uint8_t pair = p[k / 2];
            digits[k] = char('0' + pair / 10);
            digits[k + 1] = char('0' + pair % 10);
        }
        p += count;
        char* out = reinterpret_cast<char*>(row.fDecimal);
        if (sign < 0)
            *out++ = '-';
        if (exponent <= 0) {
            *out++ = '0';
            *out++ = '.';
            for (int32_t k = exponent; k < 0; ++k)
                *out++ = '0';
            std::memcpy(out, digits, size_t(count));
            out += count;
        } else if (exponent >= count) {
            std::memcpy(out, digits, size_t(count));
            out += count;
            for (int32_t k = count; k < exponent; ++k)
                *out++ = '0';
            *out++ = '.';
            *out++ = '0';
        } else {
            std::memcpy(out, digits, size_t(exponent));
            out += exponent;
            *out++ = '.';
            std::memcpy(out, digits + exponent, size_t(count - exponent));
            out += count - exponent;
        }
        *out = 0;
        row.fDecimalLength = out - reinterpret_cast<char*>(row.fDecimal);
    }
    if (*p++ != '1')
        return false;
    {
        // A text: minus its length in UTF-16 units, then the units; into UTF-8.
        const int32_t length = -Take<int32_t>(p);
        if (length < 0 || length >= int32_t(sizeof row.fText))
            return false;
        char* out = reinterpret_cast<char*>(row.fText);
        char* const start = out;
        for (int32_t k = 0; k < length; ++k) {
            const uint16_t unit = uint16_t(p[2 * k] | (p[2 * k + 1] << 8));
            if (unit < 0x80) {
                *out++ = char(unit);
            } else if (unit < 0x800) {
                *out++ = char(0xC0 | (unit >> 6));
                *out++ = char(0x80 | (unit & 0x3F));
            } else {
                *out++ = char(0xE0 | (unit >> 12));
                *out++ = char(0x80 | ((unit >> 6) & 0x3F));
                *out++ = char(0x80 | (unit & 0x3F));
            }
            if (out - start > int(sizeof row.fText) - 4)
                return false;
        }
        p += 2 * length;
        *out = 0;
        row.fTextLength = out - start;
    }
    if (*p++ != '1')
        return false;
    {
        const int16_t year = Take<int16_t>(p);
        const int8_t month = Take<int8_t>(p);
        const int8_t day = Take<int8_t>(p);
        const int32_t milliseconds = Take<int32_t>(p);
        row.fStamp.year = year;
        row.fStamp.month = SQLUSMALLINT(month);
        row.fStamp.day = SQLUSMALLINT(day);
        row.fStamp.hour = SQLUSMALLINT(milliseconds / 3600000);
        row.fStamp.minute = SQLUSMALLINT(milliseconds / 60000 % 60);
        row.fStamp.second = SQLUSMALLINT(milliseconds / 1000 % 60);
        row.fStamp.fraction = SQLUINTEGER(milliseconds % 1000) * 1000000u;
        row.fStampLength = sizeof row.fStamp;
    }
    return true;
}

/// Decodes `rows` rows of the cycle, a rowset at a time, into the rowset's buffers.
[[gnu::noinline]] bool FetchAllDecoded(const EncodedRows& encoded, int64_t rows, std::vector<BenchRow>& buffers,
                                       uint64_t& checksum) {
    for (int64_t first = 0; first < rows; first += int64_t(kRowsetSize)) {
        const int64_t count = std::min<int64_t>(int64_t(kRowsetSize), rows - first);
        for (int64_t k = 0; k < count; ++k) {
            const int64_t at = (first + k) % kCycle;
            const uint8_t* p = encoded.fBytes.data() + encoded.fStarts[size_t(at)];
            if (!DecodeRow(p, buffers[size_t(k)]))
                return false;
        }
        for (int64_t k = 0; k < count; ++k)
            checksum += RowChecksum(buffers[size_t(k)]);
    }
    return true;
}

// -- The wire floor: the same rows received from the server in one stream on a plain socket, and decoded.

/// The replay server's port.
uint16_t gServerPort = 0;
/// The bytes of one read of the wire floor.
constexpr size_t kWireRead = 512 * 1024;
/// Room before a read for what the last one left: a row cut at its end, or a reply's header.
constexpr size_t kWireCarry = 4096;

/// The bytes of the row at `p` when `available` bytes hold it whole, else 0.
size_t RowBytes(const uint8_t* p, size_t available) {
    // Status byte and integer, status byte and double, then the decimal's header.
    size_t size = 5 + 9 + 1 + 9;
    if (available < size)
        return 0;
    int32_t count = 0;
    std::memcpy(&count, p + 14 + 1 + 5, sizeof count);
    if (count < 0 || count > 64)
        return 0;
    size += size_t(count) + 5;
    if (available < size)
        return 0;
    int32_t length = 0;
    std::memcpy(&length, p + size - 4, sizeof length);
    if (length > 0 || length < -64)
        return 0;
    size += 2 * size_t(-length) + 9;
    return available < size ? 0 : size;
}

/// A connection to the replay server on loopback; -1 when there is none.
int ConnectToServer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(gServerPort);
    const int on = 1;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

/// Asks the server on `fd` for the first `rows` rows of a result in one stream, and decodes them into the buffers,
/// a rowset at a time, as they come: every read asks for kWireRead bytes and waits for them all (or for the end of
/// the stream), and what it leaves of a row moves to the front for the next one.
[[gnu::noinline]] bool FetchAllReceived(int fd, int64_t rows, std::vector<uint8_t>& received,
                                        std::vector<BenchRow>& buffers, uint64_t& checksum, std::string& error) {
    const std::string request = "1 SEND-ROWS\r\nRow-Count: " + std::to_string(rows) + "\r\n\r\n";
    iovec piece{const_cast<char*>(request.data()), request.size()};
    if (!WriteAll(fd, {piece})) {
        error = "the request could not be sent";
        return false;
    }
    uint8_t* const data = received.data();
    size_t start = 0;
    size_t end = 0;
    bool header = true;
    int64_t decoded = 0;
    size_t filled = 0;
    while (decoded < rows || header) {
        if (header) {
            const std::string_view held(reinterpret_cast<const char*>(data + start), end - start);
            const size_t close = held.find("\r\n\r\n");
            if (close != std::string_view::npos) {
                if (held.rfind("1 OK\r\nRow-Count-Sent: " + std::to_string(rows) + "\r\n", 0) != 0) {
                    error = "the server did not announce the rows";
                    return false;
                }
                start += close + 4;
                header = false;
                continue;
            }
        } else {
            const size_t size = RowBytes(data + start, end - start);
            if (size > 0) {
                const uint8_t* p = data + start;
                if (!DecodeRow(p, buffers[filled])) {
                    error = "row " + std::to_string(decoded) + " could not be decoded";
                    return false;
                }
                start += size;
                ++decoded;
                if (++filled == kRowsetSize || decoded == rows) {
                    for (size_t k = 0; k < filled; ++k)
                        checksum += RowChecksum(buffers[k]);
                    filled = 0;
                }
                continue;
            }
        }
        // Nothing whole is left: the rest goes to the front, and the next read follows it.
        if (end - start > kWireCarry) {
            error = "a row or a header larger than the carry";
            return false;
        }
        std::memmove(data, data + start, end - start);
        end -= start;
        start = 0;
        ssize_t got = -1;
        do
            got = ::recv(fd, data + end, kWireRead, MSG_WAITALL);
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            error = "the stream ended after " + std::to_string(decoded) + " rows";
            return false;
        }
        end += size_t(got);
    }
    return true;
}

/// The wire floor in its own process: a warm-up of a few rows, then the best of a few passes over the rows, each on
/// a connection of its own made before its measure.
Measure RunWireFloor(int64_t rows, std::vector<BenchRow>& buffers) {
    Measure measure;
    measure.fRows = rows;
    std::string error;
    std::vector<uint8_t> received(kWireCarry + kWireRead);
    auto pass = [&](int64_t count, uint64_t& checksum, Measure* timed) {
        const int fd = ConnectToServer();
        if (fd < 0) {
            error = "no connection to the server";
            return false;
        }
        bool ok = false;
        if (timed == nullptr)
            ok = FetchAllReceived(fd, count, received, buffers, checksum, error);
        else
            ok = Timed(*timed, [&] { return FetchAllReceived(fd, count, received, buffers, checksum, error); });
        ::close(fd);
        return ok;
    };
    uint64_t warmChecksum = 0;
    bool ok = pass(std::min<int64_t>(rows, 1000), warmChecksum, nullptr);
    for (int round = 0; round < gFloorPasses && ok; ++round) {
        Measure one;
        one.fRows = rows;
        ok = pass(rows, one.fChecksum, &one);
        if (round == 0 || one.fCpuSeconds < measure.fCpuSeconds)
            measure = one;
    }
    measure.fPeakKiB = PeakKiB();
    measure.fOk = ok;
    std::snprintf(measure.fError, sizeof measure.fError, "%s", error.c_str());
    return measure;
}

// -- The driver.

/// The driver's records of the handle, for a failure's message.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    SQLCHAR state[8];
    SQLCHAR message[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT record = 1;
         SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length) == SQL_SUCCESS; ++record)
        text += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message) + "; ";
    return text;
}

/// Binds the five columns of `rows`, the first of an array of rows.
bool BindRow(SQLHSTMT statement, BenchRow* row) {
    return SQL_SUCCEEDED(SQLBindCol(statement, 1, SQL_C_SLONG, &row->fInteger, 0, &row->fIntegerLength)) &&
           SQL_SUCCEEDED(SQLBindCol(statement, 2, SQL_C_DOUBLE, &row->fDouble, 0, &row->fDoubleLength)) &&
           SQL_SUCCEEDED(
               SQLBindCol(statement, 3, SQL_C_CHAR, row->fDecimal, sizeof row->fDecimal, &row->fDecimalLength)) &&
           SQL_SUCCEEDED(SQLBindCol(statement, 4, SQL_C_CHAR, row->fText, sizeof row->fText, &row->fTextLength)) &&
           SQL_SUCCEEDED(SQLBindCol(statement, 5, SQL_C_TYPE_TIMESTAMP, &row->fStamp, 0, &row->fStampLength));
}

/// The double column read as text (SQL_C_CHAR, a buffer of its display size and the terminator), and the number of
/// the text into `row` as SQL_C_DOUBLE would have put it: the text must read back as the column's double.
bool GetDoubleAsText(SQLHSTMT statement, BenchRow& row) {
    char text[25];
    SQLLEN length = 0;
    if (SQLGetData(statement, 2, SQL_C_CHAR, text, sizeof text, &length) != SQL_SUCCESS || length <= 0 ||
        length >= SQLLEN(sizeof text))
        return false;
    const std::from_chars_result read = std::from_chars(text, text + length, row.fDouble);
    row.fDoubleLength = sizeof row.fDouble;
    return read.ec == std::errc() && read.ptr == text + length;
}

/// Gets the five columns of the current row into `row`; with `doubleAsText` the double through its text.
bool GetRow(SQLHSTMT statement, BenchRow& row, bool doubleAsText) {
    return SQLGetData(statement, 1, SQL_C_SLONG, &row.fInteger, 0, &row.fIntegerLength) == SQL_SUCCESS &&
           (doubleAsText
                ? GetDoubleAsText(statement, row)
                : SQLGetData(statement, 2, SQL_C_DOUBLE, &row.fDouble, 0, &row.fDoubleLength) == SQL_SUCCESS) &&
           SQLGetData(statement, 3, SQL_C_CHAR, row.fDecimal, sizeof row.fDecimal, &row.fDecimalLength) ==
               SQL_SUCCESS &&
           SQLGetData(statement, 4, SQL_C_CHAR, row.fText, sizeof row.fText, &row.fTextLength) == SQL_SUCCESS &&
           SQLGetData(statement, 5, SQL_C_TYPE_TIMESTAMP, &row.fStamp, 0, &row.fStampLength) == SQL_SUCCESS;
}

/// Executes the query of `rows` rows and fetches them all in the mode; false with the reason in `error`.
[[gnu::noinline]] bool FetchAll(SQLHSTMT statement, EMode mode, int64_t rows, std::vector<BenchRow>& buffers,
                                uint64_t& checksum, std::string& error) {
    const std::string text = "SELECT i, r, d, s, ts FROM fetch_bench_" + std::to_string(rows);
    if (!SQL_SUCCEEDED(
            SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS))) {
        error = "execution: " + Diagnostics(SQL_HANDLE_STMT, statement);
        return false;
    }
    SQLULEN fetched = 0;
    const bool rowset = mode == EMode::kRowset;
    const bool getData = mode == EMode::kGetData || mode == EMode::kManager || mode == EMode::kGetDataDoubleText;
    if (SQLSetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(BenchRow)), 0) !=
            SQL_SUCCESS ||
        SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset ? kRowsetSize : 1), 0) !=
            SQL_SUCCESS ||
        SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0) != SQL_SUCCESS ||
        (!getData && !BindRow(statement, buffers.data()))) {
        error = "binding: " + Diagnostics(SQL_HANDLE_STMT, statement);
        return false;
    }
    int64_t seen = 0;
    for (;;) {
        const SQLRETURN rc = SQLFetch(statement);
        if (rc == SQL_NO_DATA)
            break;
        if (rc != SQL_SUCCESS) {
            error = "fetch: " + Diagnostics(SQL_HANDLE_STMT, statement);
            return false;
        }
        if (getData && !GetRow(statement, buffers[0], mode == EMode::kGetDataDoubleText)) {
            error = "get data: " + Diagnostics(SQL_HANDLE_STMT, statement);
            return false;
        }
        for (SQLULEN k = 0; k < fetched; ++k)
            checksum += RowChecksum(buffers[k]);
        seen += int64_t(fetched);
    }
    SQLFreeStmt(statement, SQL_CLOSE);
    SQLFreeStmt(statement, SQL_UNBIND);
    if (seen != rows) {
        error = "fetched " + std::to_string(seen) + " rows of " + std::to_string(rows);
        return false;
    }
    return true;
}

/// The decode floor in its own process: a warm-up of a few rows, then the best of a few passes over the rows (a
/// pass is short, so one pass would show the machine's load more than the loop).
Measure RunDecodeFloor(int64_t rows, std::vector<BenchRow>& buffers) {
    Measure measure;
    measure.fRows = rows;
    const EncodedRows encoded = EncodeRowsWithLibrary();
    uint64_t warmChecksum = 0;
    bool ok = FetchAllDecoded(encoded, std::min<int64_t>(rows, 1000), buffers, warmChecksum);
    for (int pass = 0; pass < gFloorPasses && ok; ++pass) {
        uint64_t checksum = 0;
        const double start = ThreadCpuSeconds();
        const auto wall = std::chrono::steady_clock::now();
        ok = FetchAllDecoded(encoded, rows, buffers, checksum);
        const double cpu = ThreadCpuSeconds() - start;
        if (pass == 0 || cpu < measure.fCpuSeconds) {
            measure.fCpuSeconds = cpu;
            measure.fWallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        }
        measure.fChecksum = checksum;
    }
    measure.fOk = ok;
    if (!ok)
        std::snprintf(measure.fError, sizeof measure.fError, "the floor could not decode the rows");
    return measure;
}

/// The driver (or the stub driver, for the manager floor) in its own process, connected to the data source: a
/// warm-up of a few rows, then the measured rows.
Measure RunDriver(EMode mode, const std::string& dataSource, int64_t rows, std::vector<BenchRow>& buffers) {
    Measure measure;
    measure.fRows = rows;
    std::string error;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string dsn = dataSource;
    SQLCHAR user[] = "bench";
    SQLCHAR password[] = "bench";
    bool ok = false;
    if (!SQL_SUCCEEDED(
            SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS, user, SQL_NTS, password, SQL_NTS))) {
        error = "connection: " + Diagnostics(SQL_HANDLE_DBC, dbc);
    } else {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement);
        uint64_t warmChecksum = 0;
        ok = FetchAll(statement, mode, std::min<int64_t>(rows, 1000), buffers, warmChecksum, error);
        ok = ok && Timed(measure, [&] { return FetchAll(statement, mode, rows, buffers, measure.fChecksum, error); });
    }
    if (statement != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    measure.fPeakKiB = PeakKiB();
    measure.fOk = ok;
    std::snprintf(measure.fError, sizeof measure.fError, "%s", error.c_str());
    return measure;
}

/// The client's work in its own process, with its idle thread unless --single-threaded.
Measure RunClient(EMode mode, const std::string& dataSource, int64_t rows) {
    std::optional<corv::bench::StIdleThread> idle;
    if (!gSingleThreaded)
        idle.emplace();
    std::vector<BenchRow> buffers(kRowsetSize);
    switch (mode) {
    case EMode::kDecode:
        return RunDecodeFloor(rows, buffers);
    case EMode::kWire:
        return RunWireFloor(rows, buffers);
    case EMode::kManager:
        return RunDriver(mode, "fetchbench_stub", rows, buffers);
    default:
        return RunDriver(mode, dataSource, rows, buffers);
    }
}

/// Runs the client in a child process and collects what it measured.
Measure RunInChild(EMode mode, const std::string& dataSource, int64_t rows) {
    int channel[2];
    Measure measure;
    if (::pipe(channel) != 0) {
        std::snprintf(measure.fError, sizeof measure.fError, "no pipe");
        return measure;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const Measure measured = RunClient(mode, dataSource, rows);
        const ssize_t written = ::write(channel[1], &measured, sizeof measured);
        std::_Exit(written == ssize_t(sizeof measured) ? 0 : 1);
    }
    ::close(channel[1]);
    size_t got = 0;
    while (child > 0 && got < sizeof measure) {
        const ssize_t n = ::read(channel[0], reinterpret_cast<char*>(&measure) + got, sizeof measure - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(channel[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (got != sizeof measure) {
        measure = Measure();
        std::snprintf(measure.fError, sizeof measure.fError, "the client process ended without its figures");
    }
    return measure;
}

// ---- The run -------------------------------------------------------------------------------------------------

struct Options {
    bool fSmall = false;
    int fRounds = 3;
    /// The page sizes of the data sources measured, one after the other; 0 is the data source's default.
    std::vector<int64_t> fPageSizes = {0, 1000};
    /// With --rows: that size alone.
    int64_t fRows = 0;
    /// The cases measured, by EMode (--mode): all unless told.
    std::vector<bool> fModes = std::vector<bool>(std::size(kModeOptions), true);
};

/// The cases of a list such as "decode,wire,rowset" into `modes`; false on a name of no case.
bool ParseModes(std::string_view list, std::vector<bool>& modes) {
    std::vector<bool> chosen(std::size(kModeOptions), false);
    while (!list.empty()) {
        const size_t comma = std::min(list.find(','), list.size());
        const std::string_view name = list.substr(0, comma);
        const auto* found = std::find(std::begin(kModeOptions), std::end(kModeOptions), name);
        if (found == std::end(kModeOptions))
            return false;
        chosen[size_t(found - std::begin(kModeOptions))] = true;
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    modes = chosen;
    return true;
}

/// Keeps in `best` the round of the least CPU time, with the largest peak memory of any round; a failed round
/// stands for the case.
void KeepBest(Measure& best, const Measure& measure) {
    if (!measure.fOk) {
        best = measure;
        return;
    }
    if (best.fRows != 0 && !best.fOk)
        return;
    const int64_t peak = std::max(best.fPeakKiB, measure.fPeakKiB);
    if (!best.fOk || measure.fCpuSeconds < best.fCpuSeconds)
        best = measure;
    best.fPeakKiB = peak;
}

/// The name of the data source of a page size (0: the data source's default).
std::string DataSourceOf(int64_t pageSize) {
    return pageSize == 0 ? std::string("fetchbench_default") : "fetchbench_" + std::to_string(pageSize);
}

std::string PagesText(int64_t pageSize) {
    return pageSize == 0 ? std::string("the data source's default page size")
                         : "pages of " + std::to_string(pageSize) + " rows";
}

// The modes in the order of a round and of the table.
constexpr EMode kModeOrder[] = {EMode::kDecode, EMode::kWire,    EMode::kManager,          EMode::kRowset,
                                EMode::kFetch,  EMode::kGetData, EMode::kGetDataDoubleText};
constexpr size_t kModes = std::size(kModeOrder);

/// The instructions a row the driver's cases aim at with the data source's default page size (as
/// bench/instructions-a-row.sh counts them).
constexpr struct {
    EMode fMode;
    int fInstructions;
} kInstructionTargets[] = {{EMode::kRowset, 1000}, {EMode::kFetch, 1400}, {EMode::kGetData, 3200}};

/// The measures of one data source: [mode][size].
using Measures = std::vector<std::vector<Measure>>;

double PerRow(const Measure& measure) { return measure.fCpuSeconds * 1e6 / double(measure.fRows); }

/// "N.NNx" of the measure against the floor, or "-" where there is no ratio to give.
std::string RatioText(const Measure& measure, const Measure& floor) {
    if (&measure == &floor || !measure.fOk || !floor.fOk || PerRow(floor) <= 0)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2fx", PerRow(measure) / PerRow(floor));
    return text;
}

/// Measures every wanted case at every size with one data source and prints the table; false when a case failed.
bool MeasureDataSource(const Options& options, int64_t pageSize, const std::vector<int64_t>& sizes,
                       Measures& measured) {
    const std::string dataSource = DataSourceOf(pageSize);
    std::printf("\nFetch of rows of an integer, a double, a decimal, a text of %d characters and a timestamp; %s; "
                "best of %d rounds; %s\n",
                kTextLength, PagesText(pageSize).c_str(), options.fRounds,
                gSingleThreaded ? "a client of one thread" : "a client with a second, idle thread");
    std::printf("%-18s %9s %12s %12s %7s %8s %8s %10s\n", "case", "rows", "rows/s", "CPU us/row", "system", "x wire",
                "x decode", "peak KiB");
    bool failed = false;
    measured.assign(kModes, std::vector<Measure>(sizes.size()));
    for (size_t s = 0; s < sizes.size(); ++s) {
        // The rounds of the cases of one size take turns, so that a change in the machine's load weighs on all of
        // them alike; each case keeps its best round.
        for (int round = 0; round < options.fRounds; ++round) {
            for (const EMode mode : kModeOrder) {
                if (options.fModes[size_t(mode)])
                    KeepBest(measured[size_t(mode)][s], RunInChild(mode, dataSource, sizes[s]));
            }
        }
        const Measure& decode = measured[size_t(EMode::kDecode)][s];
        const Measure& wire = measured[size_t(EMode::kWire)][s];
        const Measure& reference = decode.fOk ? decode : wire;
        for (const EMode mode : kModeOrder) {
            if (!options.fModes[size_t(mode)])
                continue;
            const Measure& measure = measured[size_t(mode)][s];
            if (!measure.fOk) {
                std::printf("%-18s %9lld  failed: %s\n", ModeName(mode), static_cast<long long>(sizes[s]),
                            measure.fError);
                failed = true;
                continue;
            }
            // The stub driver delivers nothing; every other case must have seen the rows the decode floor decoded.
            if (mode != EMode::kManager && reference.fOk && measure.fChecksum != reference.fChecksum) {
                std::printf("%-18s %9lld  failed: the rows fetched differ from the rows decoded\n", ModeName(mode),
                            static_cast<long long>(sizes[s]));
                failed = true;
                continue;
            }
            // The split is sampled at the scheduler's ticks: it means something only for a longer run.
            char system[16] = "-";
            if (mode != EMode::kDecode && measure.fCpuSeconds >= 0.1)
                std::snprintf(system, sizeof system, "%.0f%%", measure.fSystemShare * 100);
            char peak[24] = "-";
            if (mode != EMode::kDecode)
                std::snprintf(peak, sizeof peak, "%lld", static_cast<long long>(measure.fPeakKiB));
            std::printf("%-18s %9lld %12.0f %12.3f %7s %8s %8s %10s\n", ModeName(mode),
                        static_cast<long long>(sizes[s]), double(measure.fRows) / measure.fWallSeconds, PerRow(measure),
                        system, RatioText(measure, wire).c_str(), RatioText(measure, decode).c_str(), peak);
        }
    }
    return !failed;
}

/// The cases against the floors at the largest size, the driver manager's share of SQLGetData apart, and the
/// memory against that at 10,000 rows.
void PrintSummary(const Options& options, int64_t pageSize, const std::vector<int64_t>& sizes,
                  const Measures& measured) {
    const size_t last = sizes.size() - 1;
    auto at = [&](EMode mode) -> const Measure& { return measured[size_t(mode)][last]; };
    const Measure& wire = at(EMode::kWire);
    const Measure& decode = at(EMode::kDecode);
    std::printf("\nAt %lld rows, %s%s: client CPU a row\n", static_cast<long long>(sizes[last]),
                PagesText(pageSize).c_str(),
                options.fSmall ? " (a small run, to keep the benchmark working: not judged)" : "");
    for (const EMode mode : {EMode::kRowset, EMode::kFetch, EMode::kGetData, EMode::kGetDataDoubleText}) {
        if (!at(mode).fOk)
            continue;
        std::printf("%-18s %7.3f us  %8s the wire floor  %8s the decode floor\n", ModeName(mode), PerRow(at(mode)),
                    RatioText(at(mode), wire).c_str(), RatioText(at(mode), decode).c_str());
    }
    const Measure& getData = at(EMode::kGetData);
    const Measure& manager = at(EMode::kManager);
    if (getData.fOk && manager.fOk) {
        // What the driver spends beyond the driver manager, as a measure of its own against the floors.
        Measure driver = getData;
        driver.fCpuSeconds =
            std::max(0.0, getData.fCpuSeconds - manager.fCpuSeconds * double(getData.fRows) / double(manager.fRows));
        std::printf("  of SQLGetData: the driver manager %.3f us (%.0f%%); the rest %.3f us, %s the wire floor, %s "
                    "the decode floor\n",
                    PerRow(manager), PerRow(manager) / PerRow(getData) * 100, PerRow(driver),
                    RatioText(driver, wire).c_str(), RatioText(driver, decode).c_str());
    }
    const auto at10k = std::find(sizes.begin(), sizes.end(), 10000);
    if (at10k != sizes.end() && size_t(at10k - sizes.begin()) != last) {
        for (const EMode mode : {EMode::kRowset, EMode::kFetch, EMode::kGetData}) {
            const Measure& small = measured[size_t(mode)][size_t(at10k - sizes.begin())];
            if (!at(mode).fOk || !small.fOk)
                continue;
            const double growth = double(at(mode).fPeakKiB) / double(small.fPeakKiB);
            std::printf("%-18s peak memory %.3fx that at 10,000 rows (target: flat, <= 1.1x) %s\n", ModeName(mode),
                        growth,
                        options.fSmall  ? ""
                        : growth <= 1.1 ? "met"
                                        : "missed");
        }
    }
}

int Run(const Options& options) {
    // The driver manager's files of this run: the built driver and the stub driver, and data sources for the
    // replay server, one a page size.
    char pattern[] = "/tmp/orvane-fetch-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("listen");
        return 1;
    }
    gServerPort = ntohs(address.sin_port);
    const pid_t server = ::fork();
    if (server == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ReplayServer(listener, EncodeRowsWithLibrary()).Run();
    }
    ::close(listener);
    std::ofstream(folder / "odbcinst.ini")
        << "[ODBC Drivers]\nOrvane = Installed\nOrvaneStub = Installed\n\n"
           "[Orvane]\nDriver = "
        << ORVANE_DRIVER_PATH << "\n\n[OrvaneStub]\nDriver = " << STUB_DRIVER_PATH << "\n";
    {
        std::ofstream odbc(folder / "odbc.ini");
        odbc << "[ODBC Data Sources]\nfetchbench_stub = OrvaneStub\n";
        for (const int64_t pageSize : options.fPageSizes)
            odbc << DataSourceOf(pageSize) << " = Orvane\n";
        odbc << "\n[fetchbench_stub]\nDriver = OrvaneStub\n";
        for (const int64_t pageSize : options.fPageSizes) {
            odbc << "\n[" << DataSourceOf(pageSize) << "]\nDriver = Orvane\nServer = 127.0.0.1\nPort = " << gServerPort
                 << "\n";
            if (pageSize > 0)
                odbc << "DefaultPageSize = " << pageSize << "\n";
        }
    }
    ::setenv("ODBCINSTINI", (folder / "odbcinst.ini").c_str(), 1);
    ::setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);

    std::vector<int64_t> sizes = {1000, 10000, 100000, 1000000};
    if (options.fSmall)
        sizes = {1000, 10000};
    if (options.fRows > 0)
        sizes = {options.fRows};
    std::printf("Floors: decode-limit decodes the rows from memory; wire-limit receives the same rows from the server "
                "in one stream on a plain socket, in reads of %zu KiB, and decodes them the same way; manager-limit "
                "makes the SQLGetData case's calls through the driver manager into a driver that returns at once.\n",
                kWireRead / 1024);
    bool failed = false;
    std::vector<Measures> measured(options.fPageSizes.size());
    for (size_t d = 0; d < options.fPageSizes.size(); ++d)
        failed = !MeasureDataSource(options, options.fPageSizes[d], sizes, measured[d]) || failed;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (failed)
        return 1;
    for (size_t d = 0; d < options.fPageSizes.size(); ++d)
        PrintSummary(options, options.fPageSizes[d], sizes, measured[d]);
    std::printf("\nTargets in client instructions a row with the data source's default page size (counted by "
                "bench/instructions-a-row.sh):");
    for (const auto& target : kInstructionTargets)
        std::printf(" %s <= %d;", ModeName(target.fMode), target.fInstructions);
    std::printf(" the peak memory flat in the row count.\n");
    return 0;
}

} // namespace
} // namespace fetch_bench

int main(int argc, char** argv) {
    fetch_bench::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            options.fSmall = true;
            options.fRounds = 1;
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            options.fRounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strncmp(argv[i], "--rows=", 7) == 0) {
            options.fRows = std::max(1LL, std::atoll(argv[i] + 7));
        } else if (std::strcmp(argv[i], "--single-threaded") == 0) {
            fetch_bench::gSingleThreaded = true;
        } else if (std::strncmp(argv[i], "--floor-passes=", 15) == 0) {
            fetch_bench::gFloorPasses = std::max(1, std::atoi(argv[i] + 15));
        } else if (std::strncmp(argv[i], "--mode=", 7) == 0 && fetch_bench::ParseModes(argv[i] + 7, options.fModes)) {
        } else if (std::strncmp(argv[i], "--page-size=", 12) == 0) {
            const char* size = argv[i] + 12;
            options.fPageSizes = {std::strcmp(size, "default") == 0 ? 0 : std::max(1LL, std::atoll(size))};
        } else {
            std::fprintf(stderr,
                         "usage: %s [--small] [--rounds=N] [--rows=N] [--mode=CASE,...] [--floor-passes=N] "
                         "[--page-size=ROWS|default] [--single-threaded]\n"
                         "CASE: decode, wire, manager, rowset, fetch, getdata or getdata-text\n",
                         argv[0]);
            return 2;
        }
    }
    return fetch_bench::Run(options);
}
