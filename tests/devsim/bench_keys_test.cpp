// The bench file's keys: the example in devsim/README.md is a bench the reader takes as written,
// and a key of one generation is refused on another with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devsim/bench_file.h"

namespace devsim::testing {
namespace {

// The first ```ini block of the simulator's README.
std::string readmeExample() {
  // The path is built relative to the folder named by TARNWICK_TEST_DATA.
  std::ifstream in(std::filesystem::path(TARNWICK_TEST_DATA) / ".." / ".." / "devsim" /
                   "README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const size_t start = all.find("```ini\n");
  // If the opening fence is missing, end is set to npos too, so both failures return an empty
  // string.
  const size_t end = start == std::string::npos ? start : all.find("```", start + 7);
  if (end == std::string::npos) return {};
  // 7 is the length of "```ini\n"; the block runs up to the closing fence, which is searched from
  // after the opening one.
  return all.substr(start + 7, end - start - 7);
}

TEST(BenchKeys, TheReadmeExampleIsABenchTheReaderTakes) {
  const std::string example = readmeExample();
  // An empty result fails here, so a README without the block fails the test instead of passing
  // trivially.
  ASSERT_FALSE(example.empty()) << "devsim/README.md has no ```ini block";
  std::string error;
  // "/benches" is the folder relative paths resolve against, which gives the /benches/otp.bin
  // below.
  auto cameras = parseBenchFile(example, "README.md", "/benches", &error);
  ASSERT_TRUE(cameras) << error;
  // The counts and values below tie the README's text to what the reader makes of it; changing one
  // means changing the other.
  ASSERT_EQ(cameras->size(), 3u);
  const CameraConfig& secure = (*cameras)[0].config;
  EXPECT_EQ(secure.chipCode, 113);
  ASSERT_TRUE(secure.secure);
  EXPECT_EQ(secure.secure->mode, SecureMode::kExtSecure);
  EXPECT_EQ(secure.faults.failures.size(), 2u);
  EXPECT_EQ(secure.faults.randomFail.per10000, 100u);
  const CameraConfig& module = (*cameras)[1].config;
  EXPECT_TRUE(module.extension.module);
  EXPECT_EQ(module.flash.customSize, 0x400000u);
  EXPECT_EQ(module.extension.engineFaults.refuseBlock, 3u);
  const CameraConfig& stores = (*cameras)[2].config;
  EXPECT_EQ(stores.stores.store, FirmwareStore::kOtp);
  EXPECT_EQ(stores.stores.otpFile, "/benches/otp.bin");
}

TEST(BenchKeys, KeysOfOneGenerationAreRefusedOnAnother) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each key is accepted on one chip only; chip 114 is refused for secure_mode just as chip 110 is
  // in the other file's cases.
  const Case cases[] = {
      {"[camera.1]\nchip = 107\nflash = 3\nextended = 1\n",
       "line 4, key \"extended\": only chip 110 has the extended-mode strap"},
      {"[camera.1]\nchip = 114\nflash = 3\nsecure_mode = normal\n",
       "line 4, key \"secure_mode\": secure_mode and sign_key are for chip 113"},
      {"[camera.1]\nchip = 110\nflash = 3\nmodule = 1\n",
       "line 4, key \"module\": only chip 108 is a module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(parseBenchFile(c.text, "bench.ini", "/b", &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Switched off, the keys are harmless anywhere.
  std::string error;
  // With the value 0 the same keys pass on chip 107.
  EXPECT_TRUE(parseBenchFile("[camera.1]\nchip = 107\nflash = 3\nextended = 0\nmodule = 0\n",
                             "bench.ini", "/b", &error))
      << error;
}

TEST(BenchKeys, AFailRuleNamesTheItemItRefuses) {
  std::string error;
  EXPECT_FALSE(
      parseBenchFile("[camera.1]\nchip = 107\nflash = 3\nfault.fail_transfer = 7:0x80004005,9:0\n",
                     "bench.ini", "/b", &error));
  // The first item 7:0x80004005 is well-formed, so the message quotes only the refused second
  // item.
  EXPECT_NE(error.find("line 4, key \"fault.fail_transfer\": \"9:0\" is not N:STATUS"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace devsim::testing
