// Forwarding of the camera library's log lines into the tool's messages.
//
// Once the settings are read, the library's callback route is pointed at the sink (the message
// log, tag -1) and its level becomes 12, so that error (8) and debug (4) lines arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace app {

inline constexpr int32_t kForwardedLibraryLogLevel = 12;

void installLibraryLogForwarding(std::function<void(std::string_view line)> sink);

// The callback handed to the library: passes one line to the installed sink.
void forwardLibraryLogLine(const char* line);

}  // namespace app
