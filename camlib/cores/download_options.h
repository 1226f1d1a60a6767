// What a download reports while it runs, and the options record every Download_FW receives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "camlib/flash/flash_access.h"  // ProgressCallback

namespace camlib {

// The options record: a five-character mark, a 32-bit entry count (least significant byte first,
// unaligned) and 32 entries of a 32-bit flag mask followed by 8 bytes of data. 393 bytes.
struct DownloadOptions {
  static constexpr size_t kMarkOffset = 0;
  static constexpr size_t kMarkSize = 5;
  static constexpr size_t kCountOffset = 5;
  static constexpr size_t kEntriesOffset = 9;
  static constexpr size_t kEntryCount = 32;
  static constexpr size_t kEntrySize = 12;
  static constexpr size_t kEntryDataOffset = 4;  // within an entry
  static constexpr size_t kEntryDataSize = 8;
  static constexpr size_t kSize = kEntriesOffset + kEntryCount * kEntrySize;
  static constexpr char kMark[kMarkSize + 1] = "1AY&S";

  std::array<uint8_t, kSize> bytes{};

  // A record with its mark, the entry count 32 and every entry zero: no option is present.
  static DownloadOptions Empty();
  // Sets entry `index` (below 32) to a mask and up to 8 bytes of data.
  void SetEntry(size_t index, uint32_t mask, std::span<const uint8_t> data = {});
};
static_assert(sizeof(DownloadOptions) == DownloadOptions::kSize && DownloadOptions::kSize == 393);

// Option test: F is present when some entry's mask is neither 0, 0xCCCCCCCC nor 0xFFFFFFFF and
// holds every bit of F. The first such entry's 8 data bytes go to *data when it is given. A
// missing record, or one without the mark, has no options.
bool HasDownloadOption(const DownloadOptions* options, uint32_t flag,
                       std::span<const uint8_t>* data = nullptr);

// The three optional progress outputs of a download: the stage byte, the percent byte and the
// callback. Each is written only when given.
class DownloadProgress {
 public:
  static constexpr uint8_t kStageStarted = 22;
  static constexpr uint8_t kStageWriting = 23;
  static constexpr uint8_t kStageChecking = 24;
  static constexpr uint8_t kStageEnded = 25;
  static constexpr uint8_t kStageRefused = 27;

  DownloadProgress(uint8_t* stage, uint8_t* percent, ProgressCallback callback)
      : stage_(stage), percent_(percent), callback_(callback) {}

  // Stage and percent bytes together, the callback with the same percentage.
  void Report(uint8_t stage, uint8_t percent);
  // Stage and percent bytes only.
  void Mark(uint8_t stage, uint8_t percent);
  ProgressCallback callback() const { return callback_; }

 private:
  uint8_t* stage_;
  uint8_t* percent_;
  ProgressCallback callback_;
};

}  // namespace camlib
