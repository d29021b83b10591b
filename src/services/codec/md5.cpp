// MD5 digests on OpenSSL's EVP interface, written as 32 lowercase hex digits.
#include <openssl/evp.h>

#include "services/codec.h"

namespace hotshell::codec {
// Computes MD5 digests in one call or piece by piece. The piecewise object's context is started on
// construction, fed by each Update and started again by FinishHex, so one object can serve several
// digests in turn. Both routes end in Hex, which the SHA-256 and Ed25519 code also uses for its
// texts.
std::string Hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The high half goes first: 0x3a gives '3', then 'a'.
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return text;
}

std::string Md5Hex(ByteView data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw Error("MD5 digest failed");
  return Hex(ByteView(digest, length));
}

struct Md5::Impl {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};

  void Start() {
    // Catches a failed allocation too, so Update and FinishHex can use the context unchecked.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw Error("MD5 digest cannot start");
  }
};

Md5::Md5() : _impl(std::make_unique<Impl>()) { _impl->Start(); }

Md5::~Md5() = default;

void Md5::Update(ByteView data) {
  if (EVP_DigestUpdate(_impl->ctx.get(), data.data(), data.size()) != 1) throw Error("MD5 digest failed");
}

std::string Md5::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(_impl->ctx.get(), digest, &length) != 1) throw Error("MD5 digest failed");
  _impl->Start();  // ready for the next digest
  return Hex(ByteView(digest, length));
}

}  // namespace hotshell::codec
