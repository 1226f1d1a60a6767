// The single-instance lock across real processes. Children are forked; they and the test talk
// through pipes, so nothing waits for real time.
#include "sys/instance_lock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <sstream>

#include "sys/instance_lock_close.h"
#include "tests/sys/owner_process.h"
#include "tests/support/temp_dir.h"

namespace sys {
namespace {

using testing_support::kClosedOnRequest;
using testing_support::OwnerProcess;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstanceLockTest : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
  std::string path_ = dir_.file("instance.lock");
};

TEST_F(InstanceLockTest, SecondInstanceSeesTheOwnerAndCanAskItToClose) {
  OwnerProcess owner(path_);
  InstanceLock second = InstanceLock::acquire(path_);
  ASSERT_EQ(second.state(), InstanceLock::State::kHeldByOther);
  EXPECT_EQ(second.ownerPid(), owner.pid());
  EXPECT_FALSE(second.retry()) << "the owner still holds it";

  ASSERT_TRUE(second.requestOwnerClose());
  EXPECT_EQ(owner.join(), kClosedOnRequest);

  EXPECT_TRUE(second.retry());
  EXPECT_EQ(readFile(path_), std::to_string(::getpid()) + "\n");
}

TEST_F(InstanceLockTest, OwnerThatDiesReleasesTheLock) {
  OwnerProcess owner(path_);
  EXPECT_TRUE(InstanceLock::acquire(path_).heldByOther());
  owner.kill();
  InstanceLock next = InstanceLock::acquire(path_);
  EXPECT_TRUE(next.owned());
  // Within one owner the lock stays taken for the life of the object, then frees.
  EXPECT_EQ(InstanceLock::acquire(path_).state(), InstanceLock::State::kHeldByOther);
  next = InstanceLock();
  EXPECT_TRUE(InstanceLock::acquire(path_).owned());
}

TEST_F(InstanceLockTest, ImplausibleRecordedIdsAreNeverSignalled) {
  // kill(0) or kill(-1) would reach the whole process group or every process.
  for (const char* id : {"", "0\n", "-1\n", "1\n", "abc\n", "12x\n", "99999999999999999999\n"}) {
    OwnerProcess owner(path_, id);
    InstanceLock second = InstanceLock::acquire(path_);
    ASSERT_TRUE(second.heldByOther()) << id;
    EXPECT_EQ(second.ownerPid(), 0) << id;
    EXPECT_FALSE(second.requestOwnerClose()) << id;
    EXPECT_TRUE(owner.running()) << id;
  }
}

TEST_F(InstanceLockTest, UnsafeLockFilesAreRefused) {
  std::string victim = dir_.file("victim");
  std::ofstream(victim) << "keep";
  ASSERT_EQ(::symlink(victim.c_str(), path_.c_str()), 0);
  InstanceLock viaLink = InstanceLock::acquire(path_);
  EXPECT_EQ(viaLink.state(), InstanceLock::State::kFailed);
  EXPECT_EQ(readFile(victim), "keep");

  std::string fifo = dir_.file("fifo.lock");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(InstanceLock::acquire(fifo).state(), InstanceLock::State::kFailed);

  EXPECT_EQ(InstanceLock::acquire(dir_.file("missing/instance.lock")).state(),
            InstanceLock::State::kFailed);
}

TEST_F(InstanceLockTest, LockFileOfAnotherUserIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  std::ofstream(path_) << "2\n";
  ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  InstanceLock lock = InstanceLock::acquire(path_);
  EXPECT_EQ(lock.state(), InstanceLock::State::kFailed);
  EXPECT_FALSE(lock.requestOwnerClose());
  EXPECT_EQ(readFile(path_), "2\n");
}

TEST(InstanceLockPath, RuntimeDirectory) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string savedValue = saved ? saved : "";
  const struct {
    const char* value;  // nullptr: unset
    std::string dir;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000"},
      {nullptr, "/tmp"},
      {"", "/tmp"},
      {"relative/dir", "/tmp"},
  };
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("XDG_RUNTIME_DIR", c.value, 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(runtimeDirectory(), c.dir);
    EXPECT_EQ(instanceLockPath(), c.dir + "/tarnwick-" + std::to_string(::geteuid()) +
                                      "-{A918A806-54BF-4d76-9A9B-04D337529259}.lock");
  }
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(CloseRequest, TerminationSignalBecomesAPendingRequest) {
  ASSERT_TRUE(installCloseRequestHandler());
  ASSERT_TRUE(installCloseRequestHandler());
  takeCloseRequest();
  EXPECT_FALSE(closeRequestPending());
  pollfd p{closeRequestFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);

  ASSERT_EQ(::raise(SIGTERM), 0);  // the process goes on
  EXPECT_TRUE(closeRequestPending());
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(takeCloseRequest());
  EXPECT_FALSE(closeRequestPending());
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  EXPECT_FALSE(takeCloseRequest());
}

// A process that is stuck outside its event loop (here: it never looks at the request) is still
// ended by SIGTERM after the grace time, as by the signal's default, unless a flash write is
// open; then it ends once the write is over.
TEST(CloseRequest, AnUntakenRequestEndsTheProcessOutsideAFlashWrite) {
  struct Case {
    const char* name;
    int sig;
    int writeMs;  // how long a flash write is open after the signal (0: none)
  };
  for (const Case& c : {Case{"stuck", SIGTERM, 0}, Case{"writing", SIGTERM, 1500}}) {
    SCOPED_TRACE(c.name);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      setCloseRequestGraceMs(200);
      if (!installCloseRequestHandler()) ::_exit(3);
      std::optional<FlashWriteScope> writing;
      if (c.writeMs > 0) writing.emplace();
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
      struct timespec t {c.writeMs / 1000, (c.writeMs % 1000) * 1000000L};
      while (::nanosleep(&t, &t) != 0) {
      }
      writing.reset();
      for (int i = 0; i < 100; ++i) ::usleep(100000);  // stuck: the request is never taken
      ::_exit(5);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_GE(waited, c.writeMs / 1000.0) << "never during the flash write";
    EXPECT_LT(waited, c.writeMs / 1000.0 + 5);
  }
}

}  // namespace
}  // namespace sys
