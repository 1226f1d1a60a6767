// The building blocks of the core download procedures. The common procedure of the classic cores
// (common_download.h) is made of them, and a core with a procedure of its own calls them for the
// same work instead of writing it again: the image cut into blocks with erased-byte padding, the
// block write and read with their retries, the write and read-back loops with their progress,
// and the read-back compare with its difference log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "camlib/common/lib_status.h"
#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"

namespace camlib {

namespace download_steps {

inline constexpr uint32_t kSectorSize = 4096;
inline constexpr int kBlockRetries = 3;            // after the first try
inline constexpr uint32_t kBlockRetryWaitMs = 10;  // before each retry
inline constexpr uint32_t kFlashTypeByte = 2;      // the image byte that names the flash type

// The byte that replaces the image's flash type byte before a download for a flash type code:
// 0x7F for the extension part (83) and the parts with that quirk, 0x70 for code 87; none else.
std::optional<uint8_t> ImageTypeMark(uint8_t flashTypeCode);

// Sectors an image of `bytes` bytes covers (rounded up).
uint32_t SectorsOf(uint32_t bytes);

// The flash size an erase of the whole flash goes by. A part the tables do not name still gets
// the working size the lookup answers (128 KB) with its status, logged as "Flash size unknown
// [0x%X], erase 0x%X bytes" at [WRN]: the download goes on, erasing never fewer sectors than the
// image covers (the caller's part), and the block-by-block verify judges the write.
uint32_t FlashSizeForWholeErase(MyCoreExtBase& core, uint8_t flashTypeCode);

// An image cut into whole blocks of the device's block size. The last block (and a first block
// longer than the image) takes 0xFF past the image end, the erased-flash value; the image is
// never read beyond its size.
class ImageBlocks {
 public:
  ImageBlocks(const uint8_t* image, uint32_t size, uint32_t blockSize);

  // The blockSize bytes from `offset` (valid until the next call).
  const uint8_t* at(uint32_t offset);
  // An image byte, 0xFF past the end.
  uint8_t byte(uint64_t i) const { return i < size_ ? image_[i] : 0xFF; }
  uint32_t size() const { return size_; }
  uint32_t blockSize() const { return blockSize_; }

 private:
  const uint8_t* image_;
  uint32_t size_;
  uint32_t blockSize_;
  std::vector<uint8_t> scratch_;
};

// The block size the device reports for the flash block control (asked twice, as the device
// expects). A size of 0 is refused with E_UNEXPECTED ("Invalid block size 0"): stepping by it
// would never end.
[[nodiscard]] LibStatus QueryBlockSize(ExtContext* ext, uint32_t* blockSize);

// The lines of a block retry: `fail` before each retry ([ERR]), `ok` after a retry that went
// through ([DBG]); both take one offset.
struct RetryLines {
  const char* fail;
  const char* ok;
};
inline constexpr RetryLines kWriteRetryLines = {"write %d fail, retry..", "retry write %d ok"};
inline constexpr RetryLines kReadRetryLines = {"read sector %d fail, retry..",
                                               "read write sector %d ok"};

// Writes one block. A failure is retried up to kBlockRetries times, kBlockRetryWaitMs apart
// ("write %d fail, retry..", "retry write %d ok" with the offset); a device that has gone
// (0x8007001F) is final.
[[nodiscard]] LibStatus WriteBlockWithRetry(MyCoreExtBase& core, uint32_t offset, uint32_t length,
                                            const uint8_t* data);
// The same with the procedure's own retry lines and the offset they name (the offset within the
// image where that is not the flash address).
[[nodiscard]] LibStatus WriteBlockWithRetry(MyCoreExtBase& core, uint32_t offset, uint32_t length,
                                            const uint8_t* data, const RetryLines& lines,
                                            uint32_t loggedOffset);
// Reads one block into `into`, with the same retries ("read sector %d fail, retry..",
// "read write sector %d ok").
[[nodiscard]] LibStatus ReadBlockWithRetry(MyCoreExtBase& core, uint32_t offset, uint32_t length,
                                           uint8_t* into);
[[nodiscard]] LibStatus ReadBlockWithRetry(MyCoreExtBase& core, uint32_t offset, uint32_t length,
                                           uint8_t* into, const RetryLines& lines,
                                           uint32_t loggedOffset);

// Writes the blocks from `from` to the image end, stage 23 and percent offset * 90 / size + 5
// before each. The first failure that outlives its retries ends the loop.
[[nodiscard]] LibStatus WriteBlocks(MyCoreExtBase& core, ImageBlocks& blocks, uint32_t from,
                                    DownloadProgress& progress);
// Reads the blocks from `from` to the image end one at a time into one block-sized buffer and
// hands each to `take` with its offset, so that a large image is verified without a second copy
// of it. The first read that fails (after its retries) ends the loop with its status.
[[nodiscard]] LibStatus ReadBlocksEach(
    MyCoreExtBase& core, const ImageBlocks& blocks, uint32_t from,
    const std::function<void(uint64_t offset, std::span<const uint8_t> bytes)>& take);

inline constexpr int kDifferenceContext = 5;  // offsets logged after a difference
inline constexpr const char* kDifferenceLine = "Compare diff addr @ %d (0x%X)\r\n";

// The compare of what was read back with the image over [from, to), fed with the read-back in
// pieces of ascending offset (whole, or block by block as ReadBlocksEach hands them over). Bytes
// never handed over count as 0. With skipFlashTypeByte, offset 2 is not compared.
class ReadBackCompare {
 public:
  ReadBackCompare(const ImageBlocks& image, uint64_t from, uint64_t to,
                  bool skipFlashTypeByte = false);

