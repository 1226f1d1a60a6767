// A copy of tarnwick as it is built or installed (/usr/bin/tarnwick) carries no firmware package:
// it cannot update a camera. Started so, the tool says that plainly, and how to get a copy that
// carries firmware, instead of looking for cameras it could not update. A packed copy (any
// package, even one without entries) keeps the tool's rules.
#pragma once

#include <string>

#include "app/result.h"

namespace app {

// The exit code of such a run: "Binary load fail", there is no firmware to load.
inline constexpr UpdateResult kNoFirmwareExitCode = result::kBinaryLoadFail;

// True when the executable file holds no resources at all (no package container). A file that
// cannot be read, or a damaged container, counts as a packed copy: the run then reports it.
bool carriesNoFirmware(const std::string& executablePath);

// What the window and standard error say: that this copy carries no firmware, and the two ways
// to get one that does (the camera maker's packed copy, or tarnwick-pack from this program).
std::string noFirmwareMessage(const std::string& executablePath);

}  // namespace app
