// The real tarnwick (or tarnwick-station) as a process of its own, on a simulated station made
// in a test folder: its environment, its user, its limits, the signals sent to it, and what it
// printed.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

inline const std::string kBuiltTool = std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";
inline const std::string kStation = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-station";
inline constexpr uid_t kNobody = 65534;

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct ProcessSpec {
  std::string program;
  std::vector<std::string> args;
  std::string workDir;
  std::map<std::string, std::string> env;  // set on top of the test's environment
  std::string outFile;                     // standard output and error go here (separately)
  std::string errFile;
  bool asNobody = false;        // run as user 65534 (the test runs as root)
  long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes; writes beyond fail as on a full disk
  bool stdoutPipe = false;      // standard output into a pipe the test holds (closePipe())
  bool stderrPipe = false;      // standard error into a pipe, read by takeErr() (not a file: a
                                // file size limit would cut it)
};

// "tarnwick -silent" of the simulated station in dir: its bench, its instance lock in dir, its
// output and error in "out.txt" and "err.txt" there. On the simulation's virtual clock (its waits
// pass at once) unless the test acts on the run while it lasts (a signal in the middle of it).
enum class RunClock { kVirtual, kReal };
inline ProcessSpec silentToolRun(const std::string& dir, RunClock clock = RunClock::kVirtual) {
  ProcessSpec run;
  run.program = dir + "/tarnwick";
  run.args = {"-silent"};
  run.workDir = dir;
  run.env = {{"TARNWICK_SIM", "bench.ini"}, {"XDG_RUNTIME_DIR", dir}};
  if (clock == RunClock::kVirtual) run.env["TARNWICK_SIM_CLOCK"] = "virtual";
  run.outFile = dir + "/out.txt";
  run.errFile = dir + "/err.txt";
  return run;
}

class Process {
 public:
  explicit Process(const ProcessSpec& spec) {
    int pipeFds[2] = {-1, -1};
    if (spec.stdoutPipe && ::pipe(pipeFds) != 0) return;
    int errFds[2] = {-1, -1};
    if (spec.stderrPipe && ::pipe(errFds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!spec.workDir.empty() && ::chdir(spec.workDir.c_str()) != 0) ::_exit(126);
      for (const auto& [k, v] : spec.env) ::setenv(k.c_str(), v.c_str(), 1);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, STDIN_FILENO);
      if (spec.stdoutPipe) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
      } else if (!spec.outFile.empty()) {
        const int out = ::open(spec.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out, STDOUT_FILENO);
      }
      if (spec.stderrPipe) {
        ::dup2(errFds[1], STDERR_FILENO);
        ::close(errFds[0]);
        ::close(errFds[1]);
      } else if (!spec.errFile.empty()) {
        const int err = ::open(spec.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(err, STDERR_FILENO);
      }
      if (spec.fileSizeLimit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails (EFBIG) instead
        const rlimit lim{static_cast<rlim_t>(spec.fileSizeLimit),
                         static_cast<rlim_t>(spec.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }
      if (spec.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                            ::setuid(kNobody) != 0))
        ::_exit(125);
      std::vector<char*> argv{const_cast<char*>(spec.program.c_str())};
      for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(spec.program.c_str(), argv.data());
      ::_exit(127);
    }
    if (spec.stdoutPipe) {
      ::close(pipeFds[1]);
      pipe_ = pipeFds[0];
    }
    if (spec.stderrPipe) {
      ::close(errFds[1]);
      errPipe_ = errFds[0];
    }
  }
  ~Process() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    closePipe();
    if (errPipe_ >= 0) ::close(errPipe_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const { ::kill(pid_, sig); }
  void closePipe() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
  }

  // Waits at most the time given; false when the process is still running then (it is left
  // running; the destructor kills it).
  bool wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
      const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
      if (r == pid_) {
        ended_ = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // What the process wrote on standard error (stderrPipe), once it has ended.
  std::string takeErr() {
    std::string text;
    char buf[4096];
    ssize_t n;
    while (errPipe_ >= 0 && (n = ::read(errPipe_, buf, sizeof buf)) > 0)
      text.append(buf, static_cast<size_t>(n));
    return text;
  }
  bool exited() const { return ended_ && WIFEXITED(status_); }
  int exitCode() const { return exited() ? WEXITSTATUS(status_) : -1; }
  int endSignal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  int errPipe_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// Waits until the predicate holds, at most the time given.
inline bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Names and contents of every file below a folder (links as "-> target"), to show that nothing
// else changed.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = std::filesystem::relative(e.path(), dir).string();
    if (e.is_symlink())
      files[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      files[rel] = readText(e.path().string());
    else
      files[rel] = "<other>";
  }
  return files;
}

}  // namespace hostile
