// Bench files: a good one builds its bench; malformed ones are refused with the line and the key.
#include "devsim/bench_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/clock.h"
#include "tests/devsim/fake_flash.h"
#include "tests/support/temp_dir.h"

namespace devsim::testing {
namespace {

// The fixture's factory records every FlashConfig it is given, fails for flash type 99 with an
// error, and otherwise builds a FakeFlash over a state kept in states_ so tests can inspect it
// afterwards.
class BenchFileTest : public ::testing::Test {
 protected:
  FlashFactory factory() {
    // The lambda captures this, so it works only while the fixture lives.
    return [this](const FlashConfig& config, std::string* error) -> std::unique_ptr<FlashSide> {
      // Configs are recorded before the type check, so a refused flash still appears in configs_.
      configs_.push_back(config);
      if (config.flashType == 99) {
        *error = "unknown flash type 99";
        return nullptr;
      }
      // Only successful builds add a state, so states_ indices follow the cameras whose flash was
      // built.
      states_.push_back(std::make_unique<FakeFlashState>());
      return std::make_unique<FakeFlash>(states_.back().get());
    };
  }
  // Each call writes a new file in the test's own folder (removed with it).
  std::string writeFile(const std::string& text) {
    // ++files_ gives bench-1.ini, bench-2.ini and so on, so one test can write several files.
    const std::string path = dir_.file("bench-" + std::to_string(++files_) + ".ini");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned.
    std::ofstream(path) << text;
    return path;
  }

