#include "camlib/camera.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "base/paths.h"
#include "base/strings.h"
#include "camlib/camera_data.h"
#include "camlib/device_path.h"
#include "camlib/host/windows_facts.h"
#include "camlib/patch_table.h"
#include "camlib/usb_hub_port.h"
#include "tests/host/fake_backend.h"
#include "tests/support/callback_capture.h"
#include "tests/support/log_capture.h"

using namespace camlib;

namespace {

// A system with cameras on a root hub and behind an external hub.
struct CameraTest : ::testing::Test {
  base::VirtualClock clock;
  base::ScopedClock scopedClock{clock};
  fake::Backend backend;
  host::ScopedBackend scopedBackend{backend};
  testutil::LogCapture log;
  void SetUp() override {
    base::setModuleDirectory(base::tempDirectory() + "no_such_dir_" + base::newGuidString());
    backend.addRootHub(1);
    backend.addRootHub(2);
    backend.addHub("2-1", "usb2", 1);
  }
  void TearDown() override { base::setModuleDirectory(""); }
  // A camera whose chip identifies as code 110 (class byte 0x12).
  std::shared_ptr<fake::Camera> addV420(const std::string& path, const std::string& parent,
                                        uint8_t port, uint16_t vid, uint16_t pid,
                                        uint8_t vcInterface = 0) {
    auto cam = backend.addCamera(path, parent, port, vid, pid, 0x0100, kExtensionUnitGuids[0],
                                 vcInterface);
    cam->registers = {{0x20FF, 0x12}, {0x041B, 0x0D}, {0x04D2, 0x08}};
    return cam;
  }
};

TEST_F(CameraTest, OpensTheFirstMatchingCameraThatPassesItsChecks) {
  // Skipped in order: another VID/PID, a virtual camera, the wrong unit GUID, a chip class
  // read failure. Opened: the last one.
  addV420("1-1", "usb1", 1, 0x1111, 0x2222);
  backend.nodes.push_back({"/dev/video50", "", 0, "Loopback", S_OK});
  backend.addCamera("1-2", "usb1", 2, 0x2E7B, 0x0B19, 0x0100, host::kNodeTypeDevSpecific);
  auto noClass = addV420("1-3", "usb1", 3, 0x2E7B, 0x0B19);
  noClass->registerReadFailures[0x20FF] = kStatusDeviceGone;
  auto good = addV420("1-4", "usb1", 4, 0x2E7B, 0x0B19);

  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), S_OK);
  ASSERT_NE(cam.hand, nullptr);
  EXPECT_EQ(log.countContaining("  it might be virtual camera, find the next one"), 1);
  EXPECT_EQ(log.countContaining("  Certifi device fail"), 1);
  EXPECT_EQ(log.countContaining("  Read IC fail."), 1);
  EXPECT_EQ(log.countContaining("Check next one."), 4);
  EXPECT_EQ(cam.hand->ext->chipCode, 110);
  EXPECT_EQ(cam.hand->vid, 0x2E7B);
  EXPECT_EQ(cam.hand->bcd, 0x0100);
  EXPECT_EQ(std::string(cam.hand->friendlyName), "Cam 1-4");
  EXPECT_NE(std::string(cam.hand->devicePath).find("vid_2e7b&pid_0b19&mi_00"), std::string::npos);
  // The serving core reads the context's record.
  ASSERT_NE(cam.hand->SelectedCore(), nullptr);
  EXPECT_STREQ(cam.hand->SelectedCore()->name(), "Core_056");
  EXPECT_EQ(&cam.hand->SelectedCore()->record, static_cast<DeviceRecord*>(cam.hand));
  EXPECT_EQ(cam.hand->SelectedCore()->ext, cam.hand->ext);

  uint8_t code = 0;
  EXPECT_EQ(cam.Get_ASICType(&code), S_OK);
  EXPECT_EQ(code, 110);
  good->registers[0x1234] = 0x77;
  uint8_t value = 0;
  EXPECT_EQ(cam.GetASICRegister(0x1234, &value), S_OK);
  EXPECT_EQ(value, 0x77);
  EXPECT_EQ(cam.SetASICRegister(0x1235, 0x42), S_OK);
  EXPECT_EQ(good->registers[0x1235], 0x42);
  // This fake answers no flash ID: the core's probe finds no type.
  uint8_t flashType = 0xEE;
  EXPECT_EQ(cam.Get_FlashType(&flashType), 1);
  EXPECT_EQ(flashType, 0);
  // The base write-protect check: no "FWPO" mark on this device, so not protected.
  EXPECT_EQ(cam.CheckWriteProtected(), 0);

  EXPECT_EQ(cam.VeltrixCam_UnInit(), S_OK);
  EXPECT_EQ(cam.hand, nullptr);
}

