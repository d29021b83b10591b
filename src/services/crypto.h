#pragma once
// SHA-256 digests and Ed25519 signatures (OpenSSL EVP), for signed releases. Keys and signatures
// travel as lowercase hex text: a public key is 64 digits, a signature 128.
#include <string>

#include "services/bytes.h"
#include "services/codec.h"

namespace hotshell::crypto {

using Error = codec::Error;

std::string Sha256Hex(ByteView data);  // 64 lowercase hex digits

struct KeyPair {
  std::string privatePem;  // PKCS#8 PEM
  std::string publicHex;   // the raw 32-byte public key as hex
};

KeyPair GenerateEd25519();
// Throws Error for a PEM that is not an Ed25519 private key.
std::string SignEd25519(const std::string& privatePem, ByteView message);
std::string PublicKeyOf(const std::string& privatePem);
// True for the canonical encoding of a curve point of large order. A point of small order (the
// identity, an all-zero placeholder) lets anyone forge signatures that verify; an encoding that
// is not canonical or not on the curve is a mistyped key.
bool IsStrongPublicKey(const std::string& publicHex);
// False for a wrong signature, for a signature whose S is not below the group order, for a weak
// key (IsStrongPublicKey) and for a key or signature that is not well-formed hex of the
// right length: a verifier never throws on what it was sent.
bool VerifyEd25519(const std::string& publicHex, ByteView message, const std::string& signatureHex);

}  // namespace hotshell::crypto
