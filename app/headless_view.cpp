/*
 * Holds what a window would show in one State under a mutex, so the worker and window threads can
 * both update it and state() returns a consistent copy.
 */
#include "app/headless_view.h"

namespace app {

HeadlessView::State HeadlessView::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void HeadlessView::appendLogText(std::string_view text) {
  std::lock_guard lock(mutex_);
  state_.pane += text;
  // Flushed per piece so the echo keeps up with the log; holding the lock keeps pieces from
  // different threads whole.
  if (echo_ != nullptr) {
    std::fwrite(text.data(), 1, text.size(), echo_);
    std::fflush(echo_);
  }
}

void HeadlessView::setProgressPosition(int position) {
  std::lock_guard lock(mutex_);
  // Clamped to 0..100: -5 shows 0, 130 shows 100.
  state_.position = position < 0 ? 0 : (position > 100 ? 100 : position);
}

void HeadlessView::setProgressText(std::string_view text) {
  std::lock_guard lock(mutex_);
  state_.text = text;
}

void HeadlessView::setPercentDisplay(bool on) {
  std::lock_guard lock(mutex_);
  state_.percentDisplay = on;
}

void HeadlessView::setBarColour(Rgb colour) {
  std::lock_guard lock(mutex_);
  state_.bar = colour;
}

void HeadlessView::setBackgroundColour(Rgb colour) {
  std::lock_guard lock(mutex_);
  state_.background = colour;
}

void HeadlessView::setTextColourOverBackground(Rgb colour) {
  std::lock_guard lock(mutex_);
  state_.textOverBackground = colour;
}

void HeadlessView::setTextColourOverBar(Rgb colour) {
  std::lock_guard lock(mutex_);
  state_.textOverBar = colour;
}

void HeadlessView::enableUpdateButton(bool enabled) {
  std::lock_guard lock(mutex_);
  state_.updateEnabled = enabled;
}

void HeadlessView::enableCloseCommand(bool enabled) {
  std::lock_guard lock(mutex_);
  state_.closeEnabled = enabled;
}

void HeadlessView::messageBox(std::string_view text, std::string_view caption, MessageIcon) {
  // With an empty caption the line is the text alone.
  std::string line =
      caption.empty() ? std::string(text) : std::string(caption) + ": " + std::string(text);
  {
    // The lock ends before logging, because AddLog may reach this view's appendLogText, which
    // takes the same mutex.
    std::lock_guard lock(mutex_);
    state_.messages.push_back(line);
  }
  // Nobody can answer it: the text goes to the log and the box counts as dismissed.
  if (log_ != nullptr) log_->AddLog(line + "\r\n", messageTag_);
}

}  // namespace app
