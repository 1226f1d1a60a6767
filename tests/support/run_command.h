// Runs a shell command line and keeps its exit status and its output (standard output and
// standard error together), as a script that runs one of the tools sees them.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testutil {

struct CommandResult {
  int status = -1;  // the exit status; -1 when the command did not end normally
  std::string out;
};

inline CommandResult runCommand(const std::string& commandLine) {
  CommandResult r;
  FILE* p = ::popen((commandLine + " 2>&1 </dev/null").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace testutil
