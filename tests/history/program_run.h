// Running the installed-style programs of a test: a command in a folder with the folder's own
// state folder, and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testutil {

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the shell command in dir with XDG_STATE_HOME=dir/state and XDG_RUNTIME_DIR=dir (so that
// the tool's instance lock is this test's, whatever runs beside it); standard output and error
// are kept in dir/out.txt and dir/err.txt.
inline Ran runInFolder(const std::string& dir, const std::string& command) {
  const std::string full = "cd '" + dir + "' && XDG_STATE_HOME='" + dir + "/state' XDG_RUNTIME_DIR='" +
                           dir + "' " + command +
                           " >'" + dir + "/out.txt' 2>'" + dir + "/err.txt'";
  const int raw = std::system(full.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir + "/out.txt"),
          readText(dir + "/err.txt")};
}

}  // namespace testutil
