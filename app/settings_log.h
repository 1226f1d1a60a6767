// Forwarding of the camera library's log lines into the tool's messages.
//
// The library offers a callback route and a level for it. The tool installs its forwarding once
// its settings are read: each library line goes to the sink (the message log, tag -1) and the
// callback level becomes 12, so that error (8) and debug (4) lines arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "camlib/debug_message.h"

namespace app {

inline constexpr int32_t kForwardedLibraryLogLevel = 12;

// The library's controls of its callback route. The library's log wires them in; while they are
// unset, installing the forwarding only keeps the sink.
struct LibraryLogControl {
  void (*setCallback)(LogCallback callback) = nullptr;
  void (*setLevel)(int32_t level) = nullptr;
};
void setLibraryLogControl(LibraryLogControl control);

void installLibraryLogForwarding(std::function<void(std::string_view line)> sink);

// The callback handed to the library: passes one line to the installed sink.
void forwardLibraryLogLine(const char* line);

}  // namespace app
