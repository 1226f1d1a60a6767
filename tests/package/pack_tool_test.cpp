// tarnwick-pack end to end: the built tool run as scripts run it.
#include <gtest/gtest.h>

#include <filesystem>

#include "package/package.h"
#include "package_fixture.h"
#include "sys/resource_store.h"
#include "tests/support/run_command.h"

namespace {

using testutil::bytesOf;
using testutil::readFile;
using testutil::writeFile;

// Each test runs the built tool through the shell against copies in its own temporary folder.
class PackToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-pack";
    // The path comes from the build; without the binary, every test is skipped rather than failed.
    if (!std::filesystem::exists(tool_)) GTEST_SKIP() << "tarnwick-pack is not built";
    exe_ = dir_.file("base-exe");
    // /bin/true is the base executable, so a packed copy that still runs must exit with status 0.
    std::filesystem::copy_file("/bin/true", exe_);
    // Entry 0 is 70001 bytes with seed 3 and entry 1 is 512 bytes with seed 4. The 70001 length is
    // checked in the --list output.
    fwA_ = testutil::firmwareBytes(70001, 3);
    fwB_ = testutil::firmwareBytes(512, 4);
    writeFile(dir_.file("main_fw.v2.bin"), fwA_);
    writeFile(dir_.file("backup.bin"), fwB_);
    writeFile(dir_.file("setting.txt"), bytesOf("[SETTING]\nRetryTimes=3\n"));
  }

  testutil::CommandResult run(const std::string& args) {
    return testutil::runCommand(tool_ + " " + args);
  }
  // Wraps a path in single quotes so the shell passes it as one argument.
  std::string q(const std::string& name) { return "'" + dir_.file(name) + "'"; }

  // Targets are given in mixed case; --list reports them upper-cased.
  testutil::CommandResult pack() {
    return run(q("packed") + " --from " + q("base-exe") + " --entry 0=" + q("main_fw.v2.bin") +
               " --entry 1=" + q("backup.bin") + " --targets 2E7B0C42,1234abcd" +
               " --title 'Camera Updater' --settings " + q("setting.txt"));
  }

  testutil::TempDir dir_;
  std::string tool_, exe_;
  std::vector<uint8_t> fwA_, fwB_;
};

