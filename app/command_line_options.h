// The options the tool recognises and the run switches they set. An option is present when its
// name is in the map, whatever its value.
#pragma once

#include <array>
#include <string_view>

#include "app/command_line.h"
#include "app/run_options.h"

namespace app {

// Runs the package editor instead of the operator window.
inline constexpr std::string_view kEditorOption = "didudovwindow";
// Automatic start; "run-close" also ends the process when the run is finished.
inline constexpr std::string_view kRunOption = "run";
inline constexpr std::string_view kRunCloseOption = "run-close";

// A switch set to 1 when any of its names is present.
struct SwitchOption {
  std::array<std::string_view, 4> names;  // unused slots are empty
  int32_t RunOptions::*field;
};

inline constexpr SwitchOption kSwitchOptions[] = {
    {{"s", "S", "silent", "Silent"}, &RunOptions::silent},
    {{"retry", "Retry"}, &RunOptions::retryOnFailure},
    {{"check", "Check"}, &RunOptions::checkOnly},
    {{"getver", "GetVer"}, &RunOptions::reportDeviceVersion},
    {{"getfilever", "GetFileVer"}, &RunOptions::reportFileVersion},
};

bool isEditorMode(const CCommandLineInfoEx& cmd);

// Sets the switches of the operator path from the option map: the switch options, then
// autoExecute and autoClose from "run-close" or "run". Switches whose options are absent keep
// their values.
void applyCommandLine(const CCommandLineInfoEx& cmd, RunOptions& options);

}  // namespace app
