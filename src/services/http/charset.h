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
std::string DecodeText(ByteView body, std::string_view contentType);

}  // namespace hotshell::http
