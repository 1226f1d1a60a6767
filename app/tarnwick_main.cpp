#include "app/tarnwick_main.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "app/operator_run.h"
#include "app/process_exit.h"
#include "app/result.h"
#include "app/startup.h"
#include "app/station_child.h"
#include "app/unpacked_copy.h"
#include "base/debug_output.h"
#include "base/strings.h"
#include "sys/exe_path.h"

namespace app {

int tarnwickMain(int argc, const char* const* argv, const WindowRunner& window,
                 const EditorRunner& editor) {
  CCommandLineInfoEx cmd;
  cmd.parse(argc, argv);
  // A reader of standard output that went away (a station that ended, "| head") is no reason to
  // stop a run in the middle of a flash write: writes to it just fail.
  ::signal(SIGPIPE, SIG_IGN);

  // Held until the process ends.
  static sys::InstanceLock lock;
  lock = sys::InstanceLock::acquire(toolInstanceLockPath());
  if (lock.state() == sys::InstanceLock::State::kFailed) {
    base::debugOutput(base::format("Cannot take the instance lock %s: %s; going on without it.\r\n",
                                   lock.path().c_str(), std::strerror(lock.error())));
  }

  // The desktop's Shift state comes with the window (which reads it); without it Shift counts
  // as not held.
  StartupOutcome start = startUp(cmd, lock, /*shiftDown=*/false);
  switch (start.path) {
    case StartupOutcome::Path::kRefused:
      std::fprintf(stderr, "%.*s\n", static_cast<int>(kAlreadyRunningMessage.size()),
                   kAlreadyRunningMessage.data());
      endProcess(exit_code::kSecondInstance);
    case StartupOutcome::Path::kEditor: return editor ? editor() : 0;
    case StartupOutcome::Path::kOperator:
      // A camera's run of tarnwick-station stays without a window: the window would find its
      // camera by identity, not by the station's port.
      if (start.options.silent == 0 && window && !isStationRun()) {
        if (std::optional<int> code = window(start.options)) return *code;
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
      }
      // The window says it in the window; without one it is said here.
      if (const std::string self = sys::executablePath(); carriesNoFirmware(self)) {
        std::fprintf(stderr, "tarnwick: %s", noFirmwareMessage(self).c_str());
        return kNoFirmwareExitCode;
      }
      return runOperator(start.options);
  }
  return 0;
}

}  // namespace app
