// AES with a 192-bit key (12 rounds) in CBC mode with an all-zero initialisation vector and no
// padding, and the package and image operations built on it with the system's fixed key.
//
// Lengths: n bytes are processed as ceil(n / 16) whole blocks. The caller's input and output
// buffers both hold at least ceil(n / 16) * 16 bytes; the bytes that complete the last block
// come from the input buffer, and the output always receives whole blocks. Input and output
// may be the same buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace camlib {

class AesCipher {
 public:
  static constexpr size_t kBlockSize = 16;
  static constexpr size_t kKeySize = 24;
  static constexpr int kRounds = 12;
  static constexpr size_t kRoundKeyBytes = (kRounds + 1) * kBlockSize;

  explicit AesCipher(const uint8_t key[kKeySize]);

  void EncryptBlock(const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) const;
  void DecryptBlock(const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) const;

  // A new CBC chain (zero IV) over ceil(n / 16) blocks.
  void EncryptCbc(const uint8_t* in, size_t n, uint8_t* out) const;
  void DecryptCbc(const uint8_t* in, size_t n, uint8_t* out) const;

  // The expanded encryption key, round 0 first, in the byte order of the standard.
  const uint8_t* RoundKeys() const { return roundKeys_; }

  static size_t BlockCount(size_t n) { return n / kBlockSize + (n % kBlockSize != 0); }

 private:
  uint8_t roundKeys_[kRoundKeyBytes];
  uint32_t encWords_[(kRounds + 1) * 4];  // round keys as big-endian words
  uint32_t decWords_[(kRounds + 1) * 4];  // equivalent inverse cipher keys, last round first
};

// The fixed key of the firmware package, enveloped images, extension files and logger.dat.
extern const uint8_t kFirmwareKey[AesCipher::kKeySize];

// Encrypt / decrypt ceil(n / 16) blocks with the fixed key. They report success unless a
// buffer is missing for a non-empty input.
bool PackageEncrypt(const uint8_t* data, size_t n, uint8_t* out);
bool PackageDecrypt(const uint8_t* data, size_t n, uint8_t* out);
// Decrypts ceil(n / 16) blocks of a firmware image with the fixed key.
void DecryptImage(const uint8_t* image, size_t n, uint8_t* out);

}  // namespace camlib
