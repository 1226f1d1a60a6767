/*
 * Turns the parsed option map into run switches; these only ever set values to 1.
 */
#include "app/command_line_options.h"

namespace app {

bool isEditorMode(const CCommandLineInfoEx& cmd) {
  return cmd.has(kEditorOption);
}

void applyCommandLine(const CCommandLineInfoEx& cmd, RunOptions& options) {
  for (const auto& option : kSwitchOptions) {
    for (std::string_view name : option.names) {
      // Empty slots are skipped, so a bare "-" (stored under an empty name) sets nothing.
      if (!name.empty() && cmd.has(name)) {
        options.*option.field = 1;
        break;
      }
    }
  }
  // "run-close" wins when both forms are given; with neither, autoExecute and autoClose keep their
  // values.
  if (cmd.has(kRunCloseOption)) {
    options.autoExecute = 1;
    options.autoClose = 1;
  } else if (cmd.has(kRunOption)) {
    options.autoExecute = 1;
    options.autoClose = 0;
  }
}

}  // namespace app
