#include "services/http/charset.h"

#include <errno.h>
#include <iconv.h>

namespace hotshell::http {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsUtf8(std::string_view charset) {
  std::string name;
  for (char c : charset) name += Lower(c);
  return name == "utf-8" || name == "utf8";
}

// Owns one iconv descriptor.
class Converter {
 public:
  explicit Converter(const std::string& from) : _cd(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return _cd != reinterpret_cast<iconv_t>(-1); }

  std::string Convert(ByteView input) {
    std::string out;
    out.reserve(input.size() * 2 + 16);
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(input.data()));
    size_t inLeft = input.size();
    bool flushing = false;  // input used up: write out any shift state that is left
    char buffer[16384];
    for (;;) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t rc = flushing ? iconv(_cd, nullptr, nullptr, &outPtr, &outLeft)
                                 : iconv(_cd, &in, &inLeft, &outPtr, &outLeft);
      const int error = rc == static_cast<size_t>(-1) ? errno : 0;
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (error == E2BIG) continue;  // the buffer is full: go round again
      if (flushing) break;
      if (error == EILSEQ) {  // an invalid byte: replace it and carry on after it
        out += kReplacement;
        ++in;
        --inLeft;
        continue;
      }
      if (error == EINVAL) out += kReplacement;  // the body ends inside a character
      else if (error != 0) break;
      flushing = true;
    }
    return out;
  }

 private:
  iconv_t _cd;
};

}  // namespace

std::string CharsetOf(std::string_view contentType) {
  size_t semicolon = contentType.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = contentType.substr(semicolon + 1);
    const size_t next = rest.find(';');
    std::string_view param = Trim(rest.substr(0, next));
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name;
    for (char c : Trim(param.substr(0, eq))) name += Lower(c);
    if (name != "charset") continue;
    std::string_view value = Trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(Trim(value));
  }
  return {};
}

std::string DecodeText(ByteView body, std::string_view contentType) {
  const std::string charset = CharsetOf(contentType);
  if (!charset.empty() && !IsUtf8(charset)) {
    Converter converter(charset);
    if (converter.ok()) return converter.Convert(body);
  }
  return std::string(reinterpret_cast<const char*>(body.data()), body.size());
}

}  // namespace hotshell::http
