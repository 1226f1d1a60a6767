/*
 * Tests the firmware envelope check. envelopedImage builds a plaintext image with a header holding
 * the "encrypt" mark, a big-endian region start and a SHA-256 digest of that region, and encrypted
 * turns it into the encrypted form with PackageEncrypt. FWDecryption is then expected to find the
 * mark, decrypt when needed, compare the digests and report one of four statuses, while the output
 * vector holds the image bytes plus 4096 bytes of 0xFF. The parameterized tests run on the
 * portable path and on the automatic choice. The logging, argument and mark-search tests run once.
 */
#include "camlib/crypto/firmware_envelope.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"
#include "camlib/common/debug_message.h"
#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/sha256.h"
#include "crypto_test_util.h"
#include "tests/support/callback_capture.h"

using namespace camlib;

namespace {

// Statuses FWDecryption is expected to return: verified, no mark found, envelope refused, argument
// missing.
constexpr LibStatus kVerified = 0;
constexpr LibStatus kNoEnvelope = static_cast<LibStatus>(0x80004001u);
constexpr LibStatus kRefused = static_cast<LibStatus>(0x8000FFFFu);
constexpr LibStatus kBadArgument = static_cast<LibStatus>(0x80070057u);

// A plaintext image of n random bytes with an envelope header at d whose digest covers [s, n).
std::vector<uint8_t> envelopedImage(size_t n, size_t d, uint32_t s) {
  // The seed mixes n and d so each case gets different bytes; n = 4096, d = 0 gives seed 126976.
  auto image = cryptotest::randomBytes(n, static_cast<uint32_t>(n * 31 + d));
  // Header layout: the 7-byte mark at d, the region start at d + 8, the 32-byte digest at d + 16,
  // so with d = 0 the header ends at 48 and a region from 80 does not cover it.
  std::memcpy(image.data() + d, "encrypt", 7);
  base::putBe32(image.data() + d + 8, s);
  // For a start past n no digest is written and the random bytes stay in its place; n - s would
  // wrap around otherwise.
  if (s <= n) {
    Sha256Digest(image.data() + s, static_cast<uint32_t>(n - s), image.data() + d + 16);
  }
  return image;
}

// The encrypted form: the plaintext (a multiple of 16 bytes here) under the fixed key.
std::vector<uint8_t> encrypted(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> out(plain.size());
  PackageEncrypt(plain.data(), plain.size(), out.data());
  return out;
}

// The expected output buffer: the plaintext followed by 0xFF up to n + 4096 bytes.
std::vector<uint8_t> withSlack(const std::vector<uint8_t>& plain) {
  auto out = plain;
  // resize keeps the plaintext and appends 4096 bytes of 0xFF.
  out.resize(plain.size() + 4096, 0xFF);
  return out;
}

class FirmwareEnvelopeTest : public cryptotest::CodePathTest {};

INSTANTIATE_TEST_SUITE_P(Paths, FirmwareEnvelopeTest,
                         testing::Values(cryptotest::CodePath::kPortable,
                                         cryptotest::CodePath::kAutomatic),
                         cryptotest::codePathName);

TEST_P(FirmwareEnvelopeTest, VerifiesEncryptedAndPlainEnvelopes) {
  // n is the image length, d the header offset, s the region start, and encrypt chooses the
  // encrypted or the plain form.
  struct Case {
    const char* name;
    size_t n;
    size_t d;
    uint32_t s;
    bool encrypt;
  } cases[] = {
      {"encrypted, header at 0", 4096, 0, 80, true},
      {"plain, header at 0", 4096, 0, 80, false},
      {"encrypted, header at 200", 1024, 200, 300, true},
      {"region starts at n: digest of nothing", 512, 0, 512, true},
      {"shortest image the search accepts", 262, 0, 80, false},
  };
  // 262 is the last search offset 255 plus the 7 mark bytes; 261 bytes is refused in the next
  // test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = envelopedImage(c.n, c.d, c.s);
    auto image = c.encrypt ? encrypted(plain) : plain;
    // The output starts with other bytes so the test shows they are replaced, not appended to.
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(FWDecryption(image.data(), static_cast<uint32_t>(image.size()), &out), kVerified);
    // The expected output is the plaintext in both forms, so only the encrypted image gets
    // decrypted.
    EXPECT_EQ(out, withSlack(plain));
  }
}

TEST_P(FirmwareEnvelopeTest, ImageWithoutEnvelopeIsReturnedAsExactCopy) {
  // Random bytes are taken to hold no mark among the searched offsets.
  auto image = cryptotest::randomBytes(1000, 42);  // 1000: not a whole number of blocks
  std::vector<uint8_t> out;
  EXPECT_EQ(FWDecryption(image.data(), static_cast<uint32_t>(image.size()), &out), kNoEnvelope);
  EXPECT_EQ(out, withSlack(image));
}

