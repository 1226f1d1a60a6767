/*
 * Puts the library's package encryption, decryption and SHA-256 digest behind editor functions;
 * when either library header is absent at build time, all three answer false instead.
 */
#include "editor/package_cipher.h"

#include <cstdint>

#if __has_include("camlib/crypto/aes_cipher.h") && __has_include("camlib/crypto/sha256.h")
#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/sha256.h"
// Both headers must be present, or the failing stubs below are compiled.
#define TARNWICK_HAVE_PACKAGE_CIPHER 1
#endif

namespace editor {

#ifdef TARNWICK_HAVE_PACKAGE_CIPHER
bool packageEncrypt(const uint8_t* data, size_t n, uint8_t* out) {
  return PackageEncrypt(data, n, out);
}
bool packageDecrypt(const uint8_t* data, size_t n, uint8_t* out) {
  return PackageDecrypt(data, n, out);
}
bool packageDigest(std::span<const uint8_t> data, Digest& out) {
  // Sha256Digest takes a 32-bit length, so longer input is refused rather than cut short.
  if (data.size() > UINT32_MAX) return false;
  Sha256Digest(data.data(), static_cast<uint32_t>(data.size()), out.data());
  return true;
}
#else
// Without the library's cryptography every protected operation fails rather than storing or
// accepting unprotected data.
bool packageEncrypt(const uint8_t*, size_t, uint8_t*) {
  return false;
}
bool packageDecrypt(const uint8_t*, size_t, uint8_t*) {
  return false;
}
bool packageDigest(std::span<const uint8_t>, Digest&) {
  return false;
}
#endif

}  // namespace editor
