// The library's debugger output channel captured for the life of the object: every text it
// writes (file-form lines, "[ERR][version][time] [00042] ..."), in order; syslog is given back
// at destruction.
#pragma once

#include "tests/support/captured_lines.h"

namespace testutil {

class LogCapture : public CapturedLines {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace testutil
