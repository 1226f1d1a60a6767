#include "base/debug_output.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace base {

namespace {
std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;
}  // namespace

void debugOutput(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    g_sink(text);
    return;
  }
  std::string line(text);
  syslog(LOG_DEBUG, "%s", line.c_str());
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
