// Downloads over a bus where 1 % of the transfers fail at random (seeded) positions with a
// transient status (not ready, an I/O error, a timeout). Every run either passes with the flash
// holding the image exactly and the camera running it, or reports a failure and leaves a camera
// that a second run (on a quiet bus) updates. A pass over a wrong flash is the fault looked for.
#include <iostream>
#include <map>

#include "devsim/bench_file.h"
#include "devsim/uvc.h"
#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C55;
constexpr uint32_t kPer10000 = 100;  // 1 % of the transfers
constexpr int kRunsPerChip = 30;

struct RandomFaultCase {
  const char* name;
  int chipCode;
  uint32_t size;                                      // 0: the image builder's default
  std::vector<std::pair<uint32_t, uint8_t>> patched;  // bytes the download writes on purpose
};

void PrintTo(const RandomFaultCase& c, std::ostream* os) {
  *os << c.name;
}

struct Outcomes {
  int passed = 0;
  int passedWithoutRestart = 0;  // passed; the camera restarted into the image at power-up
  int failed = 0;
  std::map<LibStatus, int> failStatuses;
  uint64_t transfers = 0;
  uint64_t injected = 0;
};

bool transient(int32_t status) {
  return status == devsim::kStatusNotReady || status == devsim::kStatusIoError ||
         status == devsim::kStatusTimeout;
}

class DownloadRandomFaultTest : public DownloadTest,
                                public ::testing::WithParamInterface<RandomFaultCase> {};

TEST_P(DownloadRandomFaultTest, NeverPassesOverAWrongFlashAndASecondRunUpdates) {
  const RandomFaultCase& c = GetParam();
  const auto old = buildImage(c.chipCode, "", c.size, kOldPid, 3);
  const auto image = buildImage(c.chipCode, "", c.size, kNewPid, 7);
  std::vector<uint8_t> written = image;
  for (auto [offset, value] : c.patched) written[offset] = value;
  auto download = [&](camera& cam) {
    return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), 44, 0, 0, nullptr,
                           nullptr, 1, 0, nullptr, nullptr);
  };

  Outcomes out;
  for (int run = 0; run < kRunsPerChip; ++run) {
    SCOPED_TRACE(::testing::Message() << "seed " << run);
    testutil::CameraRig rig;
    const int index = rig.addCamera(c.chipCode, old, 0, 44);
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

    auto contents = [&] {
      auto all = device.controller().flash().contents();
      return std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(image.size()));
    };
    rig.clock().sleepMs(2000);
    auto facts = rig.facts(index);
    ASSERT_TRUE(facts.has_value());
    if (s == S_OK) {
      ++out.passed;
      ASSERT_EQ(contents(), written) << "a pass over a wrong flash";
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
    ASSERT_EQ(contents(), written);
    rig.clock().sleepMs(2000);
    ASSERT_EQ(rig.facts(index)->pid, kNewPid);
  }

  std::cout << "[ random faults ] " << c.name << ": " << out.passed << " passed ("
            << out.passedWithoutRestart << " restarted only at power-up), " << out.failed
            << " failed";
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
    {"c101", 101, 0, {}},
    {"c102", 102, 0, {{0xC006, 0}}},
    {"c103", 103, 0, {{0xC006, 0}}},
    {"c104", 104, 0x3000, {}},
    {"c105", 105, 0x3000, {}},
    {"c107", 107, 0x4000, {{2, 4}}},
    {"c109", 109, 0x4800, {{2, 4}}},
    {"c111", 111, 0x3000, {}},
    {"c112", 112, 0x3000, {}},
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
