// Chip code 114's one-time-programmable memory: 4096 words of 4 bytes whose bits only ever go
// from erased (1) to programmed (0). There is no erase: programming ANDs the new bits into the
// cells, so a burn over programmed bits keeps them. A directory at the top (words 0x0FEC to
// 0x0FFB) records every burn: a DS entry when it starts, a DW entry (start and end word) when it
// has succeeded. The chip boots the image of the last DW entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "devsim/flash_storage.h"

namespace devsim {

namespace otp {
inline constexpr uint32_t kWords = 0x1000;
inline constexpr uint32_t kWordBytes = 4;
inline constexpr uint32_t kBytes = kWords * kWordBytes;
inline constexpr uint32_t kBlockBytes = 64;   // one programming transfer (16 words)
inline constexpr uint16_t kDsTable = 0x0FEC;  // 8 entries of one word
inline constexpr uint16_t kDwTable = 0x0FF4;  // 8 entries of one word
inline constexpr int kEntries = 8;
inline constexpr uint32_t kImageRoomBytes = 16296;  // images end at or before word 4074
inline constexpr int64_t kProgramWordUs = 50;       // programming time of one word
}  // namespace otp

// Start and end word of a burnt image.
struct OtpExtent {
  uint32_t startWord = 0;
  uint32_t endWord = 0;
};

class OtpStore {
 public:
  explicit OtpStore(std::unique_ptr<FlashStorage> cells);

  // Supply and read-margin registers: 0x2C40 (bit 1 clear: OTP macro enabled), 0x2D00 (bit 0
  // and bit 4: the two supplies), 0x2D04 (their ready bits), 0x2D08 (verify margin 0, 1, 4).
  static bool ownsRegister(uint16_t address);
  uint8_t readRegister(uint16_t address) const;
  void writeRegister(uint16_t address, uint8_t value);
  void powerUp();

  // Programs whole words from `word`; bits already programmed stay programmed. Nothing happens
  // while the supplies are off. Takes device time per word.
  void program(uint32_t word, std::span<const uint8_t> data);
  // Reads from `word` at the current margin; past the end reads 0xFF.
  void read(uint32_t word, std::span<uint8_t> out) const;

  // The image the chip boots: the last used DW entry.
  std::optional<OtpExtent> bootImage() const;
  std::span<const uint8_t> cells() const { return cells_->bytes(); }

  // Fault: the words [first, first + count) hold programmed bits weakly; read at a raised
  // margin (0x2D08 not 0) their programmed bytes read erased.
  void setWeakWords(uint32_t first, uint32_t count) {
    weakFirst_ = first;
    weakCount_ = count;
  }

 private:
  bool supplied() const;

  std::unique_ptr<FlashStorage> cells_;
  uint8_t enable_ = 0x02;  // 0x2C40
  uint8_t supply_ = 0;     // 0x2D00
  uint8_t margin_ = 0;     // 0x2D08
  uint32_t weakFirst_ = 0;
  uint32_t weakCount_ = 0;
};

// OTP cells holding `images` burnt one after the other from word 0, each with its DS and DW
// entry, as a chip that took those burns holds them (benches, tests). Images that do not fit are
// left out.
std::vector<uint8_t> burntOtp(std::span<const std::vector<uint8_t>> images);

}  // namespace devsim