TEST_F(CameraTest, FailuresEndWithoutAContext) {
  camera cam;
  // Empty system: the enumerator's answer 1 is the result.
  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), kStatusNodeNotFound);
  EXPECT_EQ(log.countContaining(
                " Obtain a class enumerator for the video compressor category fail (0x1)"),
            1);
  EXPECT_EQ(cam.hand, nullptr);
  uint8_t t = 0;
  EXPECT_EQ(cam.Get_FlashType(&t), E_POINTER);
  EXPECT_EQ(log.countContaining("hand is NULL\r\n"), 1);

  // Unknown chip never happens (code 101 at worst), but a failing identification is skipped.
  auto cam1 = addV420("1-1", "usb1", 1, 0x2E7B, 0x0B19);
  cam1->registerReadFailures[0x20DD] = kStatusDeviceGone;
  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), ERROR_NO_MORE_DEVICES);
  EXPECT_EQ(log.countContaining("  Unknown IC type!! (0x12)"), 1);
  EXPECT_EQ(cam.hand, nullptr);

  // A friendly-name failure aborts the search with its status.
  auto cam2 = addV420("1-2", "usb1", 2, 0x2E7B, 0x0B19);
  backend.nodes[0].nameStatus = E_FAIL;
  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), E_FAIL);
  EXPECT_EQ(cam.hand, nullptr);
  EXPECT_TRUE(cam2->log.empty());  // never reached
}

TEST_F(CameraTest, InformationOsReportsThePlaceOnTheTree) {
  addV420("2-1.3", "2-1", 3, 0x2E7B, 0x0B19, 2);
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), S_OK);
  DeviceOSInfo info;
  ASSERT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
  EXPECT_EQ(info.vid, 0x2E7B);
  EXPECT_EQ(info.pid, 0x0B19);
  EXPECT_EQ(info.bcd, 0x0100);
  EXPECT_EQ(info.interface, 2);
  EXPECT_EQ(info.port, 1);  // port 3 less the interface number on newer systems
  EXPECT_EQ(std::string(info.hubId), host::deviceInstanceId(backend.usb[2]));
  EXPECT_EQ(std::string(info.friendlyName), "Cam 2-1.3");
  EXPECT_NE(NormalizeDevicePath(cam.hand->devicePath).find(info.instanceId), std::string::npos);
  EXPECT_EQ(std::string(info.devicePath), std::string(cam.hand->devicePath));

  backend.os = {true, true, 6, 1, 7601};  // Windows 7 keeps the port
  ASSERT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
  EXPECT_EQ(info.port, 3);
  EXPECT_EQ(cam.Get_information_OS(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(CameraTest, HubSearchFillsTheDescriptorAreaOnlyBehindTheRightHub) {
  addV420("2-1.3", "2-1", 3, 0x2E7B, 0x0B19);
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), S_OK);
  DeviceOSInfo info;
  ASSERT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
  EXPECT_EQ(cam.hand->usbDeviceDescriptor[0], 18);
  EXPECT_EQ(cam.hand->usbDeviceDescriptor[8], 0x7B);
  EXPECT_EQ(cam.hand->usbPort, 3);

  uint16_t vid = 1, pid = 1, bcd = 1;
  char m[33], p[33], s[33], hub[256];
  uint8_t desc[18] = {};
  int32_t port = 0;
  ASSERT_EQ(FindDeviceOnHubPort(3, 0, 0, "usb\\vid_9999&pid_9999\\5&0&0&1", &vid, &pid, &bcd, m, p,
                                s, desc, hub, &port),
            S_OK);
  EXPECT_EQ(vid, 0);  // wrong hub: not found, result cleared
  ASSERT_EQ(FindDeviceOnHubPort(3, 0, 0, info.hubId, &vid, &pid, &bcd, m, p, s, desc, hub, &port),
            S_OK);
  EXPECT_EQ(vid, 0x2E7B);
  EXPECT_EQ(std::string(p), "Cam 2-1.3");
  EXPECT_EQ(
      FindDeviceOnHubPort(3, 0, 0, info.hubId, nullptr, &pid, &bcd, m, p, s, desc, hub, &port),
      kStatusMissingArgument);
}

