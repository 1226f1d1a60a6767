// tarnwick-flash on every chip generation with a download, each on a simulated camera of its own
// (the programs on the virtual clock): the read equals the simulator's store; a write and then a
// restore give back the old store byte for byte, and so does a restore after a write cut off at
// several points; restores of OTP cells, of stores the download cannot give back (chip 113 with
// a boot header, a 108 whose module holds the firmware), of another camera's backup and of a
// backup with a wrong checksum are refused and write nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/history/program_run.h"
#include "tests/history/spoilt_backup.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::json;
using testutil::Ran;

const std::string kTools = std::string(TARNWICK_BUILD_DIR) + "/tools/";

struct Generation {
  const char* name;
  int chip;
  const char* form;     // tarnwick-mkimage options of the images
  uint32_t size;        // of the images
  const char* storeKey; // the bench key of the file that holds the firmware's store
  const char* bench;    // further bench keys
  const char* store;    // the store tarnwick-flash names
  bool force;           // writes: the image's own identification names another generation
  // What a restore of the store says when it is refused before anything is written, or nullptr
  // when a backup of it is written back.
  const char* refused = nullptr;
  int flash = 44;       // the bench's flash part
};

// The old store is what a download of the old image leaves (the downloads mark their images:
// the flash type byte, the generations' patches), except for OTP cells, which start burnt with it.
const Generation kGenerations[] = {
    {"101", 101, "", 0x10000, "flash_file", "", "spi_flash", false},
    {"102", 102, "", 0x10000, "flash_file", "", "spi_flash", false},
    {"103", 103, "", 0x10000, "flash_file", "", "spi_flash", false},
    {"104", 104, "", 0x10000, "flash_file", "", "spi_flash", false},
    {"105", 105, "", 0x10000, "flash_file", "", "spi_flash", false},
    {"106_engine", 106, "", 0x9000, "flash_file", "", "spi_flash", false},
    {"107", 107, "", 0x10000, "flash_file", "", "spi_flash", false},
    {"108", 108, "--form plain", 0x10000, "flash_file", "", "spi_flash", false},
    {"109", 109, "", 0x4800, "flash_file", "", "spi_flash", true},
    {"110_plain", 110, "--form plain", 0x10000, "flash_file", "", "spi_flash", false},
    {"110_slots", 110, "--form prefix", 0x40000, "flash_file", "extended = 1\n", "spi_flash", true},
    {"111_banked", 111, "", 0x18000, "flash_file", "", "spi_flash", false},
    {"112", 112, "", 0x10000, "flash_file", "", "spi_flash", false},
    {"114_flash", 114, "--form plain", 0x10000, "flash_file", "store = flash\n", "spi_flash", false},
    {"114_eeprom", 114, "--form eeprom", 0x4000, "eeprom_file", "store = eeprom\n", "eeprom", false},
    {"114_otp", 114, "--form otp", 0x1000, "otp_file", "store = otp\n", "otp", false,
     "burnt bits cannot be erased"},
    {"113_normal", 113, "--form normal", 0x10000, "flash_file", "", "spi_flash", false},
    // The download keeps a boot header's device side and writes a code into the entry not run.
    {"113_boot", 113, "--form boot --sign bench-key --ext-version 1 --accepted", 0x10000,
     "flash_file", "variant = u\nsecure_mode = ext_secure\nsign_key = bench-key\n", "spi_flash",
     false, "the backup holds a boot header", 47},
    // The firmware is the module's; the backup is of the controller's serial flash.
    {"108_module", 108, "--form module", 0x10000, "flash_file",
     "module = 1\nmodule_file = module.bin\n", "spi_flash", true,
     "only a module image writes"},
};

class StoreMatrix : public ::testing::TestWithParam<Generation> {
 protected:
  void SetUp() override {
    const Generation& g = GetParam();
    const bool otp = std::string(g.store) == "otp";
    ASSERT_EQ(mkimage("0200", "7", "new.bin"), 0);
    ASSERT_EQ(mkimage("0102", "3", otp ? "old.bin --otp-burnt" : "old.bin"), 0);
    writeBench("");
    if (!otp) {
      ASSERT_EQ(flash("--no-backup write old.bin").status, 0);
    }
    const Ran read = flash("read old-store.bin");
    ASSERT_EQ(read.status, 0) << read.err;
    oldStore_ = testutil::readFile(dir_.file("old-store.bin"));
    ASSERT_FALSE(oldStore_.empty());
  }

  int mkimage(const std::string& bcd, const std::string& seed, const std::string& out) {
    const Generation& g = GetParam();
    const std::string command = "'" + kTools + "tarnwick-mkimage' --chip " +
                                std::to_string(g.chip) + " " + g.form +
                                " --vid 1BCF --pid 2C99 --bcd " + bcd + " --seed " + seed +
                                " --size " + std::to_string(g.size) + " -o " + out;
    return testutil::runInFolder(dir_.path(), command).status;
  }

