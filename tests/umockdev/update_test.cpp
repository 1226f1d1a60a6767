// The unmodified tarnwick, without TARNWICK_SIM, updating a camera through its Linux backend: the
// sysfs walk, UVCIOC_CTRL_QUERY on the video node, the errno statuses, re-enumeration.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <map>

#include "base/file_io.h"
#include "base/strings.h"
#include "sys/hotplug.h"
#include "tests/support/param_names.h"
#include "tests/umockdev/tool_fixture.h"

namespace umocktest {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class UpdateTest : public ToolFixture {};

TEST_F(UpdateTest, SilentUpdatePassesThroughTheKernelInterfaces) {
  makeWorkspace();
  // umockdev names a process's emulated uevent socket after its descriptor number, so the
  // test's monitor keeps clear of the numbers the tool's own monitor may get.
  std::vector<base::UniqueFd> spacers;
  for (int i = 0; i < 32; ++i) spacers.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  sys::HotplugMonitor monitor;  // udev's view of the run, beside it
  std::string error;
  ASSERT_TRUE(monitor.start(&error)) << error;
  umock::ProgramResult r = tarnwick({"-silent"});
  ASSERT_EQ(r.exitCode, 0) << r.output << readText("RUVO_REDuvuva.log");
  // The camera was found through sysfs and programmed through its node.
  expectUpdatedBy(r);
  EXPECT_GT(testbed_->answeredErrnos("1-3.2")[0], 100);
  // The reset after the download re-enumerated the camera: udev saw both nodes leave and the
  // capture node come back, and the camera now runs the new firmware.
  testbed_->sync();
  std::vector<std::string> seen;
  for (const auto& e : monitor.readEvents()) {
    seen.push_back((e.action == sys::HotplugAction::Added ? "add " : "remove ") + e.node);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"remove /dev/video1", "remove /dev/video0",
                                            "add /dev/video0"}));
  auto devices = bench_->presentDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].bcdDevice, kNewBcd);
}

// Failed transfers in the middle of the download, as the camera and the bus report them: each
// reaches the library as the status the errno table gives the errno the driver returns, and the
// download's retry of the block carries on.
TEST_F(UpdateTest, DeviceErrorsReachTheLibraryAsTheirErrnoStatuses) {
  struct Case {
    uint32_t deviceStatus;
    int err;                  // what the driver returns for it
    const char* libraryLine;  // the library's failure report
  };
  const Case cases[] = {
      {0x80070079u, ETIMEDOUT, "[0x80070079]"},  // the transfer timed out
      {0x8007045Du, EIO, "[0x8007045D]"},        // I/O error
      {0x80070490u, EPIPE, "[0x8007045D]"},      // a stall: an I/O device error, camera present
      {0x80070015u, EBUSY, "[0x80070015]"},      // not ready
      {0x80070005u, EACCES, "[0x80070005]"},     // the camera's "wrong state"
      {0x80004005u, EPROTO, "[0x8007045D]"},     // a failed transfer of another kind
  };
  std::string rules;
  for (size_t i = 0; i < std::size(cases); ++i) {
    rules += base::format("%s%zu:0x%08X", i ? ", " : "", 200 + 15 * i, cases[i].deviceStatus);
  }
  makeWorkspace("fault.fail_transfer = " + rules + "\n");
  umock::ProgramResult r = tarnwick({"-silent"});
  std::string log = readText("RUVO_REDuvuva.log");
  ASSERT_EQ(r.exitCode, 0) << r.output << log;
  EXPECT_EQ(flashHead(), image_);
  size_t at = 0;
  std::map<int, int> expected = {{0, 0}};
  for (const auto& c : cases) {
    at = log.find(std::string("[ERR] ") + c.libraryLine, at);
    ASSERT_NE(at, std::string::npos) << c.libraryLine << " in order\n" << log;
    ++expected[c.err];
  }
  auto answered = testbed_->answeredErrnos("1-3.2");
  expected[0] = answered[0];
  EXPECT_EQ(answered, expected);
}

// A camera that answers "not ready" to its first requests after enumeration: the driver's own
// first GET_LEN of the control fails and it says "no such control", which for a control the unit
// declares is the camera not being ready; the node search waits for it as it does for "not
// ready", and the update goes through.
TEST_F(UpdateTest, ACameraNotReadyRightAfterEnumerationIsWaitedFor) {
  makeWorkspace("fault.not_ready = 3\n");
  umock::ProgramResult r = tarnwick({"-silent"});
  std::string log = readText("RUVO_REDuvuva.log");
  ASSERT_EQ(r.exitCode, 0) << r.output << log;
  EXPECT_EQ(readText("result.txt"), "pass");
  EXPECT_EQ(flashHead(), image_);
  EXPECT_GE(testbed_->answeredErrnos("1-3.2")[ENOENT], 1);  // the driver's answer to the search
}

// The camera is pulled out in the middle of the download: the run fails with the device gone,
// the flash keeps a firmware header that does not boot, and once the camera is back (in its boot
// ROM) a second run programs it.
TEST_F(UpdateTest, UnplugInTheMiddleFailsAndTheSecondRunRecovers) {
  makeWorkspace("fault.unplug_at = 250\n");
  umock::ProgramResult first = tarnwick({"-silent"});
  std::string log = readText("RUVO_REDuvuva.log");
  EXPECT_NE(first.exitCode, 0) << first.output << log;
  EXPECT_EQ(readText("result.txt"), "fail");
  // The bus reported a protocol error for the transfer in flight; the library reads the node's
  // departure from sysfs and reports the device gone.
  EXPECT_EQ(testbed_->answeredErrnos("1-3.2")[EPROTO], 1);
  EXPECT_TRUE(contains(log, "[0x8007001F]")) << log;
  EXPECT_TRUE(bench_->presentDevices().empty());
  EXPECT_EQ(testbed_->captureNode(0), "");

  bench_->plug(0);
  testbed_->sync();
  auto devices = bench_->presentDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_NE(devices[0].vid, kVid) << "the boot ROM answers";
  umock::ProgramResult second = tarnwick({"-silent"});
  log = readText("RUVO_REDuvuva.log");
  ASSERT_EQ(second.exitCode, 0) << second.output << log;
  EXPECT_EQ(readText("result.txt"), "pass");
  EXPECT_EQ(flashHead(), image_);
  devices = bench_->presentDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].bcdDevice, kNewBcd);
}

