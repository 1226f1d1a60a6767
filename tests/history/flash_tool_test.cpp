// tarnwick-flash on a simulated camera, as a user runs it: the read equals the simulator's
// flash; a write, or a write cut off part way, followed by a restore gives back the old flash
// byte for byte; restores of a backup that is not this camera's, has a wrong checksum or is of
// OTP cells are refused and write nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/history/program_run.h"
#include "tests/history/spoilt_backup.h"
#include "tests/support/temp_dir.h"
#include "tools/station/sim_station.h"

namespace {

using nlohmann::json;

const std::string kBuiltTool = std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";
const std::string kFlash = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-flash";
const std::string kHistory = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-history";

using testutil::readText;
using testutil::Ran;

// Each test gets a fresh temp folder holding a simulated station with two cameras at 1-1 ports 1
// and 2. SetUp records camera 1's flash as oldFlash_, which the later checks compare against, and
// cam2.bin is expected to hold the same bytes.
class FlashToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station::SimStationSpec spec;
    spec.imageSize = 0x10000;
    // Each entry is a hub, a port and extra simulator settings, giving the positions 1-1:1 and
    // 1-1:2.
    spec.cameras = {{"1-1", 1, ""}, {"1-1", 2, ""}};
    std::string error;
    ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;
    // The flash as the simulator holds it (the file grows to the part's size when loaded).
    ASSERT_EQ(flash("info --camera 1-1:1").status, 0);
    oldFlash_ = testutil::readFile(dir_.file("cam1.bin"));
    // 262144 bytes is 0x40000, four times the 0x10000 image size, so the file holds the whole part
    // and not just the image.
    ASSERT_EQ(oldFlash_.size(), 262144u);
  }

  // Runs tarnwick-flash through runInFolder, so its state folder, backups, history and instance
  // lock all stay inside this test's folder. The program path is single-quoted for the shell, and
  // --plain always comes first.
  Ran flash(const std::string& args) {
    // The simulation's virtual clock: the program's waits pass at once.
    return testutil::runInFolder(dir_.path(), "TARNWICK_SIM=bench.ini TARNWICK_SIM_CLOCK=virtual '" +
                                                  kFlash + "' --plain " + args);
  }

  // tarnwick-history --json prints one JSON object per line, and each line is parsed into a row.
  // Rows come newest first, and a line that is not JSON makes json::parse throw.
  std::vector<json> historyRows() {
    const Ran r = testutil::runInFolder(dir_.path(), "'" + kHistory + "' --json");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<json> rows;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
    return rows;
  }

  // Backups are the .bin files in the state's backups folder, each with a .json sidecar of the
  // same stem. Sorting the paths keeps index 0 stable, and a missing folder gives an empty list.
  std::vector<std::string> backups() {
    std::vector<std::string> found;
    const std::string dir = dir_.file("state/tarnwick/backups");
    if (!std::filesystem::exists(dir)) return found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".bin") found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  testutil::TempDir dir_;
  std::vector<uint8_t> oldFlash_;
};

