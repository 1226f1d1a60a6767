#include "tests/umockdev/harness/program_run.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace umock {
namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

}  // namespace

bool underPreload() {
  const char* p = std::getenv("LD_PRELOAD");
  return p != nullptr && std::strstr(p, "libumockdev-preload") != nullptr;
}

void runUnderPreload(int argc, char** argv) {
  (void)argc;
  if (underPreload()) return;
  const char* old = std::getenv("LD_PRELOAD");
  std::string preload = old && *old ? std::string(kPreload) + ":" + old : kPreload;
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = "verify_asan_link_order=0";
  if (asan && *asan) asanOptions = std::string(asan) + ":" + asanOptions;
  ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
  ::execv("/proc/self/exe", argv);
  std::perror("re-executing under the umockdev preload");
  std::_Exit(127);
}

ProgramResult runProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  ProgramResult result;
  if (argv.empty()) return result;
  // Everything the child needs is prepared before fork: the child only calls async-signal-safe
  // functions.
  std::vector<std::string> envText;
  auto replaced = [&](const char* entry) {
    std::string_view e(entry);
    if (e.rfind("TARNWICK_SIM=", 0) == 0) return true;
    for (const auto& mine : options.environment) {
      size_t eq = mine.find('=');
      if (e.substr(0, eq + 1) == std::string_view(mine).substr(0, eq + 1)) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e) {
    if (!replaced(*e)) envText.emplace_back(*e);
  }
  envText.insert(envText.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp, args;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText = argv;
  for (auto& a : argText) args.push_back(a.data());
  args.push_back(nullptr);
  const bool dropOverride = options.asOrdinaryUser && ::geteuid() == 0;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
    if (dropOverride) {
      // Root passes file modes through these two capabilities; without them in the bounding
      // set, the program keeps them neither now nor after exec.
      ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
      ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, killed ? 1000 : static_cast<int>(std::min<long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n > 0) {
        result.output.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) break;  // every writer has gone
    }
    if (killed) break;
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace umock
