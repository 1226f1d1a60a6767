// Start-up of the tool before its one dialog runs: the single-instance rule, the command line
// and the run switches, and the choice between the operator window and the package editor.
#pragma once

#include <string_view>

#include "app/command_line.h"
#include "app/run_options.h"
#include "sys/instance_lock.h"

namespace app {

inline constexpr std::string_view kAlreadyRunningMessage =
    "There is already an instance of this application running.";
inline constexpr std::string_view kAlreadyRunningCaption = "Error";
// How long the editor gives a running instance to close before it goes on.
inline constexpr uint32_t kEditorCloseWaitMs = 200;

struct StartupOutcome {
  enum class Path {
    kOperator,  // run the operator window with the options
    kEditor,    // run the package editor, unlocked
    kRefused,   // another operator instance runs: tell the user, end with exit code 1
  };
  Path path = Path::kOperator;
  RunOptions options;
};

// Decides the path. The editor path asks a running instance to close, waits 200 ms on the
// process clock and tries once more to take the lock, whether or not the other instance has
// gone. The operator path fills the switches from the command line; shiftDown is the state of
// the Shift key at this moment.
StartupOutcome startUp(const CCommandLineInfoEx& cmd, sys::InstanceLock& lock, bool shiftDown);

}  // namespace app
