/*
 * Checks SHA-256 in one shot with Sha256Digest and piece by piece with the Sha256 class, against
 * published test vectors and against OpenSSL, once on the portable path and once on the automatic
 * choice. Data comes from fixed seeds, so every failing length or split repeats.
 */
#include "camlib/crypto/sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "crypto_test_util.h"

using namespace camlib;

using cryptotest::CodePath;
using cryptotest::hex;

namespace {

class Sha256Test : public cryptotest::CodePathTest {};

INSTANTIATE_TEST_SUITE_P(Paths, Sha256Test,
                         testing::Values(CodePath::kPortable, CodePath::kAutomatic),
                         cryptotest::codePathName);

std::vector<uint8_t> digestOf(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(32);
  // The length is passed as 32 bits; every input here is far below that limit.
  Sha256Digest(data.data(), static_cast<uint32_t>(data.size()), out.data());
  return out;
}

std::vector<uint8_t> bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST_P(Sha256Test, StandardExamples) {
  struct Case {
    std::vector<uint8_t> message;
    const char* digest;
  } cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytesOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::vector<uint8_t>(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digest);
    EXPECT_EQ(digestOf(c.message), hex(c.digest));
  }
}

// Every length around the one- and two-block padding boundaries, and a large one.
TEST_P(Sha256Test, MatchesOpenSslForAnyLength) {
  std::vector<size_t> lengths;
  // A block is 64 bytes and padding needs 9 more: 55 bytes fit one block while 56 need two, and
  // 119 against 120 is the same step between two and three blocks.
  for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  // A large length that is not a multiple of 64.
  lengths.push_back((1u << 20) + 13);
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    auto data = cryptotest::randomBytes(n, static_cast<uint32_t>(n) + 100);
    EXPECT_EQ(digestOf(data), cryptotest::opensslSha256(data));
  }
}

// Feeding the data in pieces of any size gives the digest of the whole.
TEST_P(Sha256Test, StreamingInPiecesEqualsOneShot) {
  auto data = cryptotest::randomBytes(5000, 11);
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    // A fresh Sha256 each round, so rounds share no state.
    Sha256 sha;
    size_t pos = 0;
    while (pos < data.size()) {
      // rng() % 200 can be 0, so zero-length updates are exercised too; the piece is capped at
      // what remains.
      size_t piece = std::min<size_t>(rng() % 200, data.size() - pos);
      sha.Update(data.data() + pos, piece);
      pos += piece;
    }
    std::vector<uint8_t> out(32);
    sha.Final(out.data());
    EXPECT_EQ(out, cryptotest::opensslSha256(data));
  }
}

}  // namespace
