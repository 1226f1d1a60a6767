/*
 * Shows each camera's state in one of two modes, chosen at construction. Live mode redraws every
 * line in place with terminal escape codes and remembers how many lines it drew. Plain mode writes
 * a line only when something changed, tracking what was printed per position in shown_.
 */
#include "tools/station/progress_display.h"

#include <algorithm>

namespace station {

namespace {

constexpr int kBarWidth = 20;
constexpr size_t kTextWidth = 60;

std::string bar(int progress) {
  // At 37%, 37 * 20 / 100 gives 7 '#' and 13 '.'.
  const int filled = std::clamp(progress, 0, 100) * kBarWidth / 100;
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]";
}

}  // namespace

void ProgressDisplay::show(const std::vector<CameraLine>& lines) {
  if (live_) {
    showLive(lines);
  } else {
    showPlain(lines);
  }
  std::fflush(out_);
}

void ProgressDisplay::showLive(const std::vector<CameraLine>& lines) {
  // Back to the first line drawn last time, then every line again (cleared first).
  if (drawn_ > 0) std::fprintf(out_, "\x1b[%zuA", drawn_);
  for (const CameraLine& l : lines) {
    const std::string text = l.text.substr(0, kTextWidth);
    std::fprintf(out_, "\x1b[2K%-14s %s %3d%%  %s\n", l.position.c_str(), bar(l.progress).c_str(),
                 l.progress, text.c_str());
  }
  drawn_ = lines.size();
}

void ProgressDisplay::showPlain(const std::vector<CameraLine>& lines) {
  for (const CameraLine& l : lines) {
    // The first call for a position creates its entry with quarter -1.
    Shown& s = shown_[l.position];
    // Once a position's verdict has been printed, nothing more is printed for it.
    if (s.done) continue;
    if (l.done) {
      std::fprintf(out_, "%s: %s\n", l.position.c_str(), l.text.c_str());
      s.done = true;
      continue;
    }
    if (l.text != s.text && !l.text.empty()) {
      std::fprintf(out_, "%s: %s\n", l.position.c_str(), l.text.c_str());
      s.text = l.text;
    }
    // A line is printed when the quarter changes: 0-24 is 0, 25-49 is 1, and 100 is 4; progress 0
    // is never printed.
    const int quarter = l.progress / 25;
    if (quarter != s.quarter && l.progress > 0) {
      std::fprintf(out_, "%s: %d%%\n", l.position.c_str(), l.progress);
      s.quarter = quarter;
    }
  }
}

}  // namespace station
