// Signals sent to the real programs: a SIGTERM or a hang-up never stops tarnwick in the middle
// of a flash write, and tarnwick-station, hung up with its output gone, lets its cameras' updates
// finish and writes its summary; --jobs caps the cameras updated at once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/hostile/tool_process.h"
#include "tests/support/temp_dir.h"
#include "tools/station/sim_station.h"
#include "tools/station/station_options.h"

namespace hostile {
namespace {

using nlohmann::json;

// Every transfer of the simulated cameras takes this long, so that an update lasts seconds and a
// signal reaches it in the middle of its flash write.
constexpr char kSlowCamera[] = "fault.latency_us = 2000\n";

bool contains(const std::string& path, const std::string& text) {
  return readText(path).find(text) != std::string::npos;
}

struct SignalCase {
  const char* name;
  int sig;
};

class SignalDuringFlashWrite : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringFlashWrite, TheUpdateFinishesAndPasses) {
  testutil::TempDir dir;
  station::SimStationSpec spec;
  spec.cameras = {{"1-1", 1, kSlowCamera}};
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir.path(), kBuiltTool, spec, &error)) << error;
  ProcessSpec run = silentToolRun(dir.path(), RunClock::kReal);
  Process tool(run);
  ASSERT_TRUE(eventually([&] { return contains(dir.file("RUVO_REDuvuva.log"), "Start download"); },
                         std::chrono::seconds(60)));
  tool.signal(GetParam().sig);
  ASSERT_TRUE(tool.wait(std::chrono::seconds(120)));
  EXPECT_EQ(tool.exitCode(), 0) << "ended by signal " << tool.endSignal();
  EXPECT_EQ(readText(dir.file("result.txt")), "pass");
  EXPECT_TRUE(contains(dir.file("RUVO_REDuvuva.log"), "Download Success"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringFlashWrite,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

class StationSignals : public ::testing::Test {
 protected:
  void makeStation(int cameras) {
    station::SimStationSpec spec;
    spec.cameras = station::simCamerasOnHubs(cameras);
    for (station::SimCamera& c : spec.cameras) c.extra = kSlowCamera;
    std::string error;
    ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;
  }
  ProcessSpec stationRun(std::vector<std::string> extra) const {
    ProcessSpec run;
    run.program = kStation;
    run.args = {"--tool", dir_.file("tarnwick"), "--out", dir_.file("runs"), "--plain"};
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    run.workDir = dir_.path();
    run.env = {{"TARNWICK_SIM", dir_.file("bench.ini")}};
    run.errFile = dir_.file("station-err.txt");
    return run;
  }
  json summary() const { return json::parse(readText(dir_.file("runs/summary.json")), nullptr, false); }
  bool writing(const std::string& folder) const {
    return contains(dir_.file("runs/" + folder + "/console.txt"), "Start download");
  }

  testutil::TempDir dir_;
};

// The terminal of a station goes away in the middle of two flash writes: the station's output
// pipe is closed and it gets hang-ups. Both cameras finish their update, and the summary says so.
TEST_F(StationSignals, AHangUpLetsTheRunningUpdatesFinishAndTheSummaryIsWritten) {
  makeStation(2);
  ProcessSpec run = stationRun({});
  run.stdoutPipe = true;
  Process station(run);
  ASSERT_TRUE(eventually([&] { return writing("1-1_1") && writing("1-1_2"); },
                         std::chrono::seconds(60)))
      << readText(run.errFile);
  station.closePipe();
  station.signal(SIGHUP);
  station.signal(SIGHUP);  // a terminal that goes sends more than one; never a second stop
  ASSERT_TRUE(station.wait(std::chrono::seconds(120)));
  EXPECT_EQ(station.exitCode(), station::exit_status::kAllPassed)
      << "ended by signal " << station.endSignal() << "; " << readText(run.errFile);
  const json s = summary();
  ASSERT_TRUE(s.is_object());
  EXPECT_EQ(s["cameras_passed"], 2) << s.dump(2);
  for (const char* folder : {"1-1_1", "1-1_2"})
    EXPECT_EQ(readText(dir_.file("runs/") + folder + "/result.txt"), "pass") << folder;
}

// --jobs 1: one camera at a time. A stop while the first is written lets it finish; the cameras
// still waiting are not started, and the summary names them.
TEST_F(StationSignals, JobsCapsTheCamerasAtOnceAndAStopStartsNoMore) {
  makeStation(3);
  ProcessSpec run = stationRun({"--jobs", "1"});
  run.outFile = dir_.file("station-out.txt");
  Process station(run);
  ASSERT_TRUE(eventually([&] { return writing("1-1_1"); }, std::chrono::seconds(60)));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("runs/1-1_2")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("runs/1-1_3")));
  station.signal(SIGTERM);
  ASSERT_TRUE(station.wait(std::chrono::seconds(120)));
  EXPECT_EQ(station.exitCode(), station::exit_status::kSomeFailed);
  const json s = summary();
  ASSERT_TRUE(s.is_object());
  ASSERT_EQ(s["cameras"].size(), 3u) << s.dump(2);
  std::map<std::string, std::string> verdicts;
  for (const json& c : s["cameras"]) verdicts[c["position"]] = c["verdict"];
  EXPECT_EQ(verdicts, (std::map<std::string, std::string>{
                          {"1-1:1", "passed"}, {"1-1:2", "not started"}, {"1-1:3", "not started"}}));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("runs/1-1_2")));
}

TEST(StationJobsOption, RangeAndDefault) {
  struct Case {
    std::vector<std::string> args;
    int jobs;  // -1: refused
  };
  const Case cases[] = {
      {{"--tool", "t"}, 0},
      {{"--tool", "t", "--jobs", "1"}, 1},
      {{"--tool", "t", "--jobs", "256"}, 256},
      {{"--tool", "t", "--jobs", "0"}, -1},
      {{"--tool", "t", "--jobs", "257"}, -1},
      {{"--tool", "t", "--jobs", "2x"}, -1},
      {{"--tool", "t", "--jobs"}, -1},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto options = station::parseStationOptions(c.args, &error);
    if (c.jobs < 0) {
      EXPECT_FALSE(options) << ::testing::PrintToString(c.args);
    } else {
      ASSERT_TRUE(options) << ::testing::PrintToString(c.args) << " " << error;
      EXPECT_EQ(options->jobs, c.jobs);
    }
  }
  EXPECT_NE(std::string(station::stationHelpText()).find("--jobs N"), std::string::npos);
}

}  // namespace
}  // namespace hostile
