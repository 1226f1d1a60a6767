/*
 * Implements AES-192 with 32-bit table lookups. The constructor expands the 24-byte key into 52
 * words, stores them as bytes for the processor-instruction path, and derives the equivalent
 * inverse schedule for table decryption. EncryptBlock and DecryptBlock each run 11 table rounds
 * and a final S-box round. The CBC methods choose per call between the processor's AES
 * instructions, which get the byte round keys, and a portable block loop, both starting from a
 * zero chain. The package and image functions build a new cipher from kFirmwareKey on every call.
 */
#include "camlib/crypto/aes_cipher.h"

#include <cstring>

#include "base/bytes.h"
#include "camlib/crypto/aes_ni.h"
#include "camlib/crypto/aes_tables.h"
#include "camlib/crypto/cpu_features.h"

namespace camlib {

using crypto::aes::kDec;
using crypto::aes::kEnc;
using crypto::aes::kInvSbox;
using crypto::aes::kSbox;

// 24 bytes, as kKeySize requires, loaded by the constructor as six big-endian words.
const uint8_t kFirmwareKey[AesCipher::kKeySize] = {
    0x3f, 0x91, 0xc2, 0xd4, 0x7a, 0x0b, 0xe5, 0x68, 0x1d, 0x2c, 0x9f, 0x40,
    0xb7, 0xe3, 0xa5, 0xd6, 0xc1, 0x8e, 0x2f, 0x0b, 0x9a, 0x4d, 0x7c, 0x63,
};

namespace {

constexpr int kKeyWords = 6;
// (12 + 1) * 4 = 52 schedule words, four per round key.
constexpr int kScheduleWords = (AesCipher::kRounds + 1) * 4;

// Byte 0 is the most significant: w = 0x11223344 with i = 1 gives 0x22.
uint8_t byteOf(uint32_t w, int i) {
  return static_cast<uint8_t>(w >> (24 - 8 * i));
}

// Substitutes each of the four bytes through the S-box, keeping their order.
uint32_t subWord(uint32_t w) {
  return crypto::aes::word(kSbox[byteOf(w, 0)], kSbox[byteOf(w, 1)], kSbox[byteOf(w, 2)],
                           kSbox[byteOf(w, 3)]);
}

// InvMixColumns of one round-key word (the decryption tables undo the S-box first).
uint32_t invMixColumn(uint32_t w) {
  return kDec[0][kSbox[byteOf(w, 0)]] ^ kDec[1][kSbox[byteOf(w, 1)]] ^
         kDec[2][kSbox[byteOf(w, 2)]] ^ kDec[3][kSbox[byteOf(w, 3)]];
}

// dst may be the same buffer as a; EncryptCbc uses it in place.
void xorBlock(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < AesCipher::kBlockSize; ++i) dst[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace

AesCipher::AesCipher(const uint8_t key[kKeySize]) {
  uint32_t* w = encWords_;
  for (int i = 0; i < kKeyWords; ++i) w[i] = base::loadBe32(key + 4 * i);
  uint8_t rcon = 0x01;
  // Every sixth word is rotated left by 8 bits, substituted and xored with rcon in its top byte.
  // For 52 words that happens at i = 6, 12, …, 48, with rcon 0x01 at i = 6 doubling to 0x80 at i =
  // 48.
  for (int i = kKeyWords; i < kScheduleWords; ++i) {
    uint32_t t = w[i - 1];
    if (i % kKeyWords == 0) {
      t = subWord((t << 8) | (t >> 24)) ^ (static_cast<uint32_t>(rcon) << 24);
      rcon = crypto::aes::xtime(rcon);
    }
    w[i] = w[i - kKeyWords] ^ t;
  }
  // The byte copy, round 0 first, is what the processor-instruction path loads.
  for (int i = 0; i < kScheduleWords; ++i) base::putBe32(roundKeys_ + 4 * i, w[i]);

  // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the inner rounds.
  for (int r = 0; r <= kRounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      // r = 0 takes words 48 to 51, the last round key, and r = 12 takes words 0 to 3.
      uint32_t k = w[(kRounds - r) * 4 + c];
      decWords_[r * 4 + c] = (r == 0 || r == kRounds) ? k : invMixColumn(k);
    }
  }
}

void AesCipher::EncryptBlock(const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) const {
  const uint32_t* rk = encWords_;
  // The first round key is xored into the state before any round.
  uint32_t s0 = base::loadBe32(in) ^ rk[0];
  uint32_t s1 = base::loadBe32(in + 4) ^ rk[1];
  uint32_t s2 = base::loadBe32(in + 8) ^ rk[2];
  uint32_t s3 = base::loadBe32(in + 12) ^ rk[3];
  // kEnc folds SubBytes, ShiftRows and MixColumns together. Column j takes byte 0 of s_j, byte 1
  // of s_j+1, byte 2 of s_j+2 and byte 3 of s_j+3.
  for (int r = 1; r < kRounds; ++r) {
    rk += 4;
    uint32_t t0 = kEnc[0][s0 >> 24] ^ kEnc[1][(s1 >> 16) & 0xFF] ^ kEnc[2][(s2 >> 8) & 0xFF] ^
                  kEnc[3][s3 & 0xFF] ^ rk[0];
    uint32_t t1 = kEnc[0][s1 >> 24] ^ kEnc[1][(s2 >> 16) & 0xFF] ^ kEnc[2][(s3 >> 8) & 0xFF] ^
                  kEnc[3][s0 & 0xFF] ^ rk[1];
    uint32_t t2 = kEnc[0][s2 >> 24] ^ kEnc[1][(s3 >> 16) & 0xFF] ^ kEnc[2][(s0 >> 8) & 0xFF] ^
                  kEnc[3][s1 & 0xFF] ^ rk[2];
    uint32_t t3 = kEnc[0][s3 >> 24] ^ kEnc[1][(s0 >> 16) & 0xFF] ^ kEnc[2][(s1 >> 8) & 0xFF] ^
                  kEnc[3][s2 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round has no MixColumns, so it looks up the bare S-box and then adds the key.
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return crypto::aes::word(kSbox[a >> 24], kSbox[(b >> 16) & 0xFF], kSbox[(c >> 8) & 0xFF],
                             kSbox[d & 0xFF]) ^
           k;
  };
  base::putBe32(out, last(s0, s1, s2, s3, rk[0]));
  base::putBe32(out + 4, last(s1, s2, s3, s0, rk[1]));
  base::putBe32(out + 8, last(s2, s3, s0, s1, rk[2]));
  base::putBe32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

void AesCipher::DecryptBlock(const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) const {
  const uint32_t* rk = decWords_;
  uint32_t s0 = base::loadBe32(in) ^ rk[0];
  uint32_t s1 = base::loadBe32(in + 4) ^ rk[1];
  uint32_t s2 = base::loadBe32(in + 8) ^ rk[2];
  uint32_t s3 = base::loadBe32(in + 12) ^ rk[3];
  for (int r = 1; r < kRounds; ++r) {
    rk += 4;
    // The inverse shift runs the other way: column j takes byte 1 from s_j-1, byte 2 from s_j-2
    // and byte 3 from s_j-3.
    uint32_t t0 = kDec[0][s0 >> 24] ^ kDec[1][(s3 >> 16) & 0xFF] ^ kDec[2][(s2 >> 8) & 0xFF] ^
                  kDec[3][s1 & 0xFF] ^ rk[0];
    uint32_t t1 = kDec[0][s1 >> 24] ^ kDec[1][(s0 >> 16) & 0xFF] ^ kDec[2][(s3 >> 8) & 0xFF] ^
                  kDec[3][s2 & 0xFF] ^ rk[1];
    uint32_t t2 = kDec[0][s2 >> 24] ^ kDec[1][(s1 >> 16) & 0xFF] ^ kDec[2][(s0 >> 8) & 0xFF] ^
                  kDec[3][s3 & 0xFF] ^ rk[2];
    uint32_t t3 = kDec[0][s3 >> 24] ^ kDec[1][(s2 >> 16) & 0xFF] ^ kDec[2][(s1 >> 8) & 0xFF] ^
                  kDec[3][s0 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The final decryption round uses the inverse S-box without InvMixColumns.
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return crypto::aes::word(kInvSbox[a >> 24], kInvSbox[(b >> 16) & 0xFF],
                             kInvSbox[(c >> 8) & 0xFF], kInvSbox[d & 0xFF]) ^
           k;
  };
  base::putBe32(out, last(s0, s3, s2, s1, rk[0]));
  base::putBe32(out + 4, last(s1, s0, s3, s2, rk[1]));
  base::putBe32(out + 8, last(s2, s1, s0, s3, rk[2]));
  base::putBe32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

void AesCipher::EncryptCbc(const uint8_t* in, size_t n, uint8_t* out) const {
  // A partial last block counts as whole, so n = 20 gives 2 blocks and 32 bytes are read and
  // written.
  size_t blocks = BlockCount(n);
  if (blocks == 0) return;
  if (crypto::useAesInstructions()) {
    crypto::detail::aes192EncryptCbcNi(roundKeys_, in, blocks, out);
    return;
  }
  // chain starts as the zero IV and then holds the last ciphertext. Each block is xored in,
  // encrypted in place and copied out, so out may overlap in.
  uint8_t chain[kBlockSize] = {};
  for (size_t b = 0; b < blocks; ++b) {
    xorBlock(chain, chain, in + b * kBlockSize);
    EncryptBlock(chain, chain);
    std::memcpy(out + b * kBlockSize, chain, kBlockSize);
  }
}

void AesCipher::DecryptCbc(const uint8_t* in, size_t n, uint8_t* out) const {
  size_t blocks = BlockCount(n);
  if (blocks == 0) return;
  if (crypto::useAesInstructions()) {
    crypto::detail::aes192DecryptCbcNi(roundKeys_, in, blocks, out);
    return;
  }
  uint8_t chain[kBlockSize] = {};
  uint8_t cipher[kBlockSize];
  uint8_t plain[kBlockSize];
  for (size_t b = 0; b < blocks; ++b) {
    std::memcpy(cipher, in + b * kBlockSize, kBlockSize);  // in and out may overlap
    DecryptBlock(cipher, plain);
    xorBlock(out + b * kBlockSize, plain, chain);
    // chain gets the copy of the ciphertext, not out, because writing out may already have
    // overwritten in.
    std::memcpy(chain, cipher, kBlockSize);
  }
}

// With n = 0 nothing is processed and the result is true, even with null buffers.
bool PackageEncrypt(const uint8_t* data, size_t n, uint8_t* out) {
  if (n != 0 && (!data || !out)) return false;
  AesCipher(kFirmwareKey).EncryptCbc(data, n, out);
  return true;
}

bool PackageDecrypt(const uint8_t* data, size_t n, uint8_t* out) {
  if (n != 0 && (!data || !out)) return false;
  AesCipher(kFirmwareKey).DecryptCbc(data, n, out);
  return true;
}

// Nothing is reported: a missing buffer for a non-empty input just leaves out untouched.
void DecryptImage(const uint8_t* image, size_t n, uint8_t* out) {
  if (n != 0 && (!image || !out)) return;
  AesCipher(kFirmwareKey).DecryptCbc(image, n, out);
}

}  // namespace camlib
