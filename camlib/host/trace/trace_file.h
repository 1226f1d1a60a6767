// The trace file itself: JSON lines written one whole line per call (a crash leaves every line
// written so far usable), and read back with the number of each line.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace camlib {

namespace host {

class TraceWriter {
 public:
  // Creates or replaces the file (owner-only, never through a symbolic link, only a regular
  // file). nullptr with the reason in *error.
  static std::unique_ptr<TraceWriter> create(const std::string& path, std::string* error);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Writes the event as one line with a single write; safe from several threads.
  void write(const nlohmann::json& event);
  const std::string& path() const { return path_; }
  // Lines written so far.
  int lines() const;

 private:
  TraceWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  mutable std::mutex mutex_;
  int fd_;
  std::string path_;
  int lines_ = 0;
  bool failed_ = false;
};

struct TraceLine {
  int number = 0;  // 1 for the header
  nlohmann::json event;
};

// Reads a whole trace: every line must be a JSON object; the first is the header of a known
// format version. Empty lines are skipped. false with the reason (naming the line) in *error.
bool readTrace(const std::string& path, std::vector<TraceLine>& out, std::string* error);

// The format version written and understood.
inline constexpr int kTraceFormatVersion = 1;

}  // namespace host

}  // namespace camlib