// Two hubs of one model on ports 1 and 11 of the same root hub: the first one's id is the start
// of the second one's. The port sought behind the hub on port 1 is empty (its camera is away,
// say re-enumerating in its boot ROM); the camera behind the hub on port 11 is not it.
TEST_F(CameraTest, HubSearchDoesNotTakeTheHubWhoseIdMerelyStartsTheSame) {
  backend.addHub("2-11", "usb2", 11);
  addV420("2-11.3", "2-11", 3, 0x2E7B, 0x0B19);
  const std::string nearHub = host::deviceInstanceId(backend.usb[2]);  // the hub on port 1
  const std::string farHub = host::deviceInstanceId(backend.usb[3]);   // the hub on port 11
  ASSERT_EQ(farHub.rfind(nearHub, 0), 0u) << nearHub << " / " << farHub;
  uint16_t vid = 1, pid = 1, bcd = 1;
  char m[33], p[33], s[33], hub[256];
  uint8_t desc[18] = {};
  int32_t port = 0;
  ASSERT_EQ(FindDeviceOnHubPort(3, 0, 0, nearHub.c_str(), &vid, &pid, &bcd, m, p, s, desc, hub,
                                &port),
            S_OK);
  EXPECT_EQ(vid, 0);
  ASSERT_EQ(FindDeviceOnHubPort(3, 0, 0, farHub.c_str(), &vid, &pid, &bcd, m, p, s, desc, hub,
                                &port),
            S_OK);
  EXPECT_EQ(vid, 0x2E7B);
}

TEST_F(CameraTest, OpensByHubAndPort) {
  addV420("2-1.2", "2-1", 2, 0x1234, 0x5678);
  addV420("2-1.3", "2-1", 3, 0x2E7B, 0x0B19);
  std::string hub = host::deviceInstanceId(backend.usb[2]);
  camera cam;
  EXPECT_EQ(cam.VeltrixCam_Init_Hub_Port(nullptr, 3), E_INVALIDARG);
  EXPECT_EQ(cam.VeltrixCam_Init_Hub_Port(hub.c_str(), 4), ERROR_FUNCTION_FAILED);
  EXPECT_EQ(log.countContaining("Device not found."), 1);
  EXPECT_EQ(cam.hand, nullptr);
  // The hub's ID exactly (in any case), not a text that contains it.
  EXPECT_EQ(cam.VeltrixCam_Init_Hub_Port(("prefix " + hub).c_str(), 3), ERROR_FUNCTION_FAILED);
  EXPECT_EQ(cam.VeltrixCam_Init_Hub_Port((hub + "2").c_str(), 3), ERROR_FUNCTION_FAILED);
  ASSERT_EQ(cam.VeltrixCam_Init_Hub_Port(base::toLower(hub).c_str(), 3), S_OK);
  EXPECT_EQ(cam.hand->vid, 0x2E7B);
  EXPECT_EQ(cam.hand->ext->chipCode, 110);
}

TEST_F(CameraTest, ContextBeforeIdentificationAndTheWriteProtectSpecialDevice) {
  camera cam;
  uint8_t code = 0;
  EXPECT_EQ(cam.Get_ASICType(&code), E_POINTER);  // no ExtContext yet
  EXPECT_EQ(cam.Get_ASICType(nullptr), E_INVALIDARG);
  EXPECT_EQ(log.countContaining("Parameter is NULL"), 1);
  cam.hand->EnsureExt();
  EXPECT_EQ(cam.Get_ASICType(&code), E_FAIL);
  EXPECT_EQ(code, 100);
  EXPECT_EQ(cam.GetSubVersion(nullptr), E_INVALIDARG);

  auto dev = addV420("1-1", "usb1", 1, 0x2E7B, 0x2CEC);
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2CEC), S_OK);
  dev->registers[0x0700] = 'F';
  EXPECT_EQ(cam.CheckWriteProtected(), 0);
  EXPECT_EQ(dev->registers[0x0700], 0x00);
}

LibStatus patchedRegisterRead(std::span<const intptr_t> args) {
  *reinterpret_cast<uint8_t*>(args[2]) = static_cast<uint8_t>(args[1]);
  return 0;
}
int g_cleanups = 0;
LibStatus patchCleanup(std::span<const intptr_t>) {
  ++g_cleanups;
  return 0;
}

TEST(PatchTable, EmptyTableAnswersNoPatchAndALoadedEntryReplacesTheOperation) {
  EXPECT_EQ(PatchTable::KeyOf("camera::Download_FW"), "Download_FW");
  EXPECT_EQ(PatchTable::KeyOf("camera"), "");
  PatchTable& table = GetPatchTable();
  EXPECT_EQ(table.Dispatch("camera::GetASICRegister", {}), kNoPatch);

  int module = 0;
  table.Load(&module, {{"GetASICRegister", patchedRegisterRead},
                       {"VeltrixCam_UnInit", patchCleanup},
                       {"VeltrixCam_Init_Hub_Port", patchCleanup}});
  camera cam;  // no camera opened: only the patch can answer
  uint8_t v = 0;
  EXPECT_EQ(cam.GetASICRegister(0x42, &v), 0);
  EXPECT_EQ(v, 0x42);
  EXPECT_EQ(table.Dispatch("camera::VeltrixCam_Init_Hub_Port", {}), kNoPatch);
  EXPECT_EQ(cam.VeltrixCam_UnInit(), S_OK);
  EXPECT_EQ(g_cleanups, 1);
  EXPECT_FALSE(table.ModuleLoaded());
  EXPECT_EQ(table.Dispatch("camera::GetASICRegister", {}), kNoPatch);
}

}  // namespace

