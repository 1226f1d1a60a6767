// One simulated camera opened through the library on the virtual clock (the shared camera rig),
// with the device side at hand: its flash content and the log of the transfers it received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "devsim/bench.h"
#include "tests/support/callback_capture.h"
#include "tests/support/camera_rig.h"

namespace primitives_test {
using namespace ::camlib;

struct Device {
  int chip = 107;
  int flashType = 35;  // GD25Q40C, 512 KB, 256-byte pages
  std::vector<uint8_t> content = {};
  uint32_t blockSize = 0;  // 0: the generation's
  char variant = 0;
  bool writeProtect = false;
  uint8_t statusRegister = 0;
  std::vector<std::pair<uint16_t, uint8_t>> registers = {};
  devsim::Faults faults = {};
};

inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345;
    b = static_cast<uint8_t>(x >> 16);
    if (b == 0xFF) b = 0x5A;  // keep "erased" recognisable
  }
  return v;
}

// One flash control transfer as the device saw it.
struct Xfer {
  uint8_t selector;
  devsim::UvcQuery query;
  std::vector<uint8_t> data;
  uint16_t length;
};

class PrimitivesTest : public ::testing::Test {
 protected:
  ~PrimitivesTest() override { cam_.VeltrixCam_UnInit(); }

  void open(const Device& d) {
    devsim::CameraConfig c;
    c.chipCode = d.chip;
    c.variant = d.variant;
    c.writeProtect = d.writeProtect;
    c.registers = d.registers;
    c.faults = d.faults;
    c.flash.chipCode = d.chip;
    c.flash.flashType = d.flashType;
    c.flash.initialContent = d.content;
    c.flash.blockSize = d.blockSize;
    c.flash.statusRegister = d.statusRegister;
    ASSERT_EQ(rig_.addCamera(c), 0);
    ASSERT_EQ(rig_.open(0), S_OK);
    ASSERT_NE(cam_.hand, nullptr);
    ASSERT_EQ(cam_.hand->ext->chipCode, d.chip);
    device().clearLog();
    clock_.clearWaits();
  }

  MyCoreExtBase& base() { return *cam_.hand->SelectedCore(); }
  ExtContext* ext() { return cam_.hand->ext; }
  devsim::Camera& device() { return rig_.device(); }
  std::vector<uint8_t> flash(uint32_t address, uint32_t length) {
    auto c = rig_.flash();
    return {c.begin() + address, c.begin() + address + length};
  }
  // The flash controls (7 and above) the device received since the last clearLog, in order.
  std::vector<Xfer> flashTransfers() {
    std::vector<Xfer> out;
    for (const auto& r : device().log()) {
      if (r.selector >= 7 && r.selector != 9)
        out.push_back({r.selector, r.query, r.data, r.length});
    }
    return out;
  }
  // The transfer number the device will give to the n-th transfer from now (n from 1).
  uint64_t nextTransfer(uint64_t n = 1) { return device().transferCount() + n; }
  void failTransfer(uint64_t number, int32_t status) {
    device().faults().failures.push_back({number, status, false});
  }

  testutil::ProgressValues progress_;  // of the primitives given ProgressValues::receive
  testutil::CameraRig rig_;
  base::VirtualClock& clock_ = rig_.clock();
  devsim::Bench& bench_ = rig_.bench();
  camera& cam_ = rig_.cam;
};

inline uint32_t le32(const std::vector<uint8_t>& d) {
  return d.size() < 4
             ? 0xFFFFFFFFu
             : uint32_t{d[0]} | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16 | uint32_t{d[3]} << 24;
}

}  // namespace primitives_test
