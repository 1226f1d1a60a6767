/*
 * Implements the download building blocks around the core's block write and read calls.
 * ImageBlocks supplies whole blocks with 0xFF padding to WriteBlocks and ReadBlocksEach, and the
 * retry helpers wrap each device call. ReadBackCompare takes read-back pieces in ascending order
 * and keeps only the first mismatch and the few bytes after it. That way the difference can be
 * logged after the loop without holding the whole read-back.
 */
#include "camlib/cores/download_steps.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/flash_tables.h"

namespace camlib {

namespace download_steps {

std::optional<uint8_t> ImageTypeMark(uint8_t flashTypeCode) {
  // The kImageTypeMark70Code code is tested first, so it gets 0x70 even if the quirk table also
  // lists it.
  if (flashTypeCode == flash_tables::kImageTypeMark70Code) return 0x70;
  if (flashTypeCode == flash_tables::kExtensionFlashCode ||
      flash_tables::hasQuirk(flashTypeCode, flash_tables::kQuirkImageTypeMark7F))
    return 0x7F;
  return std::nullopt;
}

uint32_t SectorsOf(uint32_t bytes) {
  // The sum is widened to 64 bits so the rounding add cannot wrap: 4097 bytes gives (4097 + 4095)
  // / 4096 = 2 sectors, and 0 bytes gives 0.
  return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + kSectorSize - 1) / kSectorSize);
}

uint32_t FlashSizeForWholeErase(MyCoreExtBase& core, uint8_t flashTypeCode) {
  uint32_t flashSize = 0;
  LibStatus s = core.GetFlashSizeAndName(flashTypeCode, &flashSize, nullptr);
  // A failed lookup is only logged; the caller gets whatever size the lookup left in flashSize,
  // which stays 0 if the lookup never wrote it.
  if (s != S_OK)
    LIB_LOG(kLogWrn, "Flash size unknown [0x%X], erase 0x%X bytes\r\n", static_cast<unsigned>(s),
            flashSize);
  return flashSize;
}

ImageBlocks::ImageBlocks(const uint8_t* image, uint32_t size, uint32_t blockSize)
    : image_(image), size_(size), blockSize_(blockSize), scratch_(blockSize, 0xFF) {}

const uint8_t* ImageBlocks::at(uint32_t offset) {
  // The sum is 64-bit so an offset near 2^32 cannot wrap into a false in-range result; a block
  // wholly inside the image is returned as a pointer into it without copying.
  if (static_cast<uint64_t>(offset) + blockSize_ <= size_) return image_ + offset;
  std::fill(scratch_.begin(), scratch_.end(), uint8_t{0xFF});
  // Example: with size 10 and block 4, offset 8 copies bytes 8 and 9 and leaves two 0xFF; an
  // offset at or past the end yields a block of all 0xFF.
  if (offset < size_) std::memcpy(scratch_.data(), image_ + offset, size_ - offset);
  return scratch_.data();
}

LibStatus QueryBlockSize(ExtContext* ext, uint32_t* blockSize) {
  LibStatus s = flash_xu::queryLengthTwice(ext, flash_xu::kBlock, blockSize);
  if (s != S_OK) return s;
  if (*blockSize == 0) {
    LIB_LOG(kLogErr, "Invalid block size 0\r\n");
    return E_UNEXPECTED;
  }
  return S_OK;
}

LibStatus WriteBlockWithRetry(MyCoreExtBase& core, uint32_t offset, uint32_t length,
                              const uint8_t* data) {
  return WriteBlockWithRetry(core, offset, length, data, kWriteRetryLines, offset);
}

LibStatus WriteBlockWithRetry(MyCoreExtBase& core, uint32_t offset, uint32_t length,
                              const uint8_t* data, const RetryLines& lines, uint32_t loggedOffset) {
  LibStatus s = core.WriteFlashBlock(offset, length, data);
  // At most 1 + kBlockRetries = 4 writes; kStatusDeviceGone stops the retries at once, and the
  // last status is returned.
  for (int retry = 0; s != S_OK && s != kStatusDeviceGone && retry < kBlockRetries; ++retry) {
    LIB_LOG(kLogErr, lines.fail, static_cast<int>(loggedOffset));
    base::clock().sleepMs(kBlockRetryWaitMs);
    s = core.WriteFlashBlock(offset, length, data);
    if (s == S_OK) LIB_LOG(kLogDbg, lines.ok, static_cast<int>(loggedOffset));
  }
  return s;
}

