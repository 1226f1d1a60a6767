// The operator path of the tool without a window toolkit: the platform (simulated or Linux), the
// package of the running executable, the headless view and the loop on the real clock. Silent
// mode runs here on any machine; without silent mode the pane's text goes to the standard
// output.
#pragma once

#include "app/run_options.h"

namespace app {

// Runs the operator window's logic until the run ends the process (auto-close) or a close
// request arrives while idle (exit code 0). Returns the exit code of the latter; a bench file
// that cannot be used prints the reason and gives 2.
int runOperator(const RunOptions& options);

}  // namespace app
