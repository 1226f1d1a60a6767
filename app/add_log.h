// AddLog: the tool's one way to report a message. Every message goes to the debugger output;
// messages with a tag other than kLibraryLogTag go to the window's log pane; and, while saveLog
// is set, every message is appended to the run log file.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "app/run_options.h"

namespace app {

// Tag of the messages forwarded from the camera library's log: not shown in the pane.
inline constexpr int kLibraryLogTag = -1;
// Tag of the power-check messages (stored in the run log without a tag).
inline constexpr int kPowerLogTag = 0;

// The log pane of the operator window. AddLog is called from the window thread and from the
// download worker, so an implementation hands the text to its own thread; it shows the text
// exactly, at the end, without adding anything.
class LogPane {
 public:
  virtual ~LogPane() = default;
  virtual void appendLogText(std::string_view text) = 0;
};

class MessageLog {
 public:
  // The options are read at each message (saveLog may change when the settings are read); they
  // must outlive this object.
  explicit MessageLog(const RunOptions& options, std::string runLogPath);
  explicit MessageLog(const RunOptions& options);

  // Attaches the pane (nullptr detaches it). Without a pane, pane messages are dropped.
  void attachPane(LogPane* pane) { pane_.store(pane); }

  // Sees every message with its tag (the run's report keeps its course); set before the run
  // starts.
  void setObserver(std::function<void(std::string_view, int)> observer) {
    observer_ = std::move(observer);
  }

  void AddLog(std::string_view text, int tag) const;

  const std::string& runLogPath() const { return runLogPath_; }

 private:
  const RunOptions& options_;
  std::string runLogPath_;
  std::atomic<LogPane*> pane_{nullptr};
  std::function<void(std::string_view, int)> observer_;
};

}  // namespace app
