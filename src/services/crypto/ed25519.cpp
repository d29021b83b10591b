// SHA-256 and Ed25519 on OpenSSL's EVP interface.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>

#include "services/crypto.h"

namespace hotshell::crypto {
namespace {

// Hashes data with SHA-256 and makes, reads and uses Ed25519 keys, with OpenSSL objects held in
// owning pointers so that every early return or throw frees them. Private keys come in as PEM and
// pass through ReadPrivate before signing or deriving the public half. Public keys and signatures
// come in as hex and pass through Unhex. Making, reading and signing throw on failure, while
// verifying answers false.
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

// Here length counts bytes, so the text must have exactly twice as many digits; a wrong length or
// a bad digit gives nothing, not a partial result.
std::optional<Bytes> Unhex(const std::string& text, size_t length) {
  if (text.size() != length * 2) return std::nullopt;
  Bytes out(length);
  for (size_t i = 0; i < length; ++i) {
    const int hi = Nibble(text[2 * i]), lo = Nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "9f", hi is 9 and lo is 15, giving 9 * 16 + 15 = 159.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

// The encodings of the eight points of small order (the identity among them). A signature by such
// a "key" can be forged without any secret, so none is ever taken as a release key.
constexpr const char* kSmallOrderPoints[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

struct FreeBn {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, FreeBn>;

Bn Decimal(const char* text) {
  BIGNUM* raw = nullptr;
  if (BN_dec2bn(&raw, text) == 0) throw Error("bad constant");
  return Bn(raw);
}

// True when the 32 bytes are the canonical encoding of a curve point: y below the field prime,
// x recoverable from y (x² = (y² − 1) / (d·y² + 1) has a root), and no sign bit on x = 0.
bool DecodesCanonically(const Bytes& encoded) {
  static const char* kPrime = "57896044618658097711785492504343953926634992332820282019728792003956564819949";
  static const char* kD = "37095705934669439343138083508754565189542113879843219016388785533085940283555";
  unsigned char le[32];
  std::copy(encoded.begin(), encoded.end(), le);
  const bool sign = (le[31] & 0x80) != 0;
  le[31] &= 0x7f;
  std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> ctx(BN_CTX_new(), BN_CTX_free);
  Bn p = Decimal(kPrime), d = Decimal(kD), y(BN_lebin2bn(le, 32, nullptr));
  Bn y2(BN_new()), u(BN_new()), v(BN_new()), w(BN_new()), e(BN_new());
  if (!ctx || !y || !y2 || !u || !v || !w || !e) throw Error("out of memory");
  if (BN_cmp(y.get(), p.get()) >= 0) return false;
  BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get());
  BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get());
  if (BN_is_zero(u.get())) return !sign;  // x = 0 has one encoding only
  // Euler's criterion on u·v^(p−2): a square exactly when its (p−1)/2-th power is 1.
  BN_sub(e.get(), p.get(), BN_value_one());
  BN_sub_word(e.get(), 1);
  BN_mod_exp(w.get(), v.get(), e.get(), p.get(), ctx.get());
  BN_mod_mul(w.get(), w.get(), u.get(), p.get(), ctx.get());
  BN_sub(e.get(), p.get(), BN_value_one());
  BN_rshift1(e.get(), e.get());
  BN_mod_exp(w.get(), w.get(), e.get(), p.get(), ctx.get());
  return BN_is_one(w.get());
}

// S of a signature must be below the group order ℓ = 2^252 + 27742317777372353535851937790883648493:
// S + ℓ would verify as well, giving a second signature of the same document.
bool ScalarIsReduced(const Bytes& signature) {
  static constexpr unsigned char kOrder[32] = {  // ℓ, little-endian
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  for (int i = 31; i >= 0; --i) {
    const unsigned char s = signature[32 + static_cast<size_t>(i)];
    if (s != kOrder[i]) return s < kOrder[i];
  }
  return false;  // S = ℓ
}

Key ReadPrivate(const std::string& pem) {
  // The BIO reads the string's own memory without copying it, so pem must outlive it, as it does
  // within this call.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // The PEM reader accepts other key types such as RSA, hence the check of the type as well as of
  // null.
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
  // Ownership passes to key only once generation has succeeded; from here a throw frees it.
  Key key(raw);
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw Error("cannot write the private key");
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating NUL, so the text is
  // copied by size while bio is alive.
  const long size = BIO_get_mem_data(bio.get(), &data);
  KeyPair pair;
  pair.privatePem.assign(data, static_cast<size_t>(size));
  // Reading back the PEM just written ties the public half to the stored text and shows that the
  // text parses.
  pair.publicHex = PublicKeyOf(pair.privatePem);
  return pair;
}

std::string PublicKeyOf(const std::string& privatePem) {
  Key key = ReadPrivate(privatePem);
  unsigned char raw[kPublicKeyBytes];
  // Holds the buffer's capacity going in and the number of bytes written coming out.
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

bool IsStrongPublicKey(const std::string& publicHex) {
  const std::optional<Bytes> key = Unhex(publicHex, kPublicKeyBytes);
  if (!key || !DecodesCanonically(*key)) return false;
  for (const char* weak : kSmallOrderPoints)
    if (publicHex == weak) return false;
  return true;
}

bool VerifyEd25519(const std::string& publicHex, ByteView message, const std::string& signatureHex) {
  const std::optional<Bytes> publicKey = Unhex(publicHex, kPublicKeyBytes);
  const std::optional<Bytes> signature = Unhex(signatureHex, kSignatureBytes);
  if (!publicKey || !signature || !ScalarIsReduced(*signature) || !IsStrongPublicKey(publicHex)) return false;
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey->data(), publicKey->size()));
  Ctx ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), message.data(), message.size()) == 1;
}

}  // namespace hotshell::crypto
