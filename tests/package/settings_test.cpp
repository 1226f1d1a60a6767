/*
 * Checks ReadSettings, which reads the [SETTING] section of setting.ini in a folder and merges it
 * into an options structure that starts with the command line's values. Each test writes the file
 * into a temporary folder and reads it with a package whose executable does not exist, so no
 * embedded copy takes part. The cases cover the defaults for a missing file, how file values
 * combine with command-line values, the range kept for RetryTimes, and the forwarding of library
 * log lines that the call installs.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings_log.h"
#include "base/paths.h"
#include "camlib/common/debug_message.h"
#include "tests/support/temp_dir.h"

using namespace camlib;

namespace {

// The fields the settings touch, with the command line's values.
struct Options {
  int32_t autoClose = 0, autoExecute = 0, failStop = 0, romSearch = 0, eraseSize = 0;
  int32_t writeResultFile = 0, forceUpdate = 0, retryOnFailure = 0, saveLog = 1, powerCheck = 0;
  uint16_t retryTimes = 5;
};

class SettingsTest : public ::testing::Test {
 protected:
  void writeSettings(const std::string& text) {
    testutil::writeFile(dir_.file("setting.ini"), testutil::bytesOf(text));
  }
  Options read(Options options = {}) {
    // The executable does not exist, so the package offers no embedded settings.
    app::FirmwarePackage package(dir_.file("no-such-executable"), [](std::string_view) {});
    package.EnumeratePackage();
    app::ReadSettings(dir_.path(), package, options, [](std::string_view) {});
    return options;
  }
  testutil::TempDir dir_;
};

TEST_F(SettingsTest, AbsentFileGivesTheDefaults) {
  // Without a file several fields move from 0 to 1, so defaults are applied rather than the
  // starting values simply kept.
  const Options o = read();
  EXPECT_EQ(o.autoClose, 0);
  EXPECT_EQ(o.autoExecute, 0);
  EXPECT_EQ(o.failStop, 1);
  EXPECT_EQ(o.romSearch, 1);
  EXPECT_EQ(o.eraseSize, 1);
  EXPECT_EQ(o.writeResultFile, 1);
  EXPECT_EQ(o.forceUpdate, 0);
  EXPECT_EQ(o.retryOnFailure, 1);
  EXPECT_EQ(o.saveLog, 1);
  EXPECT_EQ(o.retryTimes, 5);
  EXPECT_EQ(o.powerCheck, 0);
}

TEST_F(SettingsTest, ValuesCombineWithTheCommandLine) {
  struct Case {
    const char* text;
    Options commandLine;
    int32_t Options::*field;
    int32_t expected;
  };
  Options runClose;
  runClose.autoClose = 1;
  Options retry;
  retry.retryOnFailure = 1;
  // AutoClose 2 ORed with the command line's 1 gives 3, and FailRetry=0 clears retryOnFailure only
  // when the command line left it 0. Numbers are read from their leading digits, and a value with
  // none gives 0.
  const Case cases[] = {
      {"[SETTING]\nAutoClose=2\n", runClose, &Options::autoClose, 3},  // OR: no auto close
      {"[SETTING]\nFailRetry=0\n", {}, &Options::retryOnFailure, 0},
      {"[SETTING]\nFailRetry=0\n", retry, &Options::retryOnFailure, 1},
      {"[setting]\nfailstop=0\n", {}, &Options::failStop, 0},  // names without regard to case
      {"[SETTING]\ncheckac=-1\n", {}, &Options::powerCheck, -1},
      {"[SETTING]\ncheckac=3 batteries\n", {}, &Options::powerCheck, 3},
      {"[SETTING]\nEraseSize=abc\n", {}, &Options::eraseSize, 0},  // no digits: 0
      {"[OTHER]\nFailStop=0\n", {}, &Options::failStop, 1},        // other section ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeSettings(c.text);
    EXPECT_EQ(read(c.commandLine).*c.field, c.expected);
  }
}

TEST_F(SettingsTest, RetryTimesKeepsLowBitsAndCapsAtTen) {
  // The value is cut to 16 bits and taken only up to 10, otherwise 5 stays. So 65546 - 65536 = 10
  // is taken, while 65547 leaves 11 and -1 becomes 65535, both refused.
  const std::pair<const char*, uint16_t> cases[] = {
      {"11", 5}, {"10", 10}, {"0", 0}, {"65546", 10}, {"65547", 5}, {"-1", 5},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    writeSettings(std::string("[SETTING]\nRetryTimes=") + value + "\n");
    EXPECT_EQ(read().retryTimes, expected);
  }
}

TEST_F(SettingsTest, LibraryLinesAreForwardedAtLevelTwelve) {
  std::string forwarded;
  app::FirmwarePackage package(dir_.file("none"), [](std::string_view) {});
  Options o;
  app::ReadSettings(dir_.path(), package, o, [&](std::string_view line) { forwarded += line; });
  // Reading the settings sets the library's log level to 12 and installs forwardLibraryLogLine; an
  // error line reaches the callback, an info line does not.
  EXPECT_EQ(GetDebugMessage()->LogLevel(), 12);
  ASSERT_EQ(GetDebugMessage()->Callback(), &app::forwardLibraryLogLine);
  LIB_LOG(kLogErr, "pExt is NULL\r\n");
  LIB_LOG(kLogInf, "not forwarded\r\n");
  EXPECT_NE(forwarded.find("pExt is NULL\r\n"), std::string::npos) << forwarded;
  EXPECT_EQ(forwarded.find("not forwarded"), std::string::npos) << forwarded;
  // Clearing the forwarding and deleting the debug message keep this state from reaching later
  // tests.
  app::installLibraryLogForwarding({});
  DeleteDebugMessage();
}

}  // namespace
