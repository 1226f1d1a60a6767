// The editor's copy of the executable and the hand-over that swaps the edited copy in.
//
// A running program should not rewrite its own file, so the editor works on a copy and, on
// "Save", starts a small /bin/sh script and ends. Everything of the editor run lives in a folder
// made for it (mkdtemp, owner-only) under the temporary folder: the copy and the script. Before
// the process ends, the tool itself writes the new executable as "<executable>.new", created
// exclusively and never through a link, with the executable's permissions; after its pause the
// script only renames that file over the executable (a rename follows no link and never writes
// into another file). So at every moment a complete executable exists under the executable's
// name, and the hand-over acts on no path that another user could change: the private folder is
// the user's alone (the shell reads the script through an inherited descriptor, and the folder is
// gone before the script runs), and "<executable>.new" is made by this process in the
// executable's folder. If anything fails, the old executable stays (a failed rename keeps the
// edited program as "<executable>.new").
#pragma once

#include <cstdint>
#include <string>

namespace editor {

struct EditorCopy {
  std::string executablePath;
  std::string folder;      // <temp>/tarnwick-edit-XXXXXX, owner-only, made for this editor run
  std::string copyPath;    // <folder>/<guid>.tmp
  std::string scriptPath;  // <folder>/<guid>.sh
  // The private folder as it was made: a folder put in its place later is not used.
  uint64_t folderDevice = 0;
  uint64_t folderInode = 0;
};

// Makes the private folder and copies the executable into it (created exclusively,
// owner-only). The GUID names both the copy and the later script. False when the copy cannot be
// made (errno tells why); nothing is left behind then.
bool MakeEditorCopy(const std::string& executablePath, EditorCopy& copy);

// Removes the copy, the script and the private folder (the editor ended without saving).
void RemoveEditorCopy(const EditorCopy& copy);

// "<executable>.new".
std::string NewExecutablePath(const EditorCopy& copy);

// Writes the edited copy as "<executable>.new": the private folder must be the one made for the
// copy, the copy a regular file of this user's in it, and "<executable>.new" must not exist (a
// file or link planted there is refused, never followed or replaced). The new file gets the
// executable's permission bits. False with *error when it cannot be made; nothing is left then.
bool PrepareReplacement(const EditorCopy& copy, std::string* error);

// The replacement script (UTF-8 text). waitSeconds is the pause that lets the tool's process end
// before the swap.
std::string ComposeReplacementScript(const EditorCopy& copy, unsigned waitSeconds = 2);

// Prepares the new executable, writes the script (exclusive, owner-only) and starts it detached
// with /bin/sh, which reads it as /dev/fd/N; then removes the copy, the script and the private
// folder. False with *error when any step fails; then the executable is untouched, no
// "<executable>.new" and no script remain, and the copy is kept.
bool StartReplacement(const EditorCopy& copy, unsigned waitSeconds = 2,
                      std::string* error = nullptr);

// Starts the replacement and ends the process with exit code 88. When it cannot be started it
// answers false and the process goes on (the edited copy is kept).
bool ReplaceExecutable(const EditorCopy& copy);

inline constexpr int kReplaceExitCode = 88;

}  // namespace editor
