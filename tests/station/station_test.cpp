// tarnwick-station as a user runs it: a simulated station of several cameras on two hubs, each
// camera updated by its own tarnwick process; and runs that hang or crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tools/station/sim_station.h"
#include "tools/station/station_options.h"

namespace {

using nlohmann::json;

const std::string kBuiltTool = std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";
const std::string kStation = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-station";
// The station's bench, its cameras' runs on the simulation's virtual clock (their waits pass at
// once; the station itself keeps real time).
constexpr char kSimulation[] = "TARNWICK_SIM=bench.ini TARNWICK_SIM_CLOCK=virtual";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

json readJson(const std::string& path) {
  return json::parse(readText(path), nullptr, false);
}

struct StationRun {
  int status = -1;
  std::string output;
  double seconds = 0;
};

// Runs tarnwick-station with the arguments (already quoted as needed) and the environment given.
StationRun runStation(const std::string& dir, const std::string& env, const std::string& args) {
  const std::string out = dir + "/station-output.txt";
  const std::string command =
      "cd '" + dir + "' && " + env + " '" + kStation + "' " + args + " >'" + out + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(command.c_str());
  StationRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.output = readText(out);
  return r;
}

std::map<std::string, json> camerasByPosition(const json& summary) {
  std::map<std::string, json> by;
  for (const json& c : summary["cameras"]) by[c["position"].get<std::string>()] = c;
  return by;
}

class StationTest : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
};

