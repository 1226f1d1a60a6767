// tarnwick-station --backup on a simulated station (the programs on the virtual clock): every
// camera's store is read into a backup before its update and the history's row names it; a
// camera whose store cannot be read is not updated. And a station run that finds no camera at its
// position, because the camera sits in its boot ROM and ROMBURN is off, says that the position's
// last update was interrupted, when, and where its backup is.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "history/history_db.h"
#include "history/state_dir.h"
#include "tests/history/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/station/sim_station.h"

namespace {

using nlohmann::json;
using testutil::Ran;

const std::string kBuiltTool = std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";
const std::string kStation = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-station";
const std::string kHistory = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-history";
constexpr char kVirtual[] = "TARNWICK_SIM=bench.ini TARNWICK_SIM_CLOCK=virtual ";

std::vector<json> historyRows(const std::string& dir) {
  const Ran r = testutil::runInFolder(dir, "'" + kHistory + "' --json");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<json> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
  return rows;
}

// The file's bytes as the camera shows them: erased (0xFF) up to the size given.
std::vector<uint8_t> erasedTo(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0xFF);
  return bytes;
}

TEST(StationBackup, EveryCameraIsBackedUpBeforeItsUpdateAndItsRowNamesTheBackup) {
  testutil::TempDir dir;
  station::SimStationSpec spec;
  spec.imageSize = 0x10000;
  // The third camera's transfers fail from the 20th on: its store cannot be read.
  spec.cameras = {{"1-1", 1, ""}, {"1-1", 2, ""}, {"1-1", 3, "fault.fail_from = 20:0x80004005\n"}};
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir.path(), kBuiltTool, spec, &error)) << error;
  std::map<std::string, std::vector<uint8_t>> before;
  for (const char* cam : {"cam1.bin", "cam2.bin", "cam3.bin"}) before[cam] = testutil::readFile(dir.file(cam));

  const Ran run = testutil::runInFolder(dir.path(), std::string(kVirtual) + "'" + kStation +
                                                        "' --plain --tool ./tarnwick --out out --backup");
  EXPECT_EQ(run.status, 1) << run.out << run.err;  // the third camera was not updated
  EXPECT_NE(run.err.find("1-1:3: no backup, not updated"), std::string::npos) << run.err;

  std::map<std::string, json> rows;
  for (const json& r : historyRows(dir.path())) rows[r["position"]] = r;
  ASSERT_EQ(rows.size(), 2u) << run.out << run.err << testutil::readText(dir.file("out/summary.json"));
  const std::map<std::string, std::string> files = {{"1-1:1", "cam1.bin"}, {"1-1:2", "cam2.bin"}};
  for (const auto& [position, file] : files) {
    SCOPED_TRACE(position);
    const json& row = rows[position];
    EXPECT_EQ(row["outcome"], "pass");
    ASSERT_TRUE(row["backup"].is_string());
    const std::string backup = row["backup"];
    EXPECT_EQ(backup.rfind(dir.file("state/tarnwick/backups/"), 0), 0u) << backup;
    const std::vector<uint8_t> bytes = testutil::readFile(backup);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, erasedTo(before[file], bytes.size()));  // the store before the update
    const json sidecar = json::parse(testutil::readText(backup.substr(0, backup.size() - 4) + ".json"));
    EXPECT_EQ(sidecar["position"], position);
    EXPECT_EQ(sidecar["firmware"]["bcd"], "0102");
  }

  const json summary = json::parse(testutil::readText(dir.file("out/summary.json")));
  bool sawThird = false;
  for (const json& c : summary["cameras"]) {
    if (c["position"] != "1-1:3") continue;
    sawThird = true;
    EXPECT_EQ(c["verdict"], "not started");
    EXPECT_NE(c["reason"].get<std::string>().find("could not be read into a backup"), std::string::npos)
        << c.dump();
  }
  EXPECT_TRUE(sawThird) << summary.dump();
  const std::vector<uint8_t> third = testutil::readFile(dir.file("cam3.bin"));
  EXPECT_EQ(third, erasedTo(before["cam3.bin"], third.size()));
}

TEST(StationBackup, APositionWhoseCameraSitsInItsBootRomSaysItsLastUpdateWasInterrupted) {
  testutil::TempDir dir;
  station::SimStationSpec spec;
  spec.cameras = {{"1-1", 1, ""}};
  spec.settings = "OutputResult=1\r\nSaveLog=1\r\nFailRetry=0\r\nROMBURN=0\r\n";
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir.path(), kBuiltTool, spec, &error)) << error;
  // The update that was cut off: its row opened by a process that is gone, and the flash left
  // blank, so that the camera comes up in its boot ROM.
  testutil::writeFile(dir.file("cam1.bin"), {});
  char bench[PATH_MAX];
  ASSERT_NE(::realpath(dir.file("bench.ini").c_str(), bench), nullptr);
  const std::string backup = dir.file("state/tarnwick/backups/1-1_1-1BCF2C99-20261213T101010.000Z.bin");
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    auto db = history::HistoryDb::open(history::defaultHistoryPath(), {});
    history::Attempt a;
    a.tool = "tarnwick";
    a.platform = std::string("sim:") + bench;
    a.camera = "1BCF:2C99";
    a.position = "1-1:1";
    a.oldVersion = "0102";
    a.newVersion = "0200";
    a.backup = backup;
    ::_exit(db && db->begin(a) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<json> rows = historyRows(dir.path());
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0]["outcome"], "interrupted");
  const std::string started = rows[0]["started"];

  const std::string runDir = dir.file("run");
  std::filesystem::create_directory(runDir);
  const Ran next = testutil::runInFolder(
      dir.path(), std::string(kVirtual) + "TARNWICK_STATION_PORT=1-1:1 TARNWICK_STATION_RUN_DIR='" +
                      runDir + "' ./tarnwick -silent");
  EXPECT_NE(next.status, 0);
  const std::string notice =
      "The camera at 1-1:1 runs its boot ROM (ROMBURN=1 in setting.ini updates it). The last "
      "update of this camera was interrupted: tarnwick started it at " +
      started + " (0102 to 0200); its backup is " + backup + ".";
  EXPECT_NE(next.err.find(notice + "\n"), std::string::npos) << next.err;
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(runDir))
    if (e.path().extension() == ".log") log += testutil::readText(e.path().string());
  EXPECT_NE(log.find(notice), std::string::npos) << log;
  // Nothing was written: the row stays the interrupted one.
  EXPECT_EQ(historyRows(dir.path()).size(), 1u);
}

}  // namespace
