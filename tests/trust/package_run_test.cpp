// The package checks of tarnwick as a factory runs it: tarnwick-pack makes the package (signed
// or not), the packed tarnwick runs silently on a simulated camera, and the outcome is read from
// the exit code, the standard error, the run log, result.txt and the camera's flash file. The
// package is damaged or tampered with from outside, as an attacker or a bad copy would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/strings.h"
#include "package/package_writer.h"
#include "sys/resource_store.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/trust/key_pair.h"
#include "tools/imagegen/image_builder.h"

namespace {

using testutil::readFile;
using testutil::writeFile;

const std::string kBuiltTool = std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";
const std::string kPackTool = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-pack";

constexpr char kSettings[] = "[SETTING]\r\nOutputResult=1\r\nSaveLog=1\r\nFailRetry=0\r\n";
constexpr char kBench[] =
    "[camera.1]\nchip = 112\nflash = 44\nflash_file = cam1.bin\nreenum_ms = 100\n";

std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeText(const std::string& path, const std::string& text) {
  writeFile(path, testutil::bytesOf(text));
}

std::vector<uint8_t> image(uint16_t bcd) {
  imagegen::ImageRequest request;
  request.chipCode = 112;
  request.vid = 0x1BCF;
  request.pid = 0x2C99;
  request.bcdDevice = bcd;
  request.size = 0x2000;
  request.seed = bcd;
  return imagegen::buildImage(request).image;
}

// A started tarnwick -silent in its own folder; the caller waits for it.
struct ToolRun {
  pid_t pid = -1;
  std::string dir;
  int exitCode = -1;
};

ToolRun startSilentRun(const std::string& dir, const std::string& keysFolder) {
  ToolRun run;
  run.dir = dir;
  const std::vector<std::string> env = {"TARNWICK_SIM=" + dir + "/bench.ini",
                                        "TARNWICK_SIM_CLOCK=virtual",
                                        "TARNWICK_TRUSTED_KEYS=" + keysFolder,
                                        "XDG_RUNTIME_DIR=" + dir,
                                        "XDG_STATE_HOME=" + dir + "/state",
                                        "HOME=" + dir,
                                        "PATH=/usr/bin:/bin"};
  const std::string tool = dir + "/tarnwick";
  run.pid = ::fork();
  if (run.pid == 0) {
    const int out = ::open((dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("-silent"), nullptr};
    ::execve(tool.c_str(), argv, envp.data());
    ::_exit(121);
  }
  return run;
}

// Waits for every run (at most a minute each, then it is killed and counts as hung).
void waitForAll(std::vector<ToolRun>& runs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (ToolRun& r : runs) {
    int status = 0;
    while (::waitpid(r.pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(r.pid, SIGKILL);
        ::waitpid(r.pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}

enum class Package { kSigned, kUnsigned, kTampered, kWrongKey, kFlippedByte, kCutShort };
enum class Keys { kTrusted, kOpenToOthers, kNone };

struct RunCase {
  const char* name;
  Package package;
  bool policy;  // "require-signature" in the keys folder
  Keys keys;
  int exitCode;
  uint16_t flashBcd;       // the firmware the camera's flash holds afterwards
  const char* stderrText;  // on the standard error and in the run log ("" = no warning at all)
  const char* logText;     // in the run log
};

constexpr uint16_t kOld = 0x0102, kNew = 0x0200, kEvil = 0x0300;

const RunCase kCases[] = {
    // Without the policy every package is written as before; what is wrong is said.
    {"signed", Package::kSigned, false, Keys::kTrusted, 0, kNew, "",
     "The firmware package is signed with the trusted key "},
    {"unsigned", Package::kUnsigned, false, Keys::kTrusted, 0, kNew, "",
     "The firmware package is not signed."},
    {"tampered", Package::kTampered, false, Keys::kTrusted, 0, kEvil,
     "it was changed after it was signed; the update goes on",
     "it was changed after it was signed; the update goes on"},
    {"wrong_key", Package::kWrongKey, false, Keys::kTrusted, 0, kNew,
     "which is not a trusted key in", "which is not a trusted key in"},
    // With it, only the package signed by a trusted key is written.
    {"policy_signed", Package::kSigned, true, Keys::kTrusted, 0, kNew, "",
     "The firmware package is signed with the trusted key "},
    {"policy_unsigned", Package::kUnsigned, true, Keys::kTrusted, 11, kOld,
     "The firmware package is not signed and ",
     "require-signature requires a package signed with a trusted key. Nothing is written"},
    {"policy_tampered", Package::kTampered, true, Keys::kTrusted, 11, kOld,
     "it was changed after it was signed and ", "Nothing is written to the camera."},
    {"policy_wrong_key", Package::kWrongKey, true, Keys::kTrusted, 11, kOld,
     "which is not a trusted key in ", "Nothing is written to the camera."},
    // A keys folder others may change decides nothing: every package is refused.
    {"folder_open_to_others", Package::kSigned, false, Keys::kOpenToOthers, 11, kOld,
     "can be written by others than its owner", "is not trusted"},
    // No keys folder: as before, not a word about signatures.
    {"no_folder_tampered", Package::kTampered, false, Keys::kNone, 0, kEvil, "", ""},
    // A damaged container is said as such before any camera is touched.
    {"damaged_flipped_byte", Package::kFlippedByte, false, Keys::kNone, 9, kOld,
     "The firmware package in this program is damaged (",
     "fails its checksum). Nothing is written to the camera"},
    {"damaged_cut_short", Package::kCutShort, false, Keys::kNone, 9, kOld,
     "The firmware package in this program is damaged (", "is truncated)."},
};

class PackageRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& tool : {kBuiltTool, kPackTool})
      if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not built";
    const testutil::PemKeyPair trusted = testutil::makeKeyPair();
    const testutil::PemKeyPair other = testutil::makeKeyPair();
    ASSERT_FALSE(trusted.privatePem.empty());
    writeText(dir_.file("trusted.key"), trusted.privatePem);
    writeText(dir_.file("trusted.pub.pem"), trusted.publicPem);
    writeText(dir_.file("other.key"), other.privatePem);
    writeFile(dir_.file("firmware.bin"), image(kNew));
    writeFile(dir_.file("evil.bin"), image(kEvil));
  }

  std::string q(const std::string& name) { return "'" + dir_.file(name) + "'"; }

  // The packed tool of a kind, made once.
  std::string packed(Package kind) {
    const std::string name = "packed-" + std::to_string(static_cast<int>(kind));
    if (std::filesystem::exists(dir_.file(name))) return dir_.file(name);
    const std::string pack = "'" + kPackTool + "' " + q(name) + " --from '" + kBuiltTool +
                             "' --entry 0=" + q("firmware.bin");
    testutil::CommandResult r;
    switch (kind) {
      case Package::kSigned:
        r = testutil::runCommand(pack + " --sign " + q("trusted.key"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("signed with key "), std::string::npos) << r.out;
        break;
      case Package::kWrongKey:
        r = testutil::runCommand(pack + " --sign " + q("other.key"));
        EXPECT_EQ(r.status, 0) << r.out;
        break;
      case Package::kTampered: {
        // The signed package with another firmware put in by the writer the editor uses: the
        // entry's own digest is right, only the signature tells.
        std::filesystem::copy_file(packed(Package::kSigned), dir_.file(name));
        editor::PackageWriter writer(dir_.file(name), [](std::string_view) {});
        EXPECT_TRUE(writer.StoreEntry(0, dir_.file("evil.bin"), "firmware").ok);
        break;
      }
      case Package::kFlippedByte: {
        std::filesystem::copy_file(packed(Package::kUnsigned), dir_.file(name));
        std::vector<uint8_t> bytes = readFile(dir_.file(name));
        const uint64_t container = sys::ResourceStore::open(dir_.file(name)).imageSize();
        bytes.at(container + 40) ^= 0x01;  // inside the first resource's bytes
        writeFile(dir_.file(name), bytes);
        break;
      }
      case Package::kCutShort:
        std::filesystem::copy_file(packed(Package::kUnsigned), dir_.file(name));
        std::filesystem::resize_file(dir_.file(name),
                                     std::filesystem::file_size(dir_.file(name)) - 10);
        break;
      case Package::kUnsigned:
        r = testutil::runCommand(pack);
        EXPECT_EQ(r.status, 0) << r.out;
        break;
    }
    ::chmod(dir_.file(name).c_str(), 0755);
    return dir_.file(name);
  }

  // The folder of one case: the packed tool, its settings, the bench with a camera running the
  // old firmware, and the keys folder.
  std::string prepare(const RunCase& c) {
    const std::string dir = dir_.file(c.name);
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file(packed(c.package), dir + "/tarnwick");
    writeText(dir + "/setting.ini", kSettings);
    writeText(dir + "/bench.ini", kBench);
    writeFile(dir + "/cam1.bin", image(kOld));
    const std::string keys = dir + "/keys";
    if (c.keys != Keys::kNone) {
      std::filesystem::create_directory(keys);
      std::filesystem::copy_file(dir_.file("trusted.pub.pem"), keys + "/factory.pem");
      if (c.policy) writeText(keys + "/require-signature", "");
      ::chmod(keys.c_str(), c.keys == Keys::kOpenToOthers ? 0777 : 0755);
    }
    return dir;
  }

  testutil::TempDir dir_;
};

TEST_F(PackageRunTest, SignedUnsignedTamperedAndDamagedPackagesWithAndWithoutThePolicy) {
  std::vector<ToolRun> runs;
  for (const RunCase& c : kCases) {
    const std::string dir = prepare(c);
    runs.push_back(startSilentRun(dir, dir + "/keys"));
  }
  waitForAll(runs);

  for (size_t i = 0; i < runs.size(); ++i) {
    const RunCase& c = kCases[i];
    SCOPED_TRACE(c.name);
    const std::string dir = runs[i].dir;
    const std::string err = readText(dir + "/stderr.txt");
    const std::string log = readText(dir + "/RUVO_REDuvuva.log");
    EXPECT_EQ(runs[i].exitCode, c.exitCode) << err << log;
    const std::vector<uint8_t> expected = image(c.flashBcd);
    std::vector<uint8_t> flash = readFile(dir + "/cam1.bin");
    flash.resize(std::min(flash.size(), expected.size()));
    EXPECT_TRUE(flash == expected)
        << "the flash does not hold the firmware 0x" << std::hex << c.flashBcd;
    EXPECT_NE(log.find(c.logText), std::string::npos) << log;
    if (*c.stderrText != '\0') {
      EXPECT_NE(err.find(c.stderrText), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("package"), std::string::npos) << err;
    }
    if (c.exitCode != 0) {
      // Refused before the device check: no camera was looked for, the result says "fail".
      EXPECT_EQ(log.find("Checking device"), std::string::npos) << log;
      EXPECT_EQ(log.find("Device not found"), std::string::npos) << log;
      EXPECT_EQ(readText(dir + "/result.txt"), "fail");
    }
  }
}

}  // namespace
