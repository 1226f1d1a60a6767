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
  LibStatus s = download_steps::WriteBlocks(core, blocks, blockSize, progress);
  if (s != S_OK) return s;
  log(texts.writeFinished);

  log(texts.readBack);
  if (texts.readBackBmk) LIB_LOG(kLogBmk, "%s", texts.readBackBmk);
  std::vector<uint8_t> readBack(static_cast<size_t>(size) + std::max(blockSize, 4096u), 0);
  s = download_steps::ReadBlocks(core, blocks, blockSize, readBack);
  if (s != S_OK) return s;
  LIB_LOG(kLogBmk, "%s", texts.readFinished);
  const uint64_t diff = download_steps::FirstDifference(blocks, readBack, blockSize, size);
  if (diff < size) {
    download_steps::LogDifference(blocks, readBack, diff);
    LIB_LOG(kLogErr, "%s", texts.compareFail);
    return 1;
  }

  LIB_LOG(texts.lastOneLevel, "%s", texts.compareSuccess);
  LIB_LOG(texts.lastOneLevel, "%s", texts.writeLastOne);
  const std::vector<uint8_t> first(blocks.at(0), blocks.at(0) + blockSize);
  s = core.WriteFlashBlock(0, blockSize, first.data());
  if (s != S_OK) {
    LIB_LOG(kLogErr, "%s", texts.firstWriteFail);
    return s;
  }
  log(texts.checkingLastOne);
  s = core.ReadFlashBlock(0, blockSize, readBack.data());
  if (s != S_OK) return s;
  for (uint32_t i = 0; i < blockSize; ++i) {
    if (texts.skipFlashTypeByte && i == download_steps::kFlashTypeByte) continue;
    if (first[i] != readBack[i]) {
      LIB_LOG(kLogErr, "%s", texts.firstCheckFail);
      (void)eraseHeaderSector();
      return 1;
    }
  }
  log(texts.allDone);
  return s;
}

}  // namespace camlib
