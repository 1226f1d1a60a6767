// tarnwick-station with TARNWICK_TRACE: every camera's run records a file of its own, named after
// its run folder, and the station's own scans go to the file named.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "camlib/host/trace/trace_codec.h"
#include "camlib/host/trace/trace_file.h"
#include "tests/support/temp_dir.h"
#include "tests/trace/tool_workspace.h"
#include "tools/station/sim_station.h"

namespace tracetest {
namespace {

using namespace ::camlib;

TEST(StationTraceTest, EachCameraRunRecordsAFileOfItsOwn) {
  testutil::TempDir dir;
  station::SimStationSpec spec;
  // The expected trace names further down assume exactly these two cameras.
  spec.cameras = station::simCamerasOnHubs(2);
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir.path(), kBuiltTool, spec, &error)) << error;
  const std::string station = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-station";
  // Pointing XDG_RUNTIME_DIR at the temp folder places the instance lock there. Both output
  // streams go to out.txt, so a failing exit can show them.
  const std::string command = "cd '" + dir.path() + "' && XDG_RUNTIME_DIR='" + dir.path() +
                              "' TARNWICK_SIM=bench.ini TARNWICK_SIM_CLOCK=virtual TARNWICK_TRACE='" + dir.file("run.jsonl") +
                              "' '" + station + "' --tool ./tarnwick --out runs --plain >out.txt 2>&1";
  // std::system returns a wait status. It counts as exited only if the shell was not ended by a
  // signal.
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  auto out = testutil::readFile(dir.file("out.txt"));
  ASSERT_EQ(WEXITSTATUS(raw), 0) << std::string(out.begin(), out.end());

  std::vector<std::string> traces;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 tests for a prefix. It picks up run.jsonl and every file derived from
    // it.
    if (name.rfind("run.", 0) == 0) traces.push_back(name);
  }
  // Directory iteration order is unspecified, so the names are sorted before they are compared.
  std::sort(traces.begin(), traces.end());
  // One file for each camera, named "run." plus its run folder, and the station's own run.jsonl.
  ASSERT_EQ(traces, (std::vector<std::string>{"run.1-1_1.jsonl", "run.1-1_2.jsonl", "run.jsonl"}));
  for (const auto& name : traces) {
    SCOPED_TRACE(name);
    std::vector<host::TraceLine> lines;
    ASSERT_TRUE(host::readTrace(dir.file(name), lines, &error)) << error;
    const bool camera = name != "run.jsonl";
    // The first event names the program that wrote the trace. lines.front() assumes the trace is
    // not empty.
    EXPECT_EQ(lines.front().event["tool"], camera ? "tarnwick" : "tarnwick-station");
    int sets = 0;
    for (const auto& l : lines) {
      auto k = host::requestKind(l.event);
      // Only requests that requestKind recognises and that are SET_CUR queries are counted.
      sets += k && k->query == host::XuQuery::SetCur;
    }
    // Only the cameras' runs write to a camera; the station only looks.
    EXPECT_EQ(sets > 0, camera) << sets;
  }
}

}  // namespace
}  // namespace tracetest
