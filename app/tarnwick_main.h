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
// Runs the package editor and answers the exit code (the editor dialogs live outside app/).
using EditorRunner = std::function<int()>;

// Parses the command line, takes the single-instance lock and chooses the path. A refused
// second instance prints the message on standard error and ends with exit code 1. The operator
// path runs in the window when a window runner is given and the run is not silent; silent runs,
// and runs that find no display (said once on standard error), go without a window (the
// headless view). The editor path, once a running instance was asked to close, runs the editor.
int tarnwickMain(int argc, const char* const* argv, const WindowRunner& window = {},
                 const EditorRunner& editor = {});

}  // namespace app
