// HTTPTools: ASCII text helpers for HTTP headers, and the texts of the common headers and MIME terms.
#pragma once

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv {

/// The common HTTP headers, in the order of their codes: HEADER(name, text).
#define CORV_HTTP_COMMON_HEADERS(HEADER)                                                                               \
    HEADER(ACCEPT, "Accept")                                                                                           \
    HEADER(ACCEPT_CHARSET, "Accept-Charset")                                                                           \
    HEADER(ACCEPT_ENCODING, "Accept-Encoding")                                                                         \
    HEADER(ACCEPT_LANGUAGE, "Accept-Language")                                                                         \
    HEADER(ACCESS_CONTROL_REQUEST_METHOD, "Access-Control-Request-Method")                                             \
    HEADER(ACCESS_CONTROL_REQUEST_HEADERS, "Access-Control-Request-Headers")                                           \
    HEADER(AUTHORIZATION, "Authorization")                                                                             \
    HEADER(COOKIE, "Cookie")                                                                                           \
    HEADER(EXPECT, "Expect")                                                                                           \
    HEADER(FROM, "From")                                                                                               \
    HEADER(HOST, "Host")                                                                                               \
    HEADER(IF_MATCH, "If-Match")                                                                                       \
    HEADER(IF_MODIFIED_SINCE, "If-Modified-Since")                                                                     \
    HEADER(IF_NONE_MATCH, "If-None-Match")                                                                             \
    HEADER(IF_RANGE, "If-Range")                                                                                       \
    HEADER(IF_UNMODIFIED_SINCE, "If-Unmodified-Since")                                                                 \
    HEADER(KEEP_ALIVE, "Keep-Alive")                                                                                   \
    HEADER(MAX_FORWARDS, "Max-Forwards")                                                                               \
    HEADER(PROXY_AUTHORIZATION, "Proxy-Authorization")                                                                 \
    HEADER(RANGE, "Range")                                                                                             \
    HEADER(REFERER, "Referer")                                                                                         \
    HEADER(TE, "TE")                                                                                                   \
    HEADER(UPGRADE, "Upgrade")                                                                                         \
    HEADER(USER_AGENT, "User-Agent")                                                                                   \
    HEADER(ORIGIN, "Origin")                                                                                           \
    HEADER(ACCEPT_RANGES, "Accept-Ranges")                                                                             \
    HEADER(ACCESS_CONTROL_ALLOW_ORIGIN, "Access-Control-Allow-Origin")                                                 \
    HEADER(ACCESS_CONTROL_ALLOW_CREDENTIALS, "Access-Control-Allow-Credentials")                                       \
    HEADER(ACCESS_CONTROL_EXPOSE_HEADERS, "Access-Control-Expose-Headers")                                             \
    HEADER(ACCESS_CONTROL_MAX_AGE, "Access-Control-Max-Age")                                                           \
    HEADER(ACCESS_CONTROL_ALLOW_METHODS, "Access-Control-Allow-Methods")                                               \
    HEADER(ACCESS_CONTROL_ALLOW_HEADERS, "Access-Control-Allow-Headers")                                               \
    HEADER(AGE, "Age")                                                                                                 \
    HEADER(ALLOW, "Allow")                                                                                             \
    HEADER(CACHE_CONTROL, "Cache-Control")                                                                             \
    HEADER(CONNECTION, "Connection")                                                                                   \
    HEADER(DATE, "Date")                                                                                               \
    HEADER(ETAG, "ETag")                                                                                               \
    HEADER(CONTENT_ENCODING, "Content-Encoding")                                                                       \
    HEADER(CONTENT_LANGUAGE, "Content-Language")                                                                       \
    HEADER(CONTENT_LENGTH, "Content-Length")                                                                           \
    HEADER(CONTENT_LOCATION, "Content-Location")                                                                       \
    HEADER(CONTENT_MD5, "Content-MD5")                                                                                 \
    HEADER(CONTENT_RANGE, "Content-Range")                                                                             \
    HEADER(CONTENT_TYPE, "Content-Type")                                                                               \
    HEADER(EXPIRES, "Expires")                                                                                         \
    HEADER(LAST_MODIFIED, "Last-Modified")                                                                             \
    HEADER(LOCATION, "Location")                                                                                       \
    HEADER(PRAGMA, "Pragma")                                                                                           \
    HEADER(PROXY_AUTHENTICATE, "Proxy-Authenticate")                                                                   \
    HEADER(RETRY_AFTER, "Retry-After")                                                                                 \
    HEADER(SERVER, "Server")                                                                                           \
    HEADER(SET_COOKIE, "Set-Cookie")                                                                                   \
    HEADER(STATUS, "Status")                                                                                           \
    HEADER(VARY, "Vary")                                                                                               \
    HEADER(WWW_AUTHENTICATE, "WWW-Authenticate")                                                                       \
    HEADER(X_STATUS, "X-Status")                                                                                       \
    HEADER(X_POWERED_BY, "X-Powered-By")                                                                               \
    HEADER(X_VERSION, "X-Version")

/// The codes of the common headers, 0 to 58.
enum HTTPCommonHeaderCode : int32_t {
#define CORV_HEADER_CODE(name, text) HEADER_##name,
    CORV_HTTP_COMMON_HEADERS(CORV_HEADER_CODE)
#undef CORV_HEADER_CODE
        HEADER_COMMON_COUNT
};

/// Static helpers over ASCII header texts. Case-insensitive means that only A to Z fold to a to z;
/// every other unit compares as it is. None of them fails: they answer false, 0 or leave their
/// outputs empty.
class HTTPTools {
public:
    HTTPTools() = delete;

    static const VString STRING_EMPTY;
    static const VString STRING_STAR;
    static const VString CONST_MIME_PART_NAME;
    static const VString CONST_MIME_PART_FILENAME;
    static const VString CONST_MIME_MESSAGE_ENCODING_URL;
    static const VString CONST_MIME_MESSAGE_ENCODING_MULTIPART;
    static const VString CONST_MIME_MESSAGE_BOUNDARY;
    static const VString CONST_MIME_MESSAGE_BOUNDARY_DELIMITER;
    static const VString CONST_MIME_MESSAGE_DEFAULT_CONTENT_TYPE;
    static const VString CONST_TEXT_PLAIN;
    static const VString CONST_TEXT_PLAIN_UTF_8;
#define CORV_HEADER_CONSTANT(name, text) static const VString STRING_HEADER_##name;
    CORV_HTTP_COMMON_HEADERS(CORV_HEADER_CONSTANT)
#undef CORV_HEADER_CONSTANT
    static const VString STRING_HEADER_CONTENT_DISPOSITION;
    static const VString STRING_HEADER_TRANSFER_ENCODING;

    /// Same length and units; false when either text has no buffer.
    static bool EqualASCIIVString(const VString& a, const VString& b, bool caseSensitive);
    /// The same against a zero-terminated byte text, each byte one unit; false for null.
    static bool EqualASCIICString(const VString& a, const char* b, bool caseSensitive);
    /// The 1-based position of the first occurrence, 0 when none; 1 for an empty pattern; 0 when the
    /// pattern is longer than the text.
    static int32_t FindASCIIVString(const VString& text, const VString& pattern, bool caseSensitive);
    static int32_t FindASCIICString(const VString& text, const char* pattern, bool caseSensitive);
    static bool BeginsWithASCIIVString(const VString& text, const VString& pattern, bool caseSensitive);
    static bool BeginsWithASCIICString(const VString& text, const char* pattern, bool caseSensitive);
    /// False when the pattern is longer than the text.
    static bool EndsWithASCIIVString(const VString& text, const VString& pattern, bool caseSensitive);
    static bool EndsWithASCIICString(const VString& text, const char* pattern, bool caseSensitive);
    /// Removes every leading and trailing `unit`.
    static void TrimUniChar(VString& ioText, UniChar unit);
    /// The digits of the text before its first '.', read in order (other units skipped); a '-' met
    /// while the value is still 0 makes it negative; wraps in 32 bits.
    static int32_t GetLongFromString(const VString& text);
    /// The header text of a code; STRING_EMPTY above 58.
    static const VString& GetHTTPHeaderName(HTTPCommonHeaderCode code);
    /// The content type (cut before ';' and trimmed when a "charset=" is present) and the
    /// character set named after "charset=" (0 when none).
    static void ExtractContentTypeAndCharset(const VString& value, VString& outContentType, CharSet& outCharSet);
    /// "name = value": the name and the value trimmed of double quotes and blanks; false without '='.
    static bool ExtractFieldNameValue(const VString& text, VString& outName, VString& outValue);
    /// 3 image, 2 text-like (text/, application/xml, /json, javascript, +xml), else 1.
    static int32_t GetMimeTypeKind(const VString& mimeType);
};

} // namespace corv
