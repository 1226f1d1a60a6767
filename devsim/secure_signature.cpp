/*
 * Computes the SHA-256 of a byte span, and the HMAC-SHA-256 of a 32-byte digest under a text key,
 * with OpenSSL's one-shot calls; each returns a 32-byte array.
 */
#include "devsim/secure_signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace devsim {

Digest sha256(std::span<const uint8_t> bytes) {
  Digest out{};
  SHA256(bytes.data(), bytes.size(), out.data());
  return out;
}

Digest codeSignature(std::string_view key, const Digest& codeDigest) {
  Digest out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), codeDigest.data(), codeDigest.size(),
       out.data(), &length);
  return out;
}

}  // namespace devsim
