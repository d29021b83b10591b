// SHA-256 and Ed25519 on OpenSSL's EVP interface.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>

#include "services/crypto.h"

namespace hotshell::crypto {
namespace {

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeCtx {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FreeBio {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Ctx = std::unique_ptr<EVP_MD_CTX, FreeCtx>;
using Bio = std::unique_ptr<BIO, FreeBio>;

constexpr size_t kPublicKeyBytes = 32, kSignatureBytes = 64;

// OpenSSL's reason for the failure it just reported, taken off its error queue.
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string Hex(const unsigned char* bytes, size_t length) { return codec::Hex(ByteView(bytes, length)); }

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // uppercase is refused like any other character: one spelling per key
}

std::optional<Bytes> Unhex(const std::string& text, size_t length) {
  if (text.size() != length * 2) return std::nullopt;
  Bytes out(length);
  for (size_t i = 0; i < length; ++i) {
    const int hi = Nibble(text[2 * i]), lo = Nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

Key ReadPrivate(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) throw Error("not an Ed25519 private key in PEM form");
  return key;
}

}  // namespace

std::string Sha256Hex(ByteView data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw Error("SHA-256 digest failed");
  return Hex(digest, length);
}

KeyPair GenerateEd25519() {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                             EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    throw Error("Ed25519 key generation failed");
  Key key(raw);
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw Error("cannot write the private key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  KeyPair pair;
  pair.privatePem.assign(data, static_cast<size_t>(size));
  pair.publicHex = PublicKeyOf(pair.privatePem);
  return pair;
}

std::string PublicKeyOf(const std::string& privatePem) {
  Key key = ReadPrivate(privatePem);
  unsigned char raw[kPublicKeyBytes];
  size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 || length != kPublicKeyBytes)
    throw Error("cannot read the public key");
  return Hex(raw, length);
}

std::string SignEd25519(const std::string& privatePem, ByteView message) {
  Key key = ReadPrivate(privatePem);
  Ctx ctx(EVP_MD_CTX_new());
  unsigned char signature[kSignatureBytes];
  size_t length = sizeof signature;
  // Ed25519 hashes internally: no digest is named, and the message goes in one call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length, message.data(), message.size()) != 1)
    throw Error("Ed25519 signing failed: " + OpenSslReason());
  return Hex(signature, length);
}

bool VerifyEd25519(const std::string& publicHex, ByteView message, const std::string& signatureHex) {
  const std::optional<Bytes> publicKey = Unhex(publicHex, kPublicKeyBytes);
  const std::optional<Bytes> signature = Unhex(signatureHex, kSignatureBytes);
  if (!publicKey || !signature) return false;
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey->data(), publicKey->size()));
  Ctx ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), message.data(), message.size()) == 1;
}

}  // namespace hotshell::crypto
