/*
 * Checks IniFile parsing and lookup: section and key names match in any case, the first matching
 * entry wins, integer values take a leading decimal number, string values are trimmed and
 * unquoted, and a missing file gives the caller's default.
 */
#include "base/ini.h"

#include <gtest/gtest.h>

namespace {

TEST(Ini, SectionsAndKeysIgnoreCaseAndFirstOccurrenceWins) {
  auto ini = base::IniFile::parse(
      "; comment\n[Setting]\r\nautoclose = 1\r\nAUTOCLOSE=2\n[other]\nAutoClose=7\n");
  EXPECT_EQ(ini.getInt("SETTING", "AutoClose", 0), 1);
  EXPECT_EQ(ini.getInt("OTHER", "autoclose", 0), 7);
  EXPECT_EQ(ini.getInt("SETTING", "Missing", 5), 5);
  EXPECT_EQ(ini.getInt("NOSECTION", "AutoClose", -3), -3);
  EXPECT_EQ(ini.findEntry("setting", "autoclose")->line, 3);
}

TEST(Ini, IntegerValuesTakeTheLeadingDecimalNumber) {
  struct Case {
    const char* value;
    int32_t expected;
  } cases[] = {
      {"12", 12},  {"-1", -1},     {"  42abc", 42}, {"abc", 0},   {"", 0},
      {"0x10", 0}, {"3.9", 3},     {"-", 0},        {"+7", 7},    {"4294967297", 1},
  };
  for (const auto& c : cases) {
    auto ini = base::IniFile::parse(std::string("[S]\nK=") + c.value + "\n");
    // The default 99 never appears here, because the key exists; a value with no number gives 0,
    // not the default.
    EXPECT_EQ(ini.getInt("S", "K", 99), c.expected) << c.value;
  }
}

TEST(Ini, AbsentFileGivesDefaults) {
  EXPECT_EQ(base::iniGetInt("/nonexistent/setting.ini", "SETTING", "LogLevel", 12), 12);
  EXPECT_EQ(base::iniGetString("/nonexistent/setting.ini", "S", "K", "d"), "d");
}

TEST(Ini, StringValuesAreTrimmedAndUnquoted) {
  auto ini = base::IniFile::parse("[S]\na =  hello world \nb=\"quoted\"\nnoequals\n");
  EXPECT_EQ(ini.getString("S", "a"), "hello world");
  EXPECT_EQ(ini.getString("S", "b"), "quoted");
  // "noequals" has no '=', so it is not stored as an entry, which leaves 2.
  EXPECT_EQ(ini.entries().size(), 2u);
}

}  // namespace
