// The editor's copy of the executable and the hand-over that swaps the edited copy in.
//
// A running program should not rewrite its own file, so the editor works on a copy in the
// temporary folder and, on "Save", starts a small /bin/sh script and ends. The script waits,
// copies the edited copy next to the executable and renames it over the executable, so that at
// every moment a complete executable exists under the executable's name. If the swap fails,
// the old executable and the edited copy both stay.
#pragma once

#include <string>

namespace editor {

struct EditorCopy {
  std::string executablePath;
  std::string copyPath;    // <temp>/<guid>.tmp
  std::string scriptPath;  // <temp>/<guid>.sh
};

// Copies the executable to a new file in the temporary folder (created exclusively, owner-only).
// The GUID names both the copy and the later script. False when the copy cannot be made.
bool MakeEditorCopy(const std::string& executablePath, EditorCopy& copy);

// The replacement script for the paths (UTF-8 text). waitSeconds is the pause that lets the tool's
// process end before the swap.
std::string ComposeReplacementScript(const EditorCopy& copy, unsigned mode,
                                     unsigned waitSeconds = 2);

// Writes the script (exclusive, owner-only) and starts it detached with /bin/sh. False when
// the script cannot be written or started; nothing is replaced then.
bool StartReplacement(const EditorCopy& copy, unsigned waitSeconds = 2);

// Starts the replacement and ends the process with exit code 88. When the script cannot be
// started it answers false and the process goes on (the edited copy is kept).
bool ReplaceExecutable(const EditorCopy& copy);

inline constexpr int kReplaceExitCode = 88;

}  // namespace editor
