// The download engine of chip codes 106 and 108, the 108 module's second chip and the read
// window of chip code 111, driven with raw requests on a bench with real flash sides.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "base/clock.h"
#include "devsim/bench.h"
#include "devsim/firmware_layout.h"
#include "tests/support/images.h"
#include "tools/imagegen/image_builder.h"

namespace devsim {
namespace {

// Every request this fixture sends goes to unit 4.
constexpr uint8_t kUnit = 4;

// The bootloader version and BCD go into the request only for the "module" form. Other forms
// ignore those arguments.
std::vector<uint8_t> image(int chip, const std::string& form, uint16_t pid, uint32_t seed,
                           uint32_t size = 0x10000, uint32_t bootloader = 0x20170816,
                           uint16_t bootloaderBcd = 0xBEF1) {
  imagegen::ImageRequest r;
  r.chipCode = chip;
  r.form = form;
  r.pid = pid;
  r.seed = seed;
  r.size = size;
  if (form == "module") {
    r.bootloaderVersion = bootloader;
    r.bootloaderBcd = bootloaderBcd;
  }
  return testutil::builtImage(r);
}

// Folds all bytes with XOR; an empty span gives 0. send uses it to compute the value that the
// engine's checksum on control 11 should match.
uint8_t xorOf(std::span<const uint8_t> bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), uint8_t{0},
                         [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a ^ b); });
}

class EngineTest : public ::testing::Test {
 protected:
  // The flash side is given the camera's chip code, and a flash type of 0 is replaced with 44. A
  // failed add is reported through the expectation, and its index is still returned.
  int add(CameraConfig c) {
    c.flash.chipCode = c.chipCode;
    if (c.flash.flashType == 0) c.flash.flashType = 44;
    std::string error;
    int index = bench_.addCamera(c, &error);
    EXPECT_GE(index, 0) << error;
    return index;
  }
  // A camera that is off the bus, for example while it re-enumerates, yields device 0. Every
  // helper below then addresses that device.
  uint64_t dev(int index) { return bench_.deviceIdOf(index).value_or(0); }
  uint16_t pid(int index) { return bench_.device(dev(index)).value_or(DeviceFacts{}).pid; }
  int32_t set(int index, uint8_t selector, std::vector<uint8_t> data) {
    return bench_.uvcRequest(dev(index), kUnit, selector, UvcQuery::kSetCur, data);
  }
  int32_t get(int index, uint8_t selector, std::span<uint8_t> out) {
    return bench_.uvcRequest(dev(index), kUnit, selector, UvcQuery::kGetCur, out);
  }
  // The two bytes of the length reply are read least significant first.
  uint16_t length(int index, uint8_t selector) {
    uint8_t b[2] = {};
    EXPECT_EQ(bench_.uvcRequest(dev(index), kUnit, selector, UvcQuery::kGetLen, b), 0);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  // Control 2 takes the register address LSB first, and control 3 then moves the byte. A refused
  // address write returns its status without touching the value.
  int32_t writeReg(int index, uint16_t a, uint8_t v) {
    int32_t s = set(index, 2, {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8)});
    return s != 0 ? s : set(index, 3, {v});
  }
  // 0xEE remains only if the read delivers no byte. The status itself is checked by the
  // expectations.
  uint8_t readReg(int index, uint16_t a) {
    uint8_t v = 0xEE;
    EXPECT_EQ(set(index, 2, {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8)}), 0);
    EXPECT_EQ(get(index, 3, std::span<uint8_t>(&v, 1)), 0);
    return v;
  }
  // Control 11 reports the engine's running checksum, which the tests compare with send's XOR.
  uint8_t checksum(int index) {
    uint8_t c = 0;
    EXPECT_EQ(get(index, 11, std::span<uint8_t>(&c, 1)), 0);
    return c;
  }
  // Sends the image from `from` in blocks of the engine's size, the last padded with 0xFF;
  // stops after `limit` blocks. Returns the XOR of what was sent.
  uint8_t send(int index, const std::vector<uint8_t>& data, size_t from = 0,
               size_t limit = SIZE_MAX) {
    // The block size comes from the length of control 10. It is 4096 on chip 106 and 64 in the 108
    // module's bootloader.
    const uint16_t b = length(index, 10);
    uint8_t x = 0;
    size_t count = 0;
    // Blocks are counted from `from`. An image of 0x6100 bytes with b = 4096 makes seven blocks,
    // the last holding 0x100 data bytes and 0xF00 bytes of 0xFF.
    for (size_t o = from; o < data.size() && count < limit; o += b, ++count) {
      std::vector<uint8_t> block(b, 0xFF);
      std::copy_n(data.begin() + static_cast<ptrdiff_t>(o), std::min<size_t>(b, data.size() - o),
                  block.begin());
      EXPECT_EQ(set(index, 10, block), 0) << "block at 0x" << std::hex << o;
      // The padding is part of the XOR, because the engine receives it too.
      x ^= xorOf(block);
    }
    return x;
  }
  // Copies the first n bytes of the flash side, clipped to its size.
  std::vector<uint8_t> flash(int index, size_t n) {
    auto c = bench_.camera(index).controller().flash().contents();
    return {c.begin(), c.begin() + static_cast<ptrdiff_t>(std::min(n, c.size()))};
  }
  // The slice is not clipped, so from + n must lie within the module flash.
  std::vector<uint8_t> module(int index, size_t from, size_t n) {
    auto c = bench_.camera(index).controller().personality().moduleFlash();
    return {c.begin() + static_cast<ptrdiff_t>(from), c.begin() + static_cast<ptrdiff_t>(from + n)};
  }

  // Members are built in declaration order, so the clock and its scope exist before bench_ and are
  // destroyed after it.
  base::VirtualClock clock_;
  base::ScopedClock scoped_{clock_};
  Bench bench_;
};

