// What the library's callbacks received: the log callback's lines ("[ERR] text\r\n") and the
// progress callback's values. Those callbacks are plain function pointers, so the receiving
// object is process-wide: the latest one constructed receives until it is destroyed, then the one
// before it again; with none alive, calls are dropped (a callback left installed stays harmless).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tests/support/captured_lines.h"

namespace testutil {

class CallbackLines : public CapturedLines {
 public:
  CallbackLines();
  ~CallbackLines();
  CallbackLines(const CallbackLines&) = delete;
  CallbackLines& operator=(const CallbackLines&) = delete;

  // The log callback to install (camera::SetLogCallback, CDebugMessage::SetLogCallback, ...).
  static void receive(const char* line);
  // Installs receive() as the camera class's log callback with the given level mask (every level
  // by default); the destructor puts the class level back to errors only.
  void listenToCamera(int32_t levelMask = 0x7F);

 private:
  CallbackLines* previous_;
  bool listening_ = false;
};

class ProgressValues {
 public:
  ProgressValues();
  ~ProgressValues();
  ProgressValues(const ProgressValues&) = delete;
  ProgressValues& operator=(const ProgressValues&) = delete;

  // The progress callback to pass (Download_FW, the block and erase primitives).
  static void receive(int value);
  std::vector<int> values() const;
  void clear();

 private:
  ProgressValues* previous_;
  mutable std::mutex mutex_;
  std::vector<int> values_;
};

}  // namespace testutil