  // The bench of the one camera, with further keys (a fault).
  void writeBench(const std::string& extra) {
    const Generation& g = GetParam();
    std::ofstream(dir_.file("bench.ini"))
        << "[camera.1]\nchip = " << g.chip << "\nflash = " << g.flash << "\nreenum_ms = 300\n"
        << g.storeKey << " = store.bin\n" << g.bench << extra;
    // The camera starts with the old image (an OTP: cells with it burnt) as it was made.
    if (!std::ifstream(dir_.file("store.bin")))
      testutil::writeFile(dir_.file("store.bin"), testutil::readFile(dir_.file("old.bin")));
  }

  Ran flash(const std::string& args, const std::string& env = "") {
    const Generation& g = GetParam();
    return testutil::runInFolder(dir_.path(), "TARNWICK_SIM=bench.ini TARNWICK_SIM_CLOCK=virtual " +
                                                  env + " '" + kTools + "tarnwick-flash' --plain " +
                                                  (g.force && args.find("write") != std::string::npos
                                                       ? "--force "
                                                       : "") +
                                                  args);
  }

  // The simulator's store as the camera would show it: the file, erased (0xFF) past its end.
  std::vector<uint8_t> simulatorStore() const {
    std::vector<uint8_t> bytes = testutil::readFile(dir_.file("store.bin"));
    if (bytes.size() < oldStore_.size()) bytes.resize(oldStore_.size(), 0xFF);
    bytes.resize(oldStore_.size());
    return bytes;
  }

  // The transfers of a whole write from the old store (counted in its trace), to cut writes at.
  int transfersOfAWrite() {
    const Ran traced = flash("--no-backup write new.bin", "TARNWICK_TRACE=trace.jsonl");
    EXPECT_EQ(traced.status, 0) << traced.err;
    std::ifstream in(dir_.file("trace.jsonl"));
    int transfers = 0;
    for (std::string line; std::getline(in, line);) {
      const json record = json::parse(line);
      if (record.contains("set") || record.contains("get") || record.contains("len")) ++transfers;
    }
    return transfers;
  }

  // A write from the old store that loses the camera at transfer n: its exit status and whether
  // the store changed. The store file is put back afterwards.
  struct Cut {
    int status;
    bool changed;
  };
  Cut cutWrite(int n) {
    writeBench("fault.unplug_at = " + std::to_string(n) + "\n");
    const int status = flash("--no-backup write new.bin").status;
    const bool changed = simulatorStore() != oldStore_;
    testutil::writeFile(dir_.file("store.bin"), oldStore_);
    writeBench("");
    return {status, changed};
  }

  // The newest backup (their names carry the time they were read).
  std::string latestBackup() {
    std::string newest;
    const std::string dir = dir_.file("state/tarnwick/backups");
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".bin" && e.path().string() > newest) newest = e.path().string();
    return newest;
  }

  testutil::TempDir dir_;
  std::vector<uint8_t> oldStore_;
};

TEST_P(StoreMatrix, ReadEqualsTheSimulatorsStore) {
  EXPECT_EQ(oldStore_, simulatorStore());
  const Ran info = flash("info");
  EXPECT_NE(info.out.find(std::string("store:     ") + GetParam().store), std::string::npos)
      << info.out;
  EXPECT_EQ(flash("verify old-store.bin").status, 0);
}

TEST_P(StoreMatrix, AWriteThenARestoreGiveBackTheOldStore) {
  if (GetParam().refused) GTEST_SKIP() << "a store that cannot be restored (RefusedRestores)";
  const Ran write = flash("write new.bin");
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_NE(simulatorStore(), oldStore_);
  const Ran restore = flash("restore");
  ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
  EXPECT_EQ(simulatorStore(), oldStore_);
}