// ---- 106 --------------------------------------------------------------------------------------

CameraConfig camera106(const std::vector<uint8_t>& flash) {
  CameraConfig c;
  c.chipCode = 106;
  c.flash.initialContent = flash;
  return c;
}

TEST_F(EngineTest, Engine106WritesTheImageAndCommitsItsHeaderOnlyAtTheFinish) {
  int cam = add(camera106(image(106, "", 0x2C01, 1)));
  ASSERT_EQ(pid(cam), 0x2C01);
  // At 0x6100 bytes, the new image ends partway into its seventh 4096-byte sector.
  const std::vector<uint8_t> next = image(106, "", 0x2C55, 9, 0x6100);

  ASSERT_EQ(set(cam, 9, {1}), 0);
  EXPECT_EQ(length(cam, 10), 4096);
  uint8_t x = send(cam, next);
  EXPECT_EQ(checksum(cam), x);
  // Everything but the header sector is in place; the header is not, so nothing boots yet.
  EXPECT_EQ(flash(cam, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
  // Control 12 finishes the transfer, and clearing control 9 then ends the engine. Only after both
  // does the header appear in the checked range.
  ASSERT_EQ(set(cam, 12, {1}), 0);
  ASSERT_EQ(set(cam, 9, {0}), 0);
  std::vector<uint8_t> want = next;
  // 0x6100 rounded up to whole 4096-byte sectors gives 0x7000, seven sectors.
  want.resize(0x7000, 0xFF);  // the last sector's rest stays erased
  EXPECT_EQ(flash(cam, want.size()), want);

  bench_.powerCycle(cam);
  EXPECT_EQ(pid(cam), 0x2C55);
}

TEST_F(EngineTest, Engine106TransferNotClosedLeavesTheBootRom) {
  struct Case {
    const char* name;
    size_t blocks;  // sent before the transfer stops
    bool corrupt;   // one block arrives damaged: the host sees a checksum that differs
  };
  // The default image is 0x10000 bytes, which is 16 blocks of 4096. So 15 blocks stops one short,
  // and 16 blocks sends everything but never sets control 12.
  const Case cases[] = {{"first block only", 1, false},
                        {"all but the last", 15, false},
                        {"all, not finished", 16, false},
                        {"all, damaged block", 16, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraConfig config = camera106(image(106, "", 0x2C01, 1));
    // The fault damages the third block the engine takes.
    if (c.corrupt) config.extension.engineFaults.corruptBlock = 3;
    int cam = add(config);
    const std::vector<uint8_t> next = image(106, "", 0x2C55, 9);
    ASSERT_EQ(set(cam, 9, {1}), 0);
    uint8_t x = send(cam, next, 0, c.blocks);
    // The checksum matches the sent XOR exactly when no block was damaged.
    EXPECT_EQ(checksum(cam) == x, !c.corrupt);
    bench_.powerCycle(cam);
    // Whatever was left unfinished, the power cycle brings back PID 0x0B11, which the test treats
    // as the boot ROM.
    EXPECT_EQ(pid(cam), 0x0B11);
    // The boot ROM takes the image again.
    ASSERT_EQ(set(cam, 9, {1}), 0);
    x = send(cam, next);
    ASSERT_EQ(checksum(cam), x);
    ASSERT_EQ(set(cam, 12, {1}), 0);
    bench_.powerCycle(cam);
    EXPECT_EQ(pid(cam), 0x2C55);
  }
}

TEST_F(EngineTest, Engine106RefusesBlocksByFaultAndRequestsOutOfOrder) {
  // Empty initial content, and block 2 is refused once by the configured fault.
  CameraConfig config = camera106({});
  config.extension.engineFaults.refuseBlock = 2;
  int cam = add(config);
  std::vector<uint8_t> block(4096, 0x11);
  // Before control 9 is set to 1, both a block and the finish (control 12) are rejected.
  EXPECT_NE(set(cam, 10, block), 0);  // not started
  EXPECT_NE(set(cam, 12, {1}), 0);
  ASSERT_EQ(set(cam, 9, {1}), 0);
  EXPECT_EQ(set(cam, 10, block), 0);
  EXPECT_NE(set(cam, 10, block), 0);                        // refused once: not taken
  EXPECT_EQ(set(cam, 10, block), 0);                        // the resend is block 2 again
  EXPECT_EQ(checksum(cam), 0);                              // two blocks of 0x11 were taken
  // A block shorter than the engine's 4096 bytes is rejected.
  EXPECT_NE(set(cam, 10, std::vector<uint8_t>(64, 0)), 0);  // not a whole block
}

// ---- 111 --------------------------------------------------------------------------------------

TEST_F(EngineTest, Chip111BlockReadsGoThroughTheBankWindow) {
  CameraConfig c;
  c.chipCode = 111;
  std::vector<uint8_t> content(0x20000);
  // Bytes at the same offset in the two 64 KB halves differ by exactly 1, because 0x10000 * 7 is a
  // multiple of 256. A read therefore shows which bank it came from.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
  c.flash.initialContent = content;
  int cam = add(c);
  // b is the read block size, taken from the length of control 15.
  const uint16_t b = length(cam, 15);
  std::vector<uint8_t> out(b);
  // Control 14 takes the address as three bytes, LSB first, followed by a zero byte.
  auto readAt = [&](uint32_t address) {
    EXPECT_EQ(set(cam, 14,
                  {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                   static_cast<uint8_t>(address >> 16), 0}),
              0);
    EXPECT_EQ(get(cam, 15, out), 0);
    return out;
  };
  auto at = [&](uint32_t a) {
    return std::vector<uint8_t>(content.begin() + a, content.begin() + a + b);
  };
  // With bank register 0x2C09 at 0, only the low 16 bits of the address count, so 0x10400 reads
  // offset 0x00400.
  EXPECT_EQ(readAt(0x10400), at(0x00400));  // bank 0: the address wraps in the window
  ASSERT_EQ(writeReg(cam, 0x2C09, 1), 0);
  EXPECT_EQ(readReg(cam, 0x2C09), 1);
  EXPECT_EQ(readAt(0x10400), at(0x10400));
  // With the bank set to 1, address 0x00400 also reads from the upper half.
  EXPECT_EQ(readAt(0x00400), at(0x10400));
  EXPECT_EQ(get(cam, 15, out), 0);  // blocks follow on without a new address
  EXPECT_EQ(out, at(0x10400 + b));
}

// ---- 108 module -------------------------------------------------------------------------------

const std::vector<uint8_t> kChipErase = {0x05, 0x55, 0xAA, 0x02, 0xAA, 0x55, 0x05, 0x55, 0x80,
                                         0x05, 0x55, 0xAA, 0x02, 0xAA, 0x55, 0x05, 0x55, 0x10,
                                         0x05, 0x55, 0xAA, 0x02, 0xAA, 0x55, 0x05, 0x55, 0xA0};

// The module is described only by its own content; no flash content is set here.
CameraConfig module108(const std::vector<uint8_t>& content) {
  CameraConfig c;
  c.chipCode = 108;
  c.extension.module = true;
  c.extension.moduleContent = content;
  return c;
}

TEST_F(EngineTest, ModuleIdentityFollowsItsBootloaderAndCommitMark) {
  namespace M = layout::module;
  std::vector<uint8_t> full = image(108, "module", 0x2C01, 1);
  std::vector<uint8_t> uncommitted = full;
  // Overwriting the mark at M::kMark with the pending mark leaves the image uncommitted.
  std::copy(M::kPendingMark.begin(), M::kPendingMark.end(), uncommitted.begin() + M::kMark);
  std::vector<uint8_t> cutLoader = full;
  // Erasing from 0x1F00 onward cuts the bootloader short, so the module falls back to PID 0x0B01
  // and BCD 0x0100, the same as a blank module.
  std::fill(cutLoader.begin() + 0x1F00, cutLoader.end(), 0xFF);
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
    uint16_t pid;
    uint16_t bcd;
  };
  const Case cases[] = {{"committed", full, 0x2C01, 0x0101},
                        {"not committed", uncommitted, 0x0C42, 0xBEF1},
                        {"bootloader cut off", cutLoader, 0x0B01, 0x0100},
                        {"blank", {}, 0x0B01, 0x0100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int cam = add(module108(c.content));
    auto facts = bench_.device(dev(cam));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->pid, c.pid);
    EXPECT_EQ(facts->bcdDevice, c.bcd);
  }
}

TEST_F(EngineTest, ModuleBootloaderTakesTheMainCodeBehindItself) {
  const std::vector<uint8_t> old = image(108, "module", 0x2C01, 1);
  const std::vector<uint8_t> next = image(108, "module", 0x2C55, 5, 0x10000, 0x20180101, 0xBEF5);
  int cam = add(module108(old));
  ASSERT_EQ(set(cam, 9, {1}), 0);  // the main code restarts into its bootloader
  // Two seconds of virtual time let the restart and the re-enumeration finish.
  clock_.passUs(2000000);
  ASSERT_EQ(pid(cam), 0x0C42);
  // The test expects 0x20 in register 0x4F here. The next test clears it to 0 to turn the
  // protection off.
  EXPECT_EQ(readReg(cam, 0x4F), 0x20);

  ASSERT_EQ(set(cam, 9, {1}), 0);
  // With protection on, the erase clears only the main code from 0x2000 upward and keeps the first
  // 0x2000 bytes.
  ASSERT_EQ(set(cam, 24, kChipErase), 0);
  EXPECT_EQ(module(cam, 0x2000, 3), std::vector<uint8_t>(3, 0xFF));  // the main code is gone
  EXPECT_EQ(module(cam, 0, 0x2000), std::vector<uint8_t>(old.begin(), old.begin() + 0x2000));
  EXPECT_EQ(length(cam, 10), 64);
  // Zero bytes XOR to 0, so this dropped block leaves x equal to the checksum the engine should
  // report.
  uint8_t x = send(cam, std::vector<uint8_t>(64, 0));  // aimed at the bootloader: dropped
  ASSERT_EQ(writeReg(cam, 0x0C, 0x20), 0);
  ASSERT_EQ(writeReg(cam, 0x0D, 0x00), 0);
  // Sending resumes at image offset 0x2000, after 0x20 and 0x00 were written to registers 0x0C and
  // 0x0D.
  x ^= send(cam, next, 0x2000);
  EXPECT_EQ(checksum(cam), x);
  ASSERT_EQ(set(cam, 9, {0}), 0);  // ends the engine and restarts
  clock_.passUs(2000000);
  EXPECT_EQ(pid(cam), 0x2C55);
  // The old bootloader stays; the main code is the new one.
  EXPECT_EQ(module(cam, 0, 0x2000), std::vector<uint8_t>(old.begin(), old.begin() + 0x2000));
  // 0xE000 is the 0x10000-byte image minus its 0x2000-byte bootloader.
  EXPECT_EQ(module(cam, 0x2000, 0xE000), std::vector<uint8_t>(next.begin() + 0x2000, next.end()));
}

TEST_F(EngineTest, ModuleWithoutProtectionTakesTheWholeImage) {
  const std::vector<uint8_t> old = image(108, "module", 0x2C01, 1);
  std::vector<uint8_t> next = image(108, "module", 0x2C55, 5, 0x10000, 0x20180101, 0xBEF5);
  int cam = add(module108(old));
  ASSERT_EQ(set(cam, 9, {1}), 0);
  clock_.passUs(2000000);
  // Clearing 0x4F removes the protection, so the erase and the send cover the bootloader as well.
  ASSERT_EQ(writeReg(cam, 0x4F, 0), 0);
  ASSERT_EQ(set(cam, 9, {1}), 0);
  ASSERT_EQ(set(cam, 24, kChipErase), 0);
  // Sent with the pending mark; the mark is committed over it without an erase.
  namespace M = layout::module;
  std::copy(M::kPendingMark.begin(), M::kPendingMark.end(), next.begin() + M::kMark);
  send(cam, next);
  bench_.powerCycle(cam);
  // Only the bootloader is live: PID 0x0C42, with bcdDevice 0xBEF5 taken from the new image's
  // bootloader fields.
  EXPECT_EQ(pid(cam), 0x0C42);  // new bootloader, main code not committed
  EXPECT_EQ(bench_.device(dev(cam))->bcdDevice, 0xBEF5);
  ASSERT_EQ(set(cam, 9, {1}), 0);
  ASSERT_EQ(set(cam, 24, kChipErase), 0);  // protected again: spares the bootloader
  // After the restart the protection is back, and the module's bootloader area now equals the new
  // image's bootloader.
  EXPECT_EQ(module(cam, 0, 0x2000), std::vector<uint8_t>(next.begin(), next.begin() + 0x2000));
}

}  // namespace
}  // namespace devsim
