/*
 * Routes the library's plain function-pointer callbacks to test objects through a process-wide
 * stack. Each constructor makes its object the current receiver and keeps the one before it, and
 * each destructor restores that one, so objects must end in reverse order of construction. The
 * static receive functions forward to the current receiver under one shared mutex and drop the
 * call when none is alive.
 */
#include "tests/support/callback_capture.h"

#include "camlib/camera.h"

namespace testutil {

using namespace ::camlib;
namespace {

std::mutex g_activeMutex;
CallbackLines* g_lines = nullptr;
ProgressValues* g_progress = nullptr;

}  // namespace

CallbackLines::CallbackLines() {
  std::lock_guard<std::mutex> lock(g_activeMutex);
  previous_ = g_lines;
  g_lines = this;
}

CallbackLines::~CallbackLines() {
  if (listening_) camera::SetLogLevel(kLogErr);
  std::lock_guard<std::mutex> lock(g_activeMutex);
  g_lines = previous_;
}

void CallbackLines::receive(const char* line) {
  std::lock_guard<std::mutex> lock(g_activeMutex);
  // A null line is recorded as an empty one.
  if (g_lines) g_lines->add(line ? line : "");
}

void CallbackLines::listenToCamera(int32_t levelMask) {
  camera::SetLogCallback(&CallbackLines::receive);
  camera::SetLogLevel(levelMask);
  listening_ = true;
}

ProgressValues::ProgressValues() {
  std::lock_guard<std::mutex> lock(g_activeMutex);
  previous_ = g_progress;
  g_progress = this;
}

ProgressValues::~ProgressValues() {
  std::lock_guard<std::mutex> lock(g_activeMutex);
  g_progress = previous_;
}

void ProgressValues::receive(int value) {
  std::lock_guard<std::mutex> lock(g_activeMutex);
  if (!g_progress) return;
  // The receiver's own mutex is taken as well, because values() and clear() lock only that one.
  std::lock_guard<std::mutex> own(g_progress->mutex_);
  g_progress->values_.push_back(value);
}

std::vector<int> ProgressValues::values() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

void ProgressValues::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.clear();
}

}  // namespace testutil
