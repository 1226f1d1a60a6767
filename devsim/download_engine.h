// The download engine of chip codes 106 and 108 as the host reaches it through the extension
// unit: started and ended with control 9, the block size (length of control 10) and the blocks
// (SET of control 10), the 8-bit XOR of every byte received since the start (control 11), the
// finish command (control 12) and the chip-erase command block (control 24). Where the data go
// is the target's business.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/uvc.h"

namespace devsim {

// Faults of a download engine. Blocks are counted from 1 after each engine start.
struct EngineFaults {
  uint32_t refuseBlock = 0;    // that block is answered with kEngineRefused and not taken
  bool refuseAlways = false;   // ... and every block after it too
  uint32_t corruptBlock = 0;   // that block arrives with one bit flipped (taken as it arrived)
  bool corruptAlways = false;  // ... after every engine start, not only after the next one
};

// What the engine generations' parts are made from (bench keys engine_block, module, module_*).
struct ExtensionConfig {
  uint32_t engineBlockSize = 0;  // 0: the generation's (4096 on 106, 64 on a 108 module)
  bool module = false;           // chip code 108: the camera is a module with a second chip
  uint32_t moduleFlashSize = 0x40000;
  std::string moduleFile;              // the module's parallel flash lives in this file
  std::vector<uint8_t> moduleContent;  // in-memory start content of the module's flash
  EngineFaults engineFaults;
};

// The length of the command block (control 24): nine bus cycles of three bytes.
inline constexpr uint16_t kCommandBlockLength = 27;

// The status of a block the engine refuses (fault).
constexpr int32_t kEngineRefused = static_cast<int32_t>(0x80004005u);
// The status of a request the engine cannot take in its state (not started, wrong length).
constexpr int32_t kEngineBadRequest = kStatusBadLength;

class EngineTarget {
 public:
  virtual ~EngineTarget() = default;
  // The engine was started: data start again at the target's start address.
  virtual void begin() = 0;
  // The next block as received; a failing status is the answer to the block.
  virtual int32_t take(std::span<const uint8_t> block) = 0;
  // Control 12 (value 1): the host closes a download whose checksum it found right.
  virtual int32_t finish() { return kEngineBadRequest; }
  // Control 24: the command block of a parallel flash.
  virtual int32_t commandBlock(std::span<const uint8_t>) { return kEngineBadRequest; }
  virtual bool hasFinish() const { return false; }
  virtual bool hasCommandBlock() const { return false; }
};

class DownloadEngine {
 public:
  DownloadEngine(EngineTarget& target, uint32_t blockSize, EngineFaults faults)
      : target_(target), blockSize_(blockSize), faults_(faults) {}

  bool ownsControl(uint8_t selector) const;
  // nullopt for a control the engine does not own.
  std::optional<uint16_t> controlLength(uint8_t selector) const;
  std::optional<int32_t> getControl(uint8_t selector, std::span<uint8_t> out);
  std::optional<int32_t> setControl(uint8_t selector, std::span<const uint8_t> in);

  // Control 9 as the controller saw it (1 starts, 0 ends); also a chip reset ends it.
  void enable(bool on);
  bool running() const { return running_; }
  uint8_t checksum() const { return checksum_; }
  EngineFaults& faults() { return faults_; }

 private:
  EngineTarget& target_;
  uint32_t blockSize_;
  EngineFaults faults_;
  bool running_ = false;
  uint8_t checksum_ = 0;
  uint32_t blocks_ = 0;
};

}  // namespace devsim
