/*
 * Maps a position to a percent of the task's total and prints it either as a 40-column bar redrawn
 * in place with a carriage return, or as one line per tenth. start resets the last shown percent,
 * so its at(0) always prints. finish forces the full total and ends the bar's line. The static
 * callbacks cast the library's user pointer back to a Progress and feed at.
 */
#include "tools/flash/flash_progress.h"

#include <algorithm>

namespace flash_tool {

void Progress::start(std::string label, uint64_t total) {
  label_ = std::move(label);
  total_ = total;
  shown_ = -1;
  at(0);
}

void Progress::at(uint64_t position) {
  const int percent = total_ == 0 ? 100 : static_cast<int>(std::min<uint64_t>(position, total_) * 100 / total_);
  if (bar_) {
    if (percent == shown_) return;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(out_, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent);
    std::fflush(out_);
  } else {
    // shown_ of -1 makes the first call print; 37% after 31% shares tenth 3 and prints nothing, so
    // each tenth shows once, rounded down ("30%").
    if (percent / 10 == shown_ / 10 && shown_ >= 0) return;
    std::fprintf(out_, "%s: %d%%\n", label_.c_str(), percent / 10 * 10);
  }
  shown_ = percent;
}

void Progress::finish() {
  at(total_);
  if (bar_) std::fputc('\n', out_);
  std::fflush(out_);
}

void Progress::onAddress(void* self, int32_t address) {
  auto* p = static_cast<Progress*>(self);
  // The reported address is the block's start, so adding block_ counts that block as already read.
  p->at(static_cast<uint64_t>(static_cast<uint32_t>(address)) + p->block_);
}

void Progress::onPercent(void* self, int32_t percent) {
  auto* p = static_cast<Progress*>(self);
  p->at(static_cast<uint64_t>(std::clamp(percent, 0, 100)) * p->total_ / 100);
}

}  // namespace flash_tool
