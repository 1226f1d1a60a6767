// Downloads through the chips' own download engines, end to end on the simulator: chip code 106
// (Core_039), the chip code 108 module flow with its two module downloads (Core_032F), and chip
// code 111's reads beyond 64 KB through the bank register (Core_057). The flash ends up holding
// the image, the camera comes back with the new identity, and every fault leaves a camera that
// a second download brings up.
#include <functional>
#include <optional>

#include "camlib/flash/module_bootloader.h"
#include "tests/download/download_fixture.h"

using namespace camlib;

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C55;
constexpr uint16_t kRomVid = 0x2E7B;
constexpr uint16_t kRom106 = 0x0B11;
constexpr uint16_t kModuleRom = 0x0B01;
constexpr uint16_t kModuleBootloader = 0x0C42;
constexpr uint8_t kFlashType = 44;
constexpr uint8_t kFlashTypeByte106 = 4;  // what the download writes into byte 2 for type 44

std::vector<uint8_t> moduleImage(uint16_t pid, uint32_t seed, uint32_t bootloader,
                                 uint16_t bootloaderBcd, uint32_t size = 0x8000) {
  imagegen::ImageRequest r;
  r.chipCode = 108;
  r.form = "module";
  r.pid = pid;
  r.seed = seed;
  r.size = size;
  r.bootloaderVersion = bootloader;
  r.bootloaderBcd = bootloaderBcd;
  return testutil::builtImage(r);
}

std::vector<uint8_t> slice(std::span<const uint8_t> bytes, size_t from, size_t to) {
  return {bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to)};
}

// A whole download on an opened camera, with the reset after it, as the tool runs it.
LibStatus downloadOn(camera& c, const std::vector<uint8_t>& image) {
  return c.Download_FW(image.data(), static_cast<uint32_t>(image.size()), kFlashType, 0, 0, nullptr,
                       nullptr, 1, 0, nullptr, nullptr);
}

// Adds the camera of a cut test to a fresh rig; its index.
using AddCamera = std::function<int(testutil::CameraRig&)>;

// How many transfers an uninterrupted download makes on a fresh camera of `add`.
uint64_t transfersOfADownload(const AddCamera& add, const std::vector<uint8_t>& image) {
  testutil::CameraRig clean;
  const int index = add(clean);
  EXPECT_EQ(clean.open(index), S_OK);
  const uint64_t start = clean.bench().camera(index).transferCount();
  EXPECT_EQ(downloadOn(clean.cam, image), S_OK);
  return clean.bench().camera(index).transferCount() - start;
}

// The download on the rig's opened camera, pulled out at its n-th transfer; the camera is
// plugged in again and given 3 s. Where it came back.
std::optional<devsim::DeviceFacts> cutAt(testutil::CameraRig& rig, int index, uint64_t n,
                                         const std::vector<uint8_t>& image) {
  devsim::Camera& device = rig.bench().camera(index);
  device.faults().unplugAt = device.transferCount() + n;
  (void)downloadOn(rig.cam, image);
  device.faults().unplugAt = 0;
  rig.bench().plug(index);
  rig.clock().sleepMs(3000);
  return rig.facts(index);
}

// A second download from wherever the camera came back brings up the new firmware.
void secondDownloadUpdates(testutil::CameraRig& rig, int index, const devsim::DeviceFacts& facts,
                           const std::vector<uint8_t>& image) {
  camera again;
  ASSERT_EQ(again.VeltrixCam_Init_ID(facts.vid, facts.pid), S_OK);
  ASSERT_EQ(downloadOn(again, image), S_OK);
  rig.clock().sleepMs(3000);
  ASSERT_EQ(rig.facts(index)->pid, kNewPid);
}

