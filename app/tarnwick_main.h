// The body of the tarnwick executable.
#pragma once

#include <functional>
#include <optional>

#include "app/run_options.h"

namespace app {

inline constexpr char kNoDisplayMessage[] =
    "tarnwick: no display available; running without the window.";

// Runs the operator path in a window; nothing when no display is available.
using WindowRunner = std::function<std::optional<int>(const RunOptions&)>;

// Parses the command line, takes the single-instance lock and chooses the path. A refused
// second instance prints the message on standard error and ends with exit code 1. The operator
// path runs in the window when a window runner is given and the run is not silent; silent runs,
// and runs that find no display (said once on standard error), go without a window (the
// headless view). The package editor is not part of this program yet and its path ends here.
int tarnwickMain(int argc, const char* const* argv, const WindowRunner& window = {});

}  // namespace app
