// Captures the library's log lines from the debugger output channel (the levels it passes).
#pragma once

#include <string>
#include <vector>

#include "base/debug_output.h"

class LogCapture {
 public:
  LogCapture() {
    base::setDebugOutputSink([this](std::string_view t) { lines_.emplace_back(t); });
  }
  ~LogCapture() { base::setDebugOutputSink({}); }
  // Lines containing `text`.
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};
