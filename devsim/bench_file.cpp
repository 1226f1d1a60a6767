#include "devsim/bench_file.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/ini.h"
#include "base/strings.h"
#include "devsim/store_bench_keys.h"

namespace devsim {
namespace {

// A whole decimal number, or a hexadecimal one with "0x".
std::optional<uint64_t> parseNumber(std::string_view s) {
  s = base::trim(s);
  if (s.empty()) return std::nullopt;
  if (base::istartsWith(s, "0x")) {
    auto v = base::parseHexU32(s);
    return v ? std::optional<uint64_t>(*v) : std::nullopt;
  }
  if (s.size() > 18) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

std::optional<uint64_t> parseRange(std::string_view s, uint64_t lo, uint64_t hi) {
  auto v = parseNumber(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

std::optional<uint32_t> parseHexExact(std::string_view s, size_t digits) {
  s = base::trim(s);
  if (base::istartsWith(s, "0x")) s.remove_prefix(2);
  if (s.size() != digits) return std::nullopt;
  return base::parseHexU32(s);
}

// A status: hexadecimal with "0x" or a (possibly negative) decimal, as 32 bits.
std::optional<int32_t> parseStatus(std::string_view s) {
  s = base::trim(s);
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  auto v = parseNumber(s);
  if (!v || *v > 0xFFFFFFFFu) return std::nullopt;
  uint32_t u = static_cast<uint32_t>(*v);
  if (negative) u = 0u - u;
  return static_cast<int32_t>(u);
}

std::optional<FailRule> parseFailRule(std::string_view s, bool always) {
  auto parts = base::split(s, ':');
  if (parts.size() != 2) return std::nullopt;
  auto n = parseRange(parts[0], 1, UINT64_MAX);
  auto status = parseStatus(parts[1]);
  if (!n || !status || *status == 0) return std::nullopt;
  return FailRule{*n, *status, always};
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class Parser {
 public:
  Parser(std::string_view fileName, std::string baseDirectory, std::string* error)
      : fileName_(fileName), baseDirectory_(std::move(baseDirectory)), error_(error) {}

  std::optional<std::vector<BenchFileCamera>> parse(std::string_view text) {
    if (!checkLines(text)) return std::nullopt;
    base::IniFile ini = base::IniFile::parse(text);
    std::vector<BenchFileCamera> cameras;
    for (const auto& e : ini.entries()) {
      if (e.section.empty()) {
        fail(e.line, e.key, "the key stands before any [camera.N]");
        return std::nullopt;
      }
      if (cameras.empty() || !base::iequals(cameras.back().section, e.section)) {
        for (const auto& c : cameras) {
          if (base::iequals(c.section, e.section)) {
            fail(e.line, e.key, "[" + e.section + "] is written twice");
            return std::nullopt;
          }
        }
        BenchFileCamera c;
        c.section = e.section;
        c.line = sectionLines_[base::toLower(e.section)];
        cameras.push_back(std::move(c));
        seen_.clear();
      }
      if (!seen_.insert(base::toLower(e.key)).second) {
        fail(e.line, e.key, "the key is given twice in [" + e.section + "]");
        return std::nullopt;
      }
      if (!apply(cameras.back(), e)) return std::nullopt;
    }
    for (const auto& [name, line] : sectionLines_) {
      bool used = false;
      for (const auto& c : cameras) used = used || base::toLower(c.section) == name;
      if (!used) {
        failLine(line, "[" + name + "] has no keys");
        return std::nullopt;
      }
    }
    if (cameras.empty()) {
      failLine(0, "the bench has no [camera.N] section");
      return std::nullopt;
    }
    for (auto& c : cameras) {
      if (!finish(c)) return std::nullopt;
    }
    return cameras;
  }

 private:
  // Lines the INI reader would skip silently are errors in a bench file.
  bool checkLines(std::string_view text) {
    int lineNo = 0;
    for (const std::string& raw : base::split(text, '\n')) {
      ++lineNo;
      std::string_view line = base::trim(raw);
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line[0] == '[') {
        if (line.back() != ']') return failLine(lineNo, "the section header lacks its \"]\"");
        std::string name(base::trim(line.substr(1, line.size() - 2)));
        std::string_view rest = name;
        if (!base::istartsWith(rest, "camera.") || !parseRange(rest.substr(7), 0, 9999)) {
          return failLine(lineNo, "[" + name + "] is not a [camera.N] section");
        }
        sectionLines_.emplace(base::toLower(name), lineNo);
        continue;
      }
      if (line.find('=') == std::string_view::npos) {
        return failLine(lineNo, "\"" + std::string(line) + "\" is not a key = value line");
      }
      if (base::trim(line.substr(0, line.find('='))).empty()) {
        return failLine(lineNo, "the line has no key");
      }
    }
    return true;
  }

  bool apply(BenchFileCamera& cam, const base::IniEntry& e) {
    CameraConfig& c = cam.config;
    const std::string key = base::toLower(e.key);
    const std::string& v = e.value;
    auto bad = [&](const std::string& why) { return fail(e.line, e.key, why); };
    if (key == "chip") {
      auto n = parseRange(v, 101, 115);
      if (!n) return bad("\"" + v + "\" is not a chip code from 101 to 115");
      c.chipCode = static_cast<int>(*n);
    } else if (key == "variant") {
      if (v.size() != 1) return bad("the variant is one letter");
      c.variant = v[0];
    } else if (key == "flash") {
      auto n = parseRange(v, 1, 255);
      if (!n) return bad("\"" + v + "\" is not a flash type code");
      c.flash.flashType = static_cast<int>(*n);
      cam.flashLine = e.line;
    } else if (key == "flash_id") {
      auto id = parseHexExact(v, 6);
      if (!id) return bad("the flash ID is six hex digits");
      c.flash.customJedecId =
          std::array<uint8_t, 3>{static_cast<uint8_t>(*id >> 16), static_cast<uint8_t>(*id >> 8),
                                 static_cast<uint8_t>(*id)};
      cam.flashLine = e.line;
    } else if (key == "flash_size") {
      auto n = parseRange(v, 4096, 0x10000000);
      if (!n || *n % 4096 != 0) return bad("the flash size is a multiple of 4096 up to 256 MB");
      c.flash.customSize = static_cast<uint32_t>(*n);
    } else if (key == "flash_file") {
      if (v.empty()) return bad("the flash file is empty");
      c.flash.flashFile = v[0] == '/' ? v : baseDirectory_ + "/" + v;
    } else if (key == "hub") {
      if (v.empty()) return bad("the hub is empty");
      c.hub = v;
    } else if (key == "port") {
      auto n = parseRange(v, 1, 255);
      if (!n) return bad("\"" + v + "\" is not a port number");
      c.port = static_cast<int>(*n);
    } else if (key == "block_size") {
      auto n = parseRange(v, 1, 0xFFFF);
      if (!n) return bad("the block size is from 1 to 65535");
      c.flash.blockSize = static_cast<uint32_t>(*n);
    } else if (key == "xu_guid") {
      auto n = parseRange(v, 1, 2);
      if (!n) return bad("xu_guid is 1 or 2");
      c.xuGuid = static_cast<int>(*n);
    } else if (key == "xu_unit") {
      auto n = parseRange(v, 1, 255);
      if (!n) return bad("the unit id is from 1 to 255");
      c.xuUnitId = static_cast<uint8_t>(*n);
    } else if (key == "interface") {
      auto n = parseRange(v, 0, 15);
      if (!n) return bad("the interface number is from 0 to 15");
      c.interfaceNumber = static_cast<uint8_t>(*n);
    } else if (key == "write_protect") {
      auto n = parseRange(v, 0, 1);
      if (!n) return bad("write_protect is 0 or 1");
      c.writeProtect = *n == 1;
      // A protected part: status-register write disable and every block-protect bit.
      c.flash.statusRegister = c.writeProtect ? 0x9C : 0x00;
    } else if (key == "wp_mark") {
      if (base::iequals(v, "FWPO"))
        c.wpMark = 'F';
      else if (base::iequals(v, "DELL"))
        c.wpMark = 'D';
      else if (base::iequals(v, "both"))
        c.wpMark = 'B';
      else if (base::iequals(v, "none"))
        c.wpMark = '\0';
      else
        return bad("wp_mark is FWPO, DELL, both or none");
    } else if (key == "rom_pid") {
      auto pid = parseHexExact(v, 4);
      if (!pid) return bad("the boot-ROM PID is four hex digits");
      c.romPid = static_cast<uint16_t>(*pid);
    } else if (key == "reenum_ms") {
      auto n = parseRange(v, 0, 600000);
      if (!n) return bad("reenum_ms is from 0 to 600000");
      c.reenumerationMs = static_cast<uint32_t>(*n);
    } else if (key == "secure_mode" || key == "sign_key") {
      if (!applySecure(c, key, v))
        return bad(key == "sign_key" ? "sign_key is 1 to 64 printable characters"
                                     : "secure_mode is normal, secure, ext or ext_secure");
    } else if (base::startsWith(key, "reg.")) {
      auto address = parseHexExact(std::string_view(key).substr(4), 4);
      auto value = parseRange(v, 0, 0xFF);
      if (!address) return bad("a register key is reg.XXXX with four hex digits");
      if (!value) return bad("a register value is a byte");
      c.registers.emplace_back(static_cast<uint16_t>(*address), static_cast<uint8_t>(*value));
    } else if (key == "engine_block") {
      auto n = parseRange(v, 1, 4096);
      if (!n) return bad("engine_block is from 1 to 4096");
      c.extension.engineBlockSize = static_cast<uint32_t>(*n);
    } else if (key == "module") {
      auto n = parseRange(v, 0, 1);
      if (!n) return bad("module is 0 or 1");
      c.extension.module = *n == 1;
    } else if (key == "module_file") {
      if (v.empty()) return bad("the module file has no name");
      c.extension.moduleFile = v[0] == '/' ? v : baseDirectory_ + "/" + v;
    } else if (key == "module_size") {
      auto n = parseRange(v, 0x4000, 0x400000);
      if (!n || *n % 0x1000 != 0) return bad("module_size is whole 4 KB sectors, 16 KB to 4 MB");
      c.extension.moduleFlashSize = static_cast<uint32_t>(*n);
    } else if (key == "fault.engine_refuse" || key == "fault.engine_refuse_from") {
      auto n = parseRange(v, 1, UINT32_MAX);
      if (!n) return bad(key + " is a block number from 1");
      c.extension.engineFaults.refuseBlock = static_cast<uint32_t>(*n);
      c.extension.engineFaults.refuseAlways = key == "fault.engine_refuse_from";
    } else if (key == "fault.engine_corrupt" || key == "fault.engine_corrupt_always") {
      auto n = parseRange(v, 1, UINT32_MAX);
      if (!n) return bad(key + " is a block number from 1");
      c.extension.engineFaults.corruptBlock = static_cast<uint32_t>(*n);
      c.extension.engineFaults.corruptAlways = key == "fault.engine_corrupt_always";
    } else if (key == "fault.unplug_at") {
      auto n = parseRange(v, 1, UINT64_MAX);
      if (!n) return bad("fault.unplug_at is a transfer number from 1");
      c.faults.unplugAt = *n;
    } else if (key == "fault.fail_transfer" || key == "fault.fail_from") {
      for (const std::string& item : base::split(v, ',')) {
        auto rule = parseFailRule(item, key == "fault.fail_from");
        if (!rule)
          return bad("\"" + item + "\" is not N:STATUS (a transfer from 1, a failing status)");
        c.faults.failures.push_back(*rule);
      }
    } else if (key == "fault.random_fail") {
      auto parts = base::split(v, ':');
      auto rate = parts.size() == 2 ? parseRange(parts[0], 0, 10000) : std::nullopt;
      auto seed = parts.size() == 2 ? parseRange(parts[1], 0, UINT64_MAX) : std::nullopt;
      if (!rate || !seed) return bad("fault.random_fail is PER10000:SEED (0 to 10000 in 10000)");
      c.faults.randomFail = RandomFail{static_cast<uint32_t>(*rate), *seed};
    } else if (key == "fault.not_ready") {
      auto n = parseRange(v, 0, 1000000);
      if (!n) return bad("fault.not_ready is a count");
      c.faults.notReadyFirst = static_cast<uint32_t>(*n);
    } else if (key == "fault.latency_us") {
      auto n = parseRange(v, 0, 10000000);
      if (!n) return bad("fault.latency_us is from 0 to 10000000");
      c.faults.latencyUs = static_cast<int64_t>(*n);
    } else if (key == "fault.spi_busy" || key == "fault.no_return") {
      auto n = parseRange(v, 0, 1);
      if (!n) return bad(key + " is 0 or 1");
      (key == "fault.spi_busy" ? c.faults.spiBusy : c.faults.noReturn) = *n == 1;
    } else if (key == "fault.flip_bits") {
      auto parts = base::split(v, ':');
      std::optional<uint64_t> n[3] = {0, 0, 0};
      for (size_t i = 0; i < parts.size() && i < 3; ++i) n[i] = parseRange(parts[i], 0, 0xFFFFFFFF);
      if (parts.size() < 2 || parts.size() > 3 || !n[0] || !n[1] || !n[2] || *n[1] == 0) {
        return bad("fault.flip_bits is OFFSET:LENGTH or OFFSET:LENGTH:SEED");
      }
      cam.flip = FlipRange{static_cast<uint32_t>(*n[0]), static_cast<uint32_t>(*n[1]),
                           static_cast<uint32_t>(*n[2])};
    } else if (auto why = applyStoreKey(c, key, v, baseDirectory_)) {
      if (!why->empty()) return bad(*why);
    } else {
      return bad("unknown key");
    }
    keyLines_[cam.section + key] = e.line;
    return true;
  }

  // The chip code 113 device mode and signing key (either key makes the chip boot by its mode).
  static bool applySecure(CameraConfig& c, const std::string& key, const std::string& v) {
    SecureConfig secure = c.secure.value_or(SecureConfig{});
    if (key == "secure_mode") {
      auto mode = parseSecureMode(v);
      if (!mode) return false;
      secure.mode = *mode;
    } else {
      if (v.empty() || v.size() > 64) return false;
      for (char ch : v) {
        if (ch < 0x21 || ch > 0x7E) return false;
      }
      secure.signKey = v;
    }
    c.secure = secure;
    return true;
  }

  // Checks between keys of one section.
  bool finish(BenchFileCamera& cam) {
    CameraConfig& c = cam.config;
    auto line = [&](const char* key) {
      auto it = keyLines_.find(cam.section + key);
      return it == keyLines_.end() ? 0 : it->second;
    };
    if (c.chipCode == 0) return failLine(cam.line, "[" + cam.section + "] has no chip key");
    if (c.variant != 0 && !findIdentity(c.chipCode, c.variant)) {
      return fail(line("variant"), "variant",
                  base::format("chip %d has no variant \"%c\"", c.chipCode, c.variant));
    }
    if (c.secure && c.chipCode != 113) {
      const int at = line("secure_mode") ? line("secure_mode") : line("sign_key");
      return fail(at, line("secure_mode") ? "secure_mode" : "sign_key",
                  "secure_mode and sign_key are for chip 113");
    }
    const int type = line("flash"), id = line("flash_id"), size = line("flash_size");
    if (type && id) return fail(id, "flash_id", "give either flash or flash_id");
    if (!type && !id) {
      return failLine(cam.line, "[" + cam.section + "] has neither flash nor flash_id");
    }
    if (id && !size) return fail(id, "flash_id", "flash_id needs flash_size");
    if (type && size) {
      return fail(size, "flash_size", "flash_size goes with flash_id; a flash type has its size");
    }
    c.flash.chipCode = c.chipCode;
    const int module = line("module"), moduleFile = line("module_file"),
              moduleSize = line("module_size");
    if ((moduleFile || moduleSize) && !c.extension.module) {
      return fail(moduleFile ? moduleFile : moduleSize, moduleFile ? "module_file" : "module_size",
                  "needs module = 1");
    }
    if (c.extension.module && c.chipCode != 108) {
      return fail(module, "module", "only chip 108 is a module");
    }
    return true;
  }

  bool fail(int line, const std::string& key, const std::string& why) {
    *error_ = base::format("%.*s line %d, key \"%s\": %s", int(fileName_.size()), fileName_.data(),
                           line, key.c_str(), why.c_str());
    return false;
  }
  bool failLine(int line, const std::string& why) {
    *error_ = line > 0
                  ? base::format("%.*s line %d: %s", int(fileName_.size()), fileName_.data(), line,
                                 why.c_str())
                  : base::format("%.*s: %s", int(fileName_.size()), fileName_.data(), why.c_str());
    return false;
  }

  std::string_view fileName_;
  std::string baseDirectory_;
  std::string* error_;
  std::map<std::string, int> sectionLines_;
  std::map<std::string, int> keyLines_;
  std::set<std::string> seen_;
};

}  // namespace

std::optional<std::vector<BenchFileCamera>> parseBenchFile(std::string_view text,
                                                           std::string_view fileName,
                                                           const std::string& baseDirectory,
                                                           std::string* error) {
  Parser parser(fileName, baseDirectory, error);
  return parser.parse(text);
}

std::unique_ptr<Bench> loadBenchFile(const std::string& path, std::string* error,
                                     FlashFactory flashFactory, BootCheck bootCheck) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the bench file " + path;
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto cameras = parseBenchFile(text.str(), path, directoryOf(path), error);
  if (!cameras) return nullptr;
  auto bench = std::make_unique<Bench>(std::move(flashFactory), std::move(bootCheck));
  for (const auto& cam : *cameras) {
    std::string why;
    int index = bench->addCamera(cam.config, &why);
    if (index < 0) {
      *error = base::format("%s line %d, [%s]: %s", path.c_str(), cam.line, cam.section.c_str(),
                            why.c_str());
      return nullptr;
    }
    // Nothing reads a file bench's transfer log: keep it small, so that the simulation of a
    // large image costs what the tool costs, not a record per transfer.
    bench->camera(index).boundLog(kBenchFileKeptTransfers);
    if (cam.flip) {
      Camera& camera = bench->camera(index);
      camera.flipFlashBits(cam.flip->offset, cam.flip->length, cam.flip->seed);
      bench->powerCycle(index);  // it boots from the damaged flash
    }
  }
  return bench;
}

}  // namespace devsim
