// Downloads over a bus where 1 % of the transfers fail at random (seeded) positions with a
// transient status (not ready, an I/O error, a timeout). Every run either passes with the flash
// holding the image exactly and the camera running it, or reports a failure and leaves a camera
// that a second run (on a quiet bus) updates. A pass over a wrong flash is the fault looked for.
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "devsim/bench_file.h"
#include "devsim/secure_chip.h"
#include "devsim/uvc.h"
#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C55;
constexpr uint16_t kRomVid = 0x2E7B;
constexpr long kModuleBootloaderSize = 0x2000;
constexpr size_t kSector = 0x1000;
constexpr long kCodeSpan = 0x120;    // 113: the header fields from here on are the download's
constexpr uint32_t kPer10000 = 100;  // 1 % of the transfers
constexpr int kRunsPerChip = 30;

// Where a chip keeps the image the download writes.
enum class Store { kFlash, kModule };

struct RandomFaultCase {
  const char* name = "";
  int chipCode = 0;
  uint32_t size = 0;                                       // 0: the image builder's default
  std::vector<std::pair<uint32_t, uint8_t>> patched = {};  // bytes the download writes on purpose
  const char* form = "";                                   // the image builder's form
  int flashType = 44;
  char variant = 0;
  Store store = Store::kFlash;
  std::optional<devsim::SecureConfig> secure = {};  // chip code 113: the device mode
  // The download adds bytes of its own (113: the prefix attribute block behind the image, its
  // place and length in the header): the store must hold what a download on a quiet bus leaves.
  bool quietReference = false;
};

void PrintTo(const RandomFaultCase& c, std::ostream* os) {
  *os << c.name;
}

struct Outcomes {
  int passed = 0;
  int passedWithoutRestart = 0;  // passed; the camera restarted into the image at power-up
  int failed = 0;
  int secondRunInRom = 0;  // of the failed: the second run started in the boot ROM and the camera
                           // ran the image from its next power-up
  std::map<LibStatus, int> failStatuses;
  uint64_t transfers = 0;
  uint64_t injected = 0;
};

// The offsets where the flash differs from what should be there, for failure messages.
std::string differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  std::ostringstream out;
  int shown = 0;
  for (size_t i = 0; i < std::min(got.size(), want.size()) && shown < 8; ++i) {
    if (got[i] == want[i]) continue;
    out << std::hex << " [0x" << i << "] 0x" << int{got[i]} << " (not 0x" << int{want[i]} << ")";
    ++shown;
  }
  return out.str();
}

std::vector<uint8_t> stored(devsim::Camera& device, Store store, size_t length) {
  std::span<const uint8_t> all = store == Store::kModule
                                     ? device.controller().personality().moduleFlash()
                                     : device.controller().flash().contents();
  return std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(length));
}

bool transient(int32_t status) {
  return status == devsim::kStatusNotReady || status == devsim::kStatusIoError ||
         status == devsim::kStatusTimeout;
}

class DownloadRandomFaultTest : public DownloadTest,
                                public ::testing::WithParamInterface<RandomFaultCase> {};

