#include <gtest/gtest.h>

#include <cstring>

#include "camlib/crypto/aes_cipher.h"
#include "crypto_test_util.h"

using namespace camlib;

using cryptotest::CodePath;
using cryptotest::hex;

namespace {

class AesCipherTest : public cryptotest::CodePathTest {};

INSTANTIATE_TEST_SUITE_P(Paths, AesCipherTest,
                         testing::Values(CodePath::kPortable, CodePath::kNarrowAes,
                                         CodePath::kAutomatic),
                         cryptotest::codePathName);

// The AES-192 example of the standard's appendix: one block each way, and the same block as a
// one-block CBC chain (a zero IV leaves a single block unchanged by the chaining).
TEST_P(AesCipherTest, StandardAes192Example) {
  auto key = hex("000102030405060708090a0b0c0d0e0f1011121314151617");
  auto plain = hex("00112233445566778899aabbccddeeff");
  auto cipher = hex("dda97ca4864cdfe06eaf70a0ec0d7191");
  AesCipher aes(key.data());

  uint8_t out[16];
  aes.EncryptBlock(plain.data(), out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), cipher);
  aes.DecryptBlock(cipher.data(), out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), plain);

  aes.EncryptCbc(plain.data(), 16, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), cipher);
  aes.DecryptCbc(cipher.data(), 16, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), plain);
}

// The CBC-AES192 example of the block cipher modes recommendation. It uses a non-zero IV; with
// our zero-IV chain the IV is folded into the first plaintext block.
TEST_P(AesCipherTest, StandardCbcAes192Example) {
  auto key = hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
  auto iv = hex("000102030405060708090a0b0c0d0e0f");
  auto plain =
      hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  auto cipher =
      hex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
          "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd");
  auto folded = plain;
  for (int i = 0; i < 16; ++i) folded[i] ^= iv[i];

  AesCipher aes(key.data());
  std::vector<uint8_t> out(plain.size());
  aes.EncryptCbc(folded.data(), folded.size(), out.data());
  EXPECT_EQ(out, cipher);
  aes.DecryptCbc(cipher.data(), cipher.size(), out.data());
  EXPECT_EQ(out, folded);
}

// Random data of lengths around the block size and a large one, with the fixed key, against
// OpenSSL; each length is padded to whole blocks by the caller's buffer as the callers do.
TEST_P(AesCipherTest, MatchesOpenSslForAnyLength) {
  // Around one block, the eight-block and sixteen-block groups of the instruction paths, and a
  // firmware-sized buffer.
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{127},
                   size_t{128}, size_t{129}, size_t{255}, size_t{256}, size_t{257},
                   size_t{16 * 33 + 1}, size_t{(1u << 20) + 5}}) {
    SCOPED_TRACE(n);
    auto data = cryptotest::randomBytes(cryptotest::paddedSize(n), static_cast<uint32_t>(n));
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(n), data.end(), 0xFF);

    std::vector<uint8_t> enc(data.size());
    EXPECT_TRUE(PackageEncrypt(data.data(), n, enc.data()));
    EXPECT_EQ(enc, cryptotest::opensslCbc(true, kFirmwareKey, data));

    std::vector<uint8_t> dec(data.size());
    EXPECT_TRUE(PackageDecrypt(data.data(), n, dec.data()));
    EXPECT_EQ(dec, cryptotest::opensslCbc(false, kFirmwareKey, data));

    std::vector<uint8_t> image(data.size());
    DecryptImage(enc.data(), n, image.data());
    EXPECT_EQ(image, data);  // the padded plaintext comes back, nothing stripped
  }
}

// Callers decrypt in place (the envelope check does); the chain must use the ciphertext that
// was there before it was overwritten.
TEST_P(AesCipherTest, InPlaceEqualsSeparateBuffers) {
  for (size_t n : {size_t{16}, size_t{16 * 7}, size_t{16 * 8}, size_t{16 * 8 + 3}, size_t{16 * 16},
                   size_t{16 * 17}, size_t{16 * 33}}) {
    SCOPED_TRACE(n);
    auto data = cryptotest::randomBytes(cryptotest::paddedSize(n), 7);
    std::vector<uint8_t> separate(data.size());
    PackageDecrypt(data.data(), n, separate.data());
    auto inPlace = data;
    PackageDecrypt(inPlace.data(), n, inPlace.data());
    EXPECT_EQ(inPlace, separate);

    PackageEncrypt(data.data(), n, separate.data());
    inPlace = data;
    PackageEncrypt(inPlace.data(), n, inPlace.data());
    EXPECT_EQ(inPlace, separate);
  }
}

// 17 bytes are two blocks: exactly 32 bytes are written, nothing past them.
TEST_P(AesCipherTest, WritesWholeBlocksAndNothingMore) {
  auto data = cryptotest::randomBytes(32, 3);
  std::vector<uint8_t> out(48, 0xA5);
  DecryptImage(data.data(), 17, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 32),
            cryptotest::opensslCbc(false, kFirmwareKey, data));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.end()), std::vector<uint8_t>(16, 0xA5));

  std::vector<uint8_t> untouched(16, 0x5A);
  EXPECT_TRUE(PackageEncrypt(data.data(), 0, untouched.data()));
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0x5A));
}

TEST(AesPackage, MissingBufferIsNotReportedAsSuccess) {
  uint8_t block[16] = {};
  EXPECT_FALSE(PackageEncrypt(nullptr, 16, block));
  EXPECT_FALSE(PackageDecrypt(block, 16, nullptr));
  EXPECT_TRUE(PackageDecrypt(nullptr, 0, nullptr));
}

}  // namespace
