// The editor path of the tool: the menu on a copy of the running executable.
#pragma once

namespace editor::ui {

// Runs the editor menu, unlocked, on the running executable (a Qt application is made when there
// is none), and deletes the working copy when the menu returns. Answers the process's exit code.
int runEditor(int argc, char** argv);

}  // namespace editor::ui
