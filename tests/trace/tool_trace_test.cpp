// The built programs record and replay through their environment: tarnwick on the simulated
// bench records an update that replays (without the bench) to the same result and the same
// requests; a changed recording stops the replay with the event named; a killed recording is
// still a trace; tarnwick-probe --record stays read-only and replays to the same report; and
// the recording of the Linux backend under umockdev replays here, without umockdev.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/strings.h"
#include "camlib/chips/registers.h"
#include "camlib/host/trace/replay_backend.h"
#include "camlib/host/trace/trace_codec.h"
#include "camlib/host/trace/trace_file.h"
#include "tests/trace/tool_workspace.h"
#include "tests/trace/trace_rig.h"

namespace tracetest {
namespace {

using nlohmann::json;
using namespace ::camlib;

// Recordings on the simulation's virtual clock: the program's waits pass at once.
constexpr char kVirtualClock[] = "TARNWICK_SIM_CLOCK=virtual";

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

class ToolTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ws_.make()); }
  ToolWorkspace ws_;
};

TEST_F(ToolTraceTest, AnUpdateRecordedOnTheSimulatorReplaysToTheSameResult) {
  const std::vector<uint8_t> before = ws_.flash();
  ProgramRun recorded = ws_.tarnwick({"TARNWICK_SIM=bench.ini", kVirtualClock, "TARNWICK_TRACE=update.jsonl"});
  ASSERT_EQ(recorded.status, 0) << recorded.out << recorded.err;
  ASSERT_EQ(ws_.readText("result.txt"), "pass");
  std::vector<uint8_t> head = ws_.flash();
  head.resize(ws_.image().size());
  EXPECT_EQ(head, ws_.image());

  // The replay needs neither the bench nor the camera: put the old flash back to show that it
  // stays untouched, and remove the result to see it written again.
  testutil::writeFile(ws_.file("camera-flash.bin"), before);
  ::unlink(ws_.file("result.txt").c_str());
  const auto start = std::chrono::steady_clock::now();
  ProgramRun replayed =
      ws_.tarnwick({"TARNWICK_REPLAY=update.jsonl", "TARNWICK_TRACE=again.jsonl"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  EXPECT_EQ(ws_.readText("result.txt"), "pass");
  EXPECT_EQ(ws_.flash(), before);
  EXPECT_EQ(requestLines(ws_.file("again.jsonl")), requestLines(ws_.file("update.jsonl")));
  // The waits of the update (seconds on the real clock) pass on a virtual clock.
  EXPECT_LT(seconds, 5.0);
}

TEST_F(ToolTraceTest, AChangedRecordingStopsTheReplayNamingTheEvent) {
  ProgramRun recorded = ws_.tarnwick({"TARNWICK_SIM=bench.ini", kVirtualClock, "TARNWICK_TRACE=update.jsonl"});
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  std::vector<std::string> text = lines(ws_.file("update.jsonl"));
  // The 100th SET_CUR sends other bytes in the recording.
  size_t at = 0;
  int sets = 0;
  for (size_t i = 0; i < text.size() && !at; ++i) {
    json e = json::parse(text[i]);
    auto k = host::requestKind(e);
    if (k && k->query == host::XuQuery::SetCur && ++sets == 100) {
      std::string d = e["d"];
      d[0] = d[0] == 'f' ? 'e' : 'f';
      e["d"] = d;
      text[i] = e.dump();
      at = i + 1;
    }
  }
  ASSERT_GT(at, 0u);
  {
    std::ofstream out(ws_.file("changed.jsonl"));
    for (const auto& l : text) out << l << "\n";
  }
  ProgramRun replayed = ws_.tarnwick({"TARNWICK_REPLAY=changed.jsonl"});
  EXPECT_EQ(replayed.status, host::kReplayDivergedExit) << replayed.out << replayed.err;
  EXPECT_NE(replayed.err.find("replay of changed.jsonl: event " + std::to_string(at) +
                              " differs from the recording: recorded SET_CUR"),
            std::string::npos)
      << replayed.err;
  EXPECT_NE(replayed.err.find(", asked SET_CUR"), std::string::npos) << replayed.err;
}

// Lines are written whole as they happen: a run killed in the middle leaves a trace that reads.
TEST_F(ToolTraceTest, ARunKilledInTheMiddleLeavesAUsableTrace) {
  const std::string program = ws_.file("tarnwick");
  std::vector<std::string> env = {"TARNWICK_SIM=bench.ini", "TARNWICK_TRACE=killed.jsonl",
                                  "XDG_RUNTIME_DIR=" + ws_.path(), "PATH=/usr/bin:/bin"};
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string arg0 = program, arg1 = "-silent";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, ws_.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, cenv.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Wait (bounded) until the download is under way, then kill it without warning.
  for (int i = 0; i < 600 && lines(ws_.file("killed.jsonl")).size() < 150; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ASSERT_TRUE(WIFSIGNALED(raw));
  std::vector<host::TraceLine> read;
  std::string error;
  ASSERT_TRUE(host::readTrace(ws_.file("killed.jsonl"), read, &error)) << error;
  EXPECT_GE(read.size(), 150u);
}

// The probe's recorded session reads and never writes the flash: no write-enable, erase or
// program opcode goes to the SPI output register, and the flash file is unchanged. Its replay
// prints the same report.
TEST_F(ToolTraceTest, AProbeRecordingIsReadOnlyAndReplaysToTheSameReport) {
  const std::vector<uint8_t> before = ws_.flash();
  ProgramRun recorded =
      ws_.run(kBuiltProbe, {"--record", "probe.jsonl"}, {"TARNWICK_SIM=bench.ini", kVirtualClock});
  ASSERT_EQ(recorded.status, 0) << recorded.out << recorded.err;
  EXPECT_NE(recorded.out.find("  chip: code 112"), std::string::npos) << recorded.out;
  EXPECT_NE(recorded.out.find("  flash: type 23, 64 KiB"), std::string::npos) << recorded.out;
  EXPECT_NE(recorded.err.find("trace written to probe.jsonl"), std::string::npos) << recorded.err;
  EXPECT_EQ(ws_.flash(), before);

  std::vector<host::TraceLine> trace;
  std::string error;
  ASSERT_TRUE(host::readTrace(ws_.file("probe.jsonl"), trace, &error)) << error;
  EXPECT_EQ(trace.front().event["tool"], "tarnwick-probe");
  // What writes a flash: on the register path an opcode byte to the SPI output register
  // (register address by SET_CUR of control 2, value by control 3), and on the block path the
  // sector erase (control 13), a block write (15) or a packet of data (22; its 4-byte form only
  // sets a read address).
  const std::set<int> writingOpcodes = {0x06, 0x02, 0x20, 0x52, 0xD8, 0xC7, 0x60, 0xD7, 0x01};
  int address = -1;
  bool flashIdentified = false;
  for (const auto& l : trace) {
    auto k = host::requestKind(l.event);
    if (!k) continue;
    auto bytes = base::parseHexBytes(host::stringMember(l.event, "d"));
    ASSERT_TRUE(bytes || k->query == host::XuQuery::GetLen) << l.number;
    if (k->query == host::XuQuery::SetCur && k->selector == 2 && bytes->size() == 2) {
      address = (*bytes)[0] | (*bytes)[1] << 8;
    }
    if (k->query == host::XuQuery::SetCur && k->selector == 3 && address == camlib::reg::kSpiOut) {
      EXPECT_EQ(writingOpcodes.count((*bytes)[0]), 0u) << "line " << l.number;
      flashIdentified |= (*bytes)[0] == 0x9F;
    }
    if (k->query == host::XuQuery::SetCur) {
      EXPECT_NE(k->selector, 13) << "an erase at line " << l.number;
      EXPECT_NE(k->selector, 15) << "a block write at line " << l.number;
      EXPECT_FALSE(k->selector == 22 && bytes->size() != 4) << "a packet at line " << l.number;
      flashIdentified |= k->selector == 8 && bytes->size() == 1 && (*bytes)[0] == 0x9F;
    }
  }
  // The session did reach the flash: its identification command is in the trace.
  EXPECT_TRUE(flashIdentified);

  ProgramRun replayed = ws_.run(kBuiltProbe, {"--identify"}, {"TARNWICK_REPLAY=probe.jsonl"});
  EXPECT_EQ(replayed.status, recorded.status) << replayed.err;
  EXPECT_EQ(replayed.out, recorded.out);
}

// The recording of tarnwick on the Linux backend under umockdev (tests/umockdev, kept in
// tests/data/traces) replays here, without umockdev, to the same result and requests.
TEST_F(ToolTraceTest, TheLinuxRecordingUnderUmockdevReplaysWithoutIt) {
  const std::string trace = std::string(TARNWICK_TEST_DATA) + "/traces/linux_update_112.jsonl";
  std::vector<host::TraceLine> read;
  std::string error;
  ASSERT_TRUE(host::readTrace(trace, read, &error)) << error;
  EXPECT_EQ(read.front().event["backend"], "linux");
  ProgramRun replayed = ws_.tarnwick({"TARNWICK_REPLAY=" + trace, "TARNWICK_TRACE=again.jsonl"});
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  EXPECT_EQ(ws_.readText("result.txt"), "pass");
  EXPECT_EQ(requestLines(ws_.file("again.jsonl")), requestLines(trace));
}

}  // namespace
}  // namespace tracetest
