// The single-instance lock: an exclusive flock on a lock file in the runtime directory, held for
// the life of the process, with the owner's process id written in the file so that a later
// instance can ask the owner to close (SIGTERM).
//
// The file is opened without following a symbolic link and must be a regular file owned by the
// calling user; otherwise the lock counts as failed and the recorded process id is never trusted.
// The descriptor is close-on-exec, so programs the owner starts do not inherit the lock.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace sys {

// The name of the tool's single instance.
inline constexpr std::string_view kInstanceName = "{A918A806-54BF-4d76-9A9B-04D337529259}";

// $XDG_RUNTIME_DIR when it is set to an absolute path, else "/tmp".
std::string runtimeDirectory();
// "<runtime directory>/tarnwick-<uid>-{A918A806-...}.lock".
std::string instanceLockPath();

class InstanceLock {
 public:
  enum class State {
    kOwned,        // this process holds the lock
    kHeldByOther,  // another instance runs
    kFailed,       // the lock file could not be used (error() tells why)
  };

  static InstanceLock acquire(const std::string& path);

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  bool owned() const { return state_ == State::kOwned; }
  bool heldByOther() const { return state_ == State::kHeldByOther; }
  int error() const { return error_; }  // errno of the failure
  const std::string& path() const { return path_; }

  // The process id the owner recorded, when another instance holds the lock and the file holds
  // a plausible id; 0 otherwise.
  pid_t ownerPid() const;
  // Sends the owner SIGTERM, its close request. False when no owner id is known or the signal
  // could not be sent.
  bool requestOwnerClose() const;
  // Tries once more to take the lock, when another instance held it. True when now owned.
  bool retry();

 private:
  void take();
  void release();

  std::string path_;
  int fd_ = -1;
  State state_ = State::kFailed;
  int error_ = 0;
};

}  // namespace sys