class EngineDownloadTest : public DownloadTest {
 protected:
  LibStatus download(const std::vector<uint8_t>& image, int resetAfter = 1) {
    stage_ = percent_ = 0;
    return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), kFlashType, 0, 0,
                           &stage_, &percent_, resetAfter, 0, nullptr, nullptr);
  }
  // The camera after the restarts have settled, opened again.
  devsim::DeviceFacts settle(int index) {
    rig.clock().sleepMs(3000);
    auto facts = rig.facts(index);
    EXPECT_TRUE(facts.has_value());
    if (!facts) return {};
    cam.VeltrixCam_UnInit();
    EXPECT_EQ(cam.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
    return *facts;
  }
  // A 108 camera with a module whose flash holds `content` (empty: its boot ROM), opened.
  int moduleCamera(std::vector<uint8_t> content = {}) {
    devsim::CameraConfig config;
    config.chipCode = 108;
    config.flash.flashType = kFlashType;
    config.extension.module = true;
    config.extension.moduleContent = std::move(content);
    int index = addCamera(config);
    EXPECT_EQ(open(index), S_OK);
    return index;
  }
  std::span<const uint8_t> module(int index) {
    return rig.bench().camera(index).controller().personality().moduleFlash();
  }
  devsim::EngineFaults& engineFaults(int index) {
    return *rig.bench().camera(index).controller().personality().engineFaults();
  }

  uint8_t stage_ = 0;
  uint8_t percent_ = 0;
};

// ---- 106 ----------------------------------------------------------------------------------------

struct Case106 {
  const char* name;
  devsim::EngineFaults faults;
  LibStatus result;
  const char* line;  // a log line the case shows
};

TEST_F(EngineDownloadTest, Chip106UpdatesOnlyWhenTheChipConfirmsEveryBlock) {
  const Case106 cases[] = {
      {"clean", {}, S_OK, "[DBG] end\r\n"},
      {"damaged block", {.corruptBlock = 3}, 1, "[DBG] end\r\n"},
      {"block refused once",
       {.refuseBlock = 2},
       1,
       "[DBG] put_Property XU_DFU_ACCESS_CONTROL has been recovered.\r\n"},
      {"blocks refused",
       {.refuseBlock = 2, .refuseAlways = true},
       1,
       "[DBG] put_Property XU_DFU_ACCESS_CONTROL fail.\r\n"},
  };
  const std::vector<uint8_t> old = buildImage(106, "", 0x8000, kOldPid, 3);
  const std::vector<uint8_t> image = buildImage(106, "", 0x9100, kNewPid, 7);
  std::vector<uint8_t> written = image;
  written[2] = kFlashTypeByte106;
  for (const Case106& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    devsim::CameraConfig config;
    config.chipCode = 106;
    config.flash.flashType = kFlashType;
    config.flash.initialContent = old;
    config.extension.engineFaults = c.faults;
    int index = addCamera(config);
    ASSERT_EQ(open(index), S_OK);

    EXPECT_EQ(download(image), c.result) << errorLines();
    EXPECT_EQ(stage_, 25);
    EXPECT_EQ(percent_, 100);
    EXPECT_GE(count(c.line), 1);
    devsim::DeviceFacts facts = settle(index);
    if (c.result == S_OK) {
      EXPECT_EQ(facts.pid, kNewPid);
      EXPECT_EQ(flash(index, written.size()), written);
      continue;
    }
    // Not closed: the chip keeps no header and waits in its boot ROM; a second download (the
    // faults were one-time, or are lifted) brings the image.
    EXPECT_EQ(facts.vid, kRomVid);
    EXPECT_EQ(facts.pid, kRom106);
    engineFaults(index) = {};
    ASSERT_EQ(download(image), S_OK) << errorLines();
    EXPECT_EQ(settle(index).pid, kNewPid);
    EXPECT_EQ(flash(index, written.size()), written);
  }
}

