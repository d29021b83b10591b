/*
 * Checks SHA-256 against known digests and Ed25519 signing, verifying and key derivation on
 * freshly generated keys. One valid signature is the starting point; nearly all refused cases
 * change a single thing about it, its key or its message.
 */
#include "services/crypto.h"

#include <gtest/gtest.h>

namespace hotshell::crypto {
namespace {

// The view does not own the bytes, so the string must outlive it; a temporary lasts until the end
// of the full expression.
ByteView View(const std::string& s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(Crypto, Sha256MatchesTheStandardVectors) {
  EXPECT_EQ(Sha256Hex(View("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex(View("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, AnEd25519SignatureVerifiesOnlyForItsKeyAndMessage) {
  const KeyPair key = GenerateEd25519(), other = GenerateEd25519();
  ASSERT_EQ(key.publicHex.size(), 64u);
  EXPECT_EQ(PublicKeyOf(key.privatePem), key.publicHex);
  const std::string message = "release 7";
  const std::string signature = SignEd25519(key.privatePem, View(message));
  ASSERT_EQ(signature.size(), 128u);
  EXPECT_TRUE(VerifyEd25519(key.publicHex, View(message), signature));

  std::string flipped = signature;
  // Digit 10 lies in the first 64, the R half; S stays intact.
  flipped[10] = flipped[10] == '0' ? '1' : '0';
  // S + ℓ (the group order) satisfies the verification equation as well as S: a second signature.
  std::string unreduced = signature.substr(0, 64);
  {
    static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    unsigned carry = 0;
    // Adds the order to S byte by byte, lowest first: ff + ed = 1ec writes ec and carries 1. S is
    // below the order, so the sum fits in 32 bytes and no carry is left.
    for (size_t i = 0; i < 32; ++i) {
      const unsigned sum = static_cast<unsigned>(std::stoul(signature.substr(64 + 2 * i, 2), nullptr, 16)) + order[i] + carry;
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", sum & 0xff);
      unreduced += hex;
      carry = sum >> 8;
    }
  }
  std::string upper = signature;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // In the identity case both sides of the equation vanish for every message, so such a key must
  // be refused outright.
  struct Case {
    const char* what;
    std::string key, message, signature;
  } refused[] = {
      {"another key", other.publicHex, message, signature},
      {"another message", key.publicHex, "release 8", signature},
      {"a changed signature", key.publicHex, message, flipped},
      {"a truncated signature", key.publicHex, message, signature.substr(0, 126)},
      {"uppercase hex", key.publicHex, message, upper},
      {"a key that is not hex", std::string(64, 'z'), message, signature},
      {"an empty key", "", message, signature},
      {"S not below the group order", key.publicHex, message, unreduced},
      {"the identity as key, R = identity and S = 0", "01" + std::string(62, '0'), message,
       "01" + std::string(126, '0')},
  };
  for (const Case& c : refused) EXPECT_FALSE(VerifyEd25519(c.key, View(c.message), c.signature)) << c.what;
}

TEST(Crypto, SigningRefusesWhatIsNoEd25519PrivateKey) {
  EXPECT_THROW(SignEd25519("not a key", View("x")), Error);
  EXPECT_THROW(PublicKeyOf(""), Error);
}

}  // namespace
}  // namespace hotshell::crypto
