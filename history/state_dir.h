// Where state that outlives a run lives: $XDG_STATE_HOME/tarnwick/ (default
// ~/.local/state/tarnwick/), with the update history and the backups below it.
#pragma once

#include <string>

namespace history {

// "$XDG_STATE_HOME/tarnwick" (an absolute XDG_STATE_HOME only), else "$HOME/.local/state/tarnwick";
// empty when neither gives a folder.
std::string stateDirectory();
// stateDirectory() + "/history.sqlite" (empty when there is no state folder).
std::string defaultHistoryPath();
// stateDirectory() + "/backups" (empty when there is no state folder).
std::string defaultBackupDirectory();

// Creates the folder and its missing parents; the folders it creates are owner-only (0700).
// False with *error when the folder does not exist afterwards.
bool makePrivateDirectories(const std::string& path, std::string* error);

}  // namespace history