LibStatus ReadBlockWithRetry(MyCoreExtBase& core, uint32_t offset, uint32_t length, uint8_t* into) {
  return ReadBlockWithRetry(core, offset, length, into, kReadRetryLines, offset);
}

LibStatus ReadBlockWithRetry(MyCoreExtBase& core, uint32_t offset, uint32_t length, uint8_t* into,
                             const RetryLines& lines, uint32_t loggedOffset) {
  LibStatus s = core.ReadFlashBlock(offset, length, into);
  // Unlike the write, every failing status here is retried, including a device that has gone.
  for (int retry = 0; s != S_OK && retry < kBlockRetries; ++retry) {
    LIB_LOG(kLogErr, lines.fail, static_cast<int>(loggedOffset));
    base::clock().sleepMs(kBlockRetryWaitMs);
    s = core.ReadFlashBlock(offset, length, into);
    if (s == S_OK) LIB_LOG(kLogDbg, lines.ok, static_cast<int>(loggedOffset));
  }
  return s;
}

LibStatus WriteBlocks(MyCoreExtBase& core, ImageBlocks& blocks, uint32_t from,
                      DownloadProgress& progress) {
  const uint32_t size = blocks.size();
  const uint32_t block = blocks.blockSize();
  // The offset is 64-bit so the step past the last block cannot wrap and restart. With size 1000
  // and block 256 the loop writes offsets 0, 256, 512 and 768, reporting 5, 28, 51 and 74 percent.
  for (uint64_t o = from; o < size; o += block) {
    const auto offset = static_cast<uint32_t>(o);
    progress.Report(DownloadProgress::kStageWriting, static_cast<uint8_t>(o * 90 / size + 5));
    LibStatus s = WriteBlockWithRetry(core, offset, block, blocks.at(offset));
    if (s != S_OK) return s;
  }
  return S_OK;
}

LibStatus ReadBlocksEach(
    MyCoreExtBase& core, const ImageBlocks& blocks, uint32_t from,
    const std::function<void(uint64_t offset, std::span<const uint8_t> bytes)>& take) {
  const uint32_t block = blocks.blockSize();
  // One buffer is reused for every block, so take must copy anything it keeps before it returns.
  std::vector<uint8_t> buffer(block, 0);
  for (uint64_t o = from; o < blocks.size(); o += block) {
    LibStatus s = ReadBlockWithRetry(core, static_cast<uint32_t>(o), block, buffer.data());
    if (s != S_OK) return s;
    take(o, buffer);
  }
  return S_OK;
}

namespace {

// The difference log at `at`; read(k) is the byte read back at offset k.
void logDifferenceAt(const ImageBlocks& image, uint64_t at,
                     const std::function<unsigned(uint64_t)>& read, const char* firstLine,
                     uint64_t contextEnd = UINT64_MAX) {
  const auto addr = [](uint64_t x) { return static_cast<unsigned>(x); };
  LIB_LOG(kLogErr, firstLine, static_cast<int>(at), addr(at));
  LIB_LOG(kLogErr, "\t [0x%X] should be 0x%X but 0x%X\r\n", addr(at), image.byte(at), read(at));
  LIB_LOG(kLogErr, "\t -----------------\r\n");
  // Logs up to kDifferenceContext following offsets, stopping early at contextEnd.
  for (uint64_t k = at + 1; k <= at + kDifferenceContext && k < contextEnd; ++k)
    LIB_LOG(kLogErr, "\t [0x%X]: 0x%X, 0x%X\r\n", addr(k), image.byte(k), read(k));
  LIB_LOG(kLogErr, "\t -----------------\r\n");
}

}  // namespace

