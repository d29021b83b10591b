#pragma once
// Text from a response body: the charset named by the content type, converted to UTF-8.
#include <string>
#include <string_view>

#include "services/bytes.h"

namespace hotshell::http {

// The charset parameter of a content type ("text/plain; charset=GBK" → "GBK"); empty when none.
std::string CharsetOf(std::string_view contentType);

// The body as UTF-8. No charset or a UTF-8 one: the bytes as they are. A charset that iconv does
// not know: the bytes as they are. Bytes that are invalid in the charset become U+FFFD.
// Where the C library has no iconv (Android before API 28; HOTSHELL_HAS_ICONV is 0), the common
// charsets below are still decoded and any other is "not known".
std::string DecodeText(ByteView body, std::string_view contentType);

// The common charsets without iconv: US-ASCII, ISO-8859-1 and UTF-16 (by its byte-order mark, or
// little-endian without one), UTF-16LE and UTF-16BE, with the results iconv gives for them. False
// for any other charset.
bool DecodeCommonCharset(std::string_view charset, ByteView body, std::string& out);

}  // namespace hotshell::http
