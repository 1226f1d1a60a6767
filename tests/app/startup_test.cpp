// Start-up against a real second instance (a forked process holding the lock).
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/tarnwick_main.h"
#include "app/unpacked_copy.h"
#include "base/clock.h"
#include "base/paths.h"
#include "sys/exe_path.h"
#include "tests/sys/child_process.h"
#include "tests/sys/owner_process.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

using testing_support::OwnerProcess;

// Returns the parsed map itself, so startUp receives exactly what the executable would pass to it.
CCommandLineInfoEx commandLine(const std::vector<std::string>& args) {
  CCommandLineInfoEx cmd;
  cmd.parse(args);
  return cmd;
}

// The virtual clock turns any wait in startUp into a recorded entry instead of a real sleep. dir_
// is declared before path_ because path_'s initializer calls it.
class Startup : public ::testing::Test {
 protected:
  base::VirtualClock clock_;
  base::ScopedClock scoped_{clock_};
  testutil::TempDir dir_;
  std::string path_ = dir_.file("instance.lock");
};

TEST_F(Startup, FirstOperatorInstanceRunsWithItsSwitches) {
  sys::InstanceLock lock = sys::InstanceLock::acquire(path_);
  // The lock is acquired before startUp and must still be owned afterwards. shiftDown true shows
  // up as shiftAtStart 1, next to the switches taken from "-S" and "-run".
  StartupOutcome out = startUp(commandLine({"-S", "-run"}), lock, /*shiftDown=*/true);
  EXPECT_EQ(out.path, StartupOutcome::Path::kOperator);
  EXPECT_TRUE(lock.owned());
  EXPECT_EQ(out.options.silent, 1);
  EXPECT_EQ(out.options.autoExecute, 1);
  EXPECT_EQ(out.options.autoClose, 0);
  EXPECT_EQ(out.options.shiftAtStart, 1);
  EXPECT_TRUE(clock_.waits().empty());
}

TEST_F(Startup, SecondOperatorInstanceIsRefusedAndLeavesTheFirstAlone) {
  // OwnerProcess holds the lock from another process, so the acquire below does not own it.
  OwnerProcess first(path_);
  sys::InstanceLock lock = sys::InstanceLock::acquire(path_);
  StartupOutcome out = startUp(commandLine({"-run-close"}), lock, false);
  EXPECT_EQ(out.path, StartupOutcome::Path::kRefused);
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(clock_.waits().empty());
}

TEST_F(Startup, EditorAsksTheRunningInstanceToCloseAndGoesOnAfter200ms) {
  OwnerProcess first(path_);
  sys::InstanceLock lock = sys::InstanceLock::acquire(path_);
  // When the editor switch meets a running owner, startUp asks that owner to close, so join
  // reports kClosedOnRequest, and then startUp waits once for 200 ms.
  StartupOutcome out = startUp(commandLine({"-didudovwindow"}), lock, false);
  EXPECT_EQ(out.path, StartupOutcome::Path::kEditor);
  EXPECT_EQ(first.join(), testing_support::kClosedOnRequest);
  EXPECT_EQ(clock_.waits(), std::vector<uint32_t>{200});
}

TEST_F(Startup, EditorAloneDoesNotWait) {
  sys::InstanceLock lock = sys::InstanceLock::acquire(path_);
  // The editor switch decides the path even when "-run" is also given. With no other owner, no
  // close request is made and no wait is recorded.
  StartupOutcome out = startUp(commandLine({"/didudovwindow", "-run"}), lock, false);
  EXPECT_EQ(out.path, StartupOutcome::Path::kEditor);
  EXPECT_TRUE(lock.owned());
  EXPECT_TRUE(clock_.waits().empty());
}

// The executable's body, run in a child with its runtime directory pointed at the test folder.
TEST_F(Startup, ExecutableRefusesASecondInstanceWithExitCodeOne) {
  // Runs tarnwickMain in a child with "tarnwick" prepended as argv[0]. std::exit makes its return
  // value the child's exit status. XDG_RUNTIME_DIR points the lock into the test folder, and
  // unsetting TARNWICK_SIM keeps that variable out of the run.
  auto runTool = [this](std::vector<const char*> argv) {
    return testing_support::runInChild([&] {
      ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
      ::unsetenv("TARNWICK_SIM");
      base::setModuleDirectory(dir_.path());
      argv.insert(argv.begin(), "tarnwick");
      std::exit(tarnwickMain(static_cast<int>(argv.size()), argv.data()));
    });
  };
  // This must be the same path tarnwickMain builds from the runtime directory and the effective
  // user id; otherwise the owner below would not block the run.
  std::string lockPath = dir_.path() + "/tarnwick-" + std::to_string(::geteuid()) +
                         "-{A918A806-54BF-4d76-9A9B-04D337529259}.lock";
  {
    // The inner scope ends this owner, releasing the lock before the run that follows the block.
    OwnerProcess first(lockPath);
    auto second = runTool({"-s", "-run-close"});
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "There is already an instance of this application running.\n");
    EXPECT_EQ(second.out, "");
    EXPECT_TRUE(first.running());
  }
  // Alone, the silent run goes on: this executable carries no package, so it says so and how to
  // get a copy that does, and ends without looking for a camera or writing a file.
  auto alone = runTool({"-s", "-run-close"});
  ASSERT_TRUE(alone.exited);
  EXPECT_EQ(alone.status, kNoFirmwareExitCode);
  EXPECT_EQ(alone.err, "tarnwick: " + noFirmwareMessage(sys::executablePath()));
  EXPECT_EQ(alone.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("result.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("RUVO_REDuvuva.log")));
}

}  // namespace
}  // namespace app
