/*
 * Runs one tool process per camera and turns its output into state the station can show. start
 * spawns the tool with its standard output and error on one pipe, whose read end is made
 * non-blocking. The caller polls fd(), calls readOutput whenever it is readable, and calls check
 * periodically. readOutput copies raw bytes to the console file and hands complete lines to
 * takeLine, which updates progress_ and lastLog_. check reaps the process, or kills its group at
 * the timeout, then drains and closes the pipe; the destructor kills and reaps a job still
 * running.
 */
#include "tools/station/camera_job.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace station {

namespace {

constexpr char kConsoleFile[] = "console.txt";

bool startsWith(std::string_view s, std::string_view p) {
  // substr clamps to the length of s, so a shorter s compares unequal instead of throwing.
  return s.substr(0, p.size()) == p;
}

// The process environment without the station's variables, then the camera's.
std::vector<std::string> childEnvironment(const JobSpec& spec) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Inherited station values are dropped so that the child sees exactly the ones set below, once
    // each.
    if (startsWith(entry, std::string(app::kStationPortVariable) + "=") ||
        startsWith(entry, std::string(app::kStationRunDirVariable) + "=") ||
        startsWith(entry, std::string(app::kStationBackupVariable) + "="))
      continue;
    env.emplace_back(entry);
  }
  env.push_back(std::string(app::kStationPortVariable) + "=" + spec.position.text());
  env.push_back(std::string(app::kStationRunDirVariable) + "=" + spec.runDir);
  // With no backup the variable is left out entirely, not set empty.
  if (!spec.backup.empty()) env.push_back(std::string(app::kStationBackupVariable) + "=" + spec.backup);
  return env;
}

// The pointers point into the strings' own buffers, so texts must stay alive and unchanged until
// the spawn; the trailing nullptr ends the argv or envp list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

std::unique_ptr<CameraJob> CameraJob::start(const JobSpec& spec, std::string* error) {
  std::unique_ptr<CameraJob> job(new CameraJob(spec));
  const std::string consolePath = spec.runDir + "/" + kConsoleFile;
  // O_TRUNC gives a rerun in the same folder a fresh console, O_NOFOLLOW fails when the path is a
  // symbolic link, and O_CLOEXEC keeps the descriptor out of the child.
  job->console_ =
      ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (job->console_ < 0) {
    *error = consolePath + ": " + std::strerror(errno);
    // The job is destroyed on return; with pid_ still -1 its destructor only closes console_.
    return nullptr;
  }
  int pipeFds[2];
  // Both ends are close-on-exec; the child gets the write end only through the dup2 actions below,
  // which clear that flag on descriptors 1 and 2.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<std::string> argTexts{spec.tool};
  argTexts.insert(argTexts.end(), spec.toolArgs.begin(), spec.toolArgs.end());
  std::vector<std::string> envTexts = childEnvironment(spec);
  std::vector<char*> argv = pointers(argTexts);
  std::vector<char*> envp = pointers(envTexts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input from /dev/null means the tool never waits on the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of its own, so that a timeout stops whatever the run started, and the
  // terminal's Ctrl-C reaches the station alone (it then lets the runs finish).
  posix_spawnattr_setpgroup(&attr, 0);
  // SIGPIPE stays ignored, as the station has it: a station that went away (and took the pipe's
  // reading end with it) is no reason to stop a flash write half way.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  // An ignored signal stays ignored across exec, so SIGINT and SIGTERM are set back to their
  // default action; SIGPIPE is not in this set and therefore stays ignored.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask means the child starts with no signal blocked, whatever the station blocks.
  posix_spawnattr_setsigmask(&attr, &none);
  // The group, default and mask attributes take effect only with these flags set.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int rc =
      ::posix_spawn(&job->pid_, spec.tool.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    *error = spec.tool + ": " + std::strerror(rc);
    return nullptr;
  }
  job->fd_ = pipeFds[0];
  ::fcntl(job->fd_, F_SETFL, ::fcntl(job->fd_, F_GETFL) | O_NONBLOCK);
  job->started_ = Clock::now();
  return job;
}

CameraJob::~CameraJob() {
  // A negative pid signals the whole process group, whose id equals pid_ because of setpgroup(0).
  if (end_ == End::kRunning && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  closePipe();
  if (console_ >= 0) ::close(console_);
}

void CameraJob::closePipe() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void CameraJob::readOutput() {
  char buf[4096];
  while (fd_ >= 0) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      closePipe();
      break;
    }
    // EAGAIN or any other error leaves the pipe open for the next poll.
    if (n < 0) break;  // nothing more now
    if (console_ >= 0 && ::write(console_, buf, static_cast<size_t>(n)) < 0) {
      // The console copy is a convenience; the run goes on without it.
    }
    // Text after the last newline waits in pending_ until its newline arrives.
    pending_.append(buf, static_cast<size_t>(n));
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      takeLine(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
    }
  }
}

void CameraJob::takeLine(std::string_view line) {
  if (startsWith(line, "progress ")) {
    int v = 0;
    // "progress 42" sets 42; a non-digit or a value over 100 leaves progress_ unchanged, and
    // "progress " followed by nothing sets 0.
    for (char c : line.substr(9)) {
      if (c < '0' || c > '9') return;
      v = v * 10 + (c - '0');
      if (v > 100) return;
    }
    progress_ = v;
  } else if (startsWith(line, "log ")) {
    lastLog_ = std::string(line.substr(4));
  } else if (!line.empty()) {
    lastLog_ = std::string(line);
  }
}

bool CameraJob::check(Clock::time_point now) {
  if (end_ != End::kRunning) return true;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the process still runs.
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    durationS_ = elapsedS(now);
    if (WIFEXITED(status)) {
      end_ = End::kExited;
      exitCode_ = WEXITSTATUS(status);
    } else {
      end_ = End::kSignalled;
      signal_ = WTERMSIG(status);
    }
    // Whatever the process left in the pipe; a descendant that still holds it open is not
    // waited for.
    readOutput();
    closePipe();
    return true;
  }
  // The timeout counts from the spawn; after the group is killed, the blocking waitpid reaps it.
  if (now - started_ >= spec_.timeout) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    durationS_ = elapsedS(now);
    end_ = End::kTimedOut;
    readOutput();
    closePipe();
    return true;
  }
  return false;
}

double CameraJob::elapsedS(Clock::time_point now) const {
  // Seconds as a double; 1500 ms gives 1.5.
  return std::chrono::duration<double>(now - started_).count();
}

}  // namespace station
