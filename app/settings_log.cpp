#include "app/settings_log.h"

#include <mutex>

namespace app {
namespace {

std::mutex gMutex;
LibraryLogControl gControl;
std::function<void(std::string_view)> gSink;

}  // namespace

void setLibraryLogControl(LibraryLogControl control) {
  std::lock_guard lock(gMutex);
  gControl = control;
}

void installLibraryLogForwarding(std::function<void(std::string_view line)> sink) {
  LibraryLogControl control;
  {
    std::lock_guard lock(gMutex);
    gSink = std::move(sink);
    control = gControl;
  }
  if (control.setCallback) control.setCallback(&forwardLibraryLogLine);
  if (control.setLevel) control.setLevel(kForwardedLibraryLogLevel);
}

void forwardLibraryLogLine(const char* line) {
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard lock(gMutex);
    sink = gSink;
  }
  if (sink && line) sink(line);
}

}  // namespace app
