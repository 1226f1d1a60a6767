// Chip code 110 end to end on the simulator: the plain download (code at 0) and the extended one
// (code at the slot the device prefix selects), with the options of this core: the shading table
// kept, a caller's custom block put, slot fields kept, the extended state rewritten. Every case
// checks the flash byte for byte and the identity the camera comes back with.
#include <array>
#include <cstring>

#include "camlib/cores/download_options.h"
#include "devsim/extended_mode.h"
#include "tests/download/download_fixture.h"
#include "tests/run/worn_flash.h"

using namespace camlib;

namespace dltest {
namespace {

constexpr uint16_t kOldPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C56;
constexpr uint32_t kSlot1 = 0x8000;
constexpr uint32_t kSlot2 = 0x24800;
constexpr uint32_t kPrefix = 0x7000;

DownloadOptions withEntry(uint32_t mask, std::span<const uint8_t> data = {}) {
  DownloadOptions o = DownloadOptions::Empty();
  o.SetEntry(0, mask, data);
  return o;
}

std::vector<uint8_t> shadingTable() {
  std::vector<uint8_t> t(4096);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 13 + 1);
  std::memcpy(t.data(), "PWEN", 4);
  return t;
}

// The bytes a slot code is received as: the image with its code header held back.
std::vector<uint8_t> received(std::vector<uint8_t> code) {
  code[0x100] = code[0x101] = 0xFF;
  return code;
}

class Download056Test : public DownloadTest {
 protected:
  // A 110 camera whose flash holds `content`, opened.
  static devsim::CameraConfig config110(std::vector<uint8_t> content, bool strap = false,
                                        int flashType = 44, uint32_t blockSize = 0) {
    devsim::CameraConfig c;
    c.chipCode = 110;
    c.flash.flashType = flashType;
    c.flash.blockSize = blockSize;
    c.flash.initialContent = std::move(content);
    c.extendedStrap = strap;
    return c;
  }
  int camera110(std::vector<uint8_t> content, bool strap = false,
                std::vector<std::pair<uint16_t, uint8_t>> registers = {}) {
    devsim::CameraConfig c = config110(std::move(content), strap);
    c.registers = std::move(registers);
    return camera110(c);
  }
  int camera110(const devsim::CameraConfig& c) {
    int index = addCamera(c);
    EXPECT_EQ(open(index), S_OK);
    return index;
  }
  LibStatus run(const std::vector<uint8_t>& image, const DownloadOptions* options = nullptr,
                uint8_t flashType = 44, int32_t eraseWhole = 0) {
    logLines.clear();
    stage_ = percent_ = 0;
    return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), flashType, 0, 0,
                           &stage_, &percent_, 1, eraseWhole, nullptr, options);
  }
  uint16_t pidAfterReset(int index) {
    rig.clock().sleepMs(2000);
    auto facts = rig.facts(index);
    return facts ? facts->pid : 0;
  }
  std::vector<uint8_t> at(int index, uint32_t address, uint32_t length) {
    auto all = flash(index, address + length);
    return std::vector<uint8_t>(all.begin() + address, all.end());
  }
  uint8_t stage_ = 0, percent_ = 0;
};

TEST_F(Download056Test, PlainModeWritesTheImageAtZeroAndKeepsTheShadingTableOnRequest) {
  struct Case {
    const char* name;
    uint32_t imageSize;
    bool keepShading;
    bool extendedCamera;  // with option 0x10, which makes the extended state 2 (not extended)
  };
  const Case cases[] = {
      {"plain", 0x10000, false, false},
      {"shading table kept", 0x10000, true, false},
      {"shading table beyond the image end", 0x2400, true, false},
      {"extended camera with option 0x10", 0x10000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto old = buildImage(110, c.extendedCamera ? "prefix" : "plain", 0x10000, kOldPid, 3);
    const auto table = shadingTable();
    if (!c.extendedCamera) std::copy(table.begin(), table.end(), old.begin() + 0x3000);
    auto image = buildImage(110, "plain", c.imageSize, kNewPid, 7);
    int index = camera110(old);
    const DownloadOptions options =
        withEntry((c.keepShading ? 0x40 : 0) | (c.extendedCamera ? 0x10 : 0));
    ASSERT_EQ(run(image, &options), S_OK) << errorLines();
    EXPECT_EQ(count("[DBG] Pro mode\r\n"), 0);
    if (c.extendedCamera) {
      auto writes = registerWrites(index);
      EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const devsim::RegisterAccess& w) {
        return w.address == 0x20D9 && w.value == 2;
      }));
    }
    EXPECT_EQ(stage_, 25);
    EXPECT_EQ(percent_, 100);

    std::vector<uint8_t> expected = image;
    if (c.keepShading) {
      if (expected.size() < 0x4000) expected.resize(0x4000, 0x00);  // zero-filled up to the table
      std::copy(table.begin(), table.end(), expected.begin() + 0x3000);
      EXPECT_EQ(count("[DBG] Magic 88\r\n"), 0);  // that line belongs to the extended mode
    }
    EXPECT_EQ(flash(index, expected.size()), expected);
    EXPECT_EQ(pidAfterReset(index), kNewPid);
    rig.bench().unplug(index);  // the next case's camera has the same identity
  }
}

