#include "app/add_log.h"

#include "app/run_log.h"
#include "base/debug_output.h"

namespace app {

MessageLog::MessageLog(const RunOptions& options, std::string runLogPath)
    : options_(options), runLogPath_(std::move(runLogPath)) {}

MessageLog::MessageLog(const RunOptions& options) : MessageLog(options, app::runLogPath()) {}

void MessageLog::AddLog(std::string_view text, int tag) const {
  base::debugOutput(text);
  if (observer_) observer_(text, tag);
  if (tag != kLibraryLogTag) {
    if (LogPane* pane = pane_.load()) pane->appendLogText(text);
  }
  // A log that cannot be written does not stop the run.
  if (options_.saveLog) appendRunLogLine(runLogPath_, text, tag);
}

}  // namespace app