  void take(uint64_t offset, std::span<const uint8_t> bytes);
  // The first offset in [from, to) where image and read-back differ, or `to`.
  uint64_t firstDifference() const;
  // The difference log at [ERR] for firstDifference(): the first line (`firstLine`, taking the
  // offset twice), the "should be ... but" line and the five following offsets between rules
  // (0xFF for image bytes past the end).
  void logDifference(const char* firstLine = kDifferenceLine) const;

 private:
  bool differs(uint64_t i, uint8_t read) const;
  void compare(uint64_t offset, std::span<const uint8_t> bytes);

  const ImageBlocks& image_;
  uint64_t from_;
  uint64_t to_;
  bool skipFlashTypeByte_;
  uint64_t next_;                  // the read-back below it has been compared
  std::optional<uint64_t> first_;  // the first difference among the bytes handed over
  std::array<uint8_t, kDifferenceContext + 1> around_{};  // read-back at first_ and after
};

// The first offset in [from, to) where image and read-back differ, or `to` (ReadBackCompare over
// the whole read-back).
uint64_t FirstDifference(const ImageBlocks& image, std::span<const uint8_t> readBack, uint64_t from,
                         uint64_t to, bool skipFlashTypeByte = false);
// ReadBackCompare's difference log for the offset `at` of a whole read-back. The context lines
// stop before `contextEnd` (the end of the compared range, for procedures that show no bytes
// beyond it).
void LogDifference(const ImageBlocks& image, std::span<const uint8_t> readBack, uint64_t at,
                   const char* firstLine = kDifferenceLine, uint64_t contextEnd = UINT64_MAX);

inline constexpr int kEraseRetries = 3;             // after the first try
inline constexpr uint32_t kEraseRetryWaitMs = 200;  // before each retry

// Erases one sector with `erase`. A failure is retried up to kEraseRetries times,
// kEraseRetryWaitMs apart ("erase sector %X fail. retry..." with the status before each retry,
// "retry erase sector %d ok" after one that went through, both at [DBG]); a device that has gone
// (0x8007001F) is final.
[[nodiscard]] LibStatus EraseSectorWithRetry(uint32_t sector,
                                             const std::function<LibStatus(uint32_t)>& erase);

}  // namespace download_steps

}  // namespace camlib
