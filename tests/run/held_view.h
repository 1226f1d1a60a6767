// A view that holds the download worker at its first call until the test releases it, so that
// what a run refuses while its worker is busy can be asked without racing the worker's end.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/headless_view.h"

namespace testutil {

class HeldWorkerView final : public app::RunView {
 public:
  explicit HeldWorkerView(app::HeadlessView& inner) : inner_(inner) {}
  ~HeldWorkerView() override { release(); }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

  void appendLogText(std::string_view text) override { hold(), inner_.appendLogText(text); }
  void setProgressPosition(int position) override { hold(), inner_.setProgressPosition(position); }
  void setProgressText(std::string_view text) override { hold(), inner_.setProgressText(text); }
  void setPercentDisplay(bool on) override { hold(), inner_.setPercentDisplay(on); }
  void setBarColour(app::Rgb c) override { hold(), inner_.setBarColour(c); }
  void setBackgroundColour(app::Rgb c) override { hold(), inner_.setBackgroundColour(c); }
  void setTextColourOverBackground(app::Rgb c) override {
    hold(), inner_.setTextColourOverBackground(c);
  }
  void setTextColourOverBar(app::Rgb c) override { hold(), inner_.setTextColourOverBar(c); }
  void repaint() override { hold(), inner_.repaint(); }
  void enableUpdateButton(bool enabled) override { hold(), inner_.enableUpdateButton(enabled); }
  void enableCloseCommand(bool enabled) override { hold(), inner_.enableCloseCommand(enabled); }
  void messageBox(std::string_view text, std::string_view caption, app::MessageIcon icon) override {
    hold(), inner_.messageBox(text, caption, icon);
  }

 private:
  // Calls from the thread that made the view pass; any other thread waits for the release.
  void hold() {
    if (std::this_thread::get_id() == owner_) return;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return released_; });
  }

  app::HeadlessView& inner_;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace testutil
