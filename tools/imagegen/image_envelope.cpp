/*
 * Wraps a built image in the encrypted envelope. Images above kMaxImageSize are refused. The
 * plaintext is a zeroed 80-byte header holding the mark, the region start and the SHA-256 of
 * everything after the header, followed by the image and 0xFF padding to whole 16-byte blocks.
 * PackageEncrypt then turns that plaintext into the result.
 */
#include "tools/imagegen/image_envelope.h"

#include <cstring>

#include "base/bytes.h"
#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/sha256.h"

using namespace camlib;

namespace imagegen {
namespace {

constexpr char kMark[] = "encrypt";
// Seven characters, leaving out the NUL that kMark's array holds, so byte 7 stays 0x00 from the
// header fill.
constexpr size_t kMarkSize = 7;
constexpr size_t kRegionStart = 8;  // BE32: where the protected region starts
constexpr size_t kDigest = 16;      // SHA-256 of [region start, end)
constexpr size_t kBlock = 16;

}  // namespace

BuildResult wrapInEnvelope(std::span<const uint8_t> image) {
  BuildResult result;
  if (image.size() > kMaxImageSize) {
    result.error =
        "an image of " + std::to_string(image.size()) + " bytes is too large to envelope";
    return result;
  }
  size_t length = kEnvelopeHeaderSize + image.size();
  // Rounds up to whole blocks: a 100-byte image gives 180, rounded to 192, so 12 bytes of 0xFF
  // follow the image.
  length = (length + kBlock - 1) / kBlock * kBlock;
  std::vector<uint8_t> plain(length, 0xFF);
  std::fill_n(plain.begin(), kEnvelopeHeaderSize, 0x00);
  std::memcpy(plain.data(), kMark, kMarkSize);
  base::putBe32(plain.data() + kRegionStart, kEnvelopeHeaderSize);
  std::copy(image.begin(), image.end(), plain.begin() + kEnvelopeHeaderSize);
  Sha256Digest(plain.data() + kEnvelopeHeaderSize,
               static_cast<uint32_t>(length - kEnvelopeHeaderSize), plain.data() + kDigest);

  result.image.resize(length);
  // On failure the buffer is cleared so no partial ciphertext is returned.
  if (!PackageEncrypt(plain.data(), length, result.image.data())) {
    result.image.clear();
    result.error = "the image could not be encrypted";
  }
  return result;
}

}  // namespace imagegen