// Every refusal still leaves the output holding the image's bytes and the 0xFF slack, and never
// reads past the image (the images here are exactly n bytes long).
TEST_P(FirmwareEnvelopeTest, RefusesBadEnvelopes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
  };
  auto tampered = encrypted(envelopedImage(2048, 0, 80));
  // Byte 1500 lies in the region [80, 2048), so its decrypted value changes and the digest no
  // longer matches.
  tampered[1500] ^= 0x01;
  auto wrongDigest = envelopedImage(2048, 0, 80);
  // 16 + 31 is the last byte of the digest stored at offset 16.
  wrongDigest[16 + 31] ^= 0x80;
  Case cases[] = {
      {"region byte changed after encryption", tampered},
      {"digest differs in its last byte", wrongDigest},
      {"region start one past the end", envelopedImage(2048, 0, 2049)},
      {"region start far beyond the image", envelopedImage(2048, 0, 0xFFFFFFF0u)},
      {"image shorter than the mark search", envelopedImage(261, 0, 80)},
      {"empty image", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    uint8_t dummy = 0;
    // An empty vector's data() may be null, which would give the missing-argument status; a dummy
    // non-null pointer with length 0 reaches the refusal instead.
    const uint8_t* data = c.image.empty() ? &dummy : c.image.data();
    EXPECT_EQ(FWDecryption(data, static_cast<uint32_t>(c.image.size()), &out), kRefused);
    // Only the size is checked here: the image length plus the 4096 bytes of slack.
    EXPECT_EQ(out.size(), c.image.size() + 4096);
  }
}

// The check runs in the operation frame of the core base and reports a bad digest as an error.
TEST(FirmwareEnvelope, LogsItsFrameAndTheDigestFailure) {
  // DeleteDebugMessage is called here and again before the lines are compared, bracketing the
  // capture.
  DeleteDebugMessage();
  testutil::CallbackLines logLines;
  GetDebugMessage()->SetLogCallback(testutil::CallbackLines::receive);
  GetDebugMessage()->SetLogLevel(kLogEtc | kLogErr);
  auto image = envelopedImage(1024, 0, 80);
  // Byte 500 lies in the region [80, 1024) of this plain image, so the stored digest fails.
  image[500] ^= 1;
  std::vector<uint8_t> out;
  EXPECT_EQ(FWDecryption(image.data(), 1024, &out), kRefused);
  // For the null image the expected lines show the IN frame and the parameter error but no OUT
  // frame.
  EXPECT_EQ(FWDecryption(nullptr, 1024, &out), kBadArgument);
  DeleteDebugMessage();
  // Line endings are compared exactly: the digest error ends in "\n", the other lines in "\r\n".
  EXPECT_EQ(logLines.lines(), (std::vector<std::string>{
                                  "[ETC] =====  IN MyCoreExtBase::FWDecryption \r\n",
                                  "[ERR] Invalid FW hash\n",
                                  "[ETC] ===== OUT MyCoreExtBase::FWDecryption \r\n",
                                  "[ETC] =====  IN MyCoreExtBase::FWDecryption \r\n",
                                  "[ERR] Parameter is NULL\r\n",
                              }));
}

TEST(FirmwareEnvelope, MissingArgumentsLeaveTheOutputAlone) {
  uint8_t image[300] = {};
  std::vector<uint8_t> out = {7};
  EXPECT_EQ(FWDecryption(nullptr, 300, &out), kBadArgument);
  EXPECT_EQ(out, std::vector<uint8_t>{7});
  // A null output pointer is refused with the same status.
  EXPECT_EQ(FWDecryption(image, 300, nullptr), kBadArgument);
}

TEST(FirmwareEnvelope, FindEncryptMarkSearchesOnlyTheFirst256OffsetsWithinTheImage) {
  std::vector<uint8_t> image(300, 0);
  EXPECT_EQ(FindEncryptMark(image.data(), image.size()), -1);
  // Offset 255 is the last one searched; the mark there ends at 262, within the 300 bytes.
  std::memcpy(image.data() + 255, "encrypt", 7);
  EXPECT_EQ(FindEncryptMark(image.data(), image.size()), 255);
  EXPECT_EQ(FindEncryptMark(image.data(), 261), -1);  // the mark would end past n
  // With two marks the earlier offset is returned.
  std::memcpy(image.data() + 10, "encrypt", 7);
  EXPECT_EQ(FindEncryptMark(image.data(), image.size()), 10);

  std::vector<uint8_t> late(300, 0);
  std::memcpy(late.data() + 256, "encrypt", 7);
  EXPECT_EQ(FindEncryptMark(late.data(), late.size()), -1);
  EXPECT_EQ(FindEncryptMark(nullptr, 300), -1);
}

}  // namespace
