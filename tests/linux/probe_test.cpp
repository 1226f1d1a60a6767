// tarnwick-probe on fixture trees with a faked driver: what it tells about each camera, the
// advice when the node cannot be opened, and its exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "camlib/common/ext_context.h"
#include "tests/host/fake_backend.h"
#include "tests/linux/fake_device_io.h"
#include "tests/linux/sysfs_fixture.h"
#include "tools/probe/probe_report.h"

using namespace camlib;

namespace {

using fixture::SysfsTree;

struct ProbeRun {
  int status;
  std::string out;
  std::string err;
};

// The probe is handed the FakeDeviceIo, so every open and control query goes to its table and
// records, never to a real device.
ProbeRun probe(const std::vector<std::string>& args, fixture::FakeDeviceIo& io) {
  std::ostringstream out, err;
  int status = probe::runProbe(args, out, err, &io);
  return {status, out.str(), err.str()};
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The bench has bus 1 with hub 1-1, a capture camera at 1-1.2 whose interface 0 has video0 (index
// 0) and video1 (index 1), and a platform node video5; args point the probe at the tree and at
// "/devroot", so nodes appear as /devroot/videoN.
struct ProbeBench {
  SysfsTree tree;
  fixture::FakeDeviceIo io;
  ProbeBench() {
    tree.addRootHub(1);
    tree.addHub("1-1");
    tree.addDevice("1-1.2", SysfsTree::capture("logitech_c270"), {"", "", "2C9E8A70"});
    tree.addVideoNode(0, "1-1.2", 0, 0, "UVC Camera (046d:0825)");
    tree.addVideoNode(1, "1-1.2", 0, 1, "UVC Camera (046d:0825)");
    tree.addPlatformVideoNode(5, "vivid.0", "vivid");
  }
  // The camera carries VID 0C46, PID 1234, bcdDevice 0101 and the tool's extension unit GUID,
  // which the probe reports as unit 4.
  void addVendorCamera(const std::string& usbName, int node) {
    tree.addDevice(
        usbName,
        fake::Backend::cameraDescriptors(0x0C46, 0x1234, 0x0101, kExtensionUnitGuids[1], 4, 0),
        {"Maker", "Vendor Cam", "SN42"});
    tree.addVideoNode(node, usbName, 0, 0, "Vendor Cam");
  }
  std::vector<std::string> args() const {
    return {"--sysfs-root", tree.root(), "--dev-root", "/devroot"};
  }
};

TEST(Probe, ListsDevicesAndFindsTheToolsUnit) {
  ProbeBench b;
  b.addVendorCamera("1-1.3", 2);
  // Controls 2 and 3 of unit 4 answer GET_LEN with 2 and 1 bytes, the lengths the probe reports as
  // expected.
  b.io.controls[{4, 2}] = {0, 0};
  b.io.controls[{4, 3}] = {0};
  ProbeRun r = probe(b.args(), b.io);
  EXPECT_EQ(r.status, probe::kProbeFound) << r.out;
  // The camera at 1-1.2 has an extension unit of its own (unit 7), which is not the tool's; video5
  // is not USB; three devices are counted because the metadata node video1 is skipped.
  const char* expected[] = {
      "/devroot/video0  \"UVC Camera (046d:0825)\"",
      "  USB: bus 1, device 1-1.2, port 2 of 1-1, interface 0",
      "  ID: VID 046D, PID 0825, bcdDevice 0012",
      "  strings: manufacturer \"\", product \"\", serial \"2C9E8A70\"",
      "    unit 7 {ffe52d21-8030-4e2c-82d9-f587d00540bd}",
      "  the tool's extension unit: no",
      "/devroot/video2  \"Vendor Cam\"",
      "  ID: VID 0C46, PID 1234, bcdDevice 0101",
      "    unit 4 {7d5a1d99-5b32-428b-8cad-671b8a65f37a}",
      "  the tool's extension unit: yes (unit 4)",
      "  access: ok",
      "  control 2: length 2 (as expected)",
      "  control 3: length 1 (as expected)",
      "/devroot/video5  \"vivid\"\n  not a USB camera",
      "3 video device(s), 1 with the tool's extension unit.",
  };
  for (const char* line : expected) EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  EXPECT_FALSE(has(r.out, "/devroot/video1")) << "a metadata node was listed";
  // Only the camera with the unit was opened.
  ASSERT_EQ(b.io.opens.size(), 1u);
  EXPECT_EQ(b.io.opens[0].first, "/devroot/video2");
  EXPECT_TRUE(b.io.openFds.empty());
}

TEST(Probe, SaysPlainlyWhenTheNodeCannotBeOpened) {
  ProbeBench b;
  b.addVendorCamera("1-4", 4);
  b.io.openErrors["/devroot/video4"] = EACCES;
  ProbeRun r = probe(b.args(), b.io);
  EXPECT_EQ(r.status, probe::kProbeNoAccess);
  for (const char* part :
       {"access: permission denied on /devroot/video4", "sudo usermod -aG video $USER",
        "ATTRS{idVendor}==\"0c46\", ATTRS{idProduct}==\"1234\"", "sudo udevadm control --reload"}) {
    EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
  }

  // The advised rule file has a name of its own: one named as a packaged rule would replace it.
  EXPECT_TRUE(has(r.out, std::string("add this line to\n    ") + probe::kLocalRulePath + ":\n"))
      << r.out;
  const std::filesystem::path advised(probe::kLocalRulePath);
  // stoi reads the number the rule file name starts with; it must be below 73.
  EXPECT_LT(std::stoi(advised.filename().string()), 73) << "applied after uaccess";
  int packagedRules = 0;
  // The packaging folder is found two levels above TARNWICK_TEST_DATA; no packaged rule may share
  // the advised name or appear in the output, and the count proves the loop saw at least one.
  for (const auto& packaged : std::filesystem::directory_iterator(
           std::filesystem::path(TARNWICK_TEST_DATA) / ".." / ".." / "packaging")) {
    if (packaged.path().extension() != ".rules") continue;
    ++packagedRules;
    EXPECT_NE(packaged.path().filename(), advised.filename());
    EXPECT_FALSE(has(r.out, packaged.path().filename().string())) << r.out;
  }
  EXPECT_GT(packagedRules, 0);

  // A busy node also yields kProbeNoAccess, with the error code and text in the output.
  b.io.openErrors["/devroot/video4"] = EBUSY;
  r = probe(b.args(), b.io);
  EXPECT_EQ(r.status, probe::kProbeNoAccess);
  EXPECT_TRUE(has(r.out, "cannot open /devroot/video4 (0x80070015, the device is busy")) << r.out;

  // Without opening, the listing alone answers.
  b.io.opens.clear();
  auto args = b.args();
  args.push_back("--no-open");
  r = probe(args, b.io);
  EXPECT_EQ(r.status, probe::kProbeFound);
  EXPECT_TRUE(b.io.opens.empty());
}

TEST(Probe, ControlsThatDoNotAnswerAreReported) {
  ProbeBench b;
  b.addVendorCamera("1-1.3", 2);
  // Control 2 answers with 4 bytes instead of 2, and control 3 is not in the table, so GET_LEN
  // gets ENOENT and the probe reports the query as failed.
  b.io.controls[{4, 2}] = {0, 0, 0, 0};  // a unit with the GUID but other controls
  ProbeRun r = probe(b.args(), b.io);
  EXPECT_EQ(r.status, probe::kProbeFound);
  EXPECT_TRUE(has(r.out, "control 2: length 4 (expected differently)")) << r.out;
  EXPECT_TRUE(has(r.out, "control 3: length query failed (0x80070490, no such unit or control)"))
      << r.out;
}

TEST(Probe, NoCameraWithTheUnitTruncatedDescriptorsAndBadArguments) {
  ProbeBench b;
  // The "customer" descriptors still give the ID line but not a usable unit, so the status is
  // kProbeNotFound and no node is opened.
  b.tree.addDevice("1-3", SysfsTree::capture("customer"));
  b.tree.addVideoNode(3, "1-3", 0, 0, "Cut");
  ProbeRun r = probe(b.args(), b.io);
  EXPECT_EQ(r.status, probe::kProbeNotFound);
  EXPECT_TRUE(has(r.out, "  ID: VID 349C, PID 3307, bcdDevice 0301")) << r.out;
  EXPECT_TRUE(has(r.out, "descriptors: not usable (")) << r.out;
  EXPECT_TRUE(b.io.opens.empty());

  // An empty tree also gives kProbeNotFound, with a message naming the sysfs root.
  SysfsTree empty;
  r = probe({"--sysfs-root", empty.root()}, b.io);
  EXPECT_EQ(r.status, probe::kProbeNotFound);
  EXPECT_TRUE(has(r.out, "No video capture devices under " + empty.root())) << r.out;

  // An unknown flag, a missing value, an empty dev root and a bare path each give kProbeUsage,
  // usage on err and nothing on out.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--sysfs-root"}, {"--dev-root", ""}, {"/sys"}};
  for (const auto& args : bad) {
    r = probe(args, b.io);
    EXPECT_EQ(r.status, probe::kProbeUsage) << args[0];
    EXPECT_TRUE(has(r.err, "Usage: tarnwick-probe")) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // --help exits 0 and prints the usage on out, not err.
  r = probe({"--help"}, b.io);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "--sysfs-root DIR"));
}

}  // namespace
