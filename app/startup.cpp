/*
 * Picks the start-up path. Editor mode always goes to the editor, after asking any other lock
 * holder to close and retrying the lock. Otherwise a lock held by another instance refuses the
 * start, and a free lock gives the operator path with switches from the command line.
 */
#include "app/startup.h"

#include "app/command_line_options.h"
#include "base/clock.h"

namespace app {

StartupOutcome startUp(const CCommandLineInfoEx& cmd, sys::InstanceLock& lock, bool shiftDown) {
  StartupOutcome out;
  if (isEditorMode(cmd)) {
    out.path = StartupOutcome::Path::kEditor;
    if (lock.heldByOther()) {
      lock.requestOwnerClose();
      base::clock().sleepMs(kEditorCloseWaitMs);
      lock.retry();
    }
    return out;
  }
  if (lock.heldByOther()) {
    out.path = StartupOutcome::Path::kRefused;
    return out;
  }
  out.path = StartupOutcome::Path::kOperator;
  out.options.shiftAtStart = shiftDown ? 1 : 0;
  applyCommandLine(cmd, out.options);
  return out;
}

}  // namespace app
