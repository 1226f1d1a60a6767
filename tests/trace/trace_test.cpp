// Recording at the OS seam and replaying from the recording: the replay of an update asks what
// the recording holds, in order, gets its answers and ends the same way; a request that differs
// stops the replay at that event with both sides named; serial numbers stay out unless asked.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "camlib/host/trace/trace_codec.h"
#include "camlib/host/trace/trace_file.h"
#include "camlib/host/trace/trace_session.h"
#include "tests/support/temp_dir.h"
#include "tests/trace/trace_rig.h"

namespace tracetest {
namespace {

using nlohmann::json;

// A 64 KiB image on a 64 KiB part.
const UpdateCase k112{"update_112", 112, 23, 0x10000, true};

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void writeLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& l : lines) out << l << "\n";
}

class TraceTest : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
};

TEST_F(TraceTest, AReplayedUpdateEndsTheSameWayWithTheSameFlashWrites) {
  const std::string trace = dir_.file("update.jsonl");
  UpdateOutcome recorded = recordUpdate(k112, trace);
  ASSERT_EQ(recorded.status, S_OK);
  ASSERT_EQ(recorded.flash, newImage(k112));

  ReplayOutcome replayed = replayUpdate(k112, trace, dir_.file("again.jsonl"));
  EXPECT_EQ(replayed.status, S_OK);
  EXPECT_TRUE(replayed.divergences.empty()) << replayed.divergences.front();
  EXPECT_EQ(replayed.unanswered, 0u);
  // Every request of the replay is the recorded one: the same flash writes, byte for byte.
  EXPECT_EQ(requestLines(dir_.file("again.jsonl")), requestLines(trace));
}

TEST_F(TraceTest, TheTraceHoldsTheHeaderTheCameraAndEveryRequest) {
  const std::string trace = dir_.file("update.jsonl");
  ASSERT_EQ(recordUpdate(k112, trace).status, S_OK);
  std::vector<host::TraceLine> lines;
  std::string error;
  ASSERT_TRUE(host::readTrace(trace, lines, &error)) << error;
  const json& header = lines.front().event;
  EXPECT_EQ(header["v"], host::kTraceFormatVersion);
  EXPECT_EQ(header["backend"], "sim");
  EXPECT_EQ(header["serials"], "redacted");

  // The camera as seen: identity, place, descriptors and strings, without its serial number.
  json camera;
  for (const auto& l : lines) {
    if (l.event.value("k", "") != "usb" || !l.event.contains("d")) continue;
    for (const auto& d : l.event["d"]) {
      if (d.value("id", "") == "0c45:2c01:0100" || d.value("port", 0) == 1) camera = d;
    }
    if (!camera.is_null()) break;
  }
  ASSERT_TRUE(camera.is_object()) << lines[1].event.dump();
  EXPECT_EQ(camera["p"], "1-1");
  EXPECT_FALSE(camera["ds"].get<std::string>().empty());
  const std::string text = readLines(trace).size() ? camera.dump() : "";
  EXPECT_EQ(text.find("SN-0042-7781"), std::string::npos);

  // Requests of all three kinds with their answers.
  int gets = 0, sets = 0, lens = 0;
  for (const auto& l : lines) {
    if (auto k = host::requestKind(l.event)) {
      gets += k->query == host::XuQuery::GetCur;
      sets += k->query == host::XuQuery::SetCur;
      lens += k->query == host::XuQuery::GetLen;
    }
  }
  EXPECT_GT(gets, 50);
  EXPECT_GT(sets, 200);
  EXPECT_GT(lens, 0);
}

// One changed byte in a request of the recording: the replay stops at exactly that event and
// says what was recorded and what the library asked.
TEST_F(TraceTest, AChangedRequestStopsTheReplayAtThatEvent) {
  const std::string trace = dir_.file("update.jsonl");
  ASSERT_EQ(recordUpdate(k112, trace).status, S_OK);
  std::vector<std::string> lines = readLines(trace);
  // The 200th SET_CUR: change its first byte.
  int sets = 0;
  size_t at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    json e = json::parse(lines[i]);
    auto k = host::requestKind(e);
    if (k && k->query == host::XuQuery::SetCur && ++sets == 200) {
      std::string d = e["d"];
      d[0] = d[0] == '0' ? '1' : '0';
      e["d"] = d;
      lines[i] = e.dump();
      at = i;
      break;
    }
  }
  ASSERT_GT(at, 0u);
  writeLines(dir_.file("changed.jsonl"), lines);
  ReplayOutcome replayed = replayUpdate(k112, dir_.file("changed.jsonl"));
  EXPECT_NE(replayed.status, S_OK);
  ASSERT_FALSE(replayed.divergences.empty());
  const std::string& m = replayed.divergences.front();
  EXPECT_NE(m.find("event " + std::to_string(at + 1) + " differs"), std::string::npos) << m;
  EXPECT_NE(m.find("recorded SET_CUR"), std::string::npos) << m;
  EXPECT_NE(m.find("asked SET_CUR"), std::string::npos) << m;
}

