/*
 * Checks the text HResultMessage gives for known, numbered and unknown HRESULT codes, and how
 * LogHResult reports one failure. The rows 0x80040201 → #1 and 0x8004FFFF → #65023 both equal the
 * code minus 0x80040200.
 */
#include <gtest/gtest.h>

#include "log_fixture.h"

using namespace camlib;

namespace {

TEST(HResultMessage, TextsAndFallbacks) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x80070015u, "The device is not ready."},
      {0x8007001Fu, "A device attached to the system is not functioning."},
      {0x80070057u, "The parameter is incorrect."},
      {0x8000FFFFu, "Catastrophic failure"},
      {0x80040200u, "Unknown error 0x80040200"},
      {0x80040201u, "IDispatch error #1"},
      {0x8004FFFFu, "IDispatch error #65023"},
      {0x80050000u, "Unknown error 0x80050000"},
      {0x80071234u, "Unknown error 0x80071234"},
      {0x00000001u, "Unknown error 0x1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The cast turns codes above 0x7FFFFFFF into negative int32_t values. "Unknown error 0x1"
    // shows that the fallback prints its hex unpadded.
    EXPECT_EQ(HResultMessage(static_cast<int32_t>(c.code)), c.text);
  }
}

class HResultReport : public logtest::LogSandbox {};

// One failure gives an [ERR] and a [TRACE] line, each in both forms.
TEST_F(HResultReport, ReportsOnceAsErrorAndOnceAsTrace) {
  GetDebugMessage()->SetLogCallback(logtest::captureCallback);
  GetDebugMessage()->SetLogLevel(kLogErr | kLogTrace);
  LogHResult(321, static_cast<int32_t>(0x8007001Fu));
  EXPECT_EQ(callbackLines(),
            (std::vector<std::string>{
                "[ERR] [0x8007001F] A device attached to the system is not functioning.\r\n",
                "[TRACE] [0x8007001F] A device attached to the system is not functioning.\r\n"}));
  // The debugger gets only the [ERR] line, with 321 shown as [00321], while neither callback line
  // carries the number.
  EXPECT_EQ(debugLines(), std::vector<std::string>{fileLine(
                              "[ERR]",
                              "[00321] [0x8007001F] A device attached to the system is not "
                              "functioning.\r\n")});
}

}  // namespace
