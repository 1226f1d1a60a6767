// The common download of the classic cores against simulated cameras: what reaches the flash,
// the progress outputs, the waits, and the failures that must leave a chip that boots its ROM.
#include "camlib/cores/common_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "camlib/camera_data.h"
#include "tests/cores/core_rig.h"
#include "tests/support/callback_capture.h"
#include "tests/support/param_names.h"

using namespace camlib;

namespace cores_test {
namespace {

struct Download {
  LibStatus result = 0;
  uint8_t stage = 0;
  uint8_t percent = 0;
};

// The download of the core that serves the opened camera, with an empty options record.
LibStatus coreDownload(camera::kData& context, DownloadRequest request) {
  MyCoreExtBase* core = context.SelectedCore();
  if (!core) return E_POINTER;
  const DownloadOptions options = DownloadOptions::Empty();
  request.options = &options;
  return core->Download_FW(request);
}

struct ClassicCore {
  const char* name;
  int chipCode;
  // The waits before the per-sector erase pauses.
  std::vector<uint32_t> waitsBeforeErase;
  uint32_t imageSize;  // not a whole number of sectors or blocks, where the chip allows
};

std::vector<ClassicCore> classicCores() {
  return {
      {"Core_058", 107, {300, 300, 200}, 0x6400},
      {"Core_061", 112, {300, 300, 200, 200}, 0x6400},
      {"Core_057", 111, {200, 300, 300, 200}, 0x6400},
      {"Core_033", 109, {200}, 0x4800},
      {"Core_032", 105, {300, 300, 200}, 0x6400},
      {"Core_032F", 108, {300, 300, 200}, 0x6400},
  };
}

void PrintTo(const ClassicCore& c, std::ostream* os) {
  *os << c.name << " (chip " << c.chipCode << ")";
}

class ClassicDownload : public ::testing::TestWithParam<ClassicCore> {
 protected:
  void SetUp() override { logLines.listenToCamera(); }

  Download run(std::vector<uint8_t>& img, uint32_t size, uint8_t type = kFlashType,
               int32_t resetAfter = 0, int32_t eraseWhole = 0) {
    Download d;
    EXPECT_STREQ(rig.cam.hand->SelectedCore()->name(), GetParam().name);
    d.result = coreDownload(*rig.cam.hand, {.image = img.data(),
                                            .imageSize = size,
                                            .flashTypeCode = type,
                                            .stage = &d.stage,
                                            .percent = &d.percent,
                                            .resetAfter = resetAfter,
                                            .eraseWhole = eraseWhole,
                                            .progress = testutil::ProgressValues::receive});
    return d;
  }

  testutil::CallbackLines logLines;
  testutil::ProgressValues progress;
  CoreRig rig;
};

uint32_t sectorsOf(uint32_t bytes) {
  return (bytes + 4095) / 4096;
}

std::vector<uint8_t> withSlack(std::vector<uint8_t> img) {
  img.resize(img.size() + 4096, 0xFF);
  return img;
}

TEST_P(ClassicDownload, WritesTheImageAndReportsProgress) {
  const ClassicCore& c = GetParam();
  const uint32_t size = c.imageSize;
  ASSERT_TRUE(rig.addAndOpen(c.chipCode, image(c.chipCode, size, 1)));
  std::vector<uint8_t> img = withSlack(image(c.chipCode, size, 2));
  rig.clock().clearWaits();

  Download d = run(img, size);

  ASSERT_EQ(d.result, S_OK);
  // The flash holds the image as the download left it (its flash type bytes set).
  std::span<const uint8_t> flash = rig.flash();
  ASSERT_GE(flash.size(), size);
  EXPECT_TRUE(std::equal(img.begin(), img.begin() + size, flash.begin()));
  EXPECT_EQ(d.stage, 25);
  EXPECT_EQ(d.percent, 100);

  // 5 first, then the erase's own values, the rising write percentages, 100 last.
  const std::vector<int> seen = progress.values();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 5);
  EXPECT_EQ(seen.back(), 100);
  const uint32_t sectors = sectorsOf(size);
  ASSERT_GT(seen.size(), sectors + 2);
  // The range erase reports c / (n / 5 + 1) for c = 5, 6, ...: 2 3 3 4 4 (5 5) for 5 (7) sectors.
  const std::vector<int> erase(seen.begin() + 1, seen.begin() + 1 + sectors);
  std::vector<int> expectedErase = {2, 3, 3, 4, 4, 5, 5};
  expectedErase.resize(sectors);
  EXPECT_EQ(erase, expectedErase);
  const std::vector<int> writes(seen.begin() + 1 + sectors, seen.end() - 1);
  ASSERT_FALSE(writes.empty());
  EXPECT_TRUE(std::is_sorted(writes.begin(), writes.end()));
  EXPECT_GT(writes.front(), 5);
  EXPECT_LE(writes.back(), 95);

