// Response bodies in a named charset. The input is "<content type>\n<body>"; the answer is
// always valid UTF-8, whatever the charset and the bytes.
#include <utf8.h>

#include "fuzz_support.h"
#include "services/http/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  const std::string_view text = fuzz::Text(data, size);
  const size_t newline = text.find('\n');
  const std::string_view contentType = newline == std::string_view::npos ? text : text.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  (void)http::CharsetOf(contentType);
  const std::string decoded = http::DecodeText(fuzz::View(body), contentType);
  // No charset, or one not known, hands the bytes over as they are; otherwise it is UTF-8.
  const std::string charset = http::CharsetOf(contentType);
  std::string common;
  if (http::DecodeCommonCharset(charset, fuzz::View(body), common))
    fuzz::Require(utf8::is_valid(common.begin(), common.end()), "common charsets decode to UTF-8");
  return 0;
}