TEST_F(PackToolTest, PackedCopyListsVerifiesLoadsAndStillRuns) {
  const auto packed = pack();
  ASSERT_EQ(packed.status, 0) << packed.out;
  // Packing writes a new file and leaves the --from executable byte for byte as it was.
  EXPECT_EQ(readFile(exe_), readFile("/bin/true"));  // the source is left alone
  EXPECT_EQ(std::system(q("packed").c_str()), 0);

  const auto list = run("--list " + q("packed"));
  ASSERT_EQ(list.status, 0) << list.out;
  // The entry name is the file name without its last extension: "main_fw.v2.bin" becomes
  // "main_fw.v2".
  EXPECT_NE(list.out.find("entry 0 name=\"main_fw.v2\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("length=70001\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("entry 1 name=\"backup\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("targets: 2E7B0C42 1234ABCD\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("title: Camera Updater\n"), std::string::npos) << list.out;

  const auto verify = run("--verify " + q("packed"));
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_EQ(verify.out, "entry 0: ok\nentry 1: ok\n");

  // The operator path loads what the tool wrote.
  app::FirmwarePackage package(dir_.file("packed"), [](std::string_view) {});
  ASSERT_EQ(package.EnumeratePackage(), 2);
  app::RunFirmware fw;
  ASSERT_TRUE(package.LoadPackageEntry(0, fw).ok);
  // Only the first fwA_.size() bytes are compared, so the loaded buffer may be longer than the
  // firmware.
  EXPECT_TRUE(std::equal(fwA_.begin(), fwA_.end(), fw.buffer.begin()));
  EXPECT_EQ(app::VerifyEntryDigest(fw.buffer.data(), fw.length, fw.digest.data(), fw.digest.size()),
            0);
  package.LoadTargetDeviceList();
  // Each 8-digit target becomes two 16-bit words, high half first: 2E7B0C42 gives 0x2E7B, 0x0C42.
  EXPECT_EQ(package.targetWords(), (std::vector<uint16_t>{0x2E7B, 0x0C42, 0x1234, 0xABCD}));
  app::PackageBuffer settings;
  // The settings come back as RCDATA 169, and only the first 23 bytes are compared.
  ASSERT_TRUE(package.LoadPackageResource(editor::kTypeRcdata, 169, true, settings));
  EXPECT_EQ(std::string(settings.bytes.begin(), settings.bytes.begin() + 23),
            "[SETTING]\nRetryTimes=3\n");
}

TEST_F(PackToolTest, DumpResourceWritesTheStoredBytes) {
  ASSERT_EQ(pack().status, 0);
  const auto store = sys::ResourceStore::open(dir_.file("packed"));
  struct Case {
    const char* type;
    const char* id;
    const sys::Resource* expected;
  };
  // The type argument is accepted as the names "BIN" and "len", as the number "10", or as "#6".
  // Each is paired with the resource read directly from the store.
  const Case cases[] = {
      {"BIN", "1000", store.find(editor::kTypeBin, 1000)},
      {"len", "1001", store.find(editor::kTypeLen, 1001)},
      {"10", "158", store.find(editor::kTypeRcdata, 158)},
      {"#6", "9", store.find(editor::kTypeString, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_NE(c.expected, nullptr);
    const auto r =
        run("--dump-resource " + q("packed") + " '" + c.type + "' " + c.id + " " + q("out"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir_.file("out")), c.expected->data);
  }
  // After the loop, "out" holds the last dump, string 9: 2*16 + 2*14 = 60 bytes, where 14 is the
  // length of "Camera Updater".
  EXPECT_EQ(readFile(dir_.file("out")).size(),
            2u * 16 + 2 * 14);  // title block of "Camera Updater"
  // A resource that is not stored fails with status 1 and leaves no output file.
  EXPECT_EQ(run("--dump-resource " + q("packed") + " BIN 1005 " + q("out2")).status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out2")));
}

TEST_F(PackToolTest, VerifyFailsOnATamperedEntry) {
  ASSERT_EQ(pack().status, 0);
  // Swap entry 1's digest for entry 0's.
  const auto store = sys::ResourceStore::open(dir_.file("packed"));
  auto u = sys::ResourceUpdate::begin(dir_.file("packed"), false);
  // Entry 1's digest is overwritten with entry 0's, so entry 1 fails while entry 0 still passes,
  // and the tool exits with 1.
  ASSERT_TRUE(
      u.update(editor::kTypeDigest, 1001, 1024, store.find(editor::kTypeDigest, 1000)->data));
  ASSERT_EQ(u.end(false), sys::StoreStatus::kOk);
  const auto verify = run("--verify " + q("packed"));
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.out, "entry 0: ok\nentry 1: digest mismatch\n");

  // A damaged container is reported, not read.
  auto bytes = readFile(dir_.file("packed"));
  // Flipping one bit 100 bytes before the end makes --verify report a checksum failure and makes
  // --list refuse the file.
  bytes[bytes.size() - 100] ^= 0x01;
  writeFile(dir_.file("packed"), bytes);
  const auto damaged = run("--verify " + q("packed"));
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("checksum"), std::string::npos) << damaged.out;
  EXPECT_EQ(run("--list " + q("packed")).status, 1);
}

TEST_F(PackToolTest, BadArgumentsAreRefusedWithoutWritingOut) {
  const std::string start = q("out") + " --from " + q("base-exe");
  struct Case {
    std::string args;
    int status;
  };
  // Malformed usage exits with 2: no arguments, a bare --list, no --from, a 7-digit or non-hex
  // target, entry index 1000, an entry without =path, an unknown option, a --title without a
  // value, or the --dump-resource case. Missing input files exit with 1.
  const Case cases[] = {
      {"", 2},
      {"--list", 2},
      {q("out"), 2},  // no --from
      {start + " --targets 2E7B0C4", 2},
      {start + " --targets 2E7B0C42,xyz", 2},
      {start + " --entry 1000=" + q("backup.bin"), 2},
      {start + " --entry 0", 2},
      {start + " --bogus 1", 2},
      {start + " --title", 2},
      {start + " --entry 0=" + q("missing.bin"), 1},
      {start + " --settings " + q("missing.txt"), 1},
      {q("out") + " --from " + q("missing-exe"), 1},
      {"--dump-resource " + q("base-exe") + " BIN 70000 " + q("out"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    // Every refusal prints a message, and none creates "out".
    EXPECT_FALSE(r.out.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out")));
  }
  // No half-made work files are left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// Repacking from a packed file replaces only the entries given, here entry 1, and keeps the other
// entries and the targets. The result still verifies and still runs.
TEST_F(PackToolTest, RepackingKeepsEntriesAndReplacesTheGivenOnes) {
  ASSERT_EQ(pack().status, 0);
  const auto r =
      run(q("repacked") + " --from " + q("packed") + " --entry 1=" + q("main_fw.v2.bin"));
  ASSERT_EQ(r.status, 0) << r.out;
  const auto list = run("--list " + q("repacked"));
  EXPECT_NE(list.out.find("entry 1 name=\"main_fw.v2\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("targets: 2E7B0C42 1234ABCD\n"), std::string::npos) << list.out;
  EXPECT_EQ(run("--verify " + q("repacked")).status, 0);
  EXPECT_EQ(std::system(q("repacked").c_str()), 0);
}

}  // namespace