  std::vector<uint32_t> expected = c.waitsBeforeErase;
  expected.insert(expected.end(), sectors, 50);
  EXPECT_EQ(rig.clock().waits(), expected);
}

TEST_P(ClassicDownload, ResetAfterRestartsIntoTheNewImage) {
  const ClassicCore& c = GetParam();
  const uint32_t size = c.imageSize;
  ASSERT_TRUE(rig.addAndOpen(c.chipCode, image(c.chipCode, size, 1)));
  const uint16_t newPid = 0x2C77;
  std::vector<uint8_t> img = withSlack(image(c.chipCode, size, 3, std::nullopt, newPid));

  Download d = run(img, size, kFlashType, /*resetAfter=*/1);
  ASSERT_EQ(d.result, S_OK);
  rig.settle();
  auto facts = rig.facts(rig.index);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->pid, newPid);
}

TEST_P(ClassicDownload, ProtectedFlashFailsTheCompareAndKeepsTheHeaderBlockUnwritten) {
  const ClassicCore& c = GetParam();
  const uint32_t size = c.imageSize;
  devsim::CameraConfig config;
  config.chipCode = c.chipCode;
  config.flash.initialContent = image(c.chipCode, size, 1);
  config.flash.statusRegister = 0x1C;  // every block protected
  ASSERT_TRUE(rig.addAndOpen(config));
  const std::vector<uint8_t> before(rig.flash().begin(), rig.flash().begin() + size);
  std::vector<uint8_t> img = withSlack(image(c.chipCode, size, 2));

  Download d = run(img, size, kFlashType, /*resetAfter=*/0);

  if (c.chipCode == 105) {
    // This core clears the block protection before it erases.
    EXPECT_EQ(d.result, S_OK);
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + size, rig.flash().begin()));
    return;
  }
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.stage, 25);
  EXPECT_EQ(d.percent, 100);
  EXPECT_TRUE(logLines.anyContaining("Compare fail.\r\n"));
  EXPECT_FALSE(logLines.anyContaining("Write last one"));
  // Nothing was programmed: the header block still holds the old image.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.flash().begin()));
}

TEST_P(ClassicDownload, DeviceGoneMidWriteEndsWithoutRetryOrReset) {
  const ClassicCore& c = GetParam();
  const uint32_t size = c.imageSize;
  // A first download finds the transfer that writes the second data block; the camera is then
  // powered off and on, so that the second download meets the same device state.
  ASSERT_TRUE(rig.addAndOpen(c.chipCode, image(c.chipCode, size, 1)));
  uint64_t start = rig.device().transferCount();
  std::vector<uint8_t> first = withSlack(image(c.chipCode, size, 2));
  ASSERT_EQ(coreDownload(*rig.cam.hand,
                         {.image = first.data(), .imageSize = size, .flashTypeCode = kFlashType}),
            S_OK);
  uint64_t offset = 0;
  int blocks = 0;
  for (const devsim::TransferRecord& t : rig.device().log()) {
    if (t.number > start && t.selector == 15 && t.query == devsim::UvcQuery::kSetCur &&
        ++blocks == 2) {
      offset = t.number - start;
      break;
    }
  }
  ASSERT_GT(offset, 0u);
  rig.bench().powerCycle(rig.index);
  rig.settle();
  ASSERT_TRUE(rig.reopen());
  std::vector<uint8_t> img = withSlack(image(c.chipCode, size, 3));
  rig.device().faults().unplugAt = rig.device().transferCount() + offset;
  progress.clear();
  logLines.clear();
  rig.clock().clearWaits();

  Download d = run(img, size, kFlashType, /*resetAfter=*/1);

  EXPECT_EQ(d.result, kStatusDeviceGone);
  EXPECT_EQ(d.stage, 25);
  EXPECT_EQ(d.percent, 100);
  EXPECT_EQ(progress.values().back(), 100);
  const std::vector<uint32_t> waits = rig.clock().waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 10u), 0) << "no retry after the device left";
  EXPECT_FALSE(logLines.anyContaining("retry"));
  // The failing block write was the last request: no reset followed it.
  const auto& log = rig.device().log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().status, kStatusDeviceGone);
  EXPECT_EQ(log.back().selector, 15);
}

