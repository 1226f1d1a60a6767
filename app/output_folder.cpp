/*
 * Chooses the folder for the run's files. It uses the executable's folder when that is writable
 * and not a system folder, else the user's state folder, which it creates owner-only.
 * runOutputFolder says which on standard error only once per process, though each call chooses
 * again.
 */
#include "app/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/paths.h"

namespace app {

namespace {

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Makes each missing folder of the path owner-only; the last one must be a real folder (not a
// link) owned by the user.
bool makeOwnFolder(const std::string& path, std::string* error) {
  // Starting at index 1 skips the root. For "/home/u/.local/state/tarnwick" it makes "/home",
  // "/home/u", and so on. EEXIST is ignored, and existing folders keep their mode.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  // lstat, so a link at the last component fails the ownership check.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    *error = path + ": not a folder of this user's";
    return false;
  }
  return true;
}

}  // namespace

bool isSystemFolder(const std::string& folder) {
  // The prefixes carry a trailing slash, so "/usrlocal" is not a system folder.
  return folder == "/bin" || folder == "/sbin" || folder == "/usr" || startsWith(folder, "/usr/") ||
         startsWith(folder, "/bin/") || startsWith(folder, "/sbin/");
}

std::string userStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is ignored, and the next source is tried.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tarnwick";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/tarnwick";
  return {};
}

OutputFolder chooseOutputFolder(const std::string& executableFolder) {
  OutputFolder out;
  if (!isSystemFolder(executableFolder) && ::access(executableFolder.c_str(), W_OK) == 0) {
    out.path = executableFolder;
    return out;
  }
  out.installed = true;
  const std::string state = userStateFolder();
  if (state.empty()) {
    out.error = "neither XDG_STATE_HOME nor HOME names a folder";
    return out;
  }
  // On failure, path stays empty and error holds the reason.
  if (makeOwnFolder(state, &out.error)) out.path = state;
  return out;
}

std::string runOutputFolder() {
  const std::string exeFolder = base::moduleDirectory();
  const OutputFolder out = chooseOutputFolder(exeFolder);
  // One flag for the process, so the notice appears on the first installed call only.
  static std::once_flag said;
  if (out.installed) {
    std::call_once(said, [&] {
      if (out.path.empty())
        std::fprintf(stderr,
                     "tarnwick: this copy is installed in %s, which it does not write to, and "
                     "its state folder cannot be made (%s): no run log or result files\n",
                     exeFolder.c_str(), out.error.c_str());
      else
        std::fprintf(stderr,
                     "tarnwick: this copy is installed in %s; its run log, result.txt and "
                     "result.json are in %s\n",
                     exeFolder.c_str(), out.path.c_str());
      std::fflush(stderr);
    });
  }
  return out.path;
}

}  // namespace app