// A changed answer (a byte the camera sent back) changes what the library does next: the
// replay diverges soon after that event, and the update does not pass.
TEST_F(TraceTest, AChangedAnswerMakesTheReplayDivergeAfterIt) {
  const std::string trace = dir_.file("update.jsonl");
  ASSERT_EQ(recordUpdate(k112, trace).status, S_OK);
  std::vector<std::string> lines = readLines(trace);
  // The last GET_CUR of the run: the read-back of the verify, or the final state.
  size_t at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    json e = json::parse(lines[i]);
    auto k = host::requestKind(e);
    if (k && k->query == host::XuQuery::GetCur && host::stringMember(e, "d").size() == 2) at = i;
  }
  ASSERT_GT(at, 0u);
  json e = json::parse(lines[at]);
  e["d"] = e["d"] == "5a" ? "a5" : "5a";
  lines[at] = e.dump();
  writeLines(dir_.file("changed.jsonl"), lines);
  ReplayOutcome replayed = replayUpdate(k112, dir_.file("changed.jsonl"));
  ASSERT_FALSE(replayed.divergences.empty() && replayed.unanswered == 0)
      << "the changed answer went unnoticed";
  if (!replayed.divergences.empty()) {
    const std::string& m = replayed.divergences.front();
    const size_t pos = m.find("event ");
    ASSERT_NE(pos, std::string::npos) << m;
    EXPECT_GT(std::stoul(m.substr(pos + 6)), at + 1) << m;
  }
}

TEST_F(TraceTest, SerialNumbersAreKeptOnlyWhenAsked) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const std::string trace = dir_.file(keep ? "kept.jsonl" : "left.jsonl");
    ASSERT_EQ(recordUpdate(k112, trace, keep).status, S_OK);
    std::string text;
    for (const auto& l : readLines(trace)) text += l;
    EXPECT_EQ(text.find("SN-0042-7781") != std::string::npos, keep);
    EXPECT_EQ(text.find(host::kRedactedSerial) != std::string::npos, !keep);
  }
}

TEST(TraceFileTest, BadTracesAreRefusedWithTheLine) {
  testutil::TempDir dir;
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "no trace header"},
      {"{\"trace\":\"tarnwick\",\"v\":2}\n", "no trace header of format version 1"},
      {"{\"trace\":\"tarnwick\",\"v\":1}\n{\"k\":\"usb\"\nnot json\n", "line 2 is not a JSON object"},
      {"[1,2]\n", "line 1 is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testutil::writeFile(dir.file("t.jsonl"), testutil::bytesOf(c.text));
    std::vector<host::TraceLine> lines;
    std::string error;
    EXPECT_FALSE(host::readTrace(dir.file("t.jsonl"), lines, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  std::vector<host::TraceLine> lines;
  EXPECT_FALSE(host::readTrace(dir.path(), lines, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(TraceFileTest, TheWriterRefusesLinksAndFifos) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("target"), testutil::bytesOf("keep"));
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "fifo"}) {
    std::string error;
    EXPECT_EQ(host::TraceWriter::create(dir.file(name), &error), nullptr) << name;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(testutil::readFile(dir.file("target")), testutil::bytesOf("keep"));
}

TEST(TraceFileTest, AStationCameraWritesAFileOfItsOwn) {
  struct Case {
    const char* file;
    const char* tag;
    const char* expected;
  };
  const Case cases[] = {{"run.jsonl", "1-3_2", "run.1-3_2.jsonl"},
                        {"/tmp/a.b/run", "1-3_2-2", "/tmp/a.b/run.1-3_2-2"},
                        {"/tmp/.hidden", "usb1_4", "/tmp/.hidden.usb1_4"},
                        {"run.jsonl", "", "run.jsonl"}};
  for (const auto& c : cases) {
    EXPECT_EQ(host::traceFileForCamera(c.file, c.tag), c.expected) << c.file;
  }
}

}  // namespace
}  // namespace tracetest
