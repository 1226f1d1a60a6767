/*
 * Serves the download engine's extension-unit controls and passes the received data on to an
 * EngineTarget. enable(true) clears the checksum and block count and calls the target's begin;
 * until then setControl answers every SET with kEngineBadRequest. Each block SET is numbered, may
 * be refused or get one bit flipped as the EngineFaults say, is XORed byte by byte into the 8-bit
 * checksum that the checksum GET returns, and then goes to the target, whose status is the answer.
 * The finish and command-block controls exist only when the target reports them.
 */
#include "devsim/download_engine.h"

#include <vector>

#include "devsim/unit_controls.h"

namespace devsim {

// A target without finish or command-block support disowns those selectors, so the other methods
// answer nullopt for them just as for any foreign control.
bool DownloadEngine::ownsControl(uint8_t selector) const {
  switch (selector) {
    case ctl::kEngineBlock:
    case ctl::kEngineChecksum: return true;
    case ctl::kEngineFinish: return target_.hasFinish();
    case ctl::kEngineCommandBlock: return target_.hasCommandBlock();
    default: return false;
  }
}

std::optional<uint16_t> DownloadEngine::controlLength(uint8_t selector) const {
  if (!ownsControl(selector)) return std::nullopt;
  switch (selector) {
    case ctl::kEngineBlock: return static_cast<uint16_t>(blockSize_);
    case ctl::kEngineChecksum:
    case ctl::kEngineFinish: return 1;
    case ctl::kEngineCommandBlock: return kCommandBlockLength;
    default: return std::nullopt;
  }
}

void DownloadEngine::enable(bool on) {
  if (on) {
    // Every start begins a new transfer.
    running_ = true;
    checksum_ = 0;
    blocks_ = 0;
    target_.begin();
  } else {
    running_ = false;
  }
}

std::optional<int32_t> DownloadEngine::getControl(uint8_t selector, std::span<uint8_t> out) {
  if (!ownsControl(selector)) return std::nullopt;
  // Only the checksum can be read; a GET of any other owned control, or into an empty buffer,
  // answers kEngineBadRequest.
  if (selector != ctl::kEngineChecksum || out.empty()) return kEngineBadRequest;
  out[0] = checksum_;
  return 0;
}

std::optional<int32_t> DownloadEngine::setControl(uint8_t selector, std::span<const uint8_t> in) {
  if (!ownsControl(selector)) return std::nullopt;
  // The length must match exactly: a block is blockSize_ bytes, finish one byte, the command block
  // 27.
  if (in.size() != controlLength(selector) || !running_) return kEngineBadRequest;
  switch (selector) {
    case ctl::kEngineBlock: {
      // Numbering restarts at 1 with each enable(true).
      const uint32_t number = ++blocks_;
      // With refuseBlock 3 alone, block 3 is refused once and the fault is cleared, so the resend
      // is counted as 3 again and taken; with refuseAlways, 3 and every later number are refused,
      // so no resend ever gets through.
      if (faults_.refuseBlock != 0 && (number == faults_.refuseBlock ||
                                       (faults_.refuseAlways && number > faults_.refuseBlock))) {
        --blocks_;  // not taken: the host's resend is the same block again
        if (!faults_.refuseAlways) faults_.refuseBlock = 0;
        return kEngineRefused;
      }
      std::vector<uint8_t> block(in.begin(), in.end());
      if (number == faults_.corruptBlock) {
        // Bit 4 of the middle byte is flipped, e.g. byte 32 of a 64-byte block, and the checksum
        // and the target both see the flipped data.
        block[block.size() / 2] ^= 0x10;
        if (!faults_.corruptAlways) faults_.corruptBlock = 0;
      }
      for (uint8_t b : block) checksum_ ^= b;
      return target_.take(block);
    }
    // Only the value 1 closes the download; any other byte is a bad request.
    case ctl::kEngineFinish: return in[0] == 1 ? target_.finish() : kEngineBadRequest;
    case ctl::kEngineCommandBlock: return target_.commandBlock(in);
    default: return kEngineBadRequest;
  }
}

}  // namespace devsim
