// [SECTION] Charset names
// [SECTION] The common charsets, decoded here
// [SECTION] Everything else, through iconv where the C library has it
// [SECTION] A body's text
#include "services/http/charset.h"

#include <utf8.h>

#include <cstdint>
#include <iterator>

// iconv is in glibc, and in Android's C library from API 28 on.
#ifndef HOTSHELL_HAS_ICONV
#if defined(__GLIBC__) || (defined(__ANDROID__) && __ANDROID_API__ >= 28)
#define HOTSHELL_HAS_ICONV 1
#else
#define HOTSHELL_HAS_ICONV 0
#endif
#endif

#if HOTSHELL_HAS_ICONV
#include <errno.h>
#include <iconv.h>
#endif

namespace hotshell::http {
namespace {

// The callers have replaced surrogates and stay below U+10FFFF, so no check is needed here.
void AppendUtf8(std::string& out, uint32_t codePoint) { utf8::unchecked::append(codePoint, std::back_inserter(out)); }

// [SECTION] Charset names

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string LowerName(std::string_view charset) {
  std::string name;
  for (char c : charset) name += Lower(c);
  return name;
}

bool IsUtf8(std::string_view charset) {
  const std::string name = LowerName(charset);
  return name == "utf-8" || name == "utf8";
}

bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

// [SECTION] The common charsets, decoded here

// Each byte is a code point up to `highest`; a byte above it is invalid.
std::string DecodeSingleBytes(ByteView body, uint32_t highest) {
  std::string out;
  out.reserve(body.size() * 2);
  for (uint8_t b : body) {
    if (b > highest) out += kReplacement;
    else AppendUtf8(out, b);
  }
  return out;
}

// As iconv reports them and DecodeText handles the reports: a unit that cannot start a character
// (a lone low surrogate, a high one not followed by a low one) is replaced and decoding goes on
// one byte later; a body that ends inside a character ends with one replacement.
std::string DecodeUtf16(ByteView body, bool bigEndian, bool readByteOrderMark) {
  std::string out;
  out.reserve(body.size() * 2);
  size_t i = 0;
  if (readByteOrderMark && body.size() >= 2) {
    if ((body[0] == 0xFE && body[1] == 0xFF) || (body[0] == 0xFF && body[1] == 0xFE)) {
      bigEndian = body[0] == 0xFE;
      i = 2;
    }
  }
  auto unit = [&](size_t at) -> uint32_t {
    return bigEndian ? (body[at] << 8) | body[at + 1] : body[at] | (body[at + 1] << 8);
  };
  while (i < body.size()) {
    if (body.size() - i < 2) {
      out += kReplacement;
      break;
    }
    const uint32_t first = unit(i);
    if (first < 0xD800 || first > 0xDFFF) {
      AppendUtf8(out, first);
      i += 2;
      continue;
    }
    if (first >= 0xDC00) {
      out += kReplacement;
      i += 1;
      continue;
    }
    if (body.size() - i < 4) {
      out += kReplacement;
      break;
    }
    const uint32_t second = unit(i + 2);
    if (second < 0xDC00 || second > 0xDFFF) {
      out += kReplacement;
      i += 1;
      continue;
    }
    AppendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    i += 4;
  }
  return out;
}

}  // namespace

bool DecodeCommonCharset(std::string_view charset, ByteView body, std::string& out) {
  const std::string name = LowerName(charset);
  if (IsOneOf(name, {"us-ascii", "ascii"})) out = DecodeSingleBytes(body, 0x7F);
  else if (IsOneOf(name, {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1"})) out = DecodeSingleBytes(body, 0xFF);
  // Without a mark, the machine's order, as glibc's iconv reads it: little-endian on every
  // desktop and phone we build for.
  else if (IsOneOf(name, {"utf-16", "utf16"})) out = DecodeUtf16(body, false, true);
  else if (IsOneOf(name, {"utf-16be", "utf16be"})) out = DecodeUtf16(body, true, false);
  else if (IsOneOf(name, {"utf-16le", "utf16le"})) out = DecodeUtf16(body, false, false);
  else return false;
  return true;
}

namespace {

// [SECTION] Everything else, through iconv where the C library has it

#if HOTSHELL_HAS_ICONV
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
#endif

}  // namespace

// [SECTION] A body's text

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
#if HOTSHELL_HAS_ICONV
    Converter converter(charset);
    if (converter.ok()) return converter.Convert(body);
#else
    if (std::string out; DecodeCommonCharset(charset, body, out)) return out;
#endif
  }
  return std::string(reinterpret_cast<const char*>(body.data()), body.size());
}

}  // namespace hotshell::http