// A command set that cannot be loaded (every transfer fails from the download on) ends the
// download before the engine is touched, without the end processing.
TEST_F(EngineDownloadTest, Chip106WithoutCommandSetChangesNothing) {
  int index = addCamera(106, 0, buildImage(106, "", 0x8000, kOldPid, 3));
  ASSERT_EQ(open(index), S_OK);
  const std::vector<uint8_t> image = buildImage(106, "", 0x8000, kNewPid, 7);
  devsim::Camera& device = rig.bench().camera(index);
  const uint64_t before = device.transferCount();
  device.faults().failures = {{before + 1, static_cast<int32_t>(0x80004005), true}};
  EXPECT_EQ(download(image), 160);
  EXPECT_EQ(stage_, 22);
  EXPECT_EQ(percent_, 5);
  device.faults().failures.clear();
  for (const auto& r : device.log()) {
    if (r.number > before) {
      EXPECT_NE(r.selector, 10) << "engine block sent";
      EXPECT_NE(r.selector, 9) << "engine started";
    }
  }
  EXPECT_EQ(settle(index).pid, kOldPid);
}

TEST_F(EngineDownloadTest, Chip106InterruptedAtEveryTransferRecovers) {
  const std::vector<uint8_t> old = buildImage(106, "", 0x3000, kOldPid, 3);
  const std::vector<uint8_t> image = buildImage(106, "", 0x3000, kNewPid, 7);
  std::vector<uint8_t> written = image;
  written[2] = kFlashTypeByte106;
  const AddCamera add = [&](testutil::CameraRig& r) {
    return r.addCamera(106, old, 0, kFlashType);
  };
  const uint64_t transfers = transfersOfADownload(add, image);
  int inRom = 0, ranNew = 0;
  for (uint64_t n = 1; n <= transfers; ++n) {
    SCOPED_TRACE(::testing::Message() << "interrupted at transfer " << n << " of " << transfers);
    testutil::CameraRig s;
    const int index = add(s);
    ASSERT_EQ(s.open(index), S_OK);
    const auto facts = cutAt(s, index, n, image);
    ASSERT_TRUE(facts.has_value());
    devsim::Camera& device = s.bench().camera(index);
    if (facts->pid == kNewPid) {
      ASSERT_EQ(slice(device.controller().flash().contents(), 0, written.size()), written);
      ++ranNew;
    } else if (facts->pid != kOldPid) {
      ASSERT_EQ(facts->pid, kRom106);
      ++inRom;
    }
    ASSERT_NO_FATAL_FAILURE(secondDownloadUpdates(s, index, *facts, image));
    ASSERT_EQ(slice(device.controller().flash().contents(), 0, written.size()), written);
  }
  EXPECT_GT(inRom, 0);
  EXPECT_GT(ranNew, 0);
}

// ---- 111 ----------------------------------------------------------------------------------------

TEST_F(EngineDownloadTest, Chip111ReadsBackBeyond64KbThroughTheBank) {
  const std::vector<uint8_t> image = buildImage(111, "", 0x18000, kNewPid, 7);
  int index = addCamera(111, 0, buildImage(111, "", 0x18000, kOldPid, 3));
  ASSERT_EQ(open(index), S_OK);
  rig.bench().camera(index).clearLog();
  ASSERT_EQ(download(image), S_OK) << errorLines();
  EXPECT_EQ(flash(index, image.size()), image);
  std::vector<uint8_t> banks;
  for (const auto& a : registerWrites(index)) {
    if (a.address == 0x2C09) banks.push_back(a.value);
  }
  ASSERT_FALSE(banks.empty());
  EXPECT_NE(std::find(banks.begin(), banks.end(), 1), banks.end());
  EXPECT_EQ(banks.back(), 0);  // left at bank 0
  EXPECT_EQ(settle(index).pid, kNewPid);
}

// ---- 108 module ---------------------------------------------------------------------------------

struct ModuleCase {
  const char* name;
  uint32_t deviceBootloader;  // 0: a blank module (its boot ROM)
  uint32_t imageBootloader;
  bool bootloaderRewritten;
  const char* states;  // the "t = , s = " line
};

