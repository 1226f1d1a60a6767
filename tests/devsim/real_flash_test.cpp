// The bench with the real flash side and boot code: a bench file whose flash file holds an
// image boots it, the host's raw requests change the file, and the next bench sees the change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/clock.h"
#include "base/paths.h"
#include "devsim/bench_file.h"
#include "tools/imagegen/image_builder.h"

namespace devsim {
namespace {

class RealFlashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::tempDirectory() + "devsim-" + base::newGuidString();
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
  }
  void TearDown() override {
    std::remove((dir_ + "/bench.ini").c_str());
    std::remove((dir_ + "/flash.bin").c_str());
    rmdir(dir_.c_str());
  }
  std::unique_ptr<Bench> load(const std::string& extra = "") {
    std::ofstream(dir_ + "/bench.ini") << "[camera.1]\nchip = 112\nflash = 44\n"
                                          "flash_file = flash.bin\n"
                                       << extra;
    std::string error;
    auto bench = loadBenchFile(dir_ + "/bench.ini", &error);
    EXPECT_TRUE(bench) << error;
    return bench;
  }
  static int32_t writeReg(Bench& b, uint64_t dev, uint16_t a, uint8_t v) {
    uint8_t addr[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8)};
    int32_t st = b.uvcRequest(dev, 4, 2, UvcQuery::kSetCur, addr);
    return st != 0 ? st : b.uvcRequest(dev, 4, 3, UvcQuery::kSetCur, std::span<uint8_t>(&v, 1));
  }

  base::VirtualClock clock_;
  base::ScopedClock scoped_{clock_};
  std::string dir_;
};

TEST_F(RealFlashTest, FlashFileBootsPersistsAndReset) {
  imagegen::ImageRequest request;
  request.chipCode = 112;
  request.vid = 0x0C45;
  request.pid = 0x6366;
  auto built = imagegen::buildImage(request);
  ASSERT_TRUE(built.ok()) << built.error;
  std::ofstream(dir_ + "/flash.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(built.image.data()),
             static_cast<std::streamsize>(built.image.size()));

  auto bench = load();
  ASSERT_TRUE(bench);
  auto devices = bench->presentDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].pid, 0x6366);
  const uint64_t dev = devices[0].deviceId;

  // Header invalidation through the packet path: two zero bytes at flash address 0.
  uint8_t address[4] = {0, 0, 0, 0};
  ASSERT_EQ(bench->uvcRequest(dev, 4, 14, UvcQuery::kSetCur, address), 0);
  std::vector<uint8_t> packet(64, 0xFF);
  packet[0] = packet[1] = 0;
  ASSERT_EQ(bench->uvcRequest(dev, 4, 22, UvcQuery::kSetCur, packet), 0);
  for (auto [a, v] : std::vector<std::pair<uint16_t, uint8_t>>{
           {0x2034, 0}, {0x2030, 0xFF}, {0x2031, 0}, {0x2032, 0}, {0x2033, 2}, {0x2034, 1}}) {
    ASSERT_EQ(writeReg(*bench, dev, a, v), 0);
  }
  clock_.sleepMs(1000);
  devices = bench->presentDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].vid, 0x2E7B);
  EXPECT_EQ(devices[0].pid, 0x0B18);
  bench.reset();

  // The next run of the bench file finds the flash as the device left it.
  bench = load();
  ASSERT_TRUE(bench);
  EXPECT_EQ(bench->presentDevices().at(0).pid, 0x0B18);
}

}  // namespace
}  // namespace devsim