namespace {

TEST_F(CameraTest, FrameLinesReachTheHostCallbackInOrder) {
  testutil::CallbackLines callbackLines;
  callbackLines.listenToCamera();
  addV420("1-1", "usb1", 1, 0x2E7B, 0x0B19);
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), S_OK);
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), S_OK);  // same context again
  uint8_t t = 0;
  callbackLines.clear();
  (void)cam.Get_FlashType(&t);  // only its log lines are checked
  cam.VeltrixCam_UnInit();
  camera::SetLogLevel(8);
  // The facade's frame around the selected core's own operation, then the close.
  const std::vector<std::string> expected = {
      "[TRACE] [PATCH] run camera::Get_FlashType (0xD988)\r\n",
      "[ETC] =====  IN camera::Get_FlashType \r\n",
      "[ETC] =====  IN Core_056::Get_FlashType \r\n",
      "[ETC] ===== OUT camera::Get_FlashType \r\n",
      "[TRACE] [PATCH_INIT] camera::VeltrixCam_UnInit (0xD988)\r\n",
      "[ETC] =====  IN camera::VeltrixCam_UnInit \r\n",
  };
  int at = 0;
  for (const std::string& line : expected) {
    at = callbackLines.find(line, at);
    ASSERT_GE(at, 0) << line;
    ++at;
  }
  const std::vector<std::string> lines = callbackLines.lines();
  EXPECT_EQ(lines[0], expected[0]);
  EXPECT_EQ(lines[1], expected[1]);
  EXPECT_EQ(lines[2], expected[2]);
}

TEST_F(CameraTest, CertificationLogsUvcOncePerContextAndEveryLaterWarning) {
  testutil::CallbackLines callbackLines;
  callbackLines.listenToCamera();
  addV420("1-1", "usb1", 1, 0x2E7B, 0x0B19);
  auto noUnit =
      backend.addCamera("1-2", "usb1", 2, 0x2E7B, 0x0B19, 0x0100, host::kNodeTypeDevSpecific);
  (void)noUnit;
  // The first camera fails identification, the second has no vendor unit.
  backend.cameras[backend.nodes[0].nodePath]->registerReadFailures[0x20DD] = kStatusDeviceGone;
  callbackLines.clear();
  camera cam;
  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), ERROR_NO_MORE_DEVICES);
  camera::SetLogLevel(8);
  auto count = [&](const std::string& text) { return callbackLines.count(text); };
  EXPECT_EQ(count("[INF] Device is belong to UVC\r\n"), 1);
  EXPECT_EQ(count("[WRN] [0x1] 0x2 != 2\n"), 1);
  EXPECT_EQ(count("[WRN] [0x1] 0x3 != 1\n"), 1);
  EXPECT_EQ(count("[WRN] [0x1] 0x4 != 2\n"), 1);
  EXPECT_EQ(count("[WRN] [0x1] 0x5 != 2\n"), 1);
}

// A camera of the identity whose node this user may not open: the search goes on to the next
// one, and when none opens the answer says why (permission) and names the refused node, rather
// than "no more devices". Other open failures keep "no more devices".
TEST_F(CameraTest, ANodeThatRefusesThisUserIsNamedWhenNothingElseOpens) {
  struct Case {
    const char* name;
    std::vector<LibStatus> opens;  // the open status of each camera of the identity, in order
    LibStatus expected;
    const char* deniedNode;
  };
  const Case cases[] = {
      {"only a refused camera", {kStatusAccessDenied}, kStatusAccessDenied, "/dev/video0"},
      {"refused, then one that opens", {kStatusAccessDenied, S_OK}, S_OK, ""},
      {"gone, then refused",
       {kStatusDeviceGone, kStatusAccessDenied},
       kStatusAccessDenied,
       "/dev/video2"},
      {"two refused: the first is named",
       {kStatusAccessDenied, kStatusAccessDenied},
       kStatusAccessDenied,
       "/dev/video0"},
      {"another failure", {kStatusDeviceGone}, ERROR_NO_MORE_DEVICES, ""},
  };
  const size_t hubs = backend.usb.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.usb.resize(hubs);
    backend.nodes.clear();
    backend.cameras.clear();
    for (size_t i = 0; i < c.opens.size(); ++i) {
      const uint8_t port = static_cast<uint8_t>(i + 1);
      addV420("1-" + std::to_string(port), "usb1", port, 0x2E7B, 0x0B19)->openStatus = c.opens[i];
    }
    camera cam;
    EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x0B19), c.expected);
    EXPECT_EQ(cam.deniedNode(), c.deniedNode);
    EXPECT_EQ(cam.hand != nullptr, c.expected == S_OK);
  }
}

}  // namespace
