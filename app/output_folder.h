// Where a run writes its run log, "result.txt" and "result.json".
//
// A copy of the tool in a folder of its user's (a packed copy beside its settings) writes them
// beside itself. An installed copy (in a system folder such as /usr/bin, or in any folder its
// user cannot write) writes them into the user's state folder, "$XDG_STATE_HOME/tarnwick"
// (default "~/.local/state/tarnwick", created owner-only), and says where once on standard
// error: a system folder is not the place for a user's files, and the package manager would
// leave them behind.
#pragma once

#include <string>

namespace app {

// True for the folders of installed programs: /bin, /sbin and everything under /usr.
bool isSystemFolder(const std::string& folder);

// "$XDG_STATE_HOME/tarnwick" when that variable is an absolute path, else
// "$HOME/.local/state/tarnwick"; "" when neither can be had.
std::string userStateFolder();

struct OutputFolder {
  std::string path;        // where the run's files go
  bool installed = false;  // true: the state folder, not the executable's folder
  std::string error;       // why the state folder could not be made (then path is "")
};

// The folder for the executable's folder, making the state folder (0700, a real folder of the
// user's, never through a link) when it is needed.
OutputFolder chooseOutputFolder(const std::string& executableFolder);

// The folder for this process's executable; the first call of an installed copy prints
// "tarnwick: ..." on standard error, naming the folder. "" when an installed copy has no state
// folder: then no run file is written.
std::string runOutputFolder();

}  // namespace app
