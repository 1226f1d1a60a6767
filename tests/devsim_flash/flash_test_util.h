// Host-side helpers for the flash tests: the raw control and register requests a host sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "devsim/flash_side.h"
#include "devsim/nor_parts.h"

namespace devsim::test {

inline std::unique_ptr<FlashSide> makeSide(FlashConfig config) {
  std::string error;
  auto side = makeFlashSide(config, &error);
  EXPECT_NE(side, nullptr) << error;
  return side;
}

inline std::unique_ptr<FlashSide> makeSide(int chipCode, int flashType, uint32_t blockSize = 0) {
  FlashConfig config;
  config.chipCode = chipCode;
  config.flashType = flashType;
  config.blockSize = blockSize;
  return makeSide(config);
}

inline int32_t set8(FlashSide& side, uint8_t selector, uint8_t value) {
  uint8_t b[1] = {value};
  return side.setControl(selector, b);
}

inline int32_t set32(FlashSide& side, uint8_t selector, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return side.setControl(selector, b);
}

// Loads a command set the way the host does: slots 1 to 12 through controls 7 and 8, then the
// attribute through control 16.
inline void loadCommands(FlashSide& side, const NorCommandSet& set) {
  for (uint8_t slot = 1; slot <= kNorSlotCount; ++slot) {
    ASSERT_EQ(set8(side, 7, slot), 0);
    ASSERT_EQ(set8(side, 8, set.opcodes[slot - 1]), 0);
  }
  ASSERT_EQ(set8(side, 16, set.attribute), 0);
}

inline NorId readIdXu(FlashSide& side, uint8_t opcode) {
  EXPECT_EQ(set8(side, 7, 13), 0);
  EXPECT_EQ(set8(side, 8, opcode), 0);
  NorId id{};
  EXPECT_EQ(side.getControl(23, id), 0);
  return id;
}

inline std::vector<uint8_t> readBlock(FlashSide& side, uint32_t address, uint16_t length) {
  std::vector<uint8_t> out(length);
  EXPECT_EQ(set32(side, 14, address), 0);
  EXPECT_EQ(side.getControl(15, out), 0);
  return out;
}

inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 8)) ^ seed);
  return v;
}

// Every test of the flash side runs on the virtual clock.
class FlashTest : public ::testing::Test {
 protected:
  base::VirtualClock clock_;
  base::ScopedClock scoped_{clock_};
};

}  // namespace devsim::test

namespace devsim::test {

// The SPI command port as the newer chips' host code drives it.
class PortHost {
 public:
  explicit PortHost(FlashSide& side) : side_(side) {}

  // Queues `bytes`, asks for `receive` bytes, starts and waits the way the host does (50 ms,
  // then 1 ms per poll). Returns false when the port stayed busy for 3000 polls.
  bool transfer(std::initializer_list<uint8_t> bytes, uint16_t receive, bool poll = false) {
    std::vector<uint8_t> v(bytes);
    return transfer(v, receive, poll);
  }
  bool transfer(const std::vector<uint8_t>& bytes, uint16_t receive, bool poll) {
    side_.writeRegister(0x2C25, 0x10);
    for (uint8_t b : bytes) side_.writeRegister(0x2C24, b);
    side_.writeRegister(0x2C26, static_cast<uint8_t>(receive));
    side_.writeRegister(0x2C27, static_cast<uint8_t>(receive >> 8));
    if (poll) {
      side_.writeRegister(0x2C2B, 1);
      side_.writeRegister(0x2C2C, 0);
    }
    side_.writeRegister(0x2C2A, poll ? 1 : 0);
    side_.writeRegister(0x2C25, 0x01);
    return waitIdle();
  }
  bool waitIdle() {
    base::clock().sleepMs(50);
    for (int i = 0; i < 3000; ++i) {
      if (!(side_.readRegister(0x2C25) & 0x80)) return true;
      base::clock().sleepMs(1);
    }
    return false;
  }
  uint8_t next() { return side_.readRegister(0x2C24); }
  NorId readId(uint8_t opcode) {
    transfer({opcode}, 3);
    return NorId{next(), next(), next()};
  }

 private:
  FlashSide& side_;
};

// The SPI master registers as the older chips' host code drives them.
class MasterHost {
 public:
  MasterHost(FlashSide& side, uint8_t selectLevel) : side_(side), s_(selectLevel) {}

  void waitIdle() {
    while (side_.readRegister(0x2021) != 0) {
    }
  }
  void select() {
    side_.writeRegister(0x2020, 0x80);
    side_.writeRegister(0x2025, s_);
  }
  void release() { side_.writeRegister(0x2025, static_cast<uint8_t>(2 - s_)); }
  void send(uint8_t b) {
    side_.writeRegister(0x2022, b);
    waitIdle();
  }
  uint8_t receive() {
    side_.readRegister(0x2023);
    waitIdle();
    return side_.readRegister(0x2024);
  }
  void command(uint8_t opcode) {
    select();
    send(opcode);
    release();
  }
  NorId readId(uint8_t opcode) {
    select();
    send(opcode);
    if (opcode != 0x9F) {
      for (int i = 0; i < 3; ++i) send(0);
    }
    NorId id{receive(), receive(), receive()};
    release();
    return id;
  }
  uint8_t readStatus() {
    select();
    send(0x05);
    uint8_t s = receive();
    release();
    return s;
  }
  // Reads the status until the part is no longer busy (the host polls without sleeping).
  uint8_t waitReady() {
    uint8_t s;
    do {
      s = readStatus();
    } while (s & 1);
    return s;
  }

 private:
  FlashSide& side_;
  uint8_t s_;
};

}  // namespace devsim::test
