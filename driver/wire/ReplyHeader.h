// The reply header of a request as it arrives, and the reading of its lines.
#pragma once

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBuffer;

/// The raw bytes of one reply header, up to and including its first CR LF CR LF, gathered as they arrive
/// and decoded once complete (so that a character split between two reads stays whole). Zero bytes that
/// come before the first other byte are skipped. At most kMaxBytes bytes are kept.
class CReplyHeader {
public:
    static constexpr size_t kMaxBytes = 8 * 1024 * 1024;
    enum EState { eIncomplete, eComplete, eTooLong };

    /// Starts a new header.
    void Clear();
    /// Appends at most `count` bytes, stopping after the end of the header; answers the bytes taken.
    uint32_t Append(const char* bytes, uint32_t count);
    /// Takes from the buffer what CBuffer::GetAnswerSize allows, until the header is complete or too long
    /// or nothing is buffered; the bytes after the header stay in the buffer.
    EState TakeFrom(CBuffer& buffer);
    EState GetState() const { return fState; }
    /// The header decoded in the character set.
    void Decode(corv::CharSet charSet, corv::VString& out) const;

private:
    std::string fBytes;
    EState fState = eIncomplete;
};

/// Reading reply headers: a first line "<request ID>OK" or "<request ID>ERROR", then lines "Name: value"
/// (a value may come in Base64 under "Name-Base64:"), all separated by CR LF. Names are compared without
/// regard to ASCII case.
class ReplyHeaderLines {
public:
    ReplyHeaderLines() = delete;

    /// Whether the header begins with the request ID (which ends with its blank), "OK" and CR LF.
    static bool IsSuccess(const corv::VString& header, const corv::VString& requestID);
    /// Whether the header begins with the request ID: a reply to this request, successful or not.
    static bool IsReplyTo(const corv::VString& header, const corv::VString& requestID);
    /// The text of a failed reply: what follows "Error-Description:" up to the end of its line; without
    /// that line, the whole header without its final CR LF CR LF.
    static void GetErrorText(const corv::VString& header, corv::VString& out);

    /// The tokens of the header's value, or null when the header is absent or its value empty. The value
    /// runs from the name and ":" (or "-Base64:", then decoded when it decodes to a non-empty text) to the
    /// end of its line; tokens are separated by blanks, and one that begins with a double quote, a single
    /// quote or "[" runs to the matching double quote, single quote or "]", both kept.
    static std::unique_ptr<std::vector<corv::VString>> CreateStringVector(const corv::VString& name,
                                                                          const corv::VString& header);
    /// The first token of the header's value read as a decimal 32-bit number; 0 when the header is
    /// absent or empty or its first token is no such number.
    static int32_t GetLong(const corv::VString& name, const corv::VString& header);
    /// A token read as a decimal 64-bit number (a sign allowed, nothing else); false for null, an empty token or
    /// another text.
    static bool ReadNumber(const corv::VString* token, int64_t& out);

    /// The 0-based position of `needle` in `text` from `from` on, ASCII letters compared without regard
    /// to case; -1 when absent.
    static int32_t FindNoCase(const corv::VString& text, const corv::VString& needle, int32_t from = 0);
};
