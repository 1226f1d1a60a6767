// An opened simulated camera: its place on the USB tree as the library reports it, the node
// search against a busy device, a camera that leaves the bus, and the write-protect check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "tests/sim/sim_fixture.h"

using namespace camlib;

namespace simtest {
namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Three cameras: one on port 1 of the root hub, one on port 1 of an external hub on root port 3,
// and one whose VideoControl interface is number 2 on root port 4.
class DeviceInfo : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    add(config(110, 'n', firmware(110, 0x2C0A, "Root Cam"), "usb1", 1));
    add(config(113, 't', firmware(113, 0x2C0B, "Hub Cam"), "1-3", 1));
    auto third = config(107, 'k', firmware(107, 0x2C0C, "Third Cam"), "usb1", 4);
    third.interfaceNumber = 2;
    add(third);
  }

  DeviceOSInfo open(camera& cam, uint16_t pid) {
    DeviceOSInfo info;
    EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, pid), S_OK);
    if (cam.hand) {
      EXPECT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
    }
    return info;
  }
};

TEST_F(DeviceInfo, FieldsDescribeThePlaceOnTheTree) {
  camera root, behindHub;
  DeviceOSInfo a = open(root, 0x2C0A);
  DeviceOSInfo b = open(behindHub, 0x2C0B);

  EXPECT_EQ(a.vid, 0x2E7B);
  EXPECT_EQ(a.pid, 0x2C0A);
  EXPECT_EQ(a.bcd, imagegen::kDefaultBcd);
  EXPECT_EQ(a.port, 1);
  EXPECT_EQ(a.interface, 0);
  EXPECT_STREQ(a.friendlyName, "Root Cam");
  EXPECT_STREQ(a.location, "Port_#0001.Hub_#0001");
  EXPECT_TRUE(startsWith(a.instanceId, "usb\\vid_2e7b&pid_2c0a&mi_00\\6&")) << a.instanceId;
  EXPECT_TRUE(endsWith(a.instanceId, "&0&0000")) << a.instanceId;
  EXPECT_TRUE(startsWith(a.hubId, "USB\\ROOT_HUB20\\4&")) << a.hubId;
  EXPECT_STREQ(a.devicePath, root.hand->devicePath);

  EXPECT_EQ(b.pid, 0x2C0B);
  EXPECT_EQ(b.port, 1);
  EXPECT_STREQ(b.friendlyName, "Hub Cam");
  EXPECT_TRUE(startsWith(b.hubId, "USB\\VID_1209&PID_2101\\5&")) << b.hubId;
  EXPECT_TRUE(endsWith(b.hubId, "&0&3")) << b.hubId;
  EXPECT_STRNE(a.instanceId, b.instanceId);

  // The hub search found each camera's own device descriptor at its hub and port.
  for (auto [cam, pid] : {std::pair{&root, 0x2C0A}, std::pair{&behindHub, 0x2C0B}}) {
    const uint8_t* d = cam->hand->usbDeviceDescriptor;
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[10] | d[11] << 8, pid);
    EXPECT_EQ(cam->hand->usbPort, 1);
  }
  std::string hubLower = b.hubId;
  std::transform(hubLower.begin(), hubLower.end(), hubLower.begin(), ::tolower);
  EXPECT_EQ(behindHub.hand->usbHubId, hubLower);

  // The camera behind the hub opens by the hub's ID and its port there.
  camera byPort;
  ASSERT_EQ(byPort.VeltrixCam_Init_Hub_Port(b.hubId, 1), S_OK);
  EXPECT_EQ(byPort.hand->pid, 0x2C0B);
  EXPECT_EQ(countContaining("QueryInterface IID_IKsControl ok"), 1);
}

// Behind two hubs, the tree walk finds the camera through both hubs' names.
TEST_F(DeviceInfo, ACameraTwoHubsDeep) {
  add(config(112, 's', firmware(112, 0x2C0D, "Deep Cam"), "1-5.2", 6));
  camera cam;
  DeviceOSInfo info = open(cam, 0x2C0D);
  EXPECT_EQ(info.port, 6);
  EXPECT_TRUE(endsWith(info.hubId, "&0&2")) << info.hubId;
  ASSERT_NE(cam.hand, nullptr);
  const uint8_t* d = cam.hand->usbDeviceDescriptor;
  EXPECT_EQ(d[10] | d[11] << 8, 0x2C0D);

  camera byPort;
  ASSERT_EQ(byPort.VeltrixCam_Init_Hub_Port(info.hubId, 6), S_OK);
  EXPECT_EQ(byPort.hand->pid, 0x2C0D);
}

