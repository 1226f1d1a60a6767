// SHA-256 (FIPS 180-4).
#pragma once

#include <cstddef>
#include <cstdint>

namespace camlib {

// Streaming form: Update any number of times, then Final once.
class Sha256 {
 public:
  static constexpr size_t kDigestSize = 32;
  static constexpr size_t kBlockSize = 64;

  Sha256();
  void Update(const uint8_t* data, size_t n);
  void Final(uint8_t out[kDigestSize]);

 private:
  uint32_t state_[8];
  uint8_t pending_[kBlockSize];
  size_t pendingSize_ = 0;
  uint64_t totalBytes_ = 0;
};

// The digest of n bytes (n counts bytes; the standard's 64-bit bit count is derived from it).
void Sha256Digest(const uint8_t* data, uint32_t n, uint8_t out[32]);

}  // namespace camlib
