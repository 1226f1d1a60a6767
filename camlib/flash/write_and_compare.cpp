// Block-wise write of a flash range with read-back comparison, retries, an optionally deferred
// first block and the clean-up after a failure.
#include <algorithm>
#include <vector>

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/flash/flash_block_path.h"
#include "camlib/flash/flash_composite.h"

namespace camlib {

using namespace flash_xu;

namespace {

// Counted after the first attempt, so each block gets at most three transfers.
constexpr int kRetries = 2;

// One block transfer with up to two retries, 10 ms apart; a device that is gone is final.
template <typename Transfer>
LibStatus withRetries(Transfer transfer, const char* failFormat, const char* okFormat,
                      uint32_t offset) {
  LibStatus s = transfer();
  for (int retry = 0; s != S_OK && s != kStatusDeviceGone && retry < kRetries; ++retry) {
    LIB_LOG(kLogErr, failFormat, offset);
    base::clock().sleepMs(kRetrySleepMs);
    s = transfer();
    if (s == S_OK) LIB_LOG(kLogDbg, okFormat, offset);
  }
  return s;
}

// Both buffers are indexed by flash address, so a write, read and compare at one address use the
// same offsets.
class RangeWriter {
 public:
  RangeWriter(ExtContext* ext, const uint8_t* image, uint32_t imageLength, uint32_t blockSize,
              uint64_t readBackSize)
      : ext_(ext),
        imageLength_(imageLength),
        blockSize_(blockSize),
        padded_(std::max<uint64_t>(imageLength, readBackSize), 0xFF),
        readBack_(readBackSize, 0xFF) {
    std::copy(image, image + imageLength, padded_.begin());
  }

  LibStatus write(uint64_t address, uint32_t logOffset) {
    return withRetries(
        [&] {
          return WriteFlashBlock(ext_, static_cast<uint32_t>(address), blockSize_,
                                 padded_.data() + address);
        },
        "write %d fail, retry..", "retry write %d ok", logOffset);
  }

  // One attempt with no retries; the failure path uses it for the deferred first block, and its
  // status is ignored.
  LibStatus writeOnce(uint64_t address) {
    return WriteFlashBlock(ext_, static_cast<uint32_t>(address), blockSize_,
                           padded_.data() + address);
  }

  LibStatus read(uint64_t address, uint32_t logOffset) {
    return withRetries(
        [&] {
          return ReadFlashBlock(ext_, static_cast<uint32_t>(address), blockSize_,
                                readBack_.data() + address);
        },
        "read %d fail, retry..", "retry read %d ok", logOffset);
  }

  // Compares [from, to) of the image with what was read back; logs the first difference.
  bool compare(uint64_t from, uint64_t to) const {
    // On the first difference it logs the address, the two bytes and up to five following byte
    // pairs inside the image, then answers false.
    for (uint64_t j = from; j < to; ++j) {
      if (padded_[j] == readBack_[j]) continue;
      uint32_t at = static_cast<uint32_t>(j);
      LIB_LOG(kLogErr, "Compare diff addr @ %d (0x%X)\r\n", at, at);
      LIB_LOG(kLogErr, "\t [0x%X] should be 0x%02X but 0x%02X\r\n", at, padded_[j], readBack_[j]);
      LIB_LOG(kLogErr, "\t -----------------\r\n");
      for (uint64_t m = j + 1; m <= j + 5 && m < imageLength_; ++m) {
        LIB_LOG(kLogErr, "\t [0x%X]: 0x%02X, 0x%02X\r\n", static_cast<uint32_t>(m), padded_[m],
                readBack_[m]);
      }
      LIB_LOG(kLogErr, "\t -----------------\r\n");
      return false;
    }
    return true;
  }

