// The verbs of tarnwick-flash: info, read, verify, write, restore.
#pragma once

#include <cstdio>

#include "tools/flash/flash_options.h"

namespace flash_tool {

// Runs the verb on the chosen camera; returns the exit status.
int runVerb(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace flash_tool
