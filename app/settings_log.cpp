/*
 * Keeps one process-wide sink behind a mutex and routes the camera library's log callback to it:
 * installing replaces the sink, then sets the library's callback and level.
 */
#include "app/settings_log.h"

#include <mutex>

#include "camlib/common/debug_message.h"

using namespace camlib;

namespace app {
namespace {

std::mutex gMutex;
std::function<void(std::string_view)> gSink;

}  // namespace

void installLibraryLogForwarding(std::function<void(std::string_view line)> sink) {
  {
    std::lock_guard lock(gMutex);
    gSink = std::move(sink);
  }
  CDebugMessage* log = GetDebugMessage();
  log->SetLogCallback(&forwardLibraryLogLine);
  log->SetLogLevel(kForwardedLibraryLogLevel);
}

void forwardLibraryLogLine(const char* line) {
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard lock(gMutex);
    // The sink is copied so that it runs without the lock held.
    sink = gSink;
  }
  if (sink && line) sink(line);
}

}  // namespace app
