// The update history as the programs keep it: tarnwick-station's children record their
// attempts (eight at once into one file), a tarnwick cut off in the middle of a download leaves
// an interrupted row that the next run on that camera reports, and tarnwick-history lists it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/history/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/station/sim_station.h"

namespace {

using nlohmann::json;

const std::string kBuiltTool = std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";
const std::string kStation = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-station";
const std::string kHistory = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-history";
// The simulated station, its waits passing at once (the simulation's virtual clock).
constexpr char kVirtualSimulation[] = "TARNWICK_SIM=bench.ini TARNWICK_SIM_CLOCK=virtual";

using testutil::readText;
using testutil::Ran;

Ran runIn(const std::string& dir, const std::string& command) {
  return testutil::runInFolder(dir, command);
}

std::vector<json> historyRows(const std::string& dir, const std::string& args = "") {
  const Ran r = runIn(dir, "'" + kHistory + "' --json " + args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<json> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
  return rows;
}

class RunHistoryTest : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
};

TEST_F(RunHistoryTest, EightStationChildrenRecordEveryAttemptInOneHistory) {
  station::SimStationSpec spec;
  spec.cameras = station::simCamerasOnHubs(8);
  spec.cameras[5].extra = "write_protect = 1\n";  // refuses every erase: a failed attempt
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;

  const Ran station = runIn(dir_.path(), std::string(kVirtualSimulation) + " '" + kStation +
                                             "' --tool ./tarnwick --out runs --plain --timeout 120"
                                             " --metrics runs/station.prom");
  EXPECT_EQ(station.status, 1) << station.out << station.err;

  // The station's counters, as node_exporter's textfile collector reads them.
  const std::string metrics = readText(dir_.file("runs/station.prom"));
  for (const char* line : {
           "# TYPE tarnwick_station_updates_total counter\n",
           "tarnwick_station_updates_total{outcome=\"passed\"} 7\n",
           "tarnwick_station_updates_total{outcome=\"failed\"} 1\n",
           "tarnwick_station_updates_total{outcome=\"up_to_date\"} 0\n",
           "# TYPE tarnwick_station_update_duration_seconds histogram\n",
           "tarnwick_station_update_duration_seconds_bucket{le=\"+Inf\"} 8\n",
           "tarnwick_station_update_duration_seconds_count 8\n",
           "tarnwick_station_updates_running 0\n",
       }) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
  }
  // Every sample line is "name{labels} value" or "name value" with a number.
  std::istringstream metricLines(metrics);
  for (std::string line; std::getline(metricLines, line);) {
    if (line.rfind("# ", 0) == 0) continue;
    const size_t blank = line.rfind(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    char* end = nullptr;
    std::strtod(line.c_str() + blank + 1, &end);
    EXPECT_EQ(*end, '\0') << line;
  }

  const std::vector<json> rows = historyRows(dir_.path());
  ASSERT_EQ(rows.size(), 8u);
  std::map<std::string, json> byPosition;
  for (const json& r : rows) byPosition[r["position"]] = r;
  ASSERT_EQ(byPosition.size(), 8u);
  for (const auto& [position, r] : byPosition) {
    SCOPED_TRACE(position);
    EXPECT_EQ(r["camera"], "1BCF:2C99");
    EXPECT_EQ(r["old_version"], "0102");
    EXPECT_EQ(r["new_version"], "0200");
    EXPECT_EQ(r["tool"], "tarnwick");
    EXPECT_EQ(r["chip"].get<std::string>().rfind("112", 0), 0u);
    EXPECT_EQ(r["image_sha256"].get<std::string>().size(), 64u);
    EXPECT_FALSE(r["ended"].is_null());
    EXPECT_TRUE(r["backup"].is_null());
    EXPECT_EQ(r["platform"], "sim:" + dir_.file("bench.ini"));
  }
  // simCamerasOnHubs: 1-1 ports 1..4, then 1-2; the sixth is 1-2:2.
  EXPECT_EQ(byPosition["1-2:2"]["outcome"], "fail");
  EXPECT_EQ(byPosition["1-2:2"]["outcome_text"], "Download fail");
  EXPECT_EQ(byPosition["1-1:1"]["outcome"], "pass");
  EXPECT_EQ(historyRows(dir_.path(), "--outcome pass").size(), 7u);
  EXPECT_EQ(historyRows(dir_.path(), "--camera 1-2:2 --outcome fail").size(), 1u);
}

TEST_F(RunHistoryTest, AnUpdateCutOffMidwayIsReportedByTheNextRunOnThatCamera) {
  station::SimStationSpec spec;
  spec.imageSize = 0x20000;  // long enough to be cut off in the middle
  spec.cameras = {{"1-1", 1, ""}};
  spec.settings = "OutputResult=1\r\nSaveLog=1\r\nFailRetry=0\r\nROMBURN=1\r\n";
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;
  const std::string cutDir = dir_.file("cut");
  ASSERT_EQ(::mkdir(cutDir.c_str(), 0700), 0);

  // A station child's run prints its progress; it is killed once the download is under way.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
    ::setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
    ::setenv("TARNWICK_SIM", "bench.ini", 1);
    ::setenv("TARNWICK_STATION_PORT", "1-1:1", 1);
    ::setenv("TARNWICK_STATION_RUN_DIR", cutDir.c_str(), 1);
    ::execl("./tarnwick", "./tarnwick", "-silent", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::FILE* progress = ::fdopen(pipeFds[0], "r");
  ASSERT_NE(progress, nullptr);
  bool underWay = false;
  char line[512];
  while (!underWay && std::fgets(line, sizeof line, progress) != nullptr) {
    int percent = 0;
    underWay = std::sscanf(line, "progress %d", &percent) == 1 && percent >= 20 && percent < 90;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::fclose(progress);
  ASSERT_TRUE(underWay) << "the download never got under way";
  ASSERT_TRUE(WIFSIGNALED(status));

  std::vector<json> rows = historyRows(dir_.path());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["outcome"], "interrupted");
  EXPECT_TRUE(rows[0]["ended"].is_null());
  EXPECT_EQ(rows[0]["position"], "1-1:1");
  const std::string started = rows[0]["started"];

  // The next run on the camera (now in its boot ROM) says so, on standard error and in its log;
  // it then updates the camera.
  const Ran next = runIn(dir_.path(), std::string(kVirtualSimulation) + " ./tarnwick -silent");
  EXPECT_EQ(next.status, 0) << next.err;
  const std::string notice = "The last update of this camera was interrupted: tarnwick started it at " +
                             started + " (0102 to 0200); no backup was taken.";
  EXPECT_NE(next.err.find(notice + "\n"), std::string::npos) << next.err;
  EXPECT_NE(readText(dir_.file("RUVO_REDuvuva.log")).find(notice + "\r\r\n"), std::string::npos);
  EXPECT_EQ(readText(dir_.file("result.txt")), "pass");

  rows = historyRows(dir_.path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["outcome"], "pass");
  EXPECT_EQ(rows[0]["old_version"], "0100");  // the boot ROM's version
  EXPECT_EQ(rows[1]["outcome"], "interrupted");

  // Once updated, the camera's last attempt is a pass: nothing more is said.
  const Ran check = runIn(dir_.path(), std::string(kVirtualSimulation) + " ./tarnwick -silent -check");
  EXPECT_EQ(check.status, 15) << check.err;
  EXPECT_EQ(check.err.find("interrupted"), std::string::npos) << check.err;
}

TEST_F(RunHistoryTest, AHistoryThatCannotBeWrittenNeverFailsTheUpdate) {
  station::SimStationSpec spec;
  spec.cameras = {{"1-1", 1, ""}};
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;
  // The state folder is a file: no history can be made.
  testutil::writeFile(dir_.file("state"), testutil::bytesOf("not a folder"));
  const Ran run = runIn(dir_.path(), std::string(kVirtualSimulation) + " ./tarnwick -silent");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readText(dir_.file("result.txt")), "pass");
  EXPECT_NE(run.err.find("the update goes on without it"), std::string::npos) << run.err;
  // The run log holds no word about it.
  EXPECT_EQ(readText(dir_.file("RUVO_REDuvuva.log")).find("history"), std::string::npos);
}

}  // namespace
