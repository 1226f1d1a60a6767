// Shared helpers of the cryptography tests: hex literals, random bytes, OpenSSL references and
// a parameter that runs a test once on the portable code and once with the processor's
// instructions (when it has them).
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/strings.h"
#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/cpu_features.h"

namespace cryptotest {
using namespace ::camlib;

inline std::vector<uint8_t> hex(const std::string& s) {
  auto bytes = base::parseHexBytes(s);
  EXPECT_TRUE(bytes.has_value()) << s;
  return bytes.value_or(std::vector<uint8_t>{});
}

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

inline size_t paddedSize(size_t n) {
  return AesCipher::BlockCount(n) * AesCipher::kBlockSize;
}

// AES-192-CBC with a zero IV and no padding over whole blocks, by OpenSSL.
inline std::vector<uint8_t> opensslCbc(bool encrypt, const uint8_t* key,
                                       const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size() + 16);
  uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len1 = 0;
  int len2 = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_192_cbc(), nullptr, key, iv, encrypt ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &len1, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + len1, &len2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(len1 + len2));
  return out;
}

inline std::vector<uint8_t> opensslSha256(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(32);
  SHA256(in.data(), in.size(), out.data());
  return out;
}

// kNarrowAes: the processor's AES instructions on 128-bit registers only (on a processor
// without the wide ones it is the automatic choice).
enum class CodePath { kPortable, kNarrowAes, kAutomatic };

inline const char* nameOf(CodePath path) {
  switch (path) {
    case CodePath::kPortable: return "Portable";
    case CodePath::kNarrowAes: return "NarrowAes";
    case CodePath::kAutomatic: return "Automatic";
  }
  return "?";
}

inline std::string codePathName(const testing::TestParamInfo<CodePath>& info) {
  return nameOf(info.param);
}

// Failure messages name the path.
inline void PrintTo(CodePath path, std::ostream* os) {
  *os << nameOf(path);
}

// Runs each test on the code paths it is instantiated with.
class CodePathTest : public testing::TestWithParam<CodePath> {
 protected:
  void SetUp() override {
    crypto::setPortableOnly(GetParam() == CodePath::kPortable);
    crypto::setNarrowAesOnly(GetParam() == CodePath::kNarrowAes);
  }
  void TearDown() override {
    crypto::setPortableOnly(false);
    crypto::setNarrowAesOnly(false);
  }
};

}  // namespace cryptotest