 private:
  ExtContext* ext_;
  uint32_t imageLength_;
  uint32_t blockSize_;
  std::vector<uint8_t> padded_;    // the image, 0xFF beyond its end
  std::vector<uint8_t> readBack_;  // 0xFF where nothing was read
};

}  // namespace

LibStatus WriteAndCompare(ExtContext* ext, const uint8_t* image, uint32_t imageLength, uint32_t,
                          uint32_t start, uint32_t end, int deferFirstBlock, int clearOnFail,
                          ProgressCallback progress) {
  static const char* const kName = "MyCoreExtBase::WriteAndCompare";
  LIB_LOG_IN(kName);
  if (!haveContext(ext)) return E_POINTER;
  if (!image) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  if (end < start) {
    LIB_LOG(kLogErr, "Invalid range\r\n");
    return E_INVALIDARG;
  }
  // Erasure works on whole sectors counted from start / kSectorSize.
  if (start % kSectorSize != 0) {
    LIB_LOG(kLogErr, "Invalid start address.\r\n");
    return E_INVALIDARG;
  }
  uint32_t blockSize = 0;
  LibStatus result = queryLengthTwice(ext, kBlock, &blockSize);
  if (result != S_OK) return result;
  // A zero block size would leave the block loops without progress.
  if (blockSize == 0) {
    LIB_LOG(kLogErr, "Block size 0\r\n");
    return E_UNEXPECTED;
  }
  const bool defer = deferFirstBlock == 1;
  // Only the value 1 defers. Writes then cover start + blockSize onward. For example, start 0, end
  // 0x3000 and block 0x1000 write 0x1000 and 0x2000 first, and 0 last.
  const uint64_t skip = defer ? blockSize : 0;
  // Room for every block touched: the image plus a sector, or the range plus a block.
  const uint64_t readBackSize =
      std::max<uint64_t>(uint64_t{imageLength} + kSectorSize, uint64_t{end} + blockSize + skip);
  RangeWriter writer(ext, image, imageLength, blockSize, readBackSize);

  // Each step leaves on failure with result set, so the clean-up below runs once.
  [&] {
    // Erases sectors start / kSectorSize through end / kSectorSize - 1.
    for (uint32_t sector = start / kSectorSize; sector < end / kSectorSize; ++sector) {
      LIB_LOG(kLogDbg, "#SE %d\r\n", sector);
      result = EraseSector(ext, sector);
      if (result != S_OK) return;
    }
    for (uint64_t o = start; o + skip < end; o += blockSize) {
      if (progress) {
        // Runs from 5 upward by 90 times the fraction reached. For example, o at half of
        // imageLength gives 50.
        uint32_t percent = imageLength ? static_cast<uint32_t>(o * 90 / imageLength + 5) : 5;
        progress(static_cast<int32_t>(percent));
      }
      result = writer.write(o + skip, static_cast<uint32_t>(o));
      if (result != S_OK) return;
    }
    for (uint64_t o = start; o + skip < end; o += blockSize) {
      result = writer.read(o + skip, static_cast<uint32_t>(o));
      if (result != S_OK) {
        LIB_LOG(kLogErr, "Read check fail.\r\n");
        // A read failure still lets the compare below run, and the failure is kept in result.
        break;
      }
    }
    LIB_LOG(kLogTrace, "Compare 0x%X ~ 0x%X\r\n", static_cast<uint32_t>(skip), end);
    // Only the part written so far is compared: start + skip up to end.
    if (!writer.compare(start + skip, end)) {
      result = E_UNEXPECTED;
      return;
    }
    // A range that could not be read back is not verified: it fails here, before the first
    // block would make it look complete.
    if (result != S_OK || !defer) return;
    // The first block goes down last, after the rest matched.
    result = writer.write(start, start);
    if (result != S_OK) return;
    result = writer.read(start, start);
    if (result != S_OK) return;
    LIB_LOG(kLogTrace, "Compare 0x%X ~ 0x%X\r\n", start, start + blockSize);
    if (!writer.compare(start, uint64_t{start} + blockSize)) result = E_UNEXPECTED;
  }();

  if (result != S_OK) {
    if (clearOnFail) {
      LIB_LOG(kLogErr, "Clear fail data.\r\n");
      // Only the sector at start is erased.
      EraseSector(ext, start / kSectorSize);
    } else {
      LIB_LOG(kLogErr, "Fail but don't clear\r\n");
      if (defer) {
        LIB_LOG(kLogDbg, "Write last.\r\n");
        // The range gets its first block anyway, unverified.
        writer.writeOnce(start);
      }
    }
    return result;
  }
  LIB_LOG_OUT(kName);
  return S_OK;
}

}  // namespace camlib
