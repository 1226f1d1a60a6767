/*
 * Tests how the power check turns a requested level and a system power status into a result code,
 * which texts those codes carry, and how a result code colours the view. Table rows go through
 * app::PowerCheck one at a time, and a failure names the row. For the look, each code is applied
 * to a new HeadlessView and the stored state is read back.
 */
#include <gtest/gtest.h>

#include "app/headless_view.h"
#include "app/power_check.h"
#include "app/result_look.h"

namespace {

using sys::PowerStatus;

// Each power initialiser lists, in order: line state, battery flag, percent (255 unknown), then
// two times that are compared against kLifeTimeUnknown.
struct PowerCase {
  const char* name;
  int32_t level;
  PowerStatus power;
  app::UpdateResult expected;
};

constexpr uint8_t kOn = sys::kAcOnline;
constexpr uint8_t kOff = sys::kAcOffline;
constexpr int32_t kUnknown = sys::kLifeTimeUnknown;

TEST(PowerCheck, AnswersByLevelAndPowerState) {
  // Worked rows: at level 1, battery power gives 99 without looking further. Level 2 does not look
  // at a low battery, while level 3 gives 33. An unknown battery flag gives 129 even with 10
  // percent known. With no battery, any known time gives 128.
  const PowerCase cases[] = {
      {"on AC", 3, {kOn, sys::kBatteryHigh, 90, kUnknown, kUnknown}, 0},
      {"battery, level 1 looks no further", 1, {kOff, sys::kBatteryLow, 10, 600, 3600}, 99},
      {"undetermined line counts as AC", 1, {sys::kAcUnknown, 255, 255, kUnknown, kUnknown}, 0},
      {"low battery on AC, level 3", 3, {kOn, sys::kBatteryLow, 20, kUnknown, kUnknown}, 33},
      {"low battery, level 2 ignores it", 2, {kOn, sys::kBatteryLow, 20, kUnknown, kUnknown}, 0},
      {"low battery on battery power", 3, {kOff, sys::kBatteryLow, 20, 600, 3600}, 33},
      {"unknown percent", 3, {kOn, sys::kBatteryHigh, 255, kUnknown, kUnknown}, 34},
      {"unknown battery status wins",
       3,
       {kOn, sys::kBatteryFlagUnknown, 10, kUnknown, kUnknown},
       129},
      {"no battery, times unknown", 3, {kOn, sys::kNoSystemBattery, 255, kUnknown, kUnknown}, 0},
      {"no battery, a time known", 3, {kOn, sys::kNoSystemBattery, 255, 100, kUnknown}, 128},
      {"no battery, on battery power, a time known",
       3,
       {kOff, sys::kNoSystemBattery, 255, kUnknown, 100},
       128},
  };
  for (const PowerCase& c : cases)
    EXPECT_EQ(app::PowerCheck(c.level, c.power), c.expected) << c.name;
}

// The stored text keeps "%%". Code 128 has no text and gives an empty string.
TEST(PowerCheck, MessagesAreStoredWithTheDoubledPercentSign) {
  EXPECT_EQ(app::powerCheckMessage(33), "System battery power is less than 25%%\r\n");
  EXPECT_EQ(app::powerCheckMessage(99), "Please plugin AC power before update FW\r\n");
  EXPECT_TRUE(app::powerCheckMessage(128).empty());
}

// In the samples, 0 and 15 give green, 16 through 21862 give red, 21863 gives blue, and 5, 17, 258
// and -1 give grey over light grey.
TEST(ResultLook, ColoursByCode) {
  struct Case {
    app::UpdateResult code;
    app::Rgb bar;
    app::Rgb text;
    app::Rgb background;
  };
  using namespace app::colour;
  // The background starts blue so that "unchanged" shows.
  const Case cases[] = {
      {0, kGreen, kBlack, kBlue},       {15, kGreen, kBlack, kBlue},
      {16, kRed, kWhite, kBlue},        {31, kRed, kWhite, kBlue},
      {21862, kRed, kWhite, kBlue},     {21863, kBlue, kWhite, kBlue},
      {5, kGrey, kBlack, kLightGrey},   {17, kGrey, kBlack, kLightGrey},
      {258, kGrey, kBlack, kLightGrey}, {-1, kGrey, kBlack, kLightGrey},
  };
  for (const Case& c : cases) {
    // A new view for each case, so no colour carries over from an earlier code.
    app::HeadlessView view;
    view.setBackgroundColour(kBlue);
    view.setTextColourOverBar(kBlue);
    app::ApplyResultLook(view, c.code);
    const auto s = view.state();
    // No code may leave the percent display on.
    EXPECT_FALSE(s.percentDisplay) << c.code;
    EXPECT_EQ(s.bar, c.bar) << c.code;
    EXPECT_EQ(s.textOverBackground, c.text) << c.code;
    EXPECT_EQ(s.background, c.background) << c.code;
  }
}

}  // namespace
