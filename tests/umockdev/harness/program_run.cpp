/*
 * Re-executes the test program under the umockdev preload, and starts programs under test as child
 * processes whose standard output and standard error share one close-on-exec pipe.
 * StartedProgram's constructor builds the child's environment and argument arrays before fork. The
 * child then redirects its streams, changes folder and, as root, drops the two file-mode
 * capabilities. waitForOutput and wait both read the pipe through readOutput into output_, so text
 * read while waiting for a phrase stays in the final result. wait reaps the child and sets pid_ to
 * -1, which signal and the destructor check.
 */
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

// Any LD_PRELOAD list that names libumockdev-preload counts, so a preload set by an outer runner
// counts too.
bool underPreload() {
  const char* p = std::getenv("LD_PRELOAD");
  return p != nullptr && std::strstr(p, "libumockdev-preload") != nullptr;
}

void runUnderPreload(int argc, char** argv) {
  (void)argc;
  // The re-executed process inherits the preload, finds it here and returns, so the execv below
  // runs once.
  if (underPreload()) return;
  const char* old = std::getenv("LD_PRELOAD");
  // The umockdev library goes first and an existing list is kept after it: "libx.so" becomes
  // "libumockdev-preload.so.0:libx.so".
  std::string preload = old && *old ? std::string(kPreload) + ":" + old : kPreload;
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = "verify_asan_link_order=0";
  if (asan && *asan) asanOptions = std::string(asan) + ":" + asanOptions;
  ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
  ::execv("/proc/self/exe", argv);
  // execv returns only on failure; _Exit ends the process without running atexit handlers.
  std::perror("re-executing under the umockdev preload");
  std::_Exit(127);
}

StartedProgram::StartedProgram(const std::vector<std::string>& argv,
                               const ProgramOptions& options) {
  // An empty argv leaves pid_ and out_ at -1: wait returns exitCode -1 with no output,
  // waitForOutput returns false, and the destructor does nothing.
  if (argv.empty()) return;
  deadline_ = std::chrono::steady_clock::now() + options.timeLimit;
  // Everything the child needs is prepared before fork: the child only calls async-signal-safe
  // functions.
  std::vector<std::string> envText;
  // An inherited entry is dropped when it is TARNWICK_SIM or shares its "NAME=" prefix with a
  // caller entry, so the caller's value replaces it instead of appearing twice.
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
  // These pointers into envText and argText stay valid because neither vector changes before
  // execve; argText is a copy so that data() gives writable char*.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText = argv;
  for (auto& a : argText) args.push_back(a.data());
  args.push_back(nullptr);
  // Only an effective root holds the override capabilities, so only then are they dropped.
  const bool dropOverride = options.asOrdinaryUser && ::geteuid() == 0;
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the program; the dup2 copies onto 1 and 2 do not carry
  // the flag, so the program keeps only those.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    // Standard input comes from /dev/null, so a reading program sees end of file; if the open
    // fails, the inherited input stays.
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    // Exit status 126 marks a failed chdir, and 127 a failed execve.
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
  // The parent has closed its write end, so the pipe reaches end of file once the child and its
  // children close theirs.
  pid_ = pid;
  out_ = out[0];
}

StartedProgram::~StartedProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // wait collects the remaining output and reaps the killed child.
    wait();
  }
}

void StartedProgram::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

bool StartedProgram::readOutput(int timeoutMs) {
  pollfd p{out_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeoutMs);
  // An interrupted or timed-out poll reports "writer may remain"; callers loop and check their own
  // limits.
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return true;
  char buf[4096];
  ssize_t n = ::read(out_, buf, sizeof buf);
  if (n > 0) output_.append(buf, static_cast<size_t>(n));
  // A read of 0 means end of file, which is the only case that returns false; a read error returns
  // true.
  return n != 0;
}

bool StartedProgram::waitForOutput(std::string_view text, std::chrono::milliseconds limit) {
  if (out_ < 0) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Reads in slices of at most 100 ms: with 250 ms left, it polls for 100, 100, then 50 ms.
    if (left.count() <= 0 || !readOutput(static_cast<int>(std::min<long>(left.count(), 100)))) {
      return output_.find(text) != std::string::npos;
    }
  }
  return true;
}

ProgramResult StartedProgram::wait() {
  ProgramResult result;
  if (pid_ <= 0) return result;
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    // Before the deadline, reads last up to one second each until end of file. After it, the child
    // is killed once and gets one more read of up to a second.
    if (left.count() <= 0 && !killed) {
      ::kill(pid_, SIGKILL);
      killed = true;
    }
    if (!readOutput(killed ? 1000 : static_cast<int>(std::min<long>(left.count(), 1000)))) break;
    if (killed) break;
  }
  // A moved-from string has unspecified contents, hence the clear.
  result.output = std::move(output_);
  output_.clear();
  ::close(out_);
  out_ = -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A killed child and one ended by a signal both report -1.
  result.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  // The temporary's destructor finds pid_ at -1 after wait and does nothing.
  return StartedProgram(argv, options).wait();
}

}  // namespace umock