TEST_F(FlashToolTest, InfoAndReadShowTheSimulatorsFlash) {
  Ran info = flash("info --camera 1-1:1");
  EXPECT_NE(info.out.find("identity:  1BCF:2C99 bcdDevice 0102"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("chip:      112"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("262144 bytes"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("readable:  yes"), std::string::npos) << info.out;

  const Ran read = flash("--camera 1-1:1 read copy.bin");
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(testutil::readFile(dir_.file("copy.bin")), oldFlash_);
  EXPECT_NE(read.err.find("read: 100%"), std::string::npos) << read.err;
  struct stat st {};
  ASSERT_EQ(::stat(dir_.file("copy.bin").c_str(), &st), 0);
  // The copy is created readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(flash("--camera 1-1:1 verify copy.bin").status, 0);
  // firmware.bin differs from the flash, so verify exits with status 5; a matching file exits with
  // 0.
  EXPECT_EQ(flash("--camera 1-1:1 verify firmware.bin").status, 5);  // the package's new image
  // Two cameras: one must be chosen.
  EXPECT_EQ(flash("info").status, 3);
  // Selectors that match no camera (1-4:1, pid 9999) or both cameras (their shared vid and pid)
  // all exit with status 3.
  EXPECT_EQ(flash("info --camera 1-4:1").status, 3);
  EXPECT_EQ(flash("--vid 1BCF --pid 2C99 info").status, 3);
  EXPECT_EQ(flash("--pid 9999 info").status, 3);
}

TEST_F(FlashToolTest, AWriteThenARestoreGiveBackTheOldFlash) {
  const Ran write = flash("--camera 1-1:1 write firmware.bin");
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_NE(write.out.find("bcdDevice 0200"), std::string::npos) << write.out;
  EXPECT_NE(testutil::readFile(dir_.file("cam1.bin")), oldFlash_);
  // The write took exactly one backup, and it holds the flash as it was before the write.
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(testutil::readFile(backups()[0]), oldFlash_);
  // The sidecar path is the backup's path with ".bin" (four characters) replaced by ".json". It
  // records the position, the old bcdDevice, the flash size and a 64-character hex SHA-256.
  const json sidecar = json::parse(readText(backups()[0].substr(0, backups()[0].size() - 4) + ".json"));
  EXPECT_EQ(sidecar["position"], "1-1:1");
  EXPECT_EQ(sidecar["firmware"]["bcd"], "0102");
  EXPECT_EQ(sidecar["flash"]["size"], 262144);
  EXPECT_EQ(sidecar["sha256"].get<std::string>().size(), 64u);

  // With no file named, the restore returns cam1.bin to oldFlash_ and bcdDevice to 0102.
  const Ran restore = flash("--camera 1-1:1 restore");
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(testutil::readFile(dir_.file("cam1.bin")), oldFlash_);
  EXPECT_NE(restore.out.find("bcdDevice 0102"), std::string::npos) << restore.out;

  const std::vector<json> rows = historyRows();
  ASSERT_EQ(rows.size(), 2u);
  // tarnwick-flash records both the write and the restore as passes, each with a backup path.
  for (const json& r : rows) {
    EXPECT_EQ(r["tool"], "tarnwick-flash");
    EXPECT_EQ(r["outcome"], "pass");
    EXPECT_FALSE(r["backup"].is_null());
  }
  // Rows come newest first: index 1 is the write to 0200 and index 0 is the restore back to 0102.
  EXPECT_EQ(rows[1]["new_version"], "0200");
  EXPECT_EQ(rows[0]["new_version"], "0102");
  // The other camera was never touched.
  EXPECT_EQ(testutil::readFile(dir_.file("cam2.bin")), oldFlash_);
}

TEST_F(FlashToolTest, AWriteCutOffPartWayIsRestored) {
  // Each round kills the write when its progress reaches 10, 50 or 90 percent, then restores. The
  // restore puts cam1.bin back to oldFlash_, so every round starts from the same flash.
  for (const int cutAt : {10, 50, 90}) {
    SCOPED_TRACE(cutAt);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    // The child sends its standard error, where the progress lines go, into the pipe. It uses the
    // same state folder and simulator file as flash(), but without TARNWICK_SIM_CLOCK=virtual.
    if (child == 0) {
      ::dup2(pipeFds[1], 2);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      // _exit ends the forked copy without running the test framework's code in it; 127 is the
      // child's failure status.
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
      ::setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
      ::setenv("TARNWICK_SIM", "bench.ini", 1);
      ::execl(kFlash.c_str(), kFlash.c_str(), "--plain", "--camera", "1-1:1", "write",
              "firmware.bin", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::FILE* progress = ::fdopen(pipeFds[0], "r");
    ASSERT_NE(progress, nullptr);
    const std::string wanted = "write: " + std::to_string(cutAt) + "%";
    bool reached = false;
    char line[512];
    // A line counts only if it starts with the wanted text, so for cutAt 10 the line "write: 100%"
    // does not match "write: 10%". Reading stops at end of file if the tool ends first.
    while (!reached && std::fgets(line, sizeof line, progress) != nullptr)
      reached = std::string(line).rfind(wanted, 0) == 0;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::fclose(progress);
    // This is checked only after the child is killed and reaped, so a failure leaves no process
    // behind.
    ASSERT_TRUE(reached);
    // The cut write must already have changed the flash, or the restore would prove nothing.
    EXPECT_NE(testutil::readFile(dir_.file("cam1.bin")), oldFlash_);

    const Ran restore = flash("--camera 1-1:1 --no-backup restore");
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
    EXPECT_EQ(testutil::readFile(dir_.file("cam1.bin")), oldFlash_);
  }
  // Every cut write stays in the history as interrupted, with its backup.
  int interrupted = 0;
  // The history holds rows from the three killed writes and from the three restores.
  for (const json& r : historyRows()) {
    if (r["outcome"] == "interrupted") {
      ++interrupted;
      EXPECT_FALSE(r["backup"].is_null());
    }
  }
  // Only the killed writes count, one per round.
  EXPECT_EQ(interrupted, 3);
}

TEST_F(FlashToolTest, RestoresOfAnotherCameraAWrongChecksumOrOtpAreRefused) {
  // After one write, cam1.bin holds the new flash and the single backup holds the old one. Each
  // case restores a spoilt copy of that backup and must leave cam1.bin holding newFlash.
  ASSERT_EQ(flash("--camera 1-1:1 write firmware.bin").status, 0);
  const std::vector<uint8_t> newFlash = testutil::readFile(dir_.file("cam1.bin"));
  ASSERT_EQ(backups().size(), 1u);
  const std::string bin = backups()[0];
  const std::string side = bin.substr(0, bin.size() - 4) + ".json";
  const json good = json::parse(readText(side));
  const std::vector<uint8_t> goodBytes = testutil::readFile(bin);

  // spoil edits either the sidecar JSON or the image bytes; says is text the refusal must print on
  // standard error.
  struct Case {
    const char* name;
    testutil::Spoil spoil;
    const char* says;
  };
  // Each case changes one thing: the position, the platform, the store, or bit 0 of the byte at
  // offset 0x100, which breaks the SHA-256.
  const Case cases[] = {
      {"another camera", [](json& j, std::vector<uint8_t>&) { j["position"] = "1-1:2"; },
       "not of this one at 1-1:1"},
      {"another bench", [](json& j, std::vector<uint8_t>&) { j["platform"] = "sim:/elsewhere.ini"; },
       "not of this one"},
      {"wrong checksum", [](json&, std::vector<uint8_t>& b) { b[0x100] ^= 0x01; },
       "does not match the SHA-256"},
      {"OTP cells", [](json& j, std::vector<uint8_t>&) { j["store"] = "otp"; },
       "burnt bits cannot be erased"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is built from the good sidecar and the good bytes, so the spoils do not add up
    // from case to case.
    testutil::writeSpoiltBackup(bin, good, goodBytes, c.spoil);
    const Ran r = flash("--camera 1-1:1 restore '" + bin + "'");
    // Every refusal exits with status 4.
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(testutil::readFile(dir_.file("cam1.bin")), newFlash);
  }
  // The whole backup, given on the other camera, is refused there.
  testutil::writeFile(side, testutil::bytesOf(good.dump()));
  // Both files are put back to the unspoilt backup, so the refusal below can come only from the
  // other camera.
  testutil::writeFile(bin, goodBytes);
  // Camera 2 refuses camera 1's whole backup, and cam2.bin keeps its original flash.
  EXPECT_EQ(flash("--camera 1-1:2 restore '" + bin + "'").status, 4);
  EXPECT_EQ(testutil::readFile(dir_.file("cam2.bin")), oldFlash_);
}

}  // namespace
