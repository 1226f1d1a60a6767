/*
 * Thin wrappers that hand package encryption and decryption to the camera library's cipher, and
 * take a SHA-256 digest only after checking that the data's length fits 32 bits.
 */
#include "package/package_cipher.h"

#include <cstdint>

#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/sha256.h"

using namespace camlib;

namespace editor {

bool packageEncrypt(const uint8_t* data, size_t n, uint8_t* out) {
  return PackageEncrypt(data, n, out);
}

bool packageDecrypt(const uint8_t* data, size_t n, uint8_t* out) {
  return PackageDecrypt(data, n, out);
}

bool packageDigest(std::span<const uint8_t> data, Digest& out) {
  if (data.size() > UINT32_MAX) return false;
  Sha256Digest(data.data(), static_cast<uint32_t>(data.size()), out.data());
  return true;
}

}  // namespace editor
