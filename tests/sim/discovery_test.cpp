// Opening simulated cameras through the library: every chip the simulator builds is found by
// VID/PID and by hub and port, identified and served by its core; candidates that fail a check
// are passed by; the place on the USB tree is reported as the device database shows it.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "camlib/cores/core_table.h"
#include "devsim/chip_table.h"
#include "tests/sim/sim_fixture.h"

using namespace camlib;

namespace simtest {
namespace {

struct Expected {
  uint8_t code;
  uint8_t variant;
  std::string core;  // the serving core's name
};

// What identification makes of each identity of the simulator's chip table, when the camera runs
// a firmware whose USB identity is not one of the specially treated cameras.
const std::map<std::pair<int, char>, Expected> kExpected = {
    {{101, 0}, {101, kChipCodeUnknown, "Core_058"}},
    {{102, 'f'}, {102, 'f', "Core_058"}},
    {{103, 'g'}, {103, 'g', "Core_058"}},
    {{104, 'h'}, {104, 'h', "Core_058"}},
    {{105, 'i'}, {105, 'i', "Core_032"}},
    {{106, 'j'}, {106, 'j', "Core_039"}},
    {{107, 'k'}, {107, 'k', "Core_058"}},
    {{108, 'l'}, {108, 'l', "Core_032F"}},
    {{109, 'm'}, {109, 'm', "Core_033"}},
    {{110, 'n'}, {110, 'n', "Core_056"}},
    {{111, 'q'}, {111, 'q', "Core_057"}},
    {{111, 'r'}, {111, 'r', "Core_057"}},
    {{112, 's'}, {112, 's', "Core_061"}},
    {{113, 't'}, {113, 't', "Core_062"}},
    {{113, 'u'}, {113, 'u', "Core_062"}},
    {{113, 'v'}, {113, 'v', "Core_062C"}},
    {{114, 'w'}, {114, 'w', "Core_063"}},
    {{115, 'z'}, {115, 'z', "Core_065"}},
    {{115, '{'}, {115, '{', "Core_065"}},
};

using Discovery = SimTest;

void expectIdentified(camera& cam, const Expected& want) {
  ASSERT_NE(cam.hand, nullptr);
  uint8_t code = 0;
  EXPECT_EQ(cam.Get_ASICType(&code), S_OK);
  EXPECT_EQ(code, want.code);
  EXPECT_EQ(cam.hand->ext->chipVariant, want.variant);
  ASSERT_NE(cam.hand->SelectedCore(), nullptr);
  EXPECT_EQ(cam.hand->SelectedCore()->name(), want.core);
}

TEST_F(Discovery, EveryChipOpensByIdAndByHubPortWithItsCore) {
  for (const devsim::ChipIdentity& identity : devsim::chipIdentities()) {
    SCOPED_TRACE(testing::Message() << identity.code << " '" << identity.variant << "'");
    auto want = kExpected.find({identity.code, identity.variant});
    ASSERT_NE(want, kExpected.end()) << "no expectation for this identity";

    freshRig();  // a system of its own for each chip
    int index = add(config(identity.code, identity.variant, firmware(identity.code)));
    ASSERT_EQ(index, 0);
    auto facts = rig().facts(index);
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->pid, 0x2C01) << "the firmware did not boot";

    camera cam;
    ASSERT_EQ(cam.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
    expectIdentified(cam, want->second);
    DeviceOSInfo info;
    ASSERT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
    EXPECT_EQ(info.port, facts->port);
    std::string hub = info.hubId;
    ASSERT_EQ(cam.VeltrixCam_UnInit(), S_OK);
    EXPECT_EQ(cam.hand, nullptr);

    ASSERT_EQ(cam.VeltrixCam_Init_Hub_Port(hub.c_str(), facts->port), S_OK);
    expectIdentified(cam, want->second);
    EXPECT_EQ(cam.VeltrixCam_Init_Hub_Port(hub.c_str(), facts->port + 1), ERROR_FUNCTION_FAILED);
    EXPECT_EQ(cam.hand, nullptr);
  }
}

// The boot ROM of 113 enumerates as one of the cameras that identification knows to be NB parts,
// so a non-NB chip in its ROM is taken for an NB one; a firmware with another identity is not.
TEST_F(Discovery, A113InItsBootRomIsTakenForTheNbVariant) {
  add(config(113, 'u', {}));
  auto facts = rig().facts(0);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->pid, 0x0B19);
  EXPECT_EQ(facts->bcdDevice, 0x0100);
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(facts->vid, facts->pid), S_OK);
  expectIdentified(cam, {113, 't', "Core_062"});
}

TEST_F(Discovery, EmptySystemAnswersOneAndLeavesNoContext) {
  camera cam;
  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C01), kLibYes);
  EXPECT_EQ(cam.hand, nullptr);
  EXPECT_EQ(
      count("[ERR]  Obtain a class enumerator for the video compressor category fail (0x1)\r\n"),
      1);
  EXPECT_EQ(cam.VeltrixCam_Init_Hub_Port("USB\\ROOT_HUB20", 1), ERROR_FUNCTION_FAILED);
  EXPECT_EQ(cam.hand, nullptr);
  uint8_t type = 0;
  EXPECT_EQ(cam.Get_FlashType(&type), E_POINTER);
}

