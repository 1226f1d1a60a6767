// The body of the tarnwick executable.
#pragma once

namespace app {

// Parses the command line, takes the single-instance lock and chooses the path. A refused
// second instance prints the message on standard error and ends with exit code 1. The operator
// path runs the update run without a window (the headless view); the package editor is not
// part of this program yet and its path ends here.
int tarnwickMain(int argc, const char* const* argv);

}  // namespace app