TEST_F(Download056Test, ExtendedModeWritesTheSelectedSlotAndRewritesThePrefix) {
  struct Case {
    const char* name;
    uint8_t slot;
    uint32_t options;
  };
  const Case cases[] = {
      {"slot 1", 1, 0},
      {"slot 2", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t code = c.slot == 2 ? kSlot2 : kSlot1;
    auto old = buildImage(110, "prefix", 0x40000, kOldPid, 3);
    if (c.slot == 2) {
      old[kPrefix + 0x41] = 2;
      std::copy(old.begin() + kSlot1, old.begin() + kSlot1 + 0x10000, old.begin() + kSlot2);
    }
    const auto image = buildImage(110, "code", 0x10000, kNewPid, 7);
    int index = camera110(old);
    const DownloadOptions options = withEntry(c.options);
    ASSERT_EQ(run(image, c.options ? &options : nullptr), S_OK) << errorLines();
    EXPECT_EQ(count("[DBG] Pro mode\r\n"), 1);

    EXPECT_EQ(at(index, code, image.size()), image);
    auto prefix = at(index, kPrefix, 0x100);
    EXPECT_EQ(prefix[0], 'C');
    EXPECT_EQ(prefix[1], 'Y');
    EXPECT_EQ(prefix[0x41], c.slot);
    EXPECT_EQ(prefix[0x2A] | prefix[0x2B] << 8, kNewPid);  // the code's identity
    const auto fields = devsim::ExtendedMode::slotFields(received(image));
    const size_t fieldsAt = c.slot == 2 ? 0xAC : 0x6C;
    EXPECT_TRUE(std::equal(fields.begin(), fields.end(), prefix.begin() + fieldsAt));
    if (c.slot == 2) {  // slot 1 and the plain area stay as they were
      EXPECT_EQ(at(index, kSlot1, 0x100),
                std::vector<uint8_t>(old.begin() + kSlot1, old.begin() + kSlot1 + 0x100));
    }
    EXPECT_EQ(pidAfterReset(index), kNewPid);
    rig.bench().unplug(index);
  }
}

// The options around the extended procedure: the caller's custom block lands at its address, the
// device's shading table survives, and with option 0x02 the device prefix ends up with the
// image's slot fields.
TEST_F(Download056Test, ExtendedOptionsKeepTheShadingTablePutTheCustomBlockAndCopySlotFields) {
  const auto table = shadingTable();
  std::vector<uint8_t> record(5 + 4096);
  record[1] = 0x00;  // W = 0x30000, big-endian
  record[2] = 0x03;
  record[3] = 0x00;
  record[4] = 0x00;
  for (size_t i = 5; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 3);
  std::memcpy(record.data() + 5, "QUIL", 4);
  std::vector<uint8_t> noMark = record;
  noMark[5] = 'X';
  auto pointerData = [](const std::vector<uint8_t>& r) {
    std::array<uint8_t, 8> d{};
    const auto p = reinterpret_cast<uintptr_t>(r.data());
    for (size_t i = 0; i < sizeof p; ++i) d[i] = static_cast<uint8_t>(p >> (8 * i));
    return d;
  };

  struct Case {
    const char* name;
    uint32_t mask;
    const std::vector<uint8_t>* record;
    bool tableKept;
    bool blockPut;
    const char* line;
  };
  const Case cases[] = {
      {"shading table kept (0x40)", 0x40, nullptr, true, false, "[DBG] Keep shading table.\r\n"},
      {"custom block put (0x20)", 0x20, &record, false, true, "[DBG] found marker\r\n"},
      {"custom block without its mark", 0x20, &noMark, false, false, "[DBG] no marker.\r\n"},
      {"both", 0x60, &record, true, true, "[DBG] Magic 88\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto old = buildImage(110, "prefix", 0x40000, kOldPid, 3);
    std::copy(table.begin(), table.end(), old.begin() + kSlot1 + 0x3000);  // after QUIL
    const auto oldAtW = std::vector<uint8_t>(old.begin() + 0x30000, old.begin() + 0x31000);
    const auto image = buildImage(110, "code", 0x10000, kNewPid, 7);
    int index = camera110(old);
    std::array<uint8_t, 8> data{};
    if (c.record) data = pointerData(*c.record);
    const DownloadOptions options = withEntry(c.mask, data);
    ASSERT_EQ(run(image, &options), S_OK) << errorLines();
    EXPECT_EQ(count(c.line), 1);

    auto expected = image;
    if (c.tableKept) std::copy(table.begin(), table.end(), expected.begin() + 0x3000);
    EXPECT_EQ(at(index, kSlot1, image.size()), expected);
    EXPECT_EQ(at(index, 0x30000, 4096),
              c.blockPut ? std::vector<uint8_t>(record.begin() + 5, record.end()) : oldAtW);
    EXPECT_EQ(pidAfterReset(index), kNewPid);
    rig.bench().unplug(index);
  }
}

TEST_F(Download056Test, KeepSlotFieldsCopiesTheImagesFieldsIntoTheDevicePrefix) {
  auto old = buildImage(110, "prefix", 0x40000, kOldPid, 3);
  for (size_t i = 0x706C; i < 0x70CC; ++i) old[i] = static_cast<uint8_t>(i);  // device's fields
  auto image = buildImage(110, "prefix", 0x18000, kNewPid, 7);
  for (size_t i = 0x706C; i < 0x70CC; ++i) image[i] = static_cast<uint8_t>(0xA0 ^ i);
  int index = camera110(old);
  const DownloadOptions keep = withEntry(0x02);
  ASSERT_EQ(run(image, &keep), S_OK) << errorLines();
  EXPECT_GE(count("[DBG] Tricky ok\n"), 1);
  auto prefix = at(index, kPrefix, 0x100);
  for (size_t i = 0x6C; i < 0xCC; ++i) {
    // The fields between the two slots' fields (0x8C to 0xA3) are not slot fields.
    if (i >= 0x8C && i < 0xAC) continue;
    EXPECT_EQ(prefix[i], image[kPrefix + i]) << std::hex << i;
  }
  // The code went to slot 1 from the image's own slot area (cut at its code offset).
  EXPECT_EQ(at(index, kSlot1, 0x10000),
            std::vector<uint8_t>(image.begin() + kSlot1, image.begin() + kSlot1 + 0x10000));
  EXPECT_EQ(pidAfterReset(index), kNewPid);
}

// A chip strapped for the extended mode with a blank flash: its boot ROM runs the extended ISP,
// the download writes the default prefix (slot 1 at 0x8000) and the code, and the camera then
// runs the code with the code's identity.
TEST_F(Download056Test, StrappedChipWithABlankFlashGetsTheDefaultPrefix) {
  int index = camera110({}, true);
  ASSERT_EQ(rig.facts(index)->pid, 0x0B12);
  const auto image = buildImage(110, "code", 0x10000, kNewPid, 7);
  ASSERT_EQ(run(image), S_OK) << errorLines();
  EXPECT_EQ(at(index, kSlot1, image.size()), image);
  auto prefix = at(index, kPrefix, 204);
  EXPECT_EQ(prefix[0], 'C');
  EXPECT_EQ(prefix[0x64] << 24 | prefix[0x65] << 16 | prefix[0x66] << 8 | prefix[0x67], 0x8000);
  EXPECT_EQ(prefix[0xA4] << 24 | prefix[0xA5] << 16 | prefix[0xA6] << 8 | prefix[0xA7], 0x24800);
  EXPECT_EQ(pidAfterReset(index), kNewPid);
}

// The sub-version comes from the running code's custom sector: at 0x2092 in the plain mode, at
// the slot's code offset + 0x2092 in the extended mode, before and after a download.
TEST_F(Download056Test, SubVersionIsReadAtTheRunningCodesOffset) {
  auto withSub = [](const char* form, uint16_t pid, uint16_t sub, uint32_t size) {
    imagegen::ImageRequest r;
    r.chipCode = 110;
    r.form = form;
    r.pid = pid;
    r.subVersion = sub;
    r.size = size;
    return imagegen::buildImage(r).image;
  };
  struct Case {
    const char* name;
    const char* oldForm;
    const char* newForm;
    bool strap;
  };
  const Case cases[] = {{"plain", "plain", "plain", false}, {"extended", "prefix", "code", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int index = camera110(withSub(c.oldForm, kOldPid, 0x0101, 0x40000), c.strap);
    uint8_t sub[4] = {};
    ASSERT_EQ(cam.GetSubVersion(sub), S_OK);
    EXPECT_EQ(sub[0] << 8 | sub[1], 0x0101);
    ASSERT_EQ(run(withSub(c.newForm, kNewPid, 0x0B0C, 0x10000)), S_OK) << errorLines();
    ASSERT_EQ(pidAfterReset(index), kNewPid);
    camera after;
    ASSERT_EQ(after.VeltrixCam_Init_ID(imagegen::kDefaultVid, kNewPid), S_OK);
    ASSERT_EQ(after.GetSubVersion(sub), S_OK);
    EXPECT_EQ(sub[0] << 8 | sub[1], 0x0B0C);
    rig.bench().unplug(index);
  }
}

// A device of type "T" (prefix with no slot selected) refuses an image of type "T".
TEST_F(Download056Test, RefusedCombinationWritesNothing) {
  auto old = buildImage(110, "prefix", 0x40000, kOldPid, 3);
  old[kPrefix + 0x41] = 0;
  int index = camera110(old, true);
  auto image = buildImage(110, "prefix", 0x18000, kNewPid, 7);
  image[kPrefix + 0x41] = 0;
  const auto before = flash(index, 0x40000);
  EXPECT_EQ(run(image), E_NOINTERFACE);
  EXPECT_EQ(count("[ERR] you cannot pass\r\n"), 1);
  EXPECT_EQ(stage_, 25);
  EXPECT_EQ(flash(index, 0x40000), before);
}

// The extended procedure reads, cleans and writes the device prefix (204 bytes) as one block: a
// device reporting a smaller block is refused before anything is written, with its reason.
TEST_F(Download056Test, ExtendedModeRefusesABlockThatCannotCarryThePrefix) {
  struct Case {
    uint32_t blockSize;
    bool refused;
  };
  const Case cases[] = {{16, true},   {31, true},    {32, true}, {100, true},
                        {203, true},  {204, false},  {1024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockSize);
    const auto old = buildImage(110, "prefix", 0x40000, kOldPid, 3);
    const auto image = buildImage(110, "code", 0x3000, kNewPid, 7);
    int index = camera110(config110(old, false, 44, c.blockSize));
    if (c.refused) {
      EXPECT_EQ(run(image), E_UNEXPECTED);
      EXPECT_EQ(count("[ERR] Block size " + std::to_string(c.blockSize) +
                      " cannot carry the device prefix\r\n"),
                1);
      EXPECT_EQ(stage_, 25);
      EXPECT_EQ(flash(index, old.size()), old);
      EXPECT_EQ(pidAfterReset(index), kOldPid);
    } else {
      ASSERT_EQ(run(image), S_OK) << errorLines();
      EXPECT_EQ(at(index, kSlot1, image.size()), image);
      EXPECT_EQ(pidAfterReset(index), kNewPid);
    }
    rig.bench().unplug(index);
  }
}

// A whole-flash erase on a part the tables do not name: the size lookup fails but answers the
// working size (128 KB), and both procedures erase by it and download, never ending on the lookup.
TEST_F(Download056Test, EraseWholeOfAnUnnamedPartGoesOnWithItsWorkingSize) {
  constexpr uint8_t kUnnamedPart = 33;  // 128 KB, no name in the part table
  struct Case {
    const char* name;
    const char* oldForm;
    const char* newForm;
    uint32_t codeAt;
  };
  const Case cases[] = {{"plain", "plain", "plain", 0}, {"extended", "prefix", "code", kSlot1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> old(0x20000, 0x5A);
    const auto head = buildImage(110, c.oldForm, 0x10000, kOldPid, 3);
    std::copy(head.begin(), head.end(), old.begin());
    const auto image = buildImage(110, c.newForm, 0x4000, kNewPid, 7);
    int index = camera110(config110(old, false, kUnnamedPart));
    ASSERT_EQ(run(image, nullptr, kUnnamedPart, 1), S_OK) << errorLines();
    EXPECT_GE(logLines.countStartingWith("[WRN] Flash size unknown [0x"), 1);
    EXPECT_EQ(at(index, c.codeAt, image.size()), image);
    const auto rest = at(index, c.codeAt + 0x4000, 0x20000 - c.codeAt - 0x4000);
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(pidAfterReset(index), kNewPid);
    rig.bench().unplug(index);
  }
}

// The difference line of each procedure when the read-back differs (a flash whose cells lose a
// bit of every written block): the plain procedure's ends in a line feed alone.
TEST_F(Download056Test, CompareDifferenceLineOfEachProcedure) {
  struct Case {
    const char* name;
    const char* oldForm;
    const char* newForm;
    const char* line;
  };
  const Case cases[] = {
      {"plain", "plain", "plain", "[ERR] Compare diff addr @ 6144 (0x1800)\n"},
      {"extended", "prefix", "code", "[ERR] Compare diff addr @ 2048 (0x800)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::CameraRig worn(testutil::makeWornFlash);
    const int index = worn.addCamera(config110(buildImage(110, c.oldForm, 0x40000, kOldPid, 3)));
    ASSERT_EQ(worn.open(index), S_OK);
    logLines.clear();
    const auto image = buildImage(110, c.newForm, 0x3000, kNewPid, 7);
    EXPECT_EQ(worn.cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), 44, 0, 0,
                                   nullptr, nullptr, 0, 0, nullptr, nullptr),
              kStatusCompareFailed);
    EXPECT_EQ(count(c.line), 1) << logLines.joinedStartingWith("[ERR] Compare");
  }
}

// A block write or read that fails once in the extended procedure is retried; the lines name the
// offset within the code (not the flash address) and end in CR LF.
TEST_F(Download056Test, ExtendedRetryLinesNameTheOffsetWithinTheCode) {
  const auto old = buildImage(110, "prefix", 0x40000, kOldPid, 3);
  const auto image = buildImage(110, "code", 0x3000, kNewPid, 7);
  struct Case {
    const char* name;
    devsim::UvcQuery query;  // of the block control (15)
    const char* failLine;
    const char* okLine;
  };
  // The third block write is the code's at 0x1000 (after the prefix block and the code's first);
  // the third block read is the read-back of 0x1000 (after the prefix and the read-back of 0).
  const Case cases[] = {
      {"write", devsim::UvcQuery::kSetCur, "[ERR] write 4096 fail, retry..\r\n",
       "[DBG] retry write 4096 ok\r\n"},
      {"read", devsim::UvcQuery::kGetCur, "[ERR] read sector 4096 fail, retry..\r\n",
       "[DBG] read write sector 4096 ok\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t third = 0;  // its transfer number in a clean download on the same camera
    const int clean = camera110(config110(old));
    ASSERT_EQ(run(image), S_OK) << errorLines();
    int seen = 0;
    for (const auto& r : rig.bench().camera(clean).log()) {
      if (r.selector == 15 && r.length == 4096 && r.query == c.query && ++seen == 3) {
        third = r.number;
        break;
      }
    }
    ASSERT_GT(third, 0u);
    rig.bench().unplug(clean);
    int index = camera110(config110(old));
    rig.bench().camera(index).faults().failures = {{third, devsim::kStatusIoError, false}};
    ASSERT_EQ(run(image), S_OK) << errorLines();
    EXPECT_EQ(count(c.failLine), 1) << errorLines();
    EXPECT_EQ(count(c.okLine), 1);
    EXPECT_EQ(at(index, kSlot1, image.size()), image);
    rig.bench().unplug(index);
  }
}

}  // namespace
}  // namespace dltest
