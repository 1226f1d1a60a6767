/*
 * Each member takes the object's mutex for its whole run, so a reader sees a consistent set while
 * other threads add lines. Results are copies, counts or indices, never references into the stored
 * vector.
 */
#include "tests/support/captured_lines.h"

namespace testutil {

void CapturedLines::add(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.emplace_back(line);
}

void CapturedLines::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::vector<std::string> CapturedLines::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

size_t CapturedLines::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

int CapturedLines::count(std::string_view line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& l : lines_) n += l == line;
  return n;
}

int CapturedLines::countContaining(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& l : lines_) n += l.find(text) != std::string::npos;
  return n;
}

int CapturedLines::countStartingWith(std::string_view prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  // rfind from position 0 can only match at the start, so this counts lines that begin with
  // `prefix`; an empty prefix matches every line.
  for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0;
  return n;
}

int CapturedLines::find(std::string_view line, int from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative `from` starts at the first line; a `from` at or past the end returns -1 without
  // comparing anything.
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines_.size(); ++i) {
    if (lines_[i] == line) return static_cast<int>(i);
  }
  return -1;
}

std::string CapturedLines::joinedStartingWith(std::string_view prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const auto& l : lines_) {
    if (l.rfind(prefix, 0) == 0) out += l;
  }
  return out;
}

}  // namespace testutil