TEST_F(Discovery, VirtualAndOtherCamerasArePassedBy) {
  rig().backend().addVirtualNode("Screen Capture");
  add(config(110, 'n', firmware(110, 0x2C02)));  // another product
  add(config(110, 'n', firmware(110)));
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C01), S_OK);
  EXPECT_EQ(count("[DBG]   it might be virtual camera, find the next one\n"), 1);
  EXPECT_EQ(count("[INF]   It is usb camera\n"), 2);
  EXPECT_EQ(rig().bench().camera(0).transferCount(), 0u);
  DeviceOSInfo info;
  ASSERT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
  EXPECT_EQ(info.port, 2);

  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C03), ERROR_NO_MORE_DEVICES);
  EXPECT_EQ(cam.hand, nullptr);
}

// The second vendor unit GUID is found after the first one is not.
TEST_F(Discovery, TheSecondUnitGuidIsFound) {
  auto c = config(107, 'k', firmware(107));
  c.xuGuid = 2;
  add(c);
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C01), S_OK);
  EXPECT_EQ(cam.hand->ext->unitGuid, kExtensionUnitGuids[1]);
  EXPECT_EQ(count("[DBG]  Did not find the node.\n"), 4);  // each probe, under the first GUID
  expectIdentified(cam, {107, 'k', "Core_058"});
}

// A camera whose unit does not answer the node search, and one whose identification fails, are
// skipped; the next camera with the same VID/PID is opened.
TEST_F(Discovery, CandidatesFailingAChecksAreSkipped) {
  // Learn which transfer reads the 110 check register when a camera is opened.
  uint64_t checkRead = 0;
  add(config(110, 'n', firmware(110)));
  {
    camera probe;
    ASSERT_EQ(probe.VeltrixCam_Init_ID(0x2E7B, 0x2C01), S_OK);
    for (const auto& t : rig().bench().camera(0).log()) {
      if (t.selector == 2 && t.data.size() == 2 && t.data[0] == 0xDD && t.data[1] == 0x20) {
        checkRead = t.number + 1;
      }
    }
  }
  ASSERT_NE(checkRead, 0u);
  freshRig();
  clearLines();

  // The node search's first length query stalls.
  auto silent = config(110, 'n', firmware(110), "usb1", 1);
  silent.faults.failures = {{1, static_cast<int32_t>(0x80070490u), false}};
  add(silent);
  // Identification fails at its last register read (the 110 check register).
  auto broken = config(110, 'n', firmware(110), "usb1", 2);
  broken.faults.failures = {{checkRead, static_cast<int32_t>(0x80070490u), false}};
  add(broken);
  add(config(110, 'n', firmware(110), "usb1", 3));

  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C01), S_OK);
  EXPECT_EQ(count("[WRN] [0x1] 0x2 != 2\n"), 1);
  EXPECT_EQ(count("[ERR]   Certifi device fail\r\n"), 1);
  EXPECT_EQ(count("[ERR]   Unknown IC type!! (0xE) \r\n"), 1);
  EXPECT_EQ(count("[DBG] Check next one.\r\n"), 2);
  DeviceOSInfo info;
  ASSERT_EQ(cam.Get_information_OS(&info, nullptr), S_OK);
  EXPECT_EQ(info.port, 3);

  // Alone, a camera whose unit never answers is not opened by hub and port either.
  const std::string hub = info.hubId;
  rig().bench().unplug(2);
  rig().bench().camera(1).faults().failures = {{1, static_cast<int32_t>(0x80070490u), true}};
  clearLines();
  EXPECT_EQ(cam.VeltrixCam_Init_Hub_Port(hub.c_str(), 2), ERROR_FUNCTION_FAILED);
  EXPECT_EQ(count("[ERR] Certifi device fail\r\n"), 1);
  EXPECT_EQ(cam.hand, nullptr);
}

// A display name that cannot be read ends the search with its status, even though another
// camera would have matched.
TEST_F(Discovery, FriendlyNameFailureAbortsTheSearch) {
  add(config(112, 's', firmware(112)));
  add(config(112, 's', firmware(112)));
  const LibStatus denied = static_cast<LibStatus>(0x80070005u);
  rig().backend().setNameStatus(0, denied);
  camera cam;
  EXPECT_EQ(cam.VeltrixCam_Init_ID(0x2E7B, 0x2C01), denied);
  EXPECT_EQ(cam.hand, nullptr);
  EXPECT_EQ(count("[ERR] [0x80070005] Access is denied.\r\n"), 1);
  EXPECT_EQ(rig().bench().camera(1).transferCount(), 0u);

  auto facts = rig().facts(0);
  ASSERT_TRUE(facts);
  std::string rootHub;
  {
    rig().backend().setNameStatus(0, S_OK);
    camera probe;
    ASSERT_EQ(probe.VeltrixCam_Init_ID(0x2E7B, 0x2C01), S_OK);
    DeviceOSInfo info;
    ASSERT_EQ(probe.Get_information_OS(&info, nullptr), S_OK);
    rootHub = info.hubId;
  }
  rig().backend().setNameStatus(0, denied);
  EXPECT_EQ(cam.VeltrixCam_Init_Hub_Port(rootHub.c_str(), facts->port), ERROR_FUNCTION_FAILED);
  EXPECT_EQ(cam.hand, nullptr);
}

}  // namespace
}  // namespace simtest