TEST_F(EngineDownloadTest, Chip108ModuleRewritesItsBootloaderOnlyWhenTheImageBringsANewerOne) {
  const ModuleCase cases[] = {
      {"image bootloader newer", 0x20170816, 0x20170900, true, "[INF] t = 0x52 , s = 0x51\r\n"},
      {"bootloaders equal", 0x20170816, 0x20170816, false, "[INF] t = 0x51 , s = 0x52\r\n"},
      {"device bootloader newer", 0x20180816, 0x20170816, false, "[INF] t = 0x51 , s = 0x51\r\n"},
      {"module in its boot ROM", 0, 0x20170816, true, "[INF] t = 0x52 , s = 0x50\r\n"},
  };
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    const std::vector<uint8_t> old = c.deviceBootloader
                                         ? moduleImage(kOldPid, 3, c.deviceBootloader, 0xBEF1)
                                         : std::vector<uint8_t>{};
    const std::vector<uint8_t> image = moduleImage(kNewPid, 7, c.imageBootloader, 0xBEF4);
    devsim::CameraConfig config;
    config.chipCode = 108;
    config.flash.flashType = kFlashType;
    config.extension.module = true;
    config.extension.moduleContent = old;
    int index = addCamera(config);
    ASSERT_EQ(open(index), S_OK);

    ASSERT_EQ(download(image), S_OK) << errorLines();
    EXPECT_EQ(count(c.states), 1);
    EXPECT_EQ(stage_, 25);
    EXPECT_EQ(settle(index).pid, kNewPid);
    auto m = module(index);
    EXPECT_EQ(slice(m, 0x2000, image.size()), slice(image, 0x2000, image.size()));
    EXPECT_EQ(slice(m, 0, 0x2000),
              c.bootloaderRewritten ? slice(image, 0, 0x2000) : slice(old, 0, 0x2000));
  }
}

// An image bootloader older than the library's own is replaced by it before the comparison; a
// module without a bootloader then gets the library's.
TEST_F(EngineDownloadTest, Chip108ImageWithAnOldBootloaderBringsTheBuiltInOne) {
  const std::vector<uint8_t> image = moduleImage(kNewPid, 7, 0x20160900, 0xBEF4);
  int index = moduleCamera();
  ASSERT_EQ(download(image), S_OK) << errorLines();
  EXPECT_EQ(settle(index).pid, kNewPid);
  const auto& builtIn = BuiltInModuleBootloader();
  EXPECT_EQ(slice(module(index), 0, 0x2000), std::vector<uint8_t>(builtIn.begin(), builtIn.end()));
  EXPECT_EQ(slice(module(index), 0x2000, image.size()), slice(image, 0x2000, image.size()));
}

// A module image beyond 0x1F000 bytes also patches [0xE000, 0xF000) of the controller's own flash
// from its bytes 0x1E000 on.
TEST_F(EngineDownloadTest, Chip108LargeImagePatchesTheControllersFlash) {
  const std::vector<uint8_t> image = moduleImage(kNewPid, 7, 0x20170816, 0xBEF4, 0x20000);
  devsim::CameraConfig config;
  config.chipCode = 108;
  config.flash.flashType = kFlashType;
  config.extension.module = true;
  config.extension.moduleContent = moduleImage(kOldPid, 3, 0x20170816, 0xBEF4);
  int index = addCamera(config);
  ASSERT_EQ(open(index), S_OK);
  ASSERT_EQ(download(image), S_OK) << errorLines();
  EXPECT_EQ(count("[DBG] update flash ok\r\n"), 1);
  EXPECT_EQ(slice(flash(index, 0x10000), 0xE000, 0xF000), slice(image, 0x1E000, 0x1F000));
  EXPECT_EQ(slice(module(index), 0x2000, image.size()), slice(image, 0x2000, image.size()));
  EXPECT_EQ(settle(index).pid, kNewPid);
}

