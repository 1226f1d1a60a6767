// The service tools' manual pages and their --help name the same options and verbs: an option
// added to one and forgotten in the other is caught here.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/history/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kTools = std::string(TARNWICK_BUILD_DIR) + "/tools/";
const std::filesystem::path kPages =
    std::filesystem::path(TARNWICK_TEST_DATA) / ".." / ".." / "packaging" / "man";

// Every "--word" of a text (the manual's "\-\-word" read as "--word").
std::set<std::string> optionsIn(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::set<std::string> found;
  const std::regex option(R"(--[a-z][a-z-]*[a-z])");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    found.insert(it->str());
  return found;
}

TEST(ToolPages, HelpAndManualPageNameTheSameOptions) {
  struct Tool {
    const char* name;
    std::set<std::string> words;  // verbs or other words both must name
  };
  const Tool tools[] = {
      {"tarnwick-flash", {"info", "read", "verify", "write", "backup", "restore", "spi_flash", "otp",
                          "eeprom", "module_flash"}},
      {"tarnwick-station", {"TARNWICK_SIM"}},
      {"tarnwick-history", {"pass", "fail", "interrupted", "running"}},
  };
  testutil::TempDir dir;
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.name);
    const testutil::Ran help = testutil::runInFolder(dir.path(), "'" + kTools + t.name + "' --help");
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string page = testutil::readText((kPages / (std::string(t.name) + ".1")).string());
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(optionsIn(help.out), optionsIn(page));
    const std::string plainPage = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    for (const std::string& w : t.words) {
      EXPECT_NE(help.out.find(w), std::string::npos) << w;
      EXPECT_NE(plainPage.find(w), std::string::npos) << w;
    }
  }
}

}  // namespace
