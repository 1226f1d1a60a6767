/*
 * SHA-256 as a streaming hasher. Update gathers input into 64-byte blocks, and each whole block
 * goes to compress, which picks the SHA-NI routine or the portable one on every call. Final
 * appends the padding and the 64-bit bit length, compresses the last one or two blocks and writes
 * the eight state words big-endian. Sha256Digest wraps one Update and one Final.
 */
#include "camlib/crypto/sha256.h"

#include <cstring>

#include "base/bytes.h"
#include "camlib/crypto/cpu_features.h"
#include "camlib/crypto/sha256_blocks.h"

namespace camlib {

namespace crypto::detail {

namespace {

constexpr uint32_t rotr(uint32_t v, int s) {
  return (v >> s) | (v << (32 - s));
}

}  // namespace

void sha256BlocksPortable(uint32_t state[8], const uint8_t* data, size_t blocks) {
  uint32_t w[64];
  for (size_t blk = 0; blk < blocks; ++blk, data += 64) {
    // The first 16 schedule words are the block read big-endian; the other 48 mix earlier words,
    // so w is rebuilt for each block.
    for (int t = 0; t < 16; ++t) w[t] = base::loadBe32(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      uint32_t t1 =
          h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[t] + w[t];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace crypto::detail

namespace {

void compress(uint32_t state[8], const uint8_t* data, size_t blocks) {
  // A count of zero returns here, so callers may pass it without entering either routine.
  if (blocks == 0) return;
  if (crypto::useShaInstructions()) {
    crypto::detail::sha256BlocksNi(state, data, blocks);
  } else {
    crypto::detail::sha256BlocksPortable(state, data, blocks);
  }
}

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      pending_{} {}

void Sha256::Update(const uint8_t* data, size_t n) {
  if (n == 0) return;
  totalBytes_ += n;
  if (pendingSize_ > 0) {
    size_t take = kBlockSize - pendingSize_;
    if (take > n) take = n;
    std::memcpy(pending_ + pendingSize_, data, take);
    pendingSize_ += take;
    data += take;
    n -= take;
    // When the new bytes still do not fill the pending block, nothing is compressed and the whole
    // input has been consumed.
    if (pendingSize_ < kBlockSize) return;
    compress(state_, pending_, 1);
    pendingSize_ = 0;
  }
  size_t whole = n / kBlockSize;
  compress(state_, data, whole);
  data += whole * kBlockSize;
  n -= whole * kBlockSize;
  // Fewer than 64 bytes remain here; they wait in pending_ for the next Update or for Final.
  std::memcpy(pending_, data, n);
  pendingSize_ = n;
}

void Sha256::Final(uint8_t out[kDigestSize]) {
  uint64_t bits = totalBytes_ * 8;
  uint8_t tail[2 * kBlockSize] = {};
  std::memcpy(tail, pending_, pendingSize_);
  tail[pendingSize_] = 0x80;
  // The 0x80 byte and the 8-byte length must both fit. 55 pending bytes use one block (55 + 1 + 8
  // = 64), while 56 need a second.
  size_t tailSize = pendingSize_ + 1 + 8 <= kBlockSize ? kBlockSize : 2 * kBlockSize;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  compress(state_, tail, tailSize / kBlockSize);
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(state_[i]);
  }
}

void Sha256Digest(const uint8_t* data, uint32_t n, uint8_t out[32]) {
  Sha256 sha;
  if (data) sha.Update(data, n);
  sha.Final(out);
}

}  // namespace camlib
