// The view of a run without a window: silent mode, a machine without a display, and the tests.
// It keeps the state a window would show, so that it can be inspected, optionally echoes the log
// pane's text to a stream, and dismisses message boxes at once, their text going to the log.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/run_view.h"

namespace app {

class HeadlessView final : public RunView {
 public:
  struct State {
    int position = 0;
    std::string text;
    bool percentDisplay = true;
    Rgb bar{};
    Rgb background{};
    Rgb textOverBackground{};
    Rgb textOverBar{};
    bool updateEnabled = false;
    bool closeEnabled = true;
    std::string pane;                   // everything the log pane received
    std::vector<std::string> messages;  // message boxes, as "caption: text"
  };

  // echo: a stream that receives the pane's text as it arrives (nullptr: none).
  explicit HeadlessView(std::FILE* echo = nullptr) : echo_(echo) {}

  // Where a dismissed message box's text is logged (the run's message log).
  void attachLog(const MessageLog* log, int tag) {
    log_ = log;
    messageTag_ = tag;
  }

  State state() const;

  void appendLogText(std::string_view text) override;
  void setProgressPosition(int position) override;
  void setProgressText(std::string_view text) override;
  void setPercentDisplay(bool on) override;
  void setBarColour(Rgb colour) override;
  void setBackgroundColour(Rgb colour) override;
  void setTextColourOverBackground(Rgb colour) override;
  void setTextColourOverBar(Rgb colour) override;
  void repaint() override {}
  void enableUpdateButton(bool enabled) override;
  void enableCloseCommand(bool enabled) override;
  void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;

 private:
  mutable std::mutex mutex_;
  State state_;
  std::FILE* echo_;
  const MessageLog* log_ = nullptr;
  int messageTag_ = 1;
};

}  // namespace app