TEST_P(StoreMatrix, AWriteCutOffAtSeveralPointsIsRestored) {
  if (GetParam().refused) GTEST_SKIP() << "a store that cannot be restored (RefusedRestores)";
  // The backup every cut write is restored from; then the store put back by hand.
  ASSERT_EQ(flash("write new.bin").status, 0);
  testutil::writeFile(dir_.file("store.bin"), oldStore_);
  const int transfers = transfersOfAWrite();
  ASSERT_GT(transfers, 20);
  testutil::writeFile(dir_.file("store.bin"), oldStore_);
  // The transfers between the first that changes the store and the last whose loss fails the
  // write (after it the camera is only reset and opened again).
  int first = 1, last = transfers;
  for (int lo = 1, hi = transfers; lo <= hi;) {
    const int mid = (lo + hi) / 2;
    if (cutWrite(mid).changed) {
      first = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  for (int lo = first, hi = transfers; lo <= hi;) {
    const int mid = (lo + hi) / 2;
    if (cutWrite(mid).status != 0) {
      last = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  ASSERT_LT(first, last);
  for (const int cut : {first, (first + last) / 2, last}) {
    SCOPED_TRACE("camera gone at transfer " + std::to_string(cut) + " of " + std::to_string(transfers));
    writeBench("fault.unplug_at = " + std::to_string(cut) + "\n");
    EXPECT_NE(flash("--no-backup write new.bin").status, 0);
    EXPECT_NE(simulatorStore(), oldStore_);
    writeBench("");
    const Ran restore = flash("--no-backup restore");
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
    EXPECT_EQ(simulatorStore(), oldStore_);
  }
}

TEST_P(StoreMatrix, RefusedRestoresWriteNothing) {
  const Generation& g = GetParam();
  // A backup of this camera's store as it is, then spoilt copies of it.
  // (On OTP cells the write is one more burn, behind the first.)
  ASSERT_EQ(flash("write new.bin").status, 0);
  const std::vector<uint8_t> now = simulatorStore();
  const std::string bin = latestBackup();
  ASSERT_FALSE(bin.empty());
  const std::string side = bin.substr(0, bin.size() - 4) + ".json";
  const json good = json::parse(testutil::readText(side));
  const std::vector<uint8_t> goodBytes = testutil::readFile(bin);
  EXPECT_EQ(good["store"], g.store);

  struct Case {
    const char* name;
    testutil::Spoil spoil;
    const char* says;
  };
  const Case cases[] = {
      {"as it is", [](json&, std::vector<uint8_t>&) {}, nullptr},
      {"another camera", [](json& j, std::vector<uint8_t>&) { j["position"] = "1-1:2"; },
       "not of this one"},
      {"wrong checksum", [](json&, std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x01; },
       "does not match the SHA-256"},
  };
  for (const Case& c : cases) {
    if (!c.says && !g.refused) continue;  // a good backup is restored (the other tests)
    SCOPED_TRACE(c.name);
    testutil::writeSpoiltBackup(bin, good, goodBytes, c.spoil);
    const Ran r = flash("restore '" + bin + "'");
    EXPECT_EQ(r.status, 4) << r.err;
    const std::string says = g.refused ? g.refused : c.says;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(simulatorStore(), now);
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, StoreMatrix, ::testing::ValuesIn(kGenerations),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                           return std::string("chip_") + info.param.name;
                         });

}  // namespace

// The stores beside the firmware's: a chip-108 module's parallel flash is read with --store, and
// the readiness checks of an update stop a write to a write-protected flash before anything is
// read or written.
class OtherStores : public ::testing::Test {
 protected:
  Ran flash(const std::string& args) {
    return testutil::runInFolder(dir_.path(), "TARNWICK_SIM=bench.ini TARNWICK_SIM_CLOCK=virtual '" +
                                                  kTools + "tarnwick-flash' --plain " + args);
  }
  void image(int chip, const std::string& form, const std::string& out) {
    ASSERT_EQ(testutil::runInFolder(dir_.path(), "'" + kTools + "tarnwick-mkimage' --chip " +
                                                     std::to_string(chip) + " " + form +
                                                     " --vid 1BCF --pid 2C99 --bcd 0102 -o " + out)
                  .status,
              0);
  }
  testutil::TempDir dir_;
};

TEST_F(OtherStores, TheModulesFlashIsReadWithStore) {
  image(108, "--form plain", "camera.bin");
  std::vector<uint8_t> module(0x40000);
  for (size_t i = 0; i < module.size(); ++i) module[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  testutil::writeFile(dir_.file("module.bin"), module);
  std::ofstream(dir_.file("bench.ini")) << "[camera.1]\nchip = 108\nflash = 44\nflash_file = camera.bin\n"
                                           "module = 1\nmodule_file = module.bin\n";
  const Ran info = flash("info");
  EXPECT_NE(info.out.find("store:     module_flash, 262144 bytes"), std::string::npos) << info.out;
  const Ran read = flash("--store module_flash read m.bin");
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(testutil::readFile(dir_.file("m.bin")), module);
  EXPECT_EQ(flash("--store module_flash verify module.bin").status, 0);
  const Ran unknown = flash("--store eeprom read e.bin");
  EXPECT_EQ(unknown.status, 4);
  EXPECT_NE(unknown.err.find("no store \"eeprom\""), std::string::npos) << unknown.err;
}

TEST_F(OtherStores, AWriteToAProtectedFlashIsRefusedBeforeAnything) {
  // Chip 111 shows the pin through its firmware's mark (chip 112 drives the pin itself and unlocks).
  image(111, "", "camera.bin");
  image(111, "", "new.bin");
  const std::vector<uint8_t> before = testutil::readFile(dir_.file("camera.bin"));
  std::ofstream(dir_.file("bench.ini")) << "[camera.1]\nchip = 111\nflash = 44\nflash_file = camera.bin\n"
                                           "write_protect = 1\n";
  const Ran write = flash("write new.bin");
  EXPECT_EQ(write.status, 4);
  EXPECT_NE(write.err.find("write-protected"), std::string::npos) << write.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("state/tarnwick/backups")));
  std::vector<uint8_t> after = testutil::readFile(dir_.file("camera.bin"));
  after.resize(before.size());
  EXPECT_EQ(after, before);
}