TEST_F(StationTest, UpdatesEveryCameraAtOnceAndSaysWhichFailedAndWhy) {
  station::SimStationSpec spec;
  spec.cameras = {{"1-1", 1, ""},
                  {"1-1", 2, "write_protect = 1\n"},      // its flash refuses every erase
                  {"1-2", 1, "fault.unplug_at = 120\n"},  // leaves during the download
                  {"1-2", 2, ""}};
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;

  const StationRun run = runStation(dir_.path(), kSimulation,
                                    "--tool ./tarnwick --out runs --plain --timeout 120");
  EXPECT_EQ(run.status, station::exit_status::kSomeFailed) << run.output;

  const json summary = readJson(dir_.file("runs/summary.json"));
  ASSERT_TRUE(summary.is_object()) << run.output;
  EXPECT_EQ(summary["cameras_total"], 4);
  EXPECT_EQ(summary["cameras_passed"], 2);
  EXPECT_EQ(summary["all_passed"], false);
  std::map<std::string, json> cams = camerasByPosition(summary);
  ASSERT_EQ(cams.size(), 4u) << summary.dump(2);

  for (const char* passed : {"1-1:1", "1-2:2"}) {
    SCOPED_TRACE(passed);
    const json& c = cams[passed];
    EXPECT_EQ(c["verdict"], "passed") << c.dump(2);
    EXPECT_EQ(c["exit_code"], 0);
    EXPECT_EQ(c["camera_before"]["bcd"], "0102");
    EXPECT_EQ(c["camera_after"]["bcd"], "0200");
    // The camera's own folder holds its run log and result files.
    const std::string folder = c["folder"];
    EXPECT_EQ(readText(folder + "/result.txt"), "pass");
    EXPECT_EQ(readJson(folder + "/result.json")["camera_before"]["bus_path"],
              c["camera_before"]["bus_path"]);
    EXPECT_NE(readText(folder + "/RUVO_REDuvuva.log").find("Download Success"), std::string::npos);
  }
  // Each camera's report names the camera of its own port.
  EXPECT_EQ(cams["1-1:1"]["camera_before"]["bus_path"], "1-1.1");
  EXPECT_EQ(cams["1-2:2"]["camera_before"]["bus_path"], "1-2.2");

  // The protected camera failed its download and still runs its old firmware on its port.
  const json& refused = cams["1-1:2"];
  EXPECT_EQ(refused["verdict"], "failed");
  EXPECT_EQ(refused["exit_code"], 1);
  EXPECT_EQ(refused["reason"], "Download fail (1)");
  EXPECT_EQ(refused["camera_after"]["bcd"], "0102");

  const json& lost = cams["1-2:1"];
  EXPECT_EQ(lost["verdict"], "failed");
  EXPECT_EQ(lost["result"]["code"], 1);
  EXPECT_NE(lost["reason"].get<std::string>().find("no longer on its port"), std::string::npos)
      << lost.dump(2);
  EXPECT_EQ(readText(lost["folder"].get<std::string>() + "/result.txt"), "fail");

  // Plain progress lines name the camera.
  EXPECT_NE(run.output.find("1-1:1: passed"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1-2:1: failed: Download fail (1)"), std::string::npos) << run.output;
}

TEST_F(StationTest, OnlyTheGivenPositionsAreUpdated) {
  station::SimStationSpec spec;
  spec.cameras = station::simCamerasOnHubs(2);
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;
  const StationRun run = runStation(dir_.path(), kSimulation,
                                    "--tool ./tarnwick --out runs --position 1-1:2 --plain");
  EXPECT_EQ(run.status, 0) << run.output;
  const json summary = readJson(dir_.file("runs/summary.json"));
  ASSERT_EQ(summary["cameras"].size(), 1u) << summary.dump(2);
  EXPECT_EQ(summary["cameras"][0]["camera_after"]["bus_path"], "1-1.2");
  // The camera on port 1 kept its old firmware.
  const std::string check = "cd '" + dir_.path() +
                            "' && " + std::string(kSimulation) + " TARNWICK_STATION_PORT=1-1:1 "
                            "TARNWICK_STATION_RUN_DIR='" +
                            dir_.path() +
                            "' ./tarnwick -silent -check"
                            " >/dev/null 2>&1";
  const int raw = std::system(check.c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 16);  // "Device ready to update": still the old firmware
}

TEST_F(StationTest, ARunThatHangsOrCrashesIsReportedAndTheOthersGoOn) {
  // A stand-in for the tool that behaves by the port it is given.
  const std::string tool = dir_.file("tool");
  std::ofstream(tool) << "#!/bin/sh\n"
                         "case \"$TARNWICK_STATION_PORT\" in\n"
                         "  *:1) sleep 60 & wait ;;\n"
                         "  *:2) kill -SEGV $$ ;;\n"
                         "  *) echo 'progress 100'; echo 'log Download Success'; exit 0 ;;\n"
                         "esac\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const StationRun run = runStation(dir_.path(), "",
                                    "--tool ./tool --position 1-1:1 --position 1-1:2 "
                                    "--position 1-1:3 --timeout 0.5 --plain --out runs");
  EXPECT_EQ(run.status, station::exit_status::kSomeFailed) << run.output;
  // The hanging run was stopped at its half-second timeout, its background child with it.
  EXPECT_LT(run.seconds, 10);
  const json summary = readJson(dir_.file("runs/summary.json"));
  std::map<std::string, json> cams = camerasByPosition(summary);
  ASSERT_EQ(cams.size(), 3u) << run.output;
  EXPECT_EQ(cams["1-1:1"]["verdict"], "timed out");
  EXPECT_NE(cams["1-1:1"]["reason"].get<std::string>().find("timeout of 0.5 s"), std::string::npos);
  EXPECT_EQ(cams["1-1:2"]["verdict"], "crashed");
  EXPECT_EQ(cams["1-1:2"]["signal"], SIGSEGV);
  EXPECT_EQ(cams["1-1:3"]["verdict"], "passed");
  EXPECT_EQ(cams["1-1:3"]["last_log"], "Download Success");
  EXPECT_EQ(readText(cams["1-1:3"]["folder"].get<std::string>() + "/console.txt"),
            "progress 100\nlog Download Success\n");
}

TEST(StationOptions, UsageErrorsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  const Case cases[] = {
      {{"--tool", "t"}, true},
      {{"--tool", "t", "--position", "1-3:2", "--position", "usb2:4", "--", "-silent", "-retry"},
       true},
      {{}, false},
      {{"--tool"}, false},
      {{"--tool", "t", "--position", "1-3"}, false},
      {{"--tool", "t", "--position", "1-3:0"}, false},
      {{"--tool", "t", "--position", "../x:1"}, false},
      {{"--tool", "t", "--timeout", "0"}, false},
      {{"--tool", "t", "--timeout", "abc"}, false},
      {{"--tool", "t", "--bogus"}, false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto options = station::parseStationOptions(c.args, &error);
    EXPECT_EQ(options.has_value(), c.ok) << ::testing::PrintToString(c.args) << " " << error;
  }
  std::string error;
  const auto options = station::parseStationOptions(
      {"--tool", "t", "--position", "1-3:2", "--", "-silent", "-retry"}, &error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->positions[0].hub, "1-3");
  EXPECT_EQ(options->positions[0].port, 2);
  EXPECT_EQ(options->toolArgs, (std::vector<std::string>{"-silent", "-retry"}));
}

}  // namespace

namespace {

// --watch: the cameras present are updated once, a camera that stays on its port is not updated
// again, and SIGTERM ends the station with the verdict of what it did.
TEST_F(StationTest, WatchUpdatesEachCameraOnceAndEndsOnSigterm) {
  station::SimStationSpec spec;
  spec.cameras = station::simCamerasOnHubs(1);
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;
  const std::string summaryPath = dir_.file("runs/summary.json");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TARNWICK_SIM", dir_.file("bench.ini").c_str(), 1);
    ::setenv("TARNWICK_SIM_CLOCK", "virtual", 1);
    const std::string tool = dir_.file("tarnwick");
    const std::string out = dir_.file("runs");
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::execl(kStation.c_str(), kStation.c_str(), "--tool", tool.c_str(), "--out", out.c_str(),
            "--watch", "--plain", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  auto camerasDone = [&] {
    const json summary = readJson(summaryPath);
    return summary.is_object() ? summary["cameras"].size() : size_t{0};
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (camerasDone() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(camerasDone(), 1u);
  // Longer than the rescans and the time a port must stay empty before it counts again.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), station::exit_status::kAllPassed);
  const json summary = readJson(summaryPath);
  ASSERT_EQ(summary["cameras"].size(), 1u) << summary.dump(2);
  EXPECT_EQ(summary["cameras"][0]["verdict"], "passed");
}

}  // namespace
