/*
 * Six threads each log 400 lines while thread 0 keeps deleting and re-creating the logger. The
 * test then checks that the temporary-folder file, the debugger capture and the callback capture
 * each hold all 2400 lines, whole and in per-thread order. The callback and level are saved before
 * the threads start, so each re-created logger gets them back.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "base/strings.h"
#include "log_fixture.h"

using namespace camlib;

namespace {

class LogConcurrency : public logtest::LogSandbox {};

// Threads logging at once, while the logger is re-created and its settings applied: every line
// of the file, the debugger output and the callback arrives whole.
TEST_F(LogConcurrency, LinesNeverInterleave) {
  writeSettings("[SETTING]\nLogToTemp=1\nLogLevel=12\n");
  SetSavedLogCallback(logtest::captureCallback);
  SetSavedLogLevel(kLogErr | kLogDbg);
  ApplySavedLogSettings();
  constexpr int kThreads = 6;
  constexpr int kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Odd threads log [ERR] and even threads log [DBG]. The tail is i % 50 copies of the
        // letter 'a' + t, so bytes from two threads mixed into one line fail the exact match.
        LogTwin(t % 2 ? kLogErr : kLogDbg, 7, "thread %d line %d %s\r\n", t, i,
                std::string(static_cast<size_t>(i % 50), 'a' + static_cast<char>(t)).c_str());
        if (t == 0 && i % 100 == 99) {
          DeleteDebugMessage();
          ApplySavedLogSettings();
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  auto expectedText = [](int t, int i) {
    return base::format(
        "thread %d line %d %s\r\n", t, i,
        std::string(static_cast<size_t>(i % 50), 'a' + static_cast<char>(t)).c_str());
  };
  auto check = [&](const std::vector<std::string>& lines, const std::string& prefixOf,
                   const char* name) {
    SCOPED_TRACE(name);
    std::map<int, int> nextLine;  // lines of one thread arrive in order
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const std::string& line : lines) {
      int t = -1;
      int i = -1;
      size_t at = line.find("thread ");
      ASSERT_NE(at, std::string::npos) << line;
      ASSERT_EQ(std::sscanf(line.c_str() + at, "thread %d line %d", &t, &i), 2) << line;
      std::string tag = t % 2 ? "[ERR]" : "[DBG]";
      ASSERT_EQ(line,
                (prefixOf == "file" ? fileLine(tag, "[00007] ") : tag + " ") + expectedText(t, i));
      // nextLine[t] starts at 0 through the map's default, so each thread's lines must arrive as
      // 0, 1, 2, … with no gap or repeat.
      EXPECT_EQ(nextLine[t]++, i);
    }
  };

  std::vector<std::string> fileLines;
  std::istringstream file(readFile(temp_ / "8C1AE37E-58C1-4EAE-9A7D-4C6F5B05596B.log"));
  // getline drops the '\n', which is put back so file lines compare like the captures; the '\r'
  // stays in place.
  for (std::string line; std::getline(file, line);) fileLines.push_back(line + "\n");
  check(fileLines, "file", "file");
  check(debugLines(), "file", "debugger");
  check(callbackLines(), "callback", "callback");
}

}  // namespace
