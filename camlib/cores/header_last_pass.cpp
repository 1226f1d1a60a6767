/*
 * Writes an image with its first block last. Every later block is written and verified by
 * read-back first. Only then is block 0 written, read back and compared, so the header reaches
 * flash only after the rest has matched. The texts record supplies each log line, and log skips
 * any that are null.
 */
#include "camlib/cores/header_last_pass.h"

#include <algorithm>
#include <vector>

#include "camlib/cores/download_steps.h"
#include "camlib/common/debug_message.h"

namespace camlib {

namespace {

void log(const HeaderLastLine& line) {
  if (line.text) LIB_LOG(line.level, "%s", line.text);
}

}  // namespace

LibStatus WriteHeaderLast(MyCoreExtBase& core, const uint8_t* image, uint32_t size,
                          uint32_t blockSize, DownloadProgress& progress,
                          const HeaderLastTexts& texts,
                          const std::function<LibStatus()>& eraseHeaderSector) {
  download_steps::ImageBlocks blocks(image, size, blockSize);
  log(texts.writeStart);
  LIB_LOG(kLogBmk, texts.writeStartBytes, static_cast<int>(size));
  // Starting at blockSize skips block 0 in both the write and the read-back compare below.
  LibStatus s = download_steps::WriteBlocks(core, blocks, blockSize, progress);
  if (s != S_OK) return s;
  log(texts.writeFinished);

  log(texts.readBack);
  if (texts.readBackBmk) LIB_LOG(kLogBmk, "%s", texts.readBackBmk);
  download_steps::ReadBackCompare check(blocks, blockSize, size);
  s = download_steps::ReadBlocksEach(
      core, blocks, blockSize,
      [&](uint64_t offset, std::span<const uint8_t> bytes) { check.take(offset, bytes); });
  if (s != S_OK) return s;
  LIB_LOG(kLogBmk, "%s", texts.readFinished);
  // firstDifference returns size when nothing differs, so any smaller value is a mismatch.
  if (check.firstDifference() < size) {
    check.logDifference(texts.firstDifference);
    LIB_LOG(kLogErr, "%s", texts.compareFail);
    return kStatusCompareFailed;
  }

  LIB_LOG(texts.lastOneLevel, "%s", texts.compareSuccess);
  LIB_LOG(texts.lastOneLevel, "%s", texts.writeLastOne);
  // Block 0 is copied out because at() may hand back its scratch buffer, which is 0xFF-padded when
  // the image is shorter than one block.
  const std::vector<uint8_t> first(blocks.at(0), blocks.at(0) + blockSize);
  s = core.WriteFlashBlock(0, blockSize, first.data());
  if (s != S_OK) {
    LIB_LOG(kLogErr, "%s", texts.firstWriteFail);
    return s;
  }
  log(texts.checkingLastOne);
  std::vector<uint8_t> readBack(blockSize, 0);
  s = core.ReadFlashBlock(0, blockSize, readBack.data());
  if (s != S_OK) return s;
  const download_steps::ImageBlocks header(first.data(), blockSize, blockSize);
  if (download_steps::FirstDifference(header, readBack, 0, blockSize, texts.skipFlashTypeByte) <
      blockSize) {
    LIB_LOG(kLogErr, "%s", texts.firstCheckFail);
    (void)eraseHeaderSector();
    return kStatusCompareFailed;
  }
  log(texts.allDone);
  return s;
}

}  // namespace camlib
