/*
 * Builds and reads the 393-byte options record and forwards download progress. Empty lays down the
 * mark and count, SetEntry fills single entries, and HasDownloadOption checks the mark and then
 * scans every entry slot; DownloadProgress writes only the outputs it was given.
 */
#include "camlib/cores/download_options.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace camlib {

namespace {

// An entry whose mask equals this or kUnsetMaskAll is skipped by HasDownloadOption, just like a
// zero mask.
constexpr uint32_t kUnsetMaskFill = 0xCCCCCCCC;
constexpr uint32_t kUnsetMaskAll = 0xFFFFFFFF;

}  // namespace

DownloadOptions DownloadOptions::Empty() {
  DownloadOptions o;
  // Copies the five mark characters without kMark's terminating zero.
  std::memcpy(o.bytes.data() + kMarkOffset, kMark, kMarkSize);
  base::putLe32(o.bytes.data() + kCountOffset, kEntryCount);
  return o;
}

void DownloadOptions::SetEntry(size_t index, uint32_t mask, std::span<const uint8_t> data) {
  // An index of 32 or more is ignored, with no status returned.
  if (index >= kEntryCount) return;
  uint8_t* e = bytes.data() + kEntriesOffset + index * kEntrySize;
  base::putLe32(e, mask);
  // Zeroing first means data shorter than 8 bytes leaves zeros behind it; longer data is cut to 8
  // bytes.
  std::fill_n(e + kEntryDataOffset, kEntryDataSize, uint8_t{0});
  if (!data.empty())
    std::memcpy(e + kEntryDataOffset, data.data(), std::min(data.size(), kEntryDataSize));
}

bool HasDownloadOption(const DownloadOptions* options, uint32_t flag,
                       std::span<const uint8_t>* data) {
  if (!options) return false;
  const uint8_t* b = options->bytes.data();
  if (std::memcmp(b + DownloadOptions::kMarkOffset, DownloadOptions::kMark,
                  DownloadOptions::kMarkSize) != 0)
    return false;
  // The record always holds 32 entries; the stored count is not trusted beyond that.
  for (size_t i = 0; i < DownloadOptions::kEntryCount; ++i) {
    const uint8_t* e = b + DownloadOptions::kEntriesOffset + i * DownloadOptions::kEntrySize;
    const uint32_t mask = base::loadLe32(e);
    if (mask == 0 || mask == kUnsetMaskFill || mask == kUnsetMaskAll) continue;
    // Every bit of flag must be set: flag 0x6 matches mask 0x7 but not mask 0x2, and flag 0
    // matches the first entry that is not skipped.
    if ((mask & flag) != flag) continue;
    if (data)
      *data = std::span<const uint8_t>(e + DownloadOptions::kEntryDataOffset,
                                       DownloadOptions::kEntryDataSize);
    return true;
  }
  return false;
}

void DownloadProgress::Report(uint8_t stage, uint8_t percent) {
  Mark(stage, percent);
  if (callback_) callback_(percent);
}

void DownloadProgress::Mark(uint8_t stage, uint8_t percent) {
  if (stage_) *stage_ = stage;
  if (percent_) *percent_ = percent;
}

}  // namespace camlib