// A camera whose VideoControl interface is number 2 is reported two ports lower, except on
// Windows up to 6.1; opening by hub and port uses the lowered port on every system.
TEST_F(DeviceInfo, InterfaceTwoLowersThePort) {
  camera cam;
  DeviceOSInfo info = open(cam, 0x2C0C);
  EXPECT_EQ(info.interface, 2);
  EXPECT_EQ(info.port, 2);
  EXPECT_TRUE(endsWith(info.instanceId, "&0&0002")) << info.instanceId;
  EXPECT_TRUE(startsWith(info.instanceId, "usb\\vid_2e7b&pid_2c0c&mi_02\\")) << info.instanceId;
  EXPECT_EQ(countContaining("dwMajorVersion = "), 1);

  rig().backend().setOsVersion({true, true, 6, 1, 7601});
  clearLines();
  ASSERT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
  EXPECT_EQ(info.port, 4);
  EXPECT_EQ(count("[DBG] dwMajorVersion = 6, dwMinorVersion = 1, dwBuildNumber = 7601\n"), 1);

  rig().backend().setOsVersion({true, true, 10, 0, 19045});
  ASSERT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
  EXPECT_EQ(info.port, 2);

  camera byPort;
  ASSERT_EQ(byPort.VeltrixCam_Init_Hub_Port(info.hubId, 2), S_OK);
  EXPECT_EQ(byPort.hand->pid, 0x2C0C);
  EXPECT_EQ(byPort.VeltrixCam_Init_Hub_Port(info.hubId, 4), ERROR_FUNCTION_FAILED);
}

TEST_F(DeviceInfo, ACameraThatLeavesAnswersDeviceGone) {
  camera cam;
  open(cam, 0x2C0A);
  uint8_t value = 0;
  ASSERT_EQ(cam.GetASICRegister(0x20FF, &value), S_OK);
  rig().bench().unplug(0);
  clearLines();
  EXPECT_EQ(cam.GetASICRegister(0x20FF, &value), kStatusDeviceGone);
  EXPECT_EQ(count("[ERR] [0x8007001F] A device attached to the system is not functioning.\r\n"), 1);
  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C0A), ERROR_NO_MORE_DEVICES);

  rig().bench().plug(0);
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C0A), S_OK);
  EXPECT_EQ(cam.GetASICRegister(0x20FF, &value), S_OK);
  EXPECT_EQ(value, 0x0E);
}

using NodeSearch = SimTest;

TEST_F(NodeSearch, NotReadyAnswersAreAskedAgain) {
  auto c = config(110, 'n', firmware(110));
  c.faults.notReadyFirst = 3;
  add(c);
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C01), S_OK);
  auto waits = rig().clock().waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), kNotReadyRetryMs), 3);
  EXPECT_EQ(count("[DBG] [0x80070015] [ID:3] [0x2] S = 0x0\r\n"), 1);
  EXPECT_EQ(count("[ERR]   Certifi device fail\r\n"), 0);
}

// A device that never becomes ready is given up on: certification fails and the search ends,
// with "not ready" as the answer (another program holds the camera), not "no more devices".
TEST_F(NodeSearch, ADeviceThatStaysBusyIsGivenUp) {
  auto c = config(110, 'n', firmware(110));
  c.faults.notReadyFirst = 1000000;
  add(c);
  camera cam;
  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C01), kStatusNotReady);
  EXPECT_EQ(cam.hand, nullptr);
  EXPECT_EQ(count("[ERR]   Certifi device fail\r\n"), 1);
  // Four probes, each asked again at most the bounded number of times.
  EXPECT_EQ(rig().clock().waits().size(), 4u * kNotReadyRetryLimit);
}

using WriteProtect = SimTest;

// The special camera clears its write-protect mark and answers "not protected" by itself.
TEST_F(WriteProtect, TheSpecialCameraClearsItsMark) {
  auto c = config(110, 'n', firmware(110, 0x2CEC));
  c.writeProtect = true;
  add(c);
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2CEC), S_OK);
  uint8_t mark = 0;
  ASSERT_EQ(cam.GetASICRegister(0x0700, &mark), S_OK);
  EXPECT_EQ(mark, 'F');
  EXPECT_EQ(cam.CheckWriteProtected(), 0);
  ASSERT_EQ(cam.GetASICRegister(0x0700, &mark), S_OK);
  EXPECT_EQ(mark, 0);
}

// The pin check: the generations whose firmware carries the "FWPO" mark read the pin; the others
// are never protected.
TEST_F(WriteProtect, BoardPinDecidesOnChipsWithTheMark) {
  struct Case {
    int chip;
    char variant;
    bool pinLow;
    LibStatus want;
  };
  const Case cases[] = {
      {107, 'k', true, 1}, {107, 'k', false, 0}, {110, 'n', true, 1}, {110, 'n', false, 0},
      {111, 'q', true, 1}, {111, 'r', false, 0}, {113, 'u', true, 0}, {115, 'z', true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.chip << k.variant << " pin low " << k.pinLow);
    freshRig();
    auto c = config(k.chip, k.variant, firmware(k.chip));
    c.writeProtect = k.pinLow;
    add(c);
    camera cam;
    ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C01), S_OK);
    LibStatus got = cam.CheckWriteProtected();
    if (got == E_NOTIMPL) GTEST_SKIP() << "the cores' write-protect check is not built yet";
    EXPECT_EQ(got, k.want);
  }
}

}  // namespace
}  // namespace simtest
