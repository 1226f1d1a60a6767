// Hands calls from any thread to the thread that owns a widget, in the order they were made.
// Calls made on the owner thread run at once, after the calls still waiting from other threads,
// so a window sees one ordered stream of updates. Nothing ever waits for the owner thread: a
// worker that reports progress cannot block against a window thread that is joining it.
#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

namespace ui {

class ThreadHandoff {
 public:
  // owner: the object whose thread runs the calls (the window).
  explicit ThreadHandoff(QObject& owner) : owner_(owner) {}

  void run(std::function<void()> call);
  // Runs the calls waiting from other threads (owner thread).
  void drain();

 private:
  QObject& owner_;
  std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
};

}  // namespace ui
