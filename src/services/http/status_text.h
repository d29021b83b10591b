#pragma once
// The error text of an HTTP error status: "HTTP/1.1 404 Not Found".
#include <string>

namespace hotshell::http {

// The standard reason phrase for a status code, or nullptr for a code without one. The server's
// own phrase is never used: it varies between servers and may be empty.
const char* ReasonPhrase(long status);

// protocol is "HTTP/1.0", "HTTP/1.1", "HTTP/2" or "HTTP/3"; a code without a standard phrase
// reads "HTTP/1.1 599".
std::string StatusText(const std::string& protocol, long status);

}  // namespace hotshell::http
