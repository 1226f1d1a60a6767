#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"
#include "log_fixture.h"

using namespace camlib;

namespace {

using logtest::captureCallback;
using logtest::LogSandbox;

const char* const kGuidLog = "8C1AE37E-58C1-4EAE-9A7D-4C6F5B05596B.log";

class LogRoutes : public LogSandbox {};

// Without setting.ini and logger.dat: nothing on disk, [DBG] and [ERR] (mask 12) on the
// debugger output and through the callback, until the saved level (errors only) is applied.
TEST_F(LogRoutes, DefaultsWithoutSettings) {
  GetDebugMessage()->SetLogCallback(captureCallback);
  LogTwin(kLogErr, 42, "Parameter is NULL\r\n");
  LogTwin(kLogDbg, 43, "node %d\r\n", 5);
  LogTwin(kLogInf, 44, "VID %04X\r\n", 0x2E7B);
  LogTwin(kLogEtc, 45, "=====  IN %s \r\n", "camera::Get_ASICType");

  EXPECT_EQ(debugLines(), (std::vector<std::string>{
                              fileLine("[ERR]", "[00042] Parameter is NULL\r\n"),
                              fileLine("[DBG]", "[00043] node 5\r\n"),
                          }));
  EXPECT_EQ(callbackLines(),
            (std::vector<std::string>{"[ERR] Parameter is NULL\r\n", "[DBG] node 5\r\n"}));
  EXPECT_TRUE(filesIn(module_).empty());
  EXPECT_TRUE(filesIn(temp_).empty());

  ApplySavedLogSettings();
  LogTwin(kLogDbg, 46, "node %d\r\n", 6);
  LogTwin(kLogErr, 47, "pExt is NULL\r\n");
  EXPECT_EQ(callbackLines().back(), "[ERR] pExt is NULL\r\n");
  EXPECT_EQ(callbackLines().size(), 3u);
}

// The macros number the message with the line of the statement that logs it.
TEST_F(LogRoutes, MacrosCarryTheEmittingLine) {
  writeSettings("[SETTING]\nLogToTemp=1\nLogLevel=127\n");
  GetDebugMessage()->SetLogCallback(captureCallback);
  const int line = __LINE__ + 1;
  LIB_LOG_IN("camera::Get_ASICType");
  LIB_LOG_OUT("camera::Get_ASICType");
  EXPECT_EQ(
      readFile(temp_ / kGuidLog),
      fileLine("[ETC]", base::format("[%05d] ", line) + "=====  IN camera::Get_ASICType \r\n") +
          fileLine("[ETC]",
                   base::format("[%05d] ", line + 1) + "===== OUT camera::Get_ASICType \r\n"));
  EXPECT_EQ(callbackLines(),
            (std::vector<std::string>{"[ETC] =====  IN camera::Get_ASICType \r\n",
                                      "[ETC] ===== OUT camera::Get_ASICType \r\n"}));
}

TEST_F(LogRoutes, LineEndsAreAddedOnlyWhenMissing) {
  GetDebugMessage()->SetLogCallback(captureCallback);
  struct Case {
    const char* text;
    const char* callbackLine;
    const char* numbered;
  } cases[] = {
      {"Invalid FW hash\n", "[ERR] Invalid FW hash\n", "[00007] Invalid FW hash\n"},
      {"Erase finished", "[ERR] Erase finished\r\n", "[00007] Erase finished\r\n"},
      {"ends in CR\r", "[ERR] ends in CR\r\r\n", "[00007] ends in CR\r\r\n"},
      {"", "[ERR] \r\n", "[00007] \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    debug_.clear();
    callback_.clear();
    LogTwin(kLogErr, 7, "%s", c.text);
    EXPECT_EQ(callbackLines(), std::vector<std::string>{c.callbackLine});
    EXPECT_EQ(debugLines(), std::vector<std::string>{fileLine("[ERR]", c.numbered)});
  }
}

// LogToTemp with LogLevel 72: [ERR] and [TRACE] only, into the temporary folder, [TRACE] into
// its own file; the debugger mask of setting.ini applies independently.
TEST_F(LogRoutes, LogToTempWritesTheLevelsOfLogLevel) {
  writeSettings("[SETTING]\nLogToTemp=1\nLogLevel=72\n[DBG]\nDbg_Print_d=1\n");
  for (int32_t flag : {kLogInf, kLogWrn, kLogDbg, kLogErr, kLogEtc, kLogBmk, kLogTrace}) {
    LogTwin(flag, 100, "flag %d", flag);
  }
  EXPECT_EQ(filesIn(temp_), (std::vector<std::string>{kGuidLog, "TRACE.log"}));
  EXPECT_TRUE(filesIn(module_) == std::vector<std::string>{"setting.ini"});
  EXPECT_EQ(readFile(temp_ / kGuidLog), fileLine("[ERR]", "[00100] flag 8\r\n"));
  EXPECT_EQ(readFile(temp_ / "TRACE.log"), fileLine("[TRACE]", "[00100] flag 64\r\n"));
  EXPECT_EQ(debugLines(), std::vector<std::string>{fileLine("[INF]", "[00100] flag 1\r\n")});
}

// A file larger than 512 KiB is deleted before the next line, whether or not that line is
// written; a file of exactly 512 KiB stays.
TEST_F(LogRoutes, RotatesFilesAbove512KiB) {
  writeSettings("[SETTING]\nLogToTemp=1\nLogLevel=8\n");
  struct Case {
    size_t size;
    int32_t flag;
    bool kept;
    bool lineWritten;
  } cases[] = {
      {524288, kLogErr, true, true},
      {524289, kLogErr, false, true},
      {524289, kLogDbg, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " flag " << c.flag);
    std::string old(c.size, 'x');
    writeFile(temp_ / kGuidLog, old);
    LogTwin(c.flag, 1, "next");
    std::string expected = c.kept ? old : "";
    if (c.lineWritten) expected += fileLine(LogTag(c.flag), "[00001] next\r\n");
    std::string now = logtest::fs::exists(temp_ / kGuidLog) ? readFile(temp_ / kGuidLog) : "";
    EXPECT_EQ(now.size(), expected.size());
    EXPECT_TRUE(now == expected);
  }
}

// A link planted under the log file's name in the temporary folder is not followed.
TEST_F(LogRoutes, PlantedLinkInTempFolderIsNotFollowed) {
  writeSettings("[SETTING]\nLogToTemp=1\nLogLevel=8\n");
  writeFile(root_ / "victim", "keep");
  logtest::fs::create_symlink(root_ / "victim", temp_ / kGuidLog);
  LogTwin(kLogErr, 1, "Parameter is NULL\r\n");
  EXPECT_EQ(readFile(root_ / "victim"), "keep");
}

// A message longer than the buffer is cut at 4095 characters in both forms.
TEST_F(LogRoutes, LongMessagesAreCutAtTheBuffer) {
  writeSettings("[SETTING]\nLogToTemp=1\nLogLevel=8\n");
  GetDebugMessage()->SetLogCallback(captureCallback);
  std::string text(5000, 'm');
  LogTwin(kLogErr, 3, "%s", text.c_str());
  EXPECT_EQ(callbackLines(), std::vector<std::string>{"[ERR] " + std::string(4095, 'm') + "\r\n"});
  EXPECT_EQ(readFile(temp_ / kGuidLog),
            fileLine("[ERR]", "[00003] " + std::string(4095 - 8, 'm') + "\r\n"));
}

TEST_F(LogRoutes, CallbackAndLevelSettings) {
  CDebugMessage* log = GetDebugMessage();
  log->SetLogCallback(captureCallback);
  log->SetLogCallback(nullptr);  // an empty callback keeps the installed one
  EXPECT_EQ(log->Callback(), captureCallback);

  log->SetLogLevel(0);  // level 0 passes nothing, not even flag 0
  LogTwin(0, 1, "none");
  LogTwin(kLogErr, 1, "none");
  EXPECT_TRUE(callbackLines().empty());

  log->SetLogLevel(kLogBmk | kLogWrn);
  LogTwin(kLogBmk, 1, "Erase finished");
  LogTwin(kLogErr, 1, "dropped");
  EXPECT_EQ(callbackLines(), std::vector<std::string>{"[BMK] Erase finished\r\n"});
}

// The saved callback and level outlive the logger. A logger re-created while a callback is saved
// starts with both (no line logged before the facade applies them again is lost); without a saved
// callback it reads its level from setting.ini.
TEST_F(LogRoutes, SavedSettingsSurviveRecreation) {
  EXPECT_EQ(SavedLogLevel(), kLogErr);
  writeSettings("[SETTING]\nLogLevel=4\n");
  DeleteDebugMessage();
  EXPECT_EQ(GetDebugMessage()->LogLevel(), 4);
  EXPECT_EQ(GetDebugMessage()->Callback(), nullptr);

  SetSavedLogCallback(captureCallback);
  SetSavedLogLevel(kLogErr | kLogTrace);
  ApplySavedLogSettings();
  EXPECT_EQ(GetDebugMessage()->LogLevel(), kLogErr | kLogTrace);
  EXPECT_EQ(GetDebugMessage()->Callback(), captureCallback);
  DeleteDebugMessage();
  LogTwin(kLogErr, 1, "logged before the settings are applied again");
  EXPECT_EQ(callbackLines(),
            std::vector<std::string>{"[ERR] logged before the settings are applied again\r\n"});
  EXPECT_EQ(GetDebugMessage()->LogLevel(), kLogErr | kLogTrace);
  EXPECT_EQ(GetDebugMessage()->Callback(), captureCallback);

  SetSavedLogCallback(nullptr);  // an empty saved callback leaves the installed one
  ApplySavedLogSettings();
  EXPECT_EQ(GetDebugMessage()->Callback(), captureCallback);
  DeleteDebugMessage();  // and a re-created logger without a saved callback has none
  EXPECT_EQ(GetDebugMessage()->LogLevel(), 4);
  EXPECT_EQ(GetDebugMessage()->Callback(), nullptr);
}

}  // namespace
