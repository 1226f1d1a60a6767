#include <gtest/gtest.h>

#include "log_fixture.h"

using namespace camlib;

namespace {

using logtest::LogSandbox;

const char* const kGuidLog = "8C1AE37E-58C1-4EAE-9A7D-4C6F5B05596B.log";
constexpr int32_t kAllFlags[] = {kLogInf, kLogWrn, kLogDbg, kLogErr, kLogEtc, kLogBmk, kLogTrace};

class LoggerDat : public LogSandbox {
 protected:
  // Logs one line per flag and returns the tags that reached the module folder's files.
  std::string writtenTags() {
    for (int32_t flag : kAllFlags) LogTwin(flag, 1, "x");
    std::string tags;
    for (const char* name : {kGuidLog, "TRACE.log"}) {
      std::string text = readFile(module_ / name);
      for (int32_t flag : kAllFlags) {
        if (text.find(LogTag(flag)) != std::string::npos) tags += LogTag(flag);
      }
    }
    return tags;
  }
};

// Each key enables its flag in the module folder, even without LogToTemp; [ETC] is "HAD".
TEST_F(LoggerDat, KeysEnableTheirFlags) {
  struct Case {
    const char* text;
    const char* tags;
  } cases[] = {
      {"Life=0\nDBG=1\nINF=0\nWRN=0\nERR=0\nHAD=0\nBMK=0\nTRACE=0\n", "[DBG]"},
      {"Life=0\nHAD=1\nTRACE=7\n", "[ETC][TRACE]"},
      {"Life=0\r\nERR=1\r\nWRN=-1\r\n", "[WRN][ERR]"},
      {"INF=1\nLife=0\nBMK=1", "[INF][BMK]"},
      {"Life=0\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    logtest::fs::remove(module_ / kGuidLog);
    logtest::fs::remove(module_ / "TRACE.log");
    writeLoggerDat(c.text);
    DeleteDebugMessage();
    EXPECT_TRUE(GetDebugMessage()->FileEnabled());
    EXPECT_EQ(writtenTags(), c.tags);
  }
}

TEST_F(LoggerDat, WritesExactLinesIntoTheModuleFolder) {
  writeLoggerDat("Life=0\nERR=1\nTRACE=1\n");
  LIB_LOG_HRESULT(static_cast<int32_t>(0x80070015u));
  EXPECT_EQ(readFile(module_ / kGuidLog).substr(0, 34), "[ERR][9.2201.14.6][05:06:07.089] [");
  EXPECT_NE(readFile(module_ / kGuidLog).find("] [0x80070015] The device is not ready.\r\n"),
            std::string::npos);
  EXPECT_NE(readFile(module_ / "TRACE.log").find("[TRACE][9.2201.14.6][05:06:07.089] ["),
            std::string::npos);
  EXPECT_TRUE(filesIn(temp_).empty());
}

// Life is a date YYYYMMDD in local time: valid up to the day before, expired from that day on;
// 0 never expires.
TEST_F(LoggerDat, ExpiresOnItsDate) {
  struct Case {
    const char* life;
    int64_t now;  // local (UTC) seconds
    bool valid;
  } cases[] = {
      {"20260304", logtest::kWallSeconds, false},  // today
      {"20260305", logtest::kWallSeconds, true},   // tomorrow
      {"20260303", logtest::kWallSeconds, false},  // yesterday
      {"20270101", 1798761599, true},              // 2026-12-31 23:59:59
      {"20270101", 1798761600, false},             // 2027-01-01 00:00:00
      {"0", 4102444800, true},                     // 2100-01-01
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.life << " at " << c.now);
    setWallTime(c.now);
    writeLoggerDat(std::string("Life=") + c.life + "\nERR=1\n");
    DeleteDebugMessage();
    EXPECT_EQ(GetDebugMessage()->FileEnabled(), c.valid);
    EXPECT_EQ(GetDebugMessage()->FileAccepts(kLogErr), c.valid);
  }
}

// Files that are not a logger.dat leave the file route off and nothing crashes.
TEST_F(LoggerDat, MalformedFilesGiveTheDefaults) {
  std::string noise;
  for (int i = 0; i < 1000; ++i) noise.push_back(static_cast<char>(i * 37 + 11));
  struct Case {
    const char* name;
    std::string raw;  // written as is (not encrypted)
  } cases[] = {
      {"empty", ""},
      {"random bytes", noise},
      {"one byte", "A"},
      {"17 bytes", std::string(17, '\x7F')},
      {"plain text, not encrypted", "Life=0\nERR=1\n"},
      {"too large", std::string(1 << 20, 'L')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(module_ / "logger.dat", c.raw);
    DeleteDebugMessage();
    EXPECT_FALSE(GetDebugMessage()->FileEnabled());
    EXPECT_EQ(writtenTags(), "");
  }

  writeLoggerDat("ERR=1\nDBG=1\n");  // decrypts, but carries no lifetime
  DeleteDebugMessage();
  EXPECT_FALSE(GetDebugMessage()->FileEnabled());

  logtest::fs::remove(module_ / "logger.dat");
  logtest::fs::create_directory(module_ / "logger.dat");
  DeleteDebugMessage();
  EXPECT_FALSE(GetDebugMessage()->FileEnabled());
}

// An invalid logger.dat changes nothing: the enables from LogToTemp stay.
TEST_F(LoggerDat, ExpiredFileKeepsTheLogToTempEnables) {
  writeSettings("[SETTING]\nLogToTemp=1\nLogLevel=8\n");
  writeLoggerDat("Life=20200101\nDBG=1\nERR=0\n");
  EXPECT_FALSE(GetDebugMessage()->FileEnabled());
  EXPECT_TRUE(GetDebugMessage()->FileAccepts(kLogErr));
  EXPECT_FALSE(GetDebugMessage()->FileAccepts(kLogDbg));
}

}  // namespace
