#include "camlib/crypto/aes_ni.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "camlib/crypto/aes_cipher.h"

#define TARNWICK_AESNI __attribute__((target("aes,sse2")))

namespace crypto::detail {

namespace {

constexpr int kRounds = AesCipher::kRounds;
constexpr size_t kLanes = 8;  // blocks decrypted side by side to fill the AES pipeline

TARNWICK_AESNI inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TARNWICK_AESNI inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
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

TARNWICK_AESNI void aes192DecryptCbcNi(const uint8_t* roundKeys, const uint8_t* in, size_t blocks,
                                       uint8_t* out) {
  // Equivalent inverse cipher: dk[0] = last round key, inner keys through InvMixColumns.
  __m128i dk[kRounds + 1];
  dk[0] = load(roundKeys + 16 * kRounds);
  for (int r = 1; r < kRounds; ++r) dk[r] = _mm_aesimc_si128(load(roundKeys + 16 * (kRounds - r)));
  dk[kRounds] = load(roundKeys);

  __m128i chain = _mm_setzero_si128();
  size_t b = 0;
  for (; b + kLanes <= blocks; b += kLanes) {
    __m128i c[kLanes];
    __m128i x[kLanes];
    for (size_t i = 0; i < kLanes; ++i) {
      c[i] = load(in + 16 * (b + i));
      x[i] = _mm_xor_si128(c[i], dk[0]);
    }
    for (int r = 1; r < kRounds; ++r) {
      for (size_t i = 0; i < kLanes; ++i) x[i] = _mm_aesdec_si128(x[i], dk[r]);
    }
    for (size_t i = 0; i < kLanes; ++i) x[i] = _mm_aesdeclast_si128(x[i], dk[kRounds]);
    store(out + 16 * b, _mm_xor_si128(x[0], chain));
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

}  // namespace crypto::detail

#else

namespace crypto::detail {
// Never called: useAesInstructions() is false on processors without these instructions.
void aes192EncryptCbcNi(const uint8_t*, const uint8_t*, size_t, uint8_t*) {}
void aes192DecryptCbcNi(const uint8_t*, const uint8_t*, size_t, uint8_t*) {}
}  // namespace crypto::detail

#endif
