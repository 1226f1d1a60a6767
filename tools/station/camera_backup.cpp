/*
 * Backs up one camera by running tarnwick-flash's backup verb as a child process. The child's
 * stdout and stderr both go to backup.txt in the run folder. When the child has ended, that file
 * is read: the path after the last "backup: " line is the result if the child exited with status
 * 0. Otherwise the file's last non-empty line becomes the error.
 */
#include "tools/station/camera_backup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace station {

namespace {

constexpr char kBackupLine[] = "backup: ";

// tarnwick-flash in the folder of this executable (both are installed side by side).
std::string flashTool() {
  char self[PATH_MAX];
  // readlink does not add a terminator; reading at most sizeof self - 1 bytes and using n as the
  // length stays inside the buffer.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // posix_spawn does not search PATH, so this bare name resolves against the current folder.
  if (n <= 0) return "tarnwick-flash";
  std::string path(self, static_cast<size_t>(n));
  // rfind('/') + 1 keeps the trailing slash, so /usr/bin/tarnwick-station gives
  // /usr/bin/tarnwick-flash.
  return path.substr(0, path.rfind('/') + 1) + "tarnwick-flash";
}

}  // namespace

std::optional<std::string> backUpCamera(const app::CameraPosition& position,
                                        const std::string& backupDir, const std::string& runDir,
                                        std::string* error) {
  const std::string tool = flashTool();
  const std::string output = runDir + "/backup.txt";
  std::vector<std::string> args = {tool, "--plain", "--camera", position.text()};
  if (!backupDir.empty()) {
    args.push_back("--backup-dir");
    args.push_back(backupDir);
  }
  args.push_back("backup");
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must outlive the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The order matters: the file is opened as descriptor 1 first, then 1 is copied onto 2 so stderr
  // lands in the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *error = tool + ": " + std::strerror(spawned);
    return std::nullopt;
  }
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(output);
  std::string path, last;
  for (std::string line; std::getline(in, line);) {
    // A later "backup: " line overwrites an earlier one.
    if (line.rfind(kBackupLine, 0) == 0) path = line.substr(sizeof kBackupLine - 1);
    if (!line.empty()) last = line;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !path.empty()) return path;
  *error = last.empty() ? "tarnwick-flash backup ended without a backup" : last;
  return std::nullopt;
}

}  // namespace station
