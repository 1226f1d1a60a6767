// tarnwick-probe and tarnwick on the testbed as a user sees them: the camera listed from sysfs,
// its controls asked through the node, an unrelated webcam beside it, and a node the user may
// not open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/umockdev/tool_fixture.h"

namespace umocktest {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ProbeTest : public ToolFixture {};

TEST_F(ProbeTest, ListsTheCameraWithItsUnitAndTheWebcamWithout) {
  makeWorkspace();
  addWebcam();
  umock::ProgramResult r = probe();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string& out = r.output;
  EXPECT_TRUE(contains(out,
                       "/dev/video0  \"Umock Camera\"\n"
                       "  USB: bus 1, device 1-3.2, port 2 of 1-3, interface 0\n"
                       "  ID: VID 1BCF, PID 2C99, bcdDevice 0102\n"))
      << out;
  EXPECT_TRUE(contains(out,
                       "  access: ok\n"
                       "  control 2: length 2 (as expected)\n"
                       "  control 3: length 1 (as expected)\n"))
      << out;
  EXPECT_TRUE(contains(out,
                       "/dev/video2  \"C270 HD WEBCAM\"\n"
                       "  USB: bus 1, device 1-1, port 1 of usb1, interface 0\n"
                       "  ID: VID 046D, PID 0825"))
      << out;
  EXPECT_TRUE(contains(out, "  the tool's extension unit: no\n")) << out;
  EXPECT_TRUE(contains(out, "2 video device(s), 1 with the tool's extension unit.\n")) << out;
  // Only lengths were asked, and the webcam's node was never used.
  auto answered = testbed_->answeredErrnos("1-3.2");
  EXPECT_EQ(answered, (std::map<int, int>{{0, 2}}));
  EXPECT_TRUE(testbed_->answeredErrnos("1-1").empty());
}

// A node this user may not open: the probe says what to do and ends with 3; the tool does not
// find a camera it can use (31), says what grants access as the probe does, and leaves the
// flash alone.
TEST_F(ProbeTest, PermissionDeniedOnTheNode) {
  makeWorkspace();
  testbed_->denyNodeAccess(0);
  // Root passes file modes unless the harness could take that privilege away.
  umock::ProgramResult check =
      testbed_->run({"/bin/sh", "-c", "exec 3<>" + testbed_->rootDir() + testbed_->captureNode(0)});
  if (check.exitCode == 0) GTEST_SKIP() << "this user opens a mode-0 file: " << check.output;

  umock::ProgramResult r = probe();
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(contains(r.output, "  access: permission denied on /dev/video0.\n")) << r.output;
  EXPECT_TRUE(contains(r.output,
                       "SUBSYSTEM==\"video4linux\", ATTRS{idVendor}==\"1bcf\", "
                       "ATTRS{idProduct}==\"2c99\", MODE=\"0660\", GROUP=\"video\", "
                       "TAG+=\"uaccess\""))
      << r.output;

  const auto before = testutil::readFile(dir_.file("camera-flash.bin"));
  umock::ProgramResult run = tarnwick({"-silent"});
  std::string log = readText("RUVO_REDuvuva.log");
  EXPECT_EQ(run.exitCode, 31) << run.output << log;
  EXPECT_TRUE(contains(log, "QueryInterface IID_IKsControl fail")) << log;
  EXPECT_TRUE(contains(log, "Device not found")) << log;
  // The tool says which node refused and what grants access, on standard error and in its log.
  const std::string advice =
      "permission denied on /dev/video0, the video node of the camera 1BCF:2C99: add the user to "
      "the group \"video\" (sudo usermod -aG video $USER, then log out and in again), or give "
      "access to this camera with the udev rule SUBSYSTEM==\"video4linux\", "
      "ATTRS{idVendor}==\"1bcf\", ATTRS{idProduct}==\"2c99\", MODE=\"0660\", GROUP=\"video\", "
      "TAG+=\"uaccess\" in /etc/udev/rules.d/71-tarnwick-local.rules";
  EXPECT_TRUE(contains(run.output, "tarnwick: " + advice)) << run.output;
  EXPECT_TRUE(contains(log, advice)) << log;
  EXPECT_EQ(testutil::readFile(dir_.file("camera-flash.bin")), before);
  EXPECT_TRUE(testbed_->answeredErrnos("1-3.2").empty());
}

}  // namespace
}  // namespace umocktest