TEST_F(EngineDownloadTest, Chip108ChecksumThatStaysWrongFailsAndCommitsNothing) {
  const std::vector<uint8_t> old = moduleImage(kOldPid, 3, 0x20170816, 0xBEF1);
  const std::vector<uint8_t> image = moduleImage(kNewPid, 7, 0x20170816, 0xBEF1);
  for (bool always : {false, true}) {
    SCOPED_TRACE(always ? "every pass damaged" : "one pass damaged");
    devsim::CameraConfig config;
    config.chipCode = 108;
    config.flash.flashType = kFlashType;
    config.extension.module = true;
    config.extension.moduleContent = old;
    config.extension.engineFaults = {.corruptBlock = 5, .corruptAlways = always};
    int index = addCamera(config);
    ASSERT_EQ(open(index), S_OK);
    EXPECT_EQ(download(image), always ? 1 : S_OK);
    EXPECT_EQ(stage_, 27);  // a pass had to be repeated
    devsim::DeviceFacts facts = settle(index);
    if (!always) {
      EXPECT_EQ(facts.pid, kNewPid);
      continue;
    }
    EXPECT_EQ(facts.pid, kModuleBootloader);  // no commit mark: the bootloader runs
    engineFaults(index) = {};
    ASSERT_EQ(download(image), S_OK) << errorLines();
    EXPECT_EQ(settle(index).pid, kNewPid);
  }
}

// The commit block goes to the engine address of the mark; when that address write is lost the
// block would land behind the image and leave the mark pending, so the download fails (it never
// passes over a module whose main code is not committed) and a second download commits it.
TEST_F(EngineDownloadTest, Chip108CommitWithoutItsAddressFailsAndASecondDownloadCommits) {
  const std::vector<uint8_t> old = moduleImage(kOldPid, 3, 0x20170816, 0xBEF1);
  const std::vector<uint8_t> image = moduleImage(kNewPid, 7, 0x20170816, 0xBEF1);
  devsim::CameraConfig config;
  config.chipCode = 108;
  config.flash.flashType = kFlashType;
  config.extension.module = true;
  config.extension.moduleContent = old;
  // The transfer that writes the address register 0x0C for the commit: the last one of a clean
  // download (the same camera, so the same transfer numbers).
  uint64_t commitAddress = 0;
  {
    simhost::SimRig clean;
    int index = clean.addCamera(config);
    camera c;
    ASSERT_EQ(c.VeltrixCam_Init_ID(imagegen::kDefaultVid, kOldPid), S_OK);
    ASSERT_EQ(c.Download_FW(image.data(), static_cast<uint32_t>(image.size()), kFlashType, 0, 0,
                            nullptr, nullptr, 1, 0, nullptr, nullptr),
              S_OK);
    for (const auto& r : clean.bench().camera(index).log()) {
      if (r.query == devsim::UvcQuery::kSetCur && r.selector == 2 && r.data.size() >= 2 &&
          r.data[0] == 0x0C && r.data[1] == 0)
        commitAddress = r.number;
    }
  }
  ASSERT_GT(commitAddress, 0u);

  simhost::SimRig s;
  const int index = s.addCamera(config);
  devsim::Camera& device = s.bench().camera(index);
  device.faults().failures = {{commitAddress, devsim::kStatusIoError, false}};
  auto run = [&](uint16_t pid) {
    camera c;
    LibStatus r = c.VeltrixCam_Init_ID(imagegen::kDefaultVid, pid);
    if (r != S_OK) return r;
    return c.Download_FW(image.data(), static_cast<uint32_t>(image.size()), kFlashType, 0, 0,
                         nullptr, nullptr, 1, 0, nullptr, nullptr);
  };
  EXPECT_NE(run(kOldPid), S_OK);
  device.faults().failures.clear();
  auto moduleFlash = [&] { return device.controller().personality().moduleFlash(); };
  const std::vector<uint8_t> pending = {0xFB, 0xF5, 0xFE};
  EXPECT_EQ(slice(moduleFlash(), 0x2000, 0x2003), pending);
  s.clock().sleepMs(3000);
  auto facts = s.facts(index);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->pid, kModuleBootloader);  // no commit mark: the bootloader runs
  ASSERT_EQ(run(facts->pid), S_OK) << errorLines();
  EXPECT_EQ(slice(moduleFlash(), 0x2000, image.size()), slice(image, 0x2000, image.size()));
  s.clock().sleepMs(3000);
  EXPECT_EQ(s.facts(index)->pid, kNewPid);
}

