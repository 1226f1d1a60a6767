// The regression traces: one recorded update per chip generation, kept in tests/data/traces.
// Each replays against today's download procedure; a procedure that asks anything else of the
// camera stops at the first request that differs. When a procedure changes on purpose,
// scripts/record-traces records them again (TARNWICK_RECORD_TRACES=1 makes this test write them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/param_names.h"
#include "tests/support/temp_dir.h"
#include "tests/trace/trace_rig.h"

namespace tracetest {

void PrintTo(const UpdateCase& c, std::ostream* os) {
  *os << c.name;
}

namespace {

const std::string kTraces = std::string(TARNWICK_TEST_DATA) + "/traces/";

class RegressionTrace : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(RegressionTrace, ReplaysToTheRecordedOutcome) {
  const UpdateCase& c = GetParam();
  const std::string trace = kTraces + c.name + ".jsonl";
  const char* record = std::getenv("TARNWICK_RECORD_TRACES");
  if (record != nullptr && std::string(record) == "1") {
    UpdateOutcome recorded = recordUpdate(c, trace);
    ASSERT_EQ(recorded.status, c.expected);
    // The flash holds the image (some generations write the flash type or boot fields into a
    // few bytes of it), or, where the download is refused, the old image untouched.
    const std::vector<uint8_t> image = c.expected == S_OK ? newImage(c) : oldImage(c);
    ASSERT_EQ(recorded.flash.size(), newImage(c).size());
    ASSERT_GE(image.size(), recorded.flash.size());
    size_t differing = 0;
    for (size_t i = 0; i < recorded.flash.size(); ++i) differing += recorded.flash[i] != image[i];
    ASSERT_LE(differing, c.expected == S_OK ? 16u : 0u);
  }
  ASSERT_TRUE(std::filesystem::exists(trace)) << trace << ": run scripts/record-traces";
  ReplayOutcome replayed = replayUpdate(c, trace);
  EXPECT_TRUE(replayed.divergences.empty()) << replayed.divergences.front();
  EXPECT_EQ(replayed.status, c.expected);
  EXPECT_EQ(replayed.unanswered, 0u);
}

// One generation each that has a download of its own, with the smallest image of its first form
// on a 64 KB part, which keeps the files small (sizes in tests/data/traces/README.md).
const UpdateCase kCases[] = {
    {"update_101", 101, 23, 0}, {"update_102", 102, 23, 0}, {"update_103", 103, 23, 0},
    {"update_104", 104, 23, 0}, {"update_105", 105, 23, 0}, {"update_107", 107, 23, 0},
    {"update_109", 109, 23, 0}, {"update_110", 110, 23, 0}, {"update_111", 111, 23, 0},
    {"update_112", 112, 23, 0}, {"update_113", 113, 23, 0}, {"update_114", 114, 23, 0},
    // 115 has no download of its own: the trace pins that its update is refused before anything
    // reaches the flash (no erase, program or write enable).
    {"update_115", 115, 23, 0, false, E_NOTIMPL},
};

INSTANTIATE_TEST_SUITE_P(Generations, RegressionTrace, ::testing::ValuesIn(kCases),
                         testutil::CaseName());

}  // namespace
}  // namespace tracetest