  base::VirtualClock clock_;
  // scoped_ is initialized from clock_, so clock_ must stay declared above it.
  base::ScopedClock scoped_{clock_};
  std::vector<FlashConfig> configs_;
  std::vector<std::unique_ptr<FakeFlashState>> states_;
  testutil::TempDir dir_;
  int files_ = 0;
};

TEST_F(BenchFileTest, LoadsCamerasWithTheirFlashAndFaults) {
  // Three cameras: the first sets almost every camera and fault key, the second a custom flash by
  // ID and size, the third a chip 108 module with engine faults.
  std::string path = writeFile(
      "; two cameras\n"
      "[camera.1]\n"
      "chip = 113\n"
      "variant = u\n"
      "flash = 44\n"
      "flash_file = cam1.bin\n"
      "hub = 1-3\n"
      "port = 2\n"
      "block_size = 4096\n"
      "xu_guid = 2\n"
      "write_protect = 1\n"
      "reg.20DC = 1\n"
      "secure_mode = ext_secure\n"
      "sign_key = factory-7\n"
      "fault.unplug_at = 500\n"
      "fault.fail_transfer = 7:0x80004005, 9:0x8007001F\n"
      "fault.fail_from = 900:0x80070057\n"
      "\n"
      "[camera.2]\n"
      "chip=107\n"
      "flash_id = c22016\n"
      "flash_size = 0x400000\n"
      "flash_file = /tmp/absolute.bin\n"
      "fault.not_ready = 3\n"
      "fault.latency_us = 200\n"
      "fault.flip_bits = 0:2:9\n"
      "\n"
      "[camera.3]\n"
      "chip = 108\n"
      "flash = 44\n"
      "module = 1\n"
      "module_size = 0x20000\n"
      "engine_block = 32\n"
      "fault.engine_refuse_from = 4\n"
      "fault.engine_corrupt = 2\n");
  std::string error;
  auto bench = loadBenchFile(path, &error, factory(), fakeBootCheck);
  ASSERT_TRUE(bench) << error;
  ASSERT_EQ(bench->cameraCount(), 3u);
  auto devices = bench->presentDevices();
  ASSERT_EQ(devices.size(), 3u);
  // hub 1-3 and port 2 join to 1-3.2; camera.2 gives neither and lands at 1-1.
  EXPECT_EQ(devices[0].busPath, "1-3.2");
  EXPECT_EQ(devices[1].busPath, "1-1");

  ASSERT_EQ(configs_.size(), 3u);
  // camera() counts from zero, so index 2 is [camera.3].
  const ExtensionConfig& module = bench->camera(2).config().extension;
  EXPECT_TRUE(module.module);
  EXPECT_EQ(module.moduleFlashSize, 0x20000u);
  EXPECT_EQ(module.engineBlockSize, 32u);
  EXPECT_EQ(module.engineFaults.refuseBlock, 4u);
  // The _from form also sets refuseAlways, as fault.fail_from sets always at index 2 below.
  EXPECT_TRUE(module.engineFaults.refuseAlways);
  EXPECT_EQ(module.engineFaults.corruptBlock, 2u);
  EXPECT_EQ(devices[2].pid, 0x0B01);  // a blank module: its boot ROM
  EXPECT_EQ(configs_[0].chipCode, 113);
  EXPECT_EQ(configs_[0].flashType, 44);
  EXPECT_EQ(configs_[0].blockSize, 4096u);
  // A relative flash_file is resolved against the bench file's folder; the absolute one at index 1
  // is kept as written.
  EXPECT_EQ(configs_[0].flashFile, path.substr(0, path.rfind('/')) + "/cam1.bin");
  // Lower-case "c22016" is read as the three bytes C2, 20, 16.
  EXPECT_EQ(configs_[1].customJedecId, (std::array<uint8_t, 3>{0xC2, 0x20, 0x16}));
  EXPECT_EQ(configs_[1].customSize, 0x400000u);
  EXPECT_EQ(configs_[1].flashFile, "/tmp/absolute.bin");

  const CameraConfig& c1 = bench->camera(0).config();
  EXPECT_EQ(c1.variant, 'u');
  EXPECT_EQ(c1.xuGuid, 2);
  EXPECT_TRUE(c1.writeProtect);
  ASSERT_TRUE(c1.secure.has_value());
  EXPECT_EQ(c1.secure->mode, SecureMode::kExtSecure);
  EXPECT_EQ(c1.secure->signKey, "factory-7");
  EXPECT_FALSE(bench->camera(1).config().secure.has_value());
  EXPECT_EQ(c1.faults.unplugAt, 500u);
  // Two rules come from the fail_transfer list (items 7 and 9) and one from fail_from, in that
  // order.
  ASSERT_EQ(c1.faults.failures.size(), 3u);
  EXPECT_EQ(c1.faults.failures[1].transfer, 9u);
  EXPECT_EQ(c1.faults.failures[1].status, static_cast<int32_t>(0x8007001Fu));
  EXPECT_TRUE(c1.faults.failures[2].always);
  const CameraConfig& c2 = bench->camera(1).config();
  EXPECT_EQ(c2.faults.notReadyFirst, 3u);
  EXPECT_EQ(c2.faults.latencyUs, 200);
  // The second camera's flips reach states_[1] because both earlier flashes were built.
  EXPECT_EQ(states_[1]->flips, (std::vector<uint32_t>{0, 2, 9}));
}

// parseBenchFile parses text only and builds nothing: "bench.ini" is the name the messages start
// with and "/base" the folder for relative paths.
TEST_F(BenchFileTest, MalformedFilesNameTheLineAndKey) {
  struct Case {
    const char* text;
    const char* message;  // expected part of the message
  };
  const Case cases[] = {
      {"[camera.1]\nchip = 116\nflash = 1\n", "line 2, key \"chip\": \"116\" is not a chip code"},
      {"[camera.1]\nchip = 107\nvariant = q\nflash = 1\n",
       "line 3, key \"variant\": chip 107 has no variant"},
      {"[camera.1]\nchip = 107\nflash = 1\nflash_id = EF4018\nflash_size=4096\n",
       "line 4, key \"flash_id\": give either"},
      {"[camera.1]\nchip = 107\nflash_id = EF40\n",
       "line 3, key \"flash_id\": the flash ID is six hex digits"},
      {"[camera.1]\nchip = 107\nflash_id = EF4018\n",
       "line 3, key \"flash_id\": flash_id needs flash_size"},
      {"[camera.1]\nchip = 107\nflash = 3\nflash_size = 4096\n", "line 4, key \"flash_size\""},
      {"[camera.1]\nchip = 107\n", "line 1: [camera.1] has neither flash nor flash_id"},
      {"[camera.1]\nflash = 3\n", "line 1: [camera.1] has no chip key"},
      {"[camera.1]\nchip = 107\nflash = 3\nxu_guid = 3\n", "line 4, key \"xu_guid\""},
      {"[camera.1]\nchip = 107\nflash = 3\nwrite_protect = yes\n", "line 4, key \"write_protect\""},
      {"[camera.1]\nchip = 107\nflash = 3\nfault.fail_transfer = 5\n",
       "line 4, key \"fault.fail_transfer\""},
      {"[camera.1]\nchip = 107\nflash = 3\nfault.fail_transfer = 0:0x80004005\n",
       "line 4, key \"fault.fail_transfer\""},
      {"[camera.1]\nchip = 107\nflash = 3\nfault.unplug_at = -2\n",
       "line 4, key \"fault.unplug_at\""},
      {"[camera.1]\nchip = 107\nflash = 3\ncolour = red\n", "line 4, key \"colour\": unknown key"},
      {"[camera.1]\nchip = 107\nchip = 108\nflash = 3\n",
       "line 3, key \"chip\": the key is given twice"},
      {"[camera.1]\nchip = 107\nflash = 3\nport\n", "line 4: \"port\" is not a key = value line"},
      {"[camera.1\nchip = 107\n", "line 1: the section header lacks"},
      {"[cameras]\nchip = 107\n", "line 1: [cameras] is not a [camera.N] section"},
      {"chip = 107\n[camera.1]\nflash = 3\n", "line 1, key \"chip\": the key stands before any"},
      {"; nothing\n", "no [camera.N] section"},
      {"[camera.1]\nchip = 107\nflash = 3\nreg.20D = 1\n", "line 4, key \"reg.20D\""},
      {"[camera.1]\nchip = 107\nflash = 3\nfault.flip_bits = 10\n",
       "line 4, key \"fault.flip_bits\""},
      {"[camera.1]\nchip = 113\nflash = 3\nsecure_mode = locked\n",
       "line 4, key \"secure_mode\": secure_mode is normal, secure, ext or ext_secure"},
      {"[camera.1]\nchip = 113\nflash = 3\nsign_key = two words\n", "line 4, key \"sign_key\""},
      {"[camera.1]\nchip = 110\nflash = 3\nsign_key = k\n",
       "line 4, key \"sign_key\": secure_mode and sign_key are for chip 113"},
      {"[camera.1]\nchip = 107\nflash = 3\nmodule = 1\n",
       "line 4, key \"module\": only chip 108 is a module"},
      {"[camera.1]\nchip = 108\nflash = 3\nmodule_file = m.bin\n",
       "line 4, key \"module_file\": needs module = 1"},
      {"[camera.1]\nchip = 108\nflash = 3\nmodule = 1\nmodule_size = 0x4100\n",
       "line 5, key \"module_size\""},
      {"[camera.1]\nchip = 106\nflash = 3\nengine_block = 0\n", "line 4, key \"engine_block\""},
      {"[camera.1]\nchip = 106\nflash = 3\nfault.engine_refuse = 0\n",
       "line 4, key \"fault.engine_refuse\""},
  };
  for (const auto& c : cases) {
    std::string error;
    auto cams = parseBenchFile(c.text, "bench.ini", "/base", &error);
    EXPECT_FALSE(cams.has_value()) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    // rfind with position 0 finds the name only at the start, so this checks the message begins
    // with the file name.
    EXPECT_EQ(error.rfind("bench.ini", 0), 0u) << error;
  }
}

// Here parsing succeeds and building the bench fails; the message names the section and the line
// of its header.
TEST_F(BenchFileTest, BenchThatCannotBeBuiltIsRefusedWithItsSection) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[camera.1]\nchip=107\nflash=3\nport=2\n[camera.2]\nchip=110\nflash=3\nport=2\n",
       "line 5, [camera.2]: port 2 of hub usb1 is taken"},
      {"[camera.1]\nchip=107\nflash=99\n", "line 1, [camera.1]: unknown flash type 99"},
      {"[camera.1]\nchip=107\nflash=3\nhub=nowhere\n",
       "line 1, [camera.1]: \"nowhere\" is not a hub"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto bench = loadBenchFile(writeFile(c.text), &error, factory(), fakeBootCheck);
    EXPECT_FALSE(bench);
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
  std::string error;
  // A file that cannot be opened is refused before any parsing.
  EXPECT_FALSE(loadBenchFile("/nonexistent/bench.ini", &error, factory(), fakeBootCheck));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace devsim::testing
