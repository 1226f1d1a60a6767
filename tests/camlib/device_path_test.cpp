#include "camlib/device_path.h"

#include <gtest/gtest.h>

using namespace camlib;

TEST(DevicePath, TokensGiveVidAndPidOrRejectTheShape) {
  struct Case {
    const char* path;
    bool valid;
    int64_t vid, pid;
  };
  const Case cases[] = {
      {"\\\\?\\usb#vid_046d&pid_0825&mi_00#6&2f5e7a4b&0&0000#{65e8773d}\\global", true, 0x046D,
       0x0825},
      {"\\\\?\\USB#VID_2E7B&PID_0B19&MI_02#6&1&0&0002#{x}\\global", true, 0x2E7B, 0x0B19},
      // No interface number: the PID piece runs into "\" and never is a number.
      {"\\\\?\\usb#vid_046d&pid_0825#5&1a2b&0&1#{65e8773d}\\global", true, 0x046D, -1},
      // An interface piece needs one more "&" piece.
      {"\\\\?\\usb#vid_046d&pid_0825&mi_00", false, 0, 0},
      {"\\\\?\\usb#vid_046d", false, 0, 0},
      {"", false, 0, 0},
      {"\\\\?\\usb#vid_&pid_0825&x", true, -1, 0x0825},
      {"\\\\?\\usb#vid_04 6&pid_zz25&x", true, 0x0406, -1},  // a blank is a 0 digit
  };
  for (const auto& c : cases) {
    auto ids = SplitDevicePath(c.path);
    ASSERT_EQ(ids.has_value(), c.valid) << c.path;
    if (!ids) continue;
    EXPECT_EQ(ids->vid, c.vid) << c.path;
    EXPECT_EQ(ids->pid, c.pid) << c.path;
  }
  EXPECT_EQ(ParsePathHex("123456789abcdef"), -1);  // beyond 32 bits never equals an id
}

TEST(DevicePath, HardwareIdHexTakesFourCharactersAtFixedPlaces) {
  std::string id = "USB\\VID_046D&PID_0825&REV_0012&MI_00";
  EXPECT_EQ(ParseHardwareIdHex(id, 8), 0x046D);
  EXPECT_EQ(ParseHardwareIdHex(id, 17), 0x0825);
  EXPECT_EQ(ParseHardwareIdHex(id, 26), 0x0012);
  EXPECT_EQ(ParseHardwareIdHex("USB\\VID_04:?", 8), 0x04AF);
  EXPECT_EQ(ParseHardwareIdHex("USB\\VID_04G6", 8), 0xFFFF);
  EXPECT_EQ(ParseHardwareIdHex("USB\\VID_4", 8), 0x4000);  // past the end reads as NUL
  EXPECT_EQ(ParseHardwareIdHex("", 26), 0);
}
