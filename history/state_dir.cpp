/*
 * Derives the state folder from XDG_STATE_HOME, falling back to HOME, names the history file and
 * backup folder below it, and creates folders with owner-only mode. An empty answer means neither
 * variable gives a usable folder.
 */
#include "history/state_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace history {

std::string stateDirectory() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // An empty or relative XDG_STATE_HOME is ignored and HOME is tried instead.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tarnwick";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/tarnwick";
  return {};
}

std::string defaultHistoryPath() {
  const std::string dir = stateDirectory();
  return dir.empty() ? dir : dir + "/history.sqlite";
}

std::string defaultBackupDirectory() {
  const std::string dir = stateDirectory();
  return dir.empty() ? dir : dir + "/backups";
}

bool makePrivateDirectories(const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = "no folder";
    return false;
  }
  // Starting at 1 skips the root slash; each prefix is made in turn, so "/a/b" tries "/a" then
  // "/a/b". Folders that exist already keep their mode.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  // mkdir's EEXIST is also returned for a file, so the final stat refuses a path that exists but
  // is not a folder.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = path + ": not a folder";
    return false;
  }
  return true;
}

}  // namespace history
