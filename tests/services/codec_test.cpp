/*
 * Checks gzip inflating and deflating, the bounded gunzip for server replies, and MD5, against
 * fixture files, the system's gunzip and published digests. The helpers build inputs by cutting,
 * padding or rewriting the last four bytes of a gzip file, which state the content's length.
 * GzipInflate and GunzipBounded treat that trailer differently: the first shapes its output to it,
 * the second refuses data that disagrees with it. Both signal refusal by throwing Error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "services/codec.h"
#include "services/fs.h"
#include "support/temp_dir.h"

namespace hotshell::codec {
namespace {

using hotshell::testing::TempDir;

Bytes Fixture(const std::string& name) { return fs::ReadAll(std::string(HOTSHELL_TEST_FIXTURES) + "/codec/" + name); }
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Appends the length lowest byte first, as gzip stores it: 200 becomes c8 00 00 00.
Bytes WithTrailer(Bytes b, uint32_t length) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
  return b;
}
// Needs at least four bytes, since the subtraction is unsigned. The total size stays the same.
Bytes ReplaceTrailer(Bytes b, uint32_t length) {
  b.resize(b.size() - 4);
  return WithTrailer(std::move(b), length);
}
// n must not exceed b.size(), or the end iterator would lie outside the data.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }
Bytes PaddedTo(Bytes b, size_t n) {
  b.resize(n, 0);
  return b;
}

// [SECTION] Inflate

TEST(GzipInflate, InflatesStreamsMadeByGzip) {
  const char* names[] = {"hello.txt", "words.txt", "binary.bin"};
  for (const char* name : names) EXPECT_EQ(GzipInflate(Fixture(std::string(name) + ".gz")), Fixture(name)) << name;
  EXPECT_TRUE(GzipInflate(Fixture("empty.gz")).empty());
}

// The output always has the length the last four bytes state: a stream that ends first leaves
// zeros, and content beyond the length is never produced.
TEST(GzipInflate, OutputHasTheTrailersLength) {
  const Bytes hello = Fixture("hello.txt"), words = Fixture("words.txt");
  const Bytes wordsGz = Fixture("words.txt.gz");
  // With two members, the last four bytes belong to the second, while the content comes from the
  // first. So hello followed by words gives hello plus zeros up to the size of words, and the
  // reverse order gives words cut to the size of hello.
  struct Case { const char* what; Bytes input; Bytes expected; } cases[] = {
      {"second member longer", Fixture("hello_then_words.gz"), PaddedTo(hello, words.size())},
      {"second member shorter", Fixture("words_then_hello.gz"), Prefix(words, hello.size())},
      {"bytes after the stream", WithTrailer(Fixture("hello.txt.gz"), 200), PaddedTo(hello, 200)},
      {"trailer lowered", ReplaceTrailer(wordsGz, 100), Prefix(words, 100)},
      {"trailer raised on one stream", ReplaceTrailer(Fixture("hello.txt.gz"), static_cast<uint32_t>(hello.size() + 10)),
       PaddedTo(hello, hello.size() + 10)},
      {"trailer zero", ReplaceTrailer(wordsGz, 0), {}},
  };
  for (const auto& c : cases) {
    Bytes out;
    ASSERT_NO_THROW(out = GzipInflate(c.input)) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(GzipInflate, RejectsWhatItCannotInflate) {
  const Bytes hello = Fixture("hello.txt"), helloGz = Fixture("hello.txt.gz");
  const Bytes words = Fixture("words.txt"), wordsGz = Fixture("words.txt.gz");
  Bytes flipped = wordsGz;
  // XOR with a nonzero value is sure to change the byte, whatever the fixture holds there.
  flipped[flipped.size() / 2] ^= 0x55;
  const uint32_t len = static_cast<uint32_t>(hello.size());
  // The trailer is read as a signed 32-bit number, so 0x80000000 becomes -2147483648 and
  // 0xffffffff becomes -1. Large positive lengths are held against what the input could expand to:
  // the gzip file has 64 bytes, and 64 * 1032 + 1025 = 67073 is already refused. Four zero bytes
  // state length 0 but still fail, because no gzip data precedes them.
  struct Case { const char* what; Bytes input; const char* message; } cases[] = {
      {"empty input", {}, "no 4-byte size trailer"},
      {"three bytes", {0x1f, 0x8b, 0x08}, "no 4-byte size trailer"},
      {"length 2^31", ReplaceTrailer(helloGz, 0x80000000u), "negative length (-2147483648)"},
      {"length 2^32-1", ReplaceTrailer(helloGz, 0xffffffffu), "negative length (-1)"},
      {"plain text", WithTrailer(hello, len), "not valid gzip data"},
      {"zlib format", WithTrailer(Fixture("hello.zlib"), len), "not valid gzip data"},
      {"zero bytes, length 0", Bytes(4, 0), "not valid gzip data"},
      {"damaged in the middle", flipped, "not valid gzip data"},
      {"cut short", WithTrailer(Prefix(wordsGz, wordsGz.size() / 2), static_cast<uint32_t>(words.size())),
       "truncated"},
      {"absurd trailer", ReplaceTrailer(helloGz, 0x7fffffffu), "more than 64 bytes of gzip data can hold"},
      {"just past the bound", ReplaceTrailer(helloGz, 64 * 1032 + 1025), "can hold"},
  };
  for (const auto& c : cases) {
    // ADD_FAILURE records a missing error without leaving the loop, so the remaining cases still
    // run.
    try {
      GzipInflate(c.input);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// [SECTION] Deflate

Bytes RunGunzip(const std::string& file) {
  // Gives an independent reading of our output by the system's gunzip. The path stands in single
  // quotes for the shell, so it must not contain one itself.
  Bytes out;
  std::FILE* p = ::popen(("gunzip -c '" + file + "'").c_str(), "r");
  if (!p) return out;
  uint8_t buf[65536];
  // Reads until the pipe is empty before closing it, so gunzip can finish writing and its exit
  // status is meaningful.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
  EXPECT_EQ(::pclose(p), 0) << "gunzip failed on " << file;
  return out;
}

TEST(GzipDeflate, GunzipAndInflateReadItBack) {
  TempDir dir;
  Bytes mixed = Fixture("words.txt");
  // Forty copies of the binary fixture after the text make an input with both kinds of content and
  // long-range repetition.
  for (int i = 0; i < 40; ++i) {
    const Bytes b = Fixture("binary.bin");
    mixed.insert(mixed.end(), b.begin(), b.end());
  }
  struct Case { const char* what; Bytes content; int level; } cases[] = {
      {"mixed, default level", mixed, 6},
      {"mixed, fastest", mixed, 1},
      {"mixed, smallest", mixed, 9},
      {"empty", {}, 6},
      {"one byte", {0x42}, 6},
  };
  for (const auto& c : cases) {
    // Each result is read back twice, by gunzip and by GzipInflate, so an error shared by our own
    // two directions would still show.
    const Bytes gz = GzipDeflate(c.content, c.level);
    const std::string file = dir / "out.gz";
    fs::WriteAtomic(file, gz);
    EXPECT_EQ(RunGunzip(file), c.content) << c.what;
    EXPECT_EQ(GzipInflate(gz), c.content) << c.what;
  }
  EXPECT_THROW(GzipDeflate(mixed, 42), Error);
}

// [SECTION] MD5

// What a web server's Content-Encoding sends: read to its end, members joined, checked as gunzip
// checks it, and never more than the caller's bound however small the input.
TEST(GunzipBounded, ReadsWhatServersSendWithinItsBound) {
  const Bytes text = ToBytes("{\"version\":\"1.0.1\"}");
  // Joins two complete gzip streams; the reader must go on after the first and return both
  // contents in one piece.
  Bytes twoMembers = GzipDeflate(text);
  const Bytes second = GzipDeflate(ToBytes("!"));
  twoMembers.insert(twoMembers.end(), second.begin(), second.end());
  const Bytes bomb = GzipDeflate(Bytes(64 << 20, 0));  // 64 MiB in about 64 KiB
  EXPECT_EQ(GunzipBounded(GzipDeflate(text), 1024), text);
  EXPECT_EQ(GunzipBounded(twoMembers, 1024), ToBytes("{\"version\":\"1.0.1\"}!"));
  // The bomb would unpack to 64 MiB against a bound of 1 MiB. The cut input keeps 12 bytes, of
  // which a gzip header takes at least 10. The false trailer says 7 for 19 bytes of text:
  // GzipInflate shortens its output in such a case, but here it must throw.
  struct Case {
    const char* name;
    Bytes input;
    size_t bound;
  } refused[] = {
      {"past the bound", bomb, 1 << 20},
      {"cut", Prefix(GzipDeflate(text), 12), 1024},
      {"not gzip", text, 1024},
      {"a trailer that lies", ReplaceTrailer(GzipDeflate(text), 7), 1024},
      {"empty", {}, 1024},
  };
  for (const Case& c : refused) EXPECT_THROW(GunzipBounded(c.input, c.bound), Error) << c.name;
}

TEST(Md5, MatchesMd5sumOnTheFixtures) {
  std::ifstream sums(std::string(HOTSHELL_TEST_FIXTURES) + "/codec/md5sums.txt");
  std::string digest, name;
  int checked = 0;
  while (sums >> digest >> name) {
    const Bytes data = Fixture(name);
    EXPECT_EQ(Md5Hex(data), digest) << name;
    // The same bytes in uneven pieces, through the incremental digest.
    Md5 md5;
    size_t at = 0;
    // Pieces grow as 1, 4, 13, 40 and so on, with the last cut to what remains, so the updates
    // start and end at many offsets within MD5's 64-byte blocks.
    for (size_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
      const size_t n = std::min(piece, data.size() - at);
      md5.Update(ByteView(data).subspan(at, n));
      at += n;
    }
    EXPECT_EQ(md5.FinishHex(), digest) << name;
    ++checked;
  }
  // If the list could not be opened, the loop would run zero times and pass; the count rules that
  // out.
  EXPECT_EQ(checked, 3);
}

TEST(Md5, MatchesTheRfcTestSuite) {
  struct Case { const char* text; const char* digest; } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // One object serves all the cases in turn, so state left over from one digest would spoil the
  // next.
  Md5 reused;
  for (const auto& c : cases) {
    EXPECT_EQ(Md5Hex(ToBytes(c.text)), c.digest) << c.text;
    reused.Update(ToBytes(c.text));
    EXPECT_EQ(reused.FinishHex(), c.digest) << c.text;  // each FinishHex starts the next digest afresh
  }
}

}  // namespace
}  // namespace hotshell::codec