TEST_P(DownloadRandomFaultTest, NeverPassesOverAWrongFlashAndASecondRunUpdates) {
  const RandomFaultCase& c = GetParam();
  auto build = [&](uint16_t pid, uint32_t seed) {
    imagegen::ImageRequest r;
    r.chipCode = c.chipCode;
    r.form = c.form;
    r.pid = pid;
    r.seed = seed;
    if (c.size) r.size = c.size;
    auto built = imagegen::buildImage(r);
    EXPECT_TRUE(built.ok()) << built.error;
    return built.image;
  };
  const auto old = build(kOldPid, 3);
  const auto image = build(kNewPid, 7);
  ASSERT_FALSE(image.empty());
  devsim::CameraConfig config;
  config.chipCode = c.chipCode;
  config.variant = c.variant;
  config.flash.flashType = c.flashType;
  config.secure = c.secure;
  if (c.store == Store::kModule) {
    config.extension.module = true;
    config.extension.moduleContent = old;
  } else {
    config.flash.initialContent = old;
  }
  auto download = [&](camera& cam) {
    return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()),
                           static_cast<uint8_t>(c.flashType), 0, 0, nullptr, nullptr, 1, 0, nullptr,
                           nullptr);
  };

  // What the store holds after a pass: the image with the bytes the download writes on purpose,
  // or what a download on a quiet bus leaves.
  std::vector<uint8_t> written = image;
  for (auto [offset, value] : c.patched) written[offset] = value;
  if (c.quietReference) {
    simhost::SimRig quiet;
    std::string error;
    const int index = quiet.addCamera(config, &error);
    ASSERT_GE(index, 0) << error;
    camera cam;
    ASSERT_EQ(cam.VeltrixCam_Init_ID(imagegen::kDefaultVid, kOldPid), S_OK);
    ASSERT_EQ(download(cam), S_OK);
    written = stored(quiet.bench().camera(index), c.store, image.size() + kSector);
    ASSERT_TRUE(std::equal(image.begin(), image.begin() + kCodeSpan, written.begin()));
  }
  // The same bootloader version on both sides: the module keeps its own, unless the download
  // could not read the module's version, in which case it writes the image's.
  auto holdsImage = [&](const std::vector<uint8_t>& got) {
    if (c.store != Store::kModule) return got == written;
    auto boot = [](const std::vector<uint8_t>& v) {
      return std::vector<uint8_t>(v.begin(), v.begin() + kModuleBootloaderSize);
    };
    return std::equal(got.begin() + kModuleBootloaderSize, got.end(),
                      written.begin() + kModuleBootloaderSize) &&
           (boot(got) == boot(old) || boot(got) == boot(image));
  };

  Outcomes out;
  for (int run = 0; run < kRunsPerChip; ++run) {
    SCOPED_TRACE(::testing::Message() << "seed " << run);
    logLines.clear();
    testutil::CameraRig rig;
    const int index = rig.addCamera(config);
    ASSERT_GE(index, 0);
    devsim::Camera& device = rig.bench().camera(index);
    const uint64_t start = device.transferCount();
    device.faults().randomFail = {kPer10000, static_cast<uint64_t>(run) * 7919 + 1};

    camera first;
    LibStatus s = first.VeltrixCam_Init_ID(imagegen::kDefaultVid, kOldPid);
    if (s == S_OK) s = download(first);
    device.faults().randomFail = {};
    for (const auto& r : device.log()) {
      if (r.number <= start) continue;
      ++out.transfers;
      out.injected += transient(r.status);
    }

    auto contents = [&] { return stored(device, c.store, written.size()); };
    rig.clock().sleepMs(2000);
    auto facts = rig.facts(index);
    ASSERT_TRUE(facts.has_value());
    if (s == S_OK) {
      ++out.passed;
      ASSERT_TRUE(holdsImage(contents()))
          << "a pass over a wrong flash:" << differences(contents(), written) << errorLines();
      if (facts->pid != kNewPid) {
        // The download does not look at the closing reset's status (the chip may leave the bus
        // before it answers); when that request is lost the camera runs the new image from its
        // next power-up.
        ++out.passedWithoutRestart;
        rig.bench().powerCycle(index);
        rig.clock().sleepMs(2000);
        facts = rig.facts(index);
        ASSERT_TRUE(facts.has_value());
      }
      ASSERT_EQ(facts->pid, kNewPid);
      continue;
    }
    ++out.failed;
    ++out.failStatuses[s];

    // The failure leaves a camera that a second run updates.
    camera again;
    ASSERT_EQ(again.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
    ASSERT_EQ(download(again), S_OK) << errorLines();
    ASSERT_TRUE(holdsImage(contents())) << differences(contents(), written);
    rig.clock().sleepMs(2000);
    if (rig.facts(index)->pid != kNewPid && facts->vid == kRomVid) {
      // A chip that restarts on the end of ISP (108) stays in its boot ROM, where ISP never
      // ends: it runs the new image from its next power-up.
      ++out.secondRunInRom;
      rig.bench().powerCycle(index);
      rig.clock().sleepMs(2000);
    }
    ASSERT_EQ(rig.facts(index)->pid, kNewPid) << "first run ended with 0x" << std::hex << s;
  }

  std::cout << "[ random faults ] " << c.name << ": " << out.passed << " passed ("
            << out.passedWithoutRestart << " restarted only at power-up), " << out.failed
            << " failed (" << out.secondRunInRom << " updated from the boot ROM)";
  for (auto [status, n] : out.failStatuses) {
    std::cout << " (0x" << std::hex << static_cast<uint32_t>(status) << std::dec << " x" << n
              << ")";
  }
  std::cout << "; " << out.injected << " of " << out.transfers << " transfers failed\n";
  RecordProperty("passed", out.passed);
  RecordProperty("failed", out.failed);
  // The faults were there at about the asked rate.
  EXPECT_GT(out.injected * 10000, out.transfers * kPer10000 / 2);
  EXPECT_LT(out.injected * 10000, out.transfers * kPer10000 * 2);
}

