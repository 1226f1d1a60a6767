// The AES S-boxes and round tables, computed at compile time from the field arithmetic of
// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x + 1.
#pragma once

#include <array>
#include <cstdint>

namespace camlib {

namespace crypto::aes {

constexpr uint8_t xtime(uint8_t a) {
  return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

// Multiplicative inverse (a^254); 0 maps to 0.
constexpr uint8_t ginv(uint8_t a) {
  uint8_t result = 1;
  uint8_t base = a;
  for (int e = 254; e; e >>= 1) {
    if (e & 1) result = gmul(result, base);
    base = gmul(base, base);
  }
  return a ? result : 0;
}

constexpr uint8_t rotl8(uint8_t v, int s) {
  return static_cast<uint8_t>((v << s) | (v >> (8 - s)));
}

constexpr std::array<uint8_t, 256> makeSbox() {
  std::array<uint8_t, 256> s{};
  for (int x = 0; x < 256; ++x) {
    uint8_t b = ginv(static_cast<uint8_t>(x));
    s[x] = static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
  }
  return s;
}

inline constexpr std::array<uint8_t, 256> kSbox = makeSbox();

constexpr std::array<uint8_t, 256> makeInvSbox() {
  std::array<uint8_t, 256> inv{};
  for (int x = 0; x < 256; ++x) inv[kSbox[x]] = static_cast<uint8_t>(x);
  return inv;
}

inline constexpr std::array<uint8_t, 256> kInvSbox = makeInvSbox();

constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return static_cast<uint32_t>(b0) << 24 | static_cast<uint32_t>(b1) << 16 |
         static_cast<uint32_t>(b2) << 8 | b3;
}

constexpr uint32_t rotr32(uint32_t v, int s) {
  return (v >> s) | (v << (32 - s));
}

using Table = std::array<std::array<uint32_t, 256>, 4>;

// Encryption tables: SubBytes followed by MixColumns for one input byte, in the four rotations.
constexpr Table makeEncTables() {
  Table t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kSbox[x];
    uint32_t w = word(gmul(s, 2), s, s, gmul(s, 3));
    for (int r = 0; r < 4; ++r) t[r][x] = r ? rotr32(w, 8 * r) : w;
  }
  return t;
}

// Decryption tables: InvSubBytes followed by InvMixColumns, in the four rotations.
constexpr Table makeDecTables() {
  Table t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kInvSbox[x];
    uint32_t w = word(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
    for (int r = 0; r < 4; ++r) t[r][x] = r ? rotr32(w, 8 * r) : w;
  }
  return t;
}

inline constexpr Table kEnc = makeEncTables();
inline constexpr Table kDec = makeDecTables();

}  // namespace crypto::aes

}  // namespace camlib
