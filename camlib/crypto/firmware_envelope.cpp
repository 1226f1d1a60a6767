#include "camlib/crypto/firmware_envelope.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/bytes.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/sha256.h"

namespace camlib {

namespace {

constexpr const char* kFrameName = "MyCoreExtBase::FWDecryption";

void fillWithPlainCopy(std::vector<uint8_t>& buffer, const uint8_t* image, uint32_t n) {
  std::fill(buffer.begin(), buffer.end(), 0xFF);
  std::memcpy(buffer.data(), image, n);
}

// Checks the envelope at offset d of the plaintext in buffer (n image bytes plus 0xFF slack).
[[nodiscard]] LibStatus checkDigest(std::span<const uint8_t> buffer, uint32_t n, size_t d) {
  base::ByteView view(buffer.data(), buffer.size());
  std::optional<uint32_t> start = view.be32(d + envelope::kRegionStartOffset);
  auto expected = view.slice(d + envelope::kDigestOffset, Sha256::kDigestSize);
  if (!start || !expected || *start > n) {
    LIB_LOG(kLogErr, "Invalid FW hash\n");
    return E_UNEXPECTED;
  }
  uint8_t digest[Sha256::kDigestSize];
  Sha256Digest(buffer.data() + *start, n - *start, digest);
  if (!std::equal(digest, digest + Sha256::kDigestSize, expected->begin())) {
    LIB_LOG(kLogErr, "Invalid FW hash\n");
    return E_UNEXPECTED;
  }
  return S_OK;
}

}  // namespace

int FindEncryptMark(const uint8_t* image, size_t n) {
  if (!image) return -1;
  for (size_t d = 0; d < envelope::kSearchEnd && d + envelope::kMarkSize <= n; ++d) {
    if (std::memcmp(image + d, envelope::kMark, envelope::kMarkSize) == 0) {
      return static_cast<int>(d);
    }
  }
  return -1;
}

LibStatus FWDecryption(const uint8_t* image, uint32_t n, std::vector<uint8_t>* outPlace) {
  LIB_LOG_IN(kFrameName);
  LIB_GUARD_PARAM(!image || !outPlace);
  std::vector<uint8_t>& buffer = *outPlace;
  buffer.assign(static_cast<size_t>(n) + envelope::kOutputSlack, 0xFF);
  std::memcpy(buffer.data(), image, n);

  if (n < envelope::kSearchBytes) {
    LIB_LOG(kLogErr, "FW image too short (%u bytes)\n", n);
    LIB_LOG_OUT(kFrameName);
    return E_UNEXPECTED;
  }

  int d = FindEncryptMark(buffer.data(), n);
  if (d < 0) {
    // Decrypt the copy in place: the blocks that complete the image come from the 0xFF slack,
    // never from beyond the caller's n bytes.
    DecryptImage(buffer.data(), n, buffer.data());
    d = FindEncryptMark(buffer.data(), n);
    if (d < 0) {
      fillWithPlainCopy(buffer, image, n);
      LIB_LOG_OUT(kFrameName);
      return E_NOTIMPL;
    }
  }

  LibStatus result = checkDigest(buffer, n, static_cast<size_t>(d));
  LIB_LOG_OUT(kFrameName);
  return result;
}

namespace {

// Where the mark of an encrypted envelope lies, or -1: it shows in the first blocks, so only those
// are decrypted (the 0xFF after a short image completes them, as it does for the whole image).
int EncryptedMark(const uint8_t* image, uint32_t n) {
  uint8_t head[(envelope::kSearchBytes + 15) / 16 * 16];
  std::memset(head, 0xFF, sizeof head);
  std::memcpy(head, image, std::min<size_t>(n, sizeof head));
  DecryptImage(head, sizeof head, head);
  return FindEncryptMark(head, n);
}

}  // namespace

bool TakePlainImage(const uint8_t* image, uint32_t n) {
  if (image == nullptr || n < envelope::kSearchBytes || FindEncryptMark(image, n) >= 0 ||
      EncryptedMark(image, n) >= 0) {
    return false;
  }
  LIB_LOG_IN(kFrameName);
  LIB_LOG_OUT(kFrameName);
  return true;
}

LibStatus FWDecryptionInPlace(uint8_t* buffer, uint32_t n) {
  LIB_LOG_IN(kFrameName);
  LIB_GUARD_PARAM(!buffer);
  if (n < envelope::kSearchBytes) {
    LIB_LOG(kLogErr, "FW image too short (%u bytes)\n", n);
    LIB_LOG_OUT(kFrameName);
    return E_UNEXPECTED;
  }
  int d = FindEncryptMark(buffer, n);
  if (d < 0) {
    d = EncryptedMark(buffer, n);
    if (d < 0) {
      LIB_LOG_OUT(kFrameName);
      return E_NOTIMPL;
    }
    DecryptImage(buffer, n, buffer);
  }
  const size_t room = static_cast<size_t>(n) + envelope::kOutputSlack;
  LibStatus result = checkDigest(std::span<const uint8_t>(buffer, room), n, static_cast<size_t>(d));
  LIB_LOG_OUT(kFrameName);
  return result;
}

}  // namespace camlib