// A webcam of another make on the same bus (a real descriptor capture), on a lower port and with
// the lower node numbers: the tool skips it by its VID/PID without opening it, and updates ours.
TEST_F(UpdateTest, UnrelatedWebcamBesideOursIsLeftAlone) {
  makeWorkspace();
  bench_->unplug(0);
  testbed_->sync();
  addWebcam();
  bench_->plug(0);
  testbed_->sync();
  ASSERT_EQ(testbed_->captureNode(0), "/dev/video2");
  umock::ProgramResult r = tarnwick({"-silent"});
  std::string log = readText("RUVO_REDuvuva.log");
  ASSERT_EQ(r.exitCode, 0) << r.output << log;
  EXPECT_EQ(flashHead(), image_);
  EXPECT_TRUE(testbed_->answeredErrnos("1-1").empty());
}

// Other controller generations through the same kernel interfaces, each with its own control
// lengths (all pass the driver's size check) and flows: 101 is identified by a register read
// that stalls (EPIPE here, not the simulator's own status), 103 programs in 64-byte frames, 107
// restarts into its boot ROM before the download. With flash type 44 the download writes the
// default command table's type byte into the image of 103 (0xC006 = 0) and 107 (byte 2 = 4).
struct GenerationCase {
  const char* name;
  int chip;
  std::vector<std::pair<size_t, uint8_t>> patched;
  int stalls = 0;  // requests the driver answered with EPIPE
};

void PrintTo(const GenerationCase& c, std::ostream* os) {
  *os << c.name;
}

class GenerationTest : public ToolFixture, public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(GenerationTest, UpdatesThroughTheKernelInterfaces) {
  const GenerationCase& c = GetParam();
  makeWorkspace("", c.chip, 44);
  umock::ProgramResult r = tarnwick({"-silent"});
  std::string log = readText("RUVO_REDuvuva.log");
  ASSERT_EQ(r.exitCode, 0) << r.output << log;
  std::vector<uint8_t> expected = image_;
  for (auto [offset, value] : c.patched) expected[offset] = value;
  EXPECT_EQ(flashHead(), expected);
  auto devices = bench_->presentDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].bcdDevice, kNewBcd);
  EXPECT_EQ(testbed_->answeredErrnos("1-3.2")[EPIPE], c.stalls);
}

INSTANTIATE_TEST_SUITE_P(Chips, GenerationTest,
                         ::testing::Values(GenerationCase{"c101", 101, {}, 1},
                                           GenerationCase{"c103", 103, {{0xC006, 0}}},
                                           GenerationCase{"c107", 107, {{2, 4}}}),
                         testutil::CaseName());

}  // namespace
}  // namespace umocktest

namespace umocktest {
namespace {

// A camera another program holds: the driver answers EBUSY to every request. The node search
// asks again for 5 s per control, then tarnwick says plainly what is wrong, ends with 31 and
// leaves the flash alone.
TEST_F(UpdateTest, ACameraInUseByAnotherProgramIsRetriedThenReportedPlainly) {
  makeWorkspace("fault.not_ready = 1000000\n");
  const std::vector<uint8_t> before = flashHead();
  umock::ProgramResult r = tarnwick({"-silent"});
  EXPECT_EQ(r.exitCode, 31) << r.output;
  EXPECT_TRUE(contains(r.output, "tarnwick: the camera is in use by another program")) << r.output;
  EXPECT_TRUE(contains(readText("RUVO_REDuvuva.log"), "the camera is in use by another program"));
  // The driver reports a busy first use of a control as ENOENT, a busy transfer as EBUSY.
  auto answered = testbed_->answeredErrnos("1-3.2");
  EXPECT_GT(answered[ENOENT] + answered[EBUSY], 250);
  EXPECT_EQ(flashHead(), before);
}

}  // namespace
}  // namespace umocktest

namespace umocktest {
namespace {

// A camera whose metadata node has the lower number (video0, `index` 1, which takes no
// extension-unit request) and whose capture node the higher (video1, `index` 0): the probe lists
// the camera once, at its capture node, and the tool updates it through that node.
TEST_F(UpdateTest, ACameraWhoseMetadataNodeComesFirstIsReachedThroughItsCaptureNode) {
  testbedOptions_.metadataNodeFirst = true;
  makeWorkspace();
  ASSERT_EQ(testbed_->captureNode(0), "/dev/video1");
  umock::ProgramResult listed = probe();
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_TRUE(contains(listed.output, "/dev/video1  \"Umock Camera\"\n")) << listed.output;
  EXPECT_FALSE(contains(listed.output, "/dev/video0")) << listed.output;
  EXPECT_TRUE(contains(listed.output, "  access: ok\n")) << listed.output;
  EXPECT_TRUE(contains(listed.output, "1 video device(s), 1 with the tool's extension unit.\n"))
      << listed.output;

  expectUpdatedBy(tarnwick({"-silent"}));
}

}  // namespace
}  // namespace umocktest
