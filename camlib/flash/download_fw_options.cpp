#include "camlib/flash/download_fw_options.h"

#include <cstring>

#include "base/bytes.h"

namespace {

// The record: the five characters "1AY&S", a 32-bit entry count, then 32 entries of a 32-bit
// flag mask and 8 bytes of data (393 bytes, no padding).
constexpr char kSignature[] = "1AY&S";
constexpr size_t kSignatureSize = 5;
constexpr size_t kCountOffset = 5;
constexpr size_t kFirstEntry = 9;
constexpr size_t kEntrySize = 12;
constexpr size_t kEntries = 32;
constexpr size_t kRecordSize = kFirstEntry + kEntries * kEntrySize;

struct EmptyRecord {
  alignas(8) uint8_t bytes[kRecordSize] = {};
  EmptyRecord() {
    std::memcpy(bytes, kSignature, kSignatureSize);
    bytes[kCountOffset] = kEntries;
  }
};

}  // namespace

bool DownloadOptionPresent(const DownloadOptions* options, uint32_t flag) {
  if (!options) return false;
  base::ByteView record(reinterpret_cast<const uint8_t*>(options), kRecordSize);
  if (std::memcmp(record.data(), kSignature, kSignatureSize) != 0) return false;
  for (size_t i = 0; i < kEntries; ++i) {
    uint32_t mask = record.le32(kFirstEntry + i * kEntrySize).value_or(0);
    if (mask == 0 || mask == 0xCCCCCCCCu || mask == 0xFFFFFFFFu) continue;
    if ((mask & flag) == flag) return true;
  }
  return false;
}

const DownloadOptions* EmptyDownloadOptions() {
  static const EmptyRecord record;
  return reinterpret_cast<const DownloadOptions*>(record.bytes);
}
