#include "base/debug_output.h"

#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace base {

namespace {
std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;

// Whether the system log can be reached. Without a log socket every syslog call tries to connect
// again (three system calls a line, a second of system time per 100 000 lines, all dropped), so
// the answer is kept and asked again at most every 10 s.
bool systemLogPresent() {
  static bool present = false;
  static std::chrono::steady_clock::time_point askedAt;
  static bool asked = false;
  const auto now = std::chrono::steady_clock::now();
  if (!asked || now - askedAt >= std::chrono::seconds(10)) {
    present = ::access(_PATH_LOG, F_OK) == 0;
    askedAt = now;
    asked = true;
  }
  return present;
}
}  // namespace

void debugOutput(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    g_sink(text);
    return;
  }
  std::string line(text);
  if (systemLogPresent()) syslog(LOG_DEBUG, "%s", line.c_str());
  const char* mirror = std::getenv("TARNWICK_DEBUG_STDERR");
  if (mirror && std::string_view(mirror) == "1") {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void setDebugOutputSink(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace base
