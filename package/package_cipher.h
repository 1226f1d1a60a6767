// The package's cipher and digest as the package reader and writer use them. Encryption and
// decryption work on whole 16-byte blocks: n bytes are processed as ceil(n / 16) blocks, so both
// the input and the output must hold paddedLength(n) bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace editor {

inline constexpr size_t kCipherBlockSize = 16;
inline constexpr size_t kDigestSize = 32;
using Digest = std::array<uint8_t, kDigestSize>;

constexpr size_t paddedLength(size_t n) {
  return (n + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
}

bool packageEncrypt(const uint8_t* data, size_t n, uint8_t* out);
bool packageDecrypt(const uint8_t* data, size_t n, uint8_t* out);
// SHA-256 of the bytes; false when the data is too long for the digest's 32-bit length.
bool packageDigest(std::span<const uint8_t> data, Digest& out);

}  // namespace editor
