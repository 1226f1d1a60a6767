#include "camlib/crypto/sha256_blocks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define TARNWICK_SHANI __attribute__((target("sha,sse4.1,ssse3")))

namespace camlib::crypto::detail {

namespace {

TARNWICK_SHANI inline __m128i load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Four rounds: two SHA256RNDS2 steps on the message words plus their constants.
TARNWICK_SHANI inline void fourRounds(__m128i& abef, __m128i& cdgh, __m128i msg, int group) {
  __m128i wk = _mm_add_epi32(msg, load(&kSha256K[4 * group]));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  wk = _mm_shuffle_epi32(wk, 0x0E);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

}  // namespace

TARNWICK_SHANI void sha256BlocksNi(uint32_t state[8], const uint8_t* data, size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // The instructions keep the state as (A, B, E, F) and (C, D, G, H).
  __m128i dcba = load(&state[0]);
  __m128i hgfe = load(&state[4]);
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefSaved = abef;
    const __m128i cdghSaved = cdgh;
    __m128i m[4];
    // Unrolled whatever the optimisation level, so that the message words stay in registers
    // and their indices are constants.
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
      m[g] = _mm_shuffle_epi8(load(data + 16 * g), byteSwap);
      fourRounds(abef, cdgh, m[g], g);
    }
#pragma GCC unroll 12
    for (int g = 4; g < 16; ++g) {
      // W[t..t+3] from W[t-16..t-1]: m[g-4], m[g-3], m[g-2], m[g-1] live in m[(g+k)&3].
      __m128i w16 = m[g & 3];
      __m128i w12 = m[(g + 1) & 3];
      __m128i w8 = m[(g + 2) & 3];
      __m128i w4 = m[(g + 3) & 3];
      __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4));
      m[g & 3] = _mm_sha256msg2_epu32(x, w4);
      fourRounds(abef, cdgh, m[g & 3], g);
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }

  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}

}  // namespace camlib::crypto::detail

#else

namespace camlib::crypto::detail {
// Never called: useShaInstructions() is false on processors without these instructions.
void sha256BlocksNi(uint32_t*, const uint8_t*, size_t) {}
}  // namespace camlib::crypto::detail

#endif
