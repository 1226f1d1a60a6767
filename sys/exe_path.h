// The path of the running executable.
#pragma once

#include <string>

namespace sys {

// The running executable's file (from /proc/self/exe); empty when it cannot be read.
std::string executablePath();

}  // namespace sys
