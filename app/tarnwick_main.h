// The body of the tarnwick executable.
#pragma once

#include <functional>

namespace app {

// Runs the package editor and answers the exit code (the editor dialogs live outside app/).
using EditorRunner = std::function<int()>;

// Parses the command line, takes the single-instance lock and chooses the path. A refused
// second instance prints the message on standard error and ends with exit code 1. The operator
// path runs the update run without a window (the headless view); the editor path, once a running
// instance was asked to close, runs the editor.
int tarnwickMain(int argc, const char* const* argv, const EditorRunner& editor = {});

}  // namespace app
