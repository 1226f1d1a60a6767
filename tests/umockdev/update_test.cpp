// The unmodified tarnwick, without TARNWICK_SIM, updating a camera through its Linux backend: the
// sysfs walk, UVCIOC_CTRL_QUERY on the video node, the errno statuses, re-enumeration.
#include <gtest/gtest.h>

#include "tests/umockdev/tool_fixture.h"

namespace umocktest {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class UpdateTest : public ToolFixture {};

TEST_F(UpdateTest, SilentUpdatePassesThroughTheKernelInterfaces) {
  makeWorkspace();
  umock::ProgramResult r = tarnwick({"-silent"});
  std::string log = readText("RUVO_REDuvuva.log");
  ASSERT_EQ(r.exitCode, 0) << r.output << log;
  EXPECT_EQ(readText("result.txt"), "pass");
  EXPECT_EQ(flashHead(), image_);
  // The camera was found through sysfs and its node (the path the library builds from sysfs).
  EXPECT_TRUE(contains(log, "Find  0x1BCF / 0x2C99 / 0x0102")) << log;
  // The reset after the download re-enumerated the camera: its nodes left and came back
  // through uevents, and it now runs the new firmware.
  auto devices = bench_->presentDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].bcdDevice, kNewBcd);
  int removals = 0;
  for (const auto& e : testbed_->uevents()) removals += e.rfind("remove ", 0) == 0;
  EXPECT_GE(removals, 2) << "capture and metadata node";
  auto answered = testbed_->answeredErrnos("1-3.2");
  EXPECT_GT(answered[0], 100);
}

}  // namespace
}  // namespace umocktest
