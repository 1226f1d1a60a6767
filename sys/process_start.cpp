#include "sys/process_start.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

extern char** environ;

namespace sys {
namespace {

std::mutex gMutex;
ProcessStarter gStarter;

bool spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // A new session, so that the end of our terminal session does not end the child; no signal
  // blocked, whatever the starting thread blocks.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

}  // namespace

bool startDetachedProcess(const std::vector<std::string>& argv) {
  ProcessStarter starter;
  {
    std::lock_guard lock(gMutex);
    starter = gStarter;
  }
  return starter ? starter(argv) : spawnDetached(argv);
}

void setProcessStarter(ProcessStarter starter) {
  std::lock_guard lock(gMutex);
  gStarter = std::move(starter);
}

}  // namespace sys
