// Recording the Linux backend: tarnwick updates the camera through the kernel's interfaces with
// TARNWICK_TRACE set, and the same tarnwick, outside umockdev (no preload, the real /sys and
// /dev), replays the recording to the same result and the same requests. With
// TARNWICK_RECORD_TRACES=1 (scripts/record-traces) the recording becomes the regression trace
// tests/data/traces/linux_update_112.jsonl.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "camlib/host/trace/trace_codec.h"
#include "tests/umockdev/tool_fixture.h"

namespace umocktest {
namespace {

std::vector<std::string> requestLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto e = nlohmann::json::parse(line, nullptr, false);
    // Durations are the camera's (and, in a replay, the virtual clock's), not the request.
    if (e.is_object()) e.erase("t");
    if (camlib::host::requestKind(e) || camlib::host::stringMember(e, "k") == "open")
      out.push_back(e.dump());
  }
  return out;
}

class LinuxTraceTest : public ToolFixture {
 protected:
  // Runs the workspace's tarnwick -silent with a clean environment: no umockdev preload.
  int runWithoutUmockdev(const std::string& env, std::string* output) {
    const std::string out = dir_.file("replay-output.txt");
    const std::string command = "cd '" + dir_.path() + "' && env -i PATH=/usr/bin:/bin HOME='" +
                                dir_.path() + "' XDG_RUNTIME_DIR='" + dir_.path() + "' " + env +
                                " ./tarnwick -silent >'" + out + "' 2>&1";
    const int raw = std::system(command.c_str());
    *output = readText("replay-output.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
};

TEST_F(LinuxTraceTest, ARecordingUnderUmockdevReplaysWithoutIt) {
  makeWorkspace();
  umock::ProgramResult r = tarnwick({"-silent"}, {"TARNWICK_TRACE=" + dir_.file("linux.jsonl")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(flashHead(), image_);
  const std::string recording = dir_.file("linux.jsonl");
  std::ifstream header(recording);
  std::string first;
  std::getline(header, first);
  EXPECT_NE(first.find("\"backend\":\"linux\""), std::string::npos) << first;

  ::unlink(dir_.file("result.txt").c_str());
  std::string output;
  const int status = runWithoutUmockdev(
      "TARNWICK_REPLAY='" + recording + "' TARNWICK_TRACE='" + dir_.file("again.jsonl") + "'",
      &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(readText("result.txt"), "pass");
  const auto recorded = requestLines(recording);
  EXPECT_GT(recorded.size(), 300u);
  const auto again = requestLines(dir_.file("again.jsonl"));
  EXPECT_EQ(again.size(), recorded.size());
  for (size_t i = 0; i < std::min(again.size(), recorded.size()); ++i) {
    ASSERT_EQ(again[i], recorded[i]) << "request " << i;
  }

  const char* record = std::getenv("TARNWICK_RECORD_TRACES");
  if (record != nullptr && std::string(record) == "1") {
    const std::string kept = std::string(TARNWICK_TEST_DATA) + "/traces/linux_update_112.jsonl";
    std::filesystem::copy_file(recording, kept,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace umocktest