// Every chip code whose download works, with the bytes the download patches (flash type 44).
const RandomFaultCase kCases[] = {
    {.name = "c101", .chipCode = 101, .size = 0},
    {.name = "c102", .chipCode = 102, .size = 0, .patched = {{0xC006, 0}}},
    {.name = "c103", .chipCode = 103, .size = 0, .patched = {{0xC006, 0}}},
    {.name = "c104", .chipCode = 104, .size = 0x3000},
    {.name = "c105", .chipCode = 105, .size = 0x3000},
    {.name = "c106", .chipCode = 106, .size = 0x3000, .patched = {{2, 4}}},
    {.name = "c107", .chipCode = 107, .size = 0x4000, .patched = {{2, 4}}},
    {.name = "c108", .chipCode = 108, .size = 0x3000},
    {.name = "c108_module",
     .chipCode = 108,
     .size = 0x3000,
     .form = "module",
     .store = Store::kModule},
    {.name = "c109", .chipCode = 109, .size = 0x4800, .patched = {{2, 4}}},
    {.name = "c110", .chipCode = 110, .size = 0x3000, .form = "plain"},
    {.name = "c111", .chipCode = 111, .size = 0x3000},
    {.name = "c112", .chipCode = 112, .size = 0x3000},
    {.name = "c113",
     .chipCode = 113,
     .size = 0x3000,
     .form = "normal",
     .flashType = 47,
     .variant = 'u',
     .secure = devsim::SecureConfig{},
     .quietReference = true},
    {.name = "c114", .chipCode = 114, .size = 0x3000, .form = "plain"},
};

INSTANTIATE_TEST_SUITE_P(Chips, DownloadRandomFaultTest, ::testing::ValuesIn(kCases),
                         testutil::CaseName());

// The bench file key, and which transfers fail: the same seed fails the same transfers.
class RandomFaultKey : public DownloadTest {};

TEST_F(RandomFaultKey, BenchFileSetsItAndTheSeedFixesThePositions) {
  std::string error;
  auto cams =
      devsim::parseBenchFile("[camera.1]\nchip = 107\nflash = 44\nfault.random_fail = 100:7\n",
                             "b.ini", "/nonexistent", &error);
  ASSERT_TRUE(cams) << error;
  EXPECT_EQ((*cams)[0].config.faults.randomFail.per10000, 100u);
  EXPECT_EQ((*cams)[0].config.faults.randomFail.seed, 7u);
  for (const char* bad : {"100", "10001:1", "x:1", "100:-1"}) {
    auto r = devsim::parseBenchFile(
        std::string("[camera.1]\nchip = 107\nflash = 44\nfault.random_fail = ") + bad + "\n",
        "b.ini", "/nonexistent", &error);
    EXPECT_FALSE(r) << bad;
    EXPECT_NE(error.find("line 4, key \"fault.random_fail\""), std::string::npos) << error;
  }

  auto failing = [](uint64_t seed) {
    testutil::CameraRig rig;
    int index = rig.addCamera(107, buildImage(107, "", 0x4000, kOldPid, 3), 0, 44);
    devsim::Camera& device = rig.bench().camera(index);
    device.faults().randomFail = {2000, seed};
    camera cam;
    (void)cam.VeltrixCam_Init_ID(imagegen::kDefaultVid, kOldPid);
    std::vector<uint64_t> numbers;
    for (const auto& r : device.log()) {
      if (transient(r.status)) numbers.push_back(r.number);
    }
    return numbers;
  };
  auto a = failing(5), b = failing(5), c = failing(6);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

}  // namespace
}  // namespace dltest
