// The bench file keys of the stores and the extended mode reach the camera configuration; bad
// values are refused with the line and the key.
#include <gtest/gtest.h>

#include "devsim/bench_file.h"

namespace devsim {
namespace {

TEST(StoreBenchKeys, KeysReachTheConfigurationAndBadValuesAreRefused) {
  std::string error;
  auto cams = parseBenchFile(
      "[camera.1]\nchip = 114\nflash = 44\nstore = otp\notp_file = otp.bin\neeprom_size = 0x8000\n"
      "eeprom_speed = slow\nfault.otp_weak = 0x20:16\nfault.eeprom_busy = 2\nfault.busy_flag = 1\n"
      "[camera.2]\nchip = 110\nflash = 44\nextended = 1\n",
      "bench.ini", "/benches", &error);
  ASSERT_TRUE(cams) << error;
  const StoreConfig& s = (*cams)[0].config.stores;
  EXPECT_EQ(s.store, FirmwareStore::kOtp);
  EXPECT_EQ(s.otpFile, "/benches/otp.bin");
  EXPECT_EQ(s.eepromSize, 0x8000u);
  EXPECT_EQ(s.eepromSpeed, EepromSpeed::kSlow);
  ASSERT_TRUE(s.otpWeakWords);
  EXPECT_EQ(s.otpWeakWords->first, 0x20u);
  EXPECT_EQ(s.eepromBusyPages, 2u);
  EXPECT_TRUE(s.busyFlagStuck);
  EXPECT_TRUE((*cams)[1].config.extendedStrap);

  for (const char* bad :
       {"store = rom", "eeprom_size = 100", "fault.otp_weak = 0x2000:1", "extended = 2"}) {
    SCOPED_TRACE(bad);
    std::string text = std::string("[camera.1]\nchip = 114\nflash = 44\n") + bad + "\n";
    EXPECT_FALSE(parseBenchFile(text, "bench.ini", "/b", &error));
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace devsim
