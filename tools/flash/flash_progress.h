// Progress of a long read or write on standard error: a bar redrawn in place on a terminal,
// plain lines ("read: 30%") at every tenth otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace flash_tool {

class Progress {
 public:
  Progress(std::FILE* out, bool bar) : out_(out), bar_(bar) {}

  // A new task; later positions count against total.
  void start(std::string label, uint64_t total);
  void at(uint64_t position);
  void finish();

  // The library's user-pointer callbacks: a read reports each block's address (count the
  // block as done), a download its percent.
  static void onAddress(void* self, int32_t address);
  static void onPercent(void* self, int32_t percent);

  void setBlock(uint32_t block) { block_ = block; }

 private:
  std::FILE* out_;
  bool bar_;
  std::string label_;
  uint64_t total_ = 0;
  uint32_t block_ = 0;
  int shown_ = -1;  // last percent shown
};

}  // namespace flash_tool
