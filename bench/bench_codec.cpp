// Inflate and MD5 throughput of codec.h against bare loops over zlib and OpenSSL doing the same
// work on the same 64 MiB input. Best of a few runs each; the goal is ours/bare >= 0.95.
//   build/bench/bench_codec [runs]
#define ZLIB_CONST
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "services/codec.h"

namespace {

using hotshell::Bytes;
using hotshell::ByteView;
using Clock = std::chrono::steady_clock;

constexpr size_t kInputSize = 64u << 20;

// Text of pseudo-random words from a vocabulary of 4096: compresses about 2:1, like real content.
Bytes MakeWords(size_t size) {
  uint64_t x = 0x9e3779b97f4a7c15ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::vector<std::string> vocabulary(4096);
  for (auto& w : vocabulary) {
    const size_t len = 3 + next() % 8;
    for (size_t i = 0; i < len; ++i) w += static_cast<char>('a' + next() % 26);
  }
  Bytes out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const std::string& w = vocabulary[next() % vocabulary.size()];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(next() % 12 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

// Best time of `runs` calls, in seconds.
double Best(int runs, const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The bare inflate: one malloc of the stated size, one inflate call into it.
uint8_t* BareInflate(ByteView gz, size_t length) {
  auto* out = static_cast<uint8_t*>(std::malloc(length));
  z_stream s{};
  inflateInit2(&s, 16 + MAX_WBITS);
  s.next_in = gz.data();
  s.avail_in = static_cast<uInt>(gz.size());
  s.next_out = out;
  s.avail_out = static_cast<uInt>(length);
  if (inflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
  inflateEnd(&s);
  return out;
}

std::string BareMd5(ByteView data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  EVP_DigestUpdate(ctx, data.data(), data.size());
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  char hex[2 * EVP_MAX_MD_SIZE + 1];
  for (unsigned i = 0; i < length; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 2 * length);
}

void Report(const char* what, double oursSeconds, double bareSeconds, size_t bytes) {
  const double mib = static_cast<double>(bytes) / (1 << 20);
  const double ours = mib / oursSeconds, bare = mib / bareSeconds;
  std::printf("%-8s ours %8.1f MiB/s   bare %8.1f MiB/s   ours/bare %.3f  %s\n", what, ours, bare, ours / bare,
              ours / bare >= 0.95 ? "ok" : "BELOW GOAL");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  const Bytes content = MakeWords(kInputSize);
  const Bytes gz = hotshell::codec::GzipDeflate(content);
  std::printf("input: %zu MiB of words, gzip %zu bytes (%.2f:1), best of %d runs\n", content.size() >> 20,
              gz.size(), static_cast<double>(content.size()) / static_cast<double>(gz.size()), runs);

  // Each result is checked once outside the timing, and freed outside it too.
  if (hotshell::codec::GzipInflate(gz) != content) return 1;
  uint8_t* check = BareInflate(gz, content.size());
  if (std::memcmp(check, content.data(), content.size()) != 0) return 1;
  std::free(check);

  // Alternate ours and bare so neither always runs on a warmer machine.
  double oursInflate = 1e9, bareInflate = 1e9;
  for (int i = 0; i < runs; ++i) {
    Bytes out;
    oursInflate = std::min(oursInflate, Best(1, [&] { out = hotshell::codec::GzipInflate(gz); }));
    out = Bytes();
    uint8_t* raw = nullptr;
    bareInflate = std::min(bareInflate, Best(1, [&] { raw = BareInflate(gz, content.size()); }));
    std::free(raw);
  }
  Report("inflate", oursInflate, bareInflate, content.size());

  const std::string expected = BareMd5(content);
  if (hotshell::codec::Md5Hex(content) != expected) return 1;
  double oursMd5 = 1e9, bareMd5 = 1e9;
  for (int i = 0; i < runs; ++i) {
    std::string a, b;
    oursMd5 = std::min(oursMd5, Best(1, [&] { a = hotshell::codec::Md5Hex(content); }));
    bareMd5 = std::min(bareMd5, Best(1, [&] { b = BareMd5(content); }));
    if (a != expected || b != expected) return 1;
  }
  Report("md5", oursMd5, bareMd5, content.size());
  return 0;
}
