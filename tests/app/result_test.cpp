/*
 * Checks two things. ResultName looks a status code up in kResultNames and gives "?" for any code
 * the table lacks. endProcess ends the process with the value as its exit status, and for values
 * outside 0 to 255 it first prints the full value on stdout, since the status keeps only the low
 * eight bits.
 */
#include "app/result.h"

#include <gtest/gtest.h>

#include "app/process_exit.h"
#include "app/result_names.h"
#include "tests/sys/child_process.h"

namespace app {
namespace {

TEST(ResultName, TableIsSortedUniqueAndNamed) {
  // Starting below 0 lets code 0 pass, and the strict greater-than check proves order and
  // uniqueness at once.
  UpdateResult previous = -1;
  for (const auto& e : kResultNames) {
    EXPECT_GT(e.code, previous) << "table out of order at " << e.code;
    EXPECT_FALSE(e.name.empty()) << e.code;
    EXPECT_NE(e.name, "?") << e.code;
    previous = e.code;
  }
}

TEST(ResultName, NamesAndUnnamedCodes) {
  const struct {
    UpdateResult code;
    std::string_view name;
  } cases[] = {
      {0, "Success"},
      {1, "Download fail"},
      {14, "Cannot downgrade firmware"},
      {16, "Device ready to update"},
      {17, "?"},  // flash too small: a code without a name
      {18, "?"},
      {31, "Device not found"},
      {101, "No file in SF_IN folder"},
      {129, "Battery status unknown"},
      {256, "?"},
      {258, "?"},  // a BCD version 0x0102 held as the status
      {-1, "?"},
      {0x5566, "Unknown error"},
      {0x5567, "User abort"},
      {0x5568, "?"},
      {INT32_MIN, "?"},
      {INT32_MAX, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultName(c.code), c.name) << c.code;
}

TEST(ProcessExit, ValuesBeyondEightBitsArePrintedInFull) {
  const struct {
    int32_t value;
    int status;
    std::string out;
  } cases[] = {
      {0, 0, ""},
      {31, 31, ""},
      {255, 255, ""},
      {256, 0, "result: 256\n"},  // would otherwise read as success
      {0x0102, 2, "result: 258\n"},
      {3064, 248, "result: 3064\n"},
      {-1, 255, "result: -1\n"},
  };
  // endProcess does not return, so each case runs in a child whose status and stdout the parent
  // reads. For example, 3064 = 11 × 256 + 248, so the status is 248 and the "result:" line carries
  // the full value.
  for (const auto& c : cases) {
    auto child = testing_support::runInChild([&] { endProcess(c.value); });
    ASSERT_TRUE(child.exited) << c.value;
    EXPECT_EQ(child.status, c.status) << c.value;
    EXPECT_EQ(child.out, c.out) << c.value;
  }
}

TEST(ProcessExit, PendingOutputIsFlushedBeforeTheEnd) {
  auto child = testing_support::runInChild([] {
    std::fputs("partial line", stdout);  // buffered, not yet written
    endProcess(3064);
  });
  // The unterminated text comes first, so stdout buffered before the call is written out before
  // the process ends.
  EXPECT_EQ(child.out, "partial lineresult: 3064\n");
}

}  // namespace
}  // namespace app
