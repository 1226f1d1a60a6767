// Lines a test captured (the debugger output, a log callback), with the questions the tests ask
// of them. Safe to fill from several threads while the test reads.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

class CapturedLines {
 public:
  void add(std::string_view line);
  void clear();
  // A copy of every line so far, in arrival order.
  std::vector<std::string> lines() const;
  size_t size() const;

  // Lines equal to `line` (tag and line end included, e.g. "[ERR] Device not found.\r\n").
  int count(std::string_view line) const;
  // Lines containing `text`.
  int countContaining(std::string_view text) const;
  bool contains(std::string_view line) const { return count(line) > 0; }
  bool anyContaining(std::string_view text) const { return countContaining(text) > 0; }
  // Lines starting with `prefix`.
  int countStartingWith(std::string_view prefix) const;
  // Index of the first line equal to `line` at or after `from`, or -1.
  int find(std::string_view line, int from = 0) const;
  // The lines starting with `prefix`, joined, for failure messages ("[ERR]": every error).
  std::string joinedStartingWith(std::string_view prefix) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace testutil
