// One simulated camera opened through the library on the virtual clock, with the device side at
// hand: its flash content and the log of the transfers it received.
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
#include "camlib/host/backend.h"
#include "camlib/host/sim/sim_backend.h"
#include "devsim/bench.h"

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
  PrimitivesTest() : scopedClock_(clock_) {}
  ~PrimitivesTest() override { cam_.VeltrixCam_UnInit(); }

  void open(const Device& d) {
    bench_.addHostController();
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
    std::string error;
    ASSERT_EQ(bench_.addCamera(c, &error), 0) << error;
    backend_ = std::make_unique<simhost::SimBackend>(bench_);
    scopedBackend_ = std::make_unique<host::ScopedBackend>(*backend_);
    auto devices = bench_.presentDevices();
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_EQ(cam_.VeltrixCam_Init_ID(devices[0].vid, devices[0].pid), S_OK);
    ASSERT_NE(cam_.hand, nullptr);
    ASSERT_EQ(cam_.hand->ext->chipCode, d.chip);
    device().clearLog();
    clock_.clearWaits();
  }

  MyCoreExtBase& base() { return *cam_.hand->SelectedCore(); }
  ExtContext* ext() { return cam_.hand->ext; }
  devsim::Camera& device() { return bench_.camera(0); }
  std::vector<uint8_t> flash(uint32_t address, uint32_t length) {
    auto c = device().controller().flash().contents();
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

  base::VirtualClock clock_;
  base::ScopedClock scopedClock_;
  devsim::Bench bench_;
  std::unique_ptr<simhost::SimBackend> backend_;
  std::unique_ptr<host::ScopedBackend> scopedBackend_;
  camera cam_;
};

inline uint32_t le32(const std::vector<uint8_t>& d) {
  return d.size() < 4
             ? 0xFFFFFFFFu
             : uint32_t{d[0]} | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16 | uint32_t{d[3]} << 24;
}

}  // namespace primitives_test