ReadBackCompare::ReadBackCompare(const ImageBlocks& image, uint64_t from, uint64_t to,
                                 bool skipFlashTypeByte)
    : image_(image), from_(from), to_(to), skipFlashTypeByte_(skipFlashTypeByte), next_(0) {}

bool ReadBackCompare::differs(uint64_t i, uint8_t read) const {
  // Bytes outside [from, to) never count as differences, and neither does offset 2 when
  // skipFlashTypeByte is set.
  if (i < from_ || i >= to_) return false;
  if (skipFlashTypeByte_ && i == kFlashTypeByte) return false;
  return image_.byte(i) != read;
}

void ReadBackCompare::compare(uint64_t offset, std::span<const uint8_t> bytes) {
  const uint64_t end = offset + bytes.size();
  // Before any difference is found the scan starts at from_; once first_ is known it resumes
  // there, or at the piece start, only to collect context bytes.
  for (uint64_t i = std::max(offset, first_ ? *first_ : from_); i < end; ++i) {
    const uint8_t read = bytes[i - offset];
    if (!first_) {
      if (i >= to_) return;
      if (!differs(i, read)) continue;
      first_ = i;
    }
    // around_ covers offsets first_ to first_ + 5. For example, a mismatch at 3 stores the
    // read-back of offsets 3 to 8 in around_[0..5], and later bytes end the scan.
    if (i - *first_ > static_cast<uint64_t>(kDifferenceContext)) return;
    around_[i - *first_] = read;
  }
}

void ReadBackCompare::take(uint64_t offset, std::span<const uint8_t> bytes) {
  // A gap before this piece was never read: its bytes count as 0.
  for (uint64_t i = std::max(next_, from_); !first_ && i < std::min(offset, to_); ++i) {
    if (differs(i, 0)) first_ = i;
  }
  compare(offset, bytes);
  next_ = std::max(next_, offset + bytes.size());
}

uint64_t ReadBackCompare::firstDifference() const {
  if (first_) return *first_;
  // Offsets after the last piece were never read, so they are compared against 0 here as well.
  for (uint64_t i = std::max(next_, from_); i < to_; ++i) {
    if (differs(i, 0)) return i;
  }
  return to_;
}

void ReadBackCompare::logDifference(const char* firstLine) const {
  const uint64_t at = firstDifference();
  // Read-back never handed over reads 0, as around_ holds it.
  logDifferenceAt(
      image_, at,
      [&](uint64_t k) -> unsigned {
        // Offsets beyond the stored window show 0 as the read-back byte. So does a difference
        // found only after the last piece.
        return first_ && k - at < around_.size() ? around_[k - at] : 0u;
      },
      firstLine);
}

uint64_t FirstDifference(const ImageBlocks& image, std::span<const uint8_t> readBack, uint64_t from,
                         uint64_t to, bool skipFlashTypeByte) {
  ReadBackCompare check(image, from, to, skipFlashTypeByte);
  // The whole read-back is one piece at offset 0; any bytes of [from, to) beyond its length count
  // as 0.
  check.take(0, readBack);
  return check.firstDifference();
}

void LogDifference(const ImageBlocks& image, std::span<const uint8_t> readBack, uint64_t at,
                   const char* firstLine, uint64_t contextEnd) {
  logDifferenceAt(
      image, at, [&](uint64_t k) -> unsigned { return k < readBack.size() ? readBack[k] : 0u; },
      firstLine, contextEnd);
}

LibStatus EraseSectorWithRetry(uint32_t sector, const std::function<LibStatus(uint32_t)>& erase) {
  LibStatus s = erase(sector);
  // Up to four erase attempts in all; kStatusDeviceGone ends the retries at once.
  for (int retry = 0; s != S_OK && s != kStatusDeviceGone && retry < kEraseRetries; ++retry) {
    LIB_LOG(kLogDbg, "erase sector %X fail. retry...", static_cast<unsigned>(s));
    base::clock().sleepMs(kEraseRetryWaitMs);
    s = erase(sector);
    if (s == S_OK) LIB_LOG(kLogDbg, "retry erase sector %d ok", static_cast<int>(sector));
  }
  return s;
}

}  // namespace download_steps

}  // namespace camlib
