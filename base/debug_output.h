// The debugger output channel: syslog at debug priority, mirrored to stderr when
// TARNWICK_DEBUG_STDERR=1. Tests can capture it.
#pragma once

#include <functional>
#include <string_view>

namespace base {

void debugOutput(std::string_view text);

// Replaces the channel (tests); an empty function restores syslog.
void setDebugOutputSink(std::function<void(std::string_view)> sink);

}  // namespace base
