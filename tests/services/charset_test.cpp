#include "services/http/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "services/http.h"

namespace hotshell::http {
namespace {

// A phone without iconv decodes the common charsets itself; where iconv is there, they must come
// out exactly as iconv gives them.
TEST(Charset, CommonCharsetsDecodeWithoutIconvAsIconvDoes) {
  struct Case { const char* charset; std::string bytes; std::string text; } cases[] = {
      {"US-ASCII", "abc", "abc"},
      {"ascii", "a\x80z", "a\xEF\xBF\xBDz"},
      {"ISO-8859-1", "caf\xe9 \xff", "café ÿ"},
      {"latin1", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"UTF-16LE", std::string("A\0=\xd8\x00\xde", 6), "A\xF0\x9F\x98\x80"},  // a surrogate pair
      {"UTF-16BE", std::string("\0A\x52\xa0", 4), "A加"},
      {"UTF-16BE", std::string("\xfe\xff\0A", 4), "\xEF\xBB\xBF" "A"},  // the mark is a character here
      {"UTF-16", std::string("\xff\xfe" "A\0", 4), "A"},                  // the mark chooses the order
      {"UTF-16", std::string("\xfe\xff\0A", 4), "A"},
      {"utf-16", std::string("A\0", 2), "A"},                             // no mark: little-endian
      {"UTF-16LE", std::string("A\0B", 3), "A\xEF\xBF\xBD"},             // ends inside a character
      // A lone low half, and a high half without its low one: replaced, then decoding goes on one
      // byte later (dc 41 → U+41DC) and the odd byte at the end is replaced too.
      {"UTF-16LE", std::string("\x00\xdc" "A\0", 4), "\xEF\xBF\xBD\xE4\x87\x9C\xEF\xBF\xBD"},
      {"UTF-16LE", std::string("\x3d\xd8" "A\0", 4), "\xEF\xBF\xBD\xE4\x87\x98\xEF\xBF\xBD"},
      {"UTF-16LE", std::string("\x3d\xd8", 2), "\xEF\xBF\xBD"},          // high half at the end
  };
  for (const Case& c : cases) {
    const ByteView bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    std::string text;
    ASSERT_TRUE(DecodeCommonCharset(c.charset, bytes, text)) << c.charset;
    EXPECT_EQ(text, c.text) << c.charset << " " << ::testing::PrintToString(c.bytes);
#ifdef __GLIBC__
    EXPECT_EQ(DecodeText(bytes, std::string("text/plain; charset=") + c.charset), c.text) << "iconv, " << c.charset;
#endif
  }
  std::string untouched = "kept";
  EXPECT_FALSE(DecodeCommonCharset("GBK", {}, untouched));
  EXPECT_EQ(untouched, "kept");
}

}  // namespace
}  // namespace hotshell::http
