#include "camlib/crypto/aes_ni.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/cpu_features.h"

#define TARNWICK_AESNI __attribute__((target("aes,sse2")))
#define TARNWICK_VAES __attribute__((target("vaes,avx2,aes,sse2")))

namespace camlib::crypto::detail {

namespace {

constexpr int kRounds = AesCipher::kRounds;
constexpr size_t kLanes = 8;  // blocks decrypted side by side to fill the AES pipeline

TARNWICK_AESNI inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TARNWICK_AESNI inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

TARNWICK_VAES inline __m256i load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARNWICK_VAES inline void store256(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

}  // namespace

TARNWICK_AESNI void aes192EncryptCbcNi(const uint8_t* roundKeys, const uint8_t* in, size_t blocks,
                                       uint8_t* out) {
  __m128i rk[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r) rk[r] = load(roundKeys + 16 * r);
  __m128i chain = _mm_setzero_si128();
  for (size_t b = 0; b < blocks; ++b) {
    __m128i x = _mm_xor_si128(_mm_xor_si128(load(in + 16 * b), chain), rk[0]);
    for (int r = 1; r < kRounds; ++r) x = _mm_aesenc_si128(x, rk[r]);
    chain = _mm_aesenclast_si128(x, rk[kRounds]);
    store(out + 16 * b, chain);
  }
}

namespace {

// Equivalent inverse cipher: dk[0] = last round key, inner keys through InvMixColumns.
TARNWICK_AESNI void decryptionKeys(const uint8_t* roundKeys, __m128i dk[kRounds + 1]) {
  dk[0] = load(roundKeys + 16 * kRounds);
  for (int r = 1; r < kRounds; ++r) dk[r] = _mm_aesimc_si128(load(roundKeys + 16 * (kRounds - r)));
  dk[kRounds] = load(roundKeys);
}

// The lane loops below are unrolled whatever the optimisation level, so that the lanes live in
// registers: at -O2 the compiler would keep them in memory and run at a third of the speed.
// Every read of a group comes before its first write, so `in` and `out` may be the same buffer.

// Groups of sixteen blocks, two per 256-bit register, with the wide AES instructions. Returns
// the blocks done; `chain` is the last ciphertext block before the rest.
TARNWICK_VAES size_t decryptWide(const __m128i dk128[kRounds + 1], const uint8_t* in, size_t blocks,
                                 uint8_t* out, __m128i& chain) {
  __m256i dk[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r) dk[r] = _mm256_broadcastsi128_si256(dk128[r]);
  size_t b = 0;
  for (; b + 2 * kLanes <= blocks; b += 2 * kLanes) {
    const uint8_t* src = in + 16 * b;
    __m256i x[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) x[i] = _mm256_xor_si256(load256(src + 32 * i), dk[0]);
#pragma GCC unroll 12
    for (int r = 1; r < kRounds; ++r) {
#pragma GCC unroll 8
      for (size_t i = 0; i < kLanes; ++i) x[i] = _mm256_aesdec_epi128(x[i], dk[r]);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) x[i] = _mm256_aesdeclast_epi128(x[i], dk[kRounds]);
    // Each pair is chained with the two ciphertext blocks before it: one load 16 bytes back.
    x[0] = _mm256_xor_si256(x[0],
                            _mm256_inserti128_si256(_mm256_castsi128_si256(chain), load(src), 1));
#pragma GCC unroll 8
    for (size_t i = 1; i < kLanes; ++i) x[i] = _mm256_xor_si256(x[i], load256(src + 32 * i - 16));
    chain = load(src + 16 * (2 * kLanes - 1));
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) store256(out + 16 * b + 32 * i, x[i]);
  }
  return b;
}

// Groups of eight blocks with the AES instructions, then block by block.
TARNWICK_AESNI void decryptNarrow(const __m128i dk[kRounds + 1], const uint8_t* in, size_t blocks,
                                  uint8_t* out, __m128i chain) {
  size_t b = 0;
  for (; b + kLanes <= blocks; b += kLanes) {
    const uint8_t* src = in + 16 * b;
    __m128i c[kLanes];
    __m128i x[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) {
      c[i] = load(src + 16 * i);
      x[i] = _mm_xor_si128(c[i], dk[0]);
    }
#pragma GCC unroll 12
    for (int r = 1; r < kRounds; ++r) {
#pragma GCC unroll 8
      for (size_t i = 0; i < kLanes; ++i) x[i] = _mm_aesdec_si128(x[i], dk[r]);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) x[i] = _mm_aesdeclast_si128(x[i], dk[kRounds]);
    store(out + 16 * b, _mm_xor_si128(x[0], chain));
#pragma GCC unroll 8
    for (size_t i = 1; i < kLanes; ++i) store(out + 16 * (b + i), _mm_xor_si128(x[i], c[i - 1]));
    chain = c[kLanes - 1];
  }
  for (; b < blocks; ++b) {
    __m128i c = load(in + 16 * b);
    __m128i x = _mm_xor_si128(c, dk[0]);
    for (int r = 1; r < kRounds; ++r) x = _mm_aesdec_si128(x, dk[r]);
    store(out + 16 * b, _mm_xor_si128(_mm_aesdeclast_si128(x, dk[kRounds]), chain));
    chain = c;
  }
}

}  // namespace

TARNWICK_AESNI void aes192DecryptCbcNi(const uint8_t* roundKeys, const uint8_t* in, size_t blocks,
                                       uint8_t* out) {
  __m128i dk[kRounds + 1];
  decryptionKeys(roundKeys, dk);
  __m128i chain = _mm_setzero_si128();
  const size_t done = useWideAesInstructions() ? decryptWide(dk, in, blocks, out, chain) : 0;
  decryptNarrow(dk, in + 16 * done, blocks - done, out + 16 * done, chain);
}

}  // namespace camlib::crypto::detail

#else

namespace camlib::crypto::detail {
// Never called: useAesInstructions() is false on processors without these instructions.
void aes192EncryptCbcNi(const uint8_t*, const uint8_t*, size_t, uint8_t*) {}
void aes192DecryptCbcNi(const uint8_t*, const uint8_t*, size_t, uint8_t*) {}
}  // namespace camlib::crypto::detail

#endif