TEST_P(ClassicDownload, EraseWholeWithUnknownFlashIsRefused) {
  const ClassicCore& c = GetParam();
  const uint32_t size = c.imageSize;
  ASSERT_TRUE(rig.addAndOpen(c.chipCode, image(c.chipCode, size, 1)));
  std::vector<uint8_t> img = withSlack(image(c.chipCode, size, 2));

  Download d = run(img, size, /*type=*/0, /*resetAfter=*/1, /*eraseWhole=*/1);

  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.stage, 27);
  EXPECT_EQ(d.percent, 100);
  EXPECT_EQ(progress.values(), std::vector<int>{5});
}

TEST_P(ClassicDownload, EraseWholeErasesEverySectorOfThePart) {
  const ClassicCore& c = GetParam();
  const uint32_t size = c.imageSize;
  std::vector<uint8_t> old(0x40000, 0x5A);  // the whole 256 KB part holds data
  const std::vector<uint8_t> head = image(c.chipCode, size, 1);
  std::copy(head.begin(), head.end(), old.begin());
  ASSERT_TRUE(rig.addAndOpen(c.chipCode, old));
  std::vector<uint8_t> img = withSlack(image(c.chipCode, size, 2));

  Download d = run(img, size, kFlashType, 0, /*eraseWhole=*/1);

  ASSERT_EQ(d.result, S_OK);
  std::span<const uint8_t> flash = rig.flash();
  EXPECT_TRUE(std::equal(img.begin(), img.begin() + size, flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + sectorsOf(size) * 4096, flash.begin() + 0x40000,
                          [](uint8_t b) { return b == 0xFF; }));
}

// A part without a table entry answers a working size of 128 KB with its status: the whole-flash
// erase goes ahead with that size.
TEST_P(ClassicDownload, EraseWholeOfAnUnnamedPartErasesItsWorkingSize) {
  const ClassicCore& c = GetParam();
  const uint32_t size = c.imageSize;
  constexpr uint8_t kUnnamedPart = 33;  // 128 KB, no name in the part table
  devsim::CameraConfig config;
  config.chipCode = c.chipCode;
  config.flash.flashType = kUnnamedPart;
  config.flash.initialContent.assign(0x20000, 0x5A);
  const std::vector<uint8_t> head = image(c.chipCode, size, 1);
  std::copy(head.begin(), head.end(), config.flash.initialContent.begin());
  ASSERT_TRUE(rig.addAndOpen(config));
  std::vector<uint8_t> img = withSlack(image(c.chipCode, size, 2));

  Download d = run(img, size, kUnnamedPart, 0, /*eraseWhole=*/1);

  ASSERT_EQ(d.result, S_OK);
  EXPECT_TRUE(logLines.anyContaining("Flash size unknown"));
  std::span<const uint8_t> flash = rig.flash();
  ASSERT_GE(flash.size(), 0x20000u);
  EXPECT_TRUE(std::equal(img.begin(), img.begin() + size, flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + sectorsOf(size) * 4096, flash.begin() + 0x20000,
                          [](uint8_t b) { return b == 0xFF; }));
}

TEST_P(ClassicDownload, ArgumentAndContextChecksLeaveTheOutputsAlone) {
  const ClassicCore& c = GetParam();
  const uint32_t size = c.imageSize;
  ASSERT_TRUE(rig.addAndOpen(c.chipCode, image(c.chipCode, size, 1)));
  std::vector<uint8_t> none;
  Download d;
  d.stage = 7;
  d.percent = 7;
  d.result = coreDownload(*rig.cam.hand, {.image = nullptr,
                                          .imageSize = 100,
                                          .flashTypeCode = kFlashType,
                                          .stage = &d.stage,
                                          .percent = &d.percent,
                                          .progress = testutil::ProgressValues::receive});
  EXPECT_EQ(d.result, E_INVALIDARG);
  EXPECT_EQ(d.stage, 7);
  EXPECT_EQ(d.percent, 7);
  EXPECT_TRUE(progress.values().empty());
}

TEST_P(ClassicDownload, ImageWithinOneBlockIsOnlyTheHeaderBlock) {
  const ClassicCore& c = GetParam();
  ASSERT_TRUE(rig.addAndOpen(c.chipCode, image(c.chipCode, c.imageSize, 1)));
  // A short image, with no slack behind it: the block is completed with erased bytes.
  std::vector<uint8_t> img(0x300);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + 1);

  Download d = run(img, static_cast<uint32_t>(img.size()));

  ASSERT_EQ(d.result, S_OK);
  EXPECT_EQ(progress.values(), (std::vector<int>{5, 5, 100}));  // start, one sector erased, end
  std::span<const uint8_t> flash = rig.flash();
  EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + img.size(), flash.begin() + 0x1000,
                          [](uint8_t b) { return b == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(Cores, ClassicDownload, ::testing::ValuesIn(classicCores()),
                         testutil::CaseName());

}  // namespace
}  // namespace cores_test