// A bootloader-only module image (exactly its 8 KB) on a module in its boot ROM is downloaded as
// it is: no mark goes behind it (there is no main code to commit), register 0x2C0F is not
// written, and the module comes up in the new bootloader.
TEST_F(EngineDownloadTest, Chip108BootloaderOnlyImageIsWrittenWithoutMarks) {
  const std::vector<uint8_t> full = moduleImage(kNewPid, 7, 0x20170816, 0xBEF4, 0x3000);
  const std::vector<uint8_t> image(full.begin(), full.begin() + 0x2000);
  int index = moduleCamera();
  rig.bench().camera(index).clearLog();
  ASSERT_EQ(download(image), S_OK) << errorLines();
  EXPECT_EQ(count("[DBG] Source is ROM\r\n"), 1);
  EXPECT_EQ(stage_, 25);
  for (const auto& w : registerWrites(index)) EXPECT_NE(w.address, 0x2C0F);
  auto m = module(index);
  EXPECT_EQ(slice(m, 0, 0x2000), image);
  EXPECT_EQ(slice(m, 0x2000, 0x2003), std::vector<uint8_t>(3, 0xFF));
  EXPECT_EQ(settle(index).pid, kModuleBootloader);
}

TEST_F(EngineDownloadTest, Chip108ModuleThatDoesNotComeBackEndsTheDownload) {
  devsim::CameraConfig config;
  config.chipCode = 108;
  config.flash.flashType = kFlashType;
  config.extension.module = true;
  config.extension.moduleContent = moduleImage(kOldPid, 3, 0x20170816, 0xBEF1);
  config.faults.noReturn = true;
  int index = addCamera(config);
  ASSERT_EQ(open(index), S_OK);
  EXPECT_NE(download(moduleImage(kNewPid, 7, 0x20170816, 0xBEF1)), S_OK);
  EXPECT_EQ(stage_, 27);
  EXPECT_EQ(percent_, 100);
}

TEST_F(EngineDownloadTest, Chip108InterruptedAtEveryTransferNeverCommitsAPartialImage) {
  const std::vector<uint8_t> old = moduleImage(kOldPid, 3, 0x20170816, 0xBEF1, 0x3000);
  const std::vector<uint8_t> image = moduleImage(kNewPid, 7, 0x20170900, 0xBEF4, 0x3000);
  const AddCamera add = [&](testutil::CameraRig& r) {
    devsim::CameraConfig config;
    config.chipCode = 108;
    config.flash.flashType = kFlashType;
    config.extension.module = true;
    config.extension.moduleContent = old;
    config.extension.engineBlockSize = 256;  // fewer transfers to cut at; the same procedure
    return r.addCamera(config);
  };
  const uint64_t transfers = transfersOfADownload(add, image);
  int ranNew = 0, inBootloader = 0, inRom = 0;
  for (uint64_t n = 1; n <= transfers; ++n) {
    SCOPED_TRACE(::testing::Message() << "interrupted at transfer " << n << " of " << transfers);
    testutil::CameraRig s;
    const int index = add(s);
    ASSERT_EQ(s.open(index), S_OK);
    const auto facts = cutAt(s, index, n, image);
    ASSERT_TRUE(facts.has_value());
    auto m = s.bench().camera(index).controller().personality().moduleFlash();
    if (facts->pid == kNewPid) {
      // The commit mark stands only over the whole main code.
      ASSERT_EQ(slice(m, 0x2000, image.size()), slice(image, 0x2000, image.size()));
      ++ranNew;
    } else if (facts->pid == kOldPid) {
      ASSERT_EQ(slice(m, 0, old.size()), old);  // untouched
    } else if (facts->pid == kModuleBootloader) {
      ++inBootloader;
    } else {
      ASSERT_EQ(facts->pid, kModuleRom);
      ++inRom;
    }
    ASSERT_NO_FATAL_FAILURE(secondDownloadUpdates(s, index, *facts, image));
  }
  // Cut in the bootloader pass: the module's ROM; in the full pass: its new bootloader; after
  // the commit: the new main code.
  EXPECT_GT(inRom, 0);
  EXPECT_GT(inBootloader, 0);
  EXPECT_GT(ranNew, 0);
}

}  // namespace
}  // namespace dltest
